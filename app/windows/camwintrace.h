// The handlers' trace line "MessageTrace <source> <line>" in the program log,
// written while tracing is on (the registry value "Tracing", read by the frame).
#pragma once

#include <atomic>

extern std::atomic<bool> g_TraceMessages;

void WriteMessageTrace(const char* source, int line);
