// The frame's handlers begin with this: the MessageTrace line of the frame's
// source while tracing is on (registry value "Tracing").
#pragma once

#include "windows/camwintrace.h"

#define FRAME_TRACE() WriteMessageTrace("MainFrm.cpp", __LINE__)
