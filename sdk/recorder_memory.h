// Whether a camera records into its own memory segments, and the wait of
// NYX_SetRecordingState between its polls of the recording state.
#pragma once

#include "nyx_structures.h"

namespace nyx::sdk {

// The camera records into its own memory segments unless its description
// says it has no camera memory or its camera type is one without it.
bool HasRecorderMemory(const NYX_Camera& camera);

// The pause between two polls of the recording state (50 ms). Tests replace
// it to run the wait in camera time instead of real time; null restores the
// real sleep.
using RecordingWaitSleep = void (*)(DWORD ms);
void setRecordingWaitSleep(RecordingWaitSleep sleep);
void recordingWaitSleep(DWORD ms);

}  // namespace nyx::sdk
