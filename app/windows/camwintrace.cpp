/*
 * Writes one trace line per call to the program log while tracing is on, cut to 159 characters if
 * it is longer.
 */
#include "windows/camwintrace.h"

#include "services/logfile.h"

#include <cstdio>

std::atomic<bool> g_TraceMessages{false};

void WriteMessageTrace(const char* source, int line) {
    if (!g_TraceMessages.load(std::memory_order_relaxed)) return;
    char text[160];
    const int n = std::snprintf(text, sizeof text, "MessageTrace %s %d\r\n", source, line);
    if (n > 0) g_LogFile.Write(text, n < static_cast<int>(sizeof text) ? n : static_cast<int>(sizeof text) - 1);
}
