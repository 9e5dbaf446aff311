// The common start of the hung-thread close tests: one simulated CCD camera
// on port 0 of a board of the given type, opened through VQ4_Cam, recording,
// with one SDK buffer of a whole image allocated (not queued yet).
#pragma once

#include "vq4_cam.h"

#include "nyx_structures.h"
#include "sdk_open.h"
#include "sim/simulation.h"

#include <gtest/gtest.h>

#include <string>

namespace hungthread {

struct Recording {
    HANDLE h = nullptr;
    SHORT nr = -1;
    WORD* buf = nullptr;
    HANDLE ev = nullptr;
    DWORD bytes = 0;
};

// boardType "me4" or "nat"; fails the test (fatally) on any refusal.
inline void openRecording(Recording& r, const char* boardType, WORD interfaceType)
{
    ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(
        std::string("[Camera.c]\nProfile=ccd\nTimeScale=50\n[Board.0]\nType=") + boardType + "\nPort0=c\n"));
    ASSERT_EQ(nyx::test::openCamera(&r.h, interfaceType), 0u);
    WORD width = 0, height = 0, maxWidth = 0, maxHeight = 0;
    ASSERT_EQ(NYX_GetSizes(r.h, &width, &height, &maxWidth, &maxHeight), 0u);
    ASSERT_EQ(NYX_ArmCamera(r.h), 0u);
    ASSERT_EQ(NYX_SetRecordingState(r.h, 1), 0u);
    r.bytes = 2u * width * height;
    ASSERT_EQ(NYX_AllocateBuffer(r.h, &r.nr, r.bytes, &r.buf, &r.ev), 0u);
}

// After the close reported the hung thread, the buffer is still the caller's
// memory (a freed buffer would be unmapped).
inline void expectBufferStillMapped(const Recording& r)
{
    r.buf[0] = 1;
    r.buf[r.bytes / 2 - 1] = 2;
    EXPECT_EQ(r.buf[0] + r.buf[r.bytes / 2 - 1], 3);
}

}  // namespace hungthread
