// One image into a buffer of the SDK's over the ME4 chain.
#pragma once

#include "vq4_cam.h"

#include "nyx_structures.h"

#include <gtest/gtest.h>

namespace nyx::test {

// Queues buffer nr for one image of width x height (recording on) and waits
// for it: the buffer comes back filled, without an error.
inline void takeOneImage(HANDLE h, SHORT nr, WORD width, WORD height) {
    ASSERT_EQ(NYX_AddBufferEx(h, 0, 0, nr, width, height, 16), 0u);
    NYX_Buflist bl{};
    bl.sBufNr = nr;
    ASSERT_EQ(NYX_WaitforBuffer(h, 1, &bl, 5000), 0u);
    ASSERT_TRUE(bl.dwStatusDll & NYX_BUFFER_EVENT_SET);
    ASSERT_EQ(bl.dwStatusDrv, 0u);
}

// Announces width x height to the interface, records one image into buffer
// nr as takeOneImage does, and stops the recording.
inline void recordOneImage(HANDLE h, SHORT nr, WORD width, WORD height) {
    ASSERT_EQ(NYX_CamLinkSetImageParameters(h, width, height), 0u);
    ASSERT_EQ(NYX_SetRecordingState(h, 1), 0u);
    ASSERT_NO_FATAL_FAILURE(takeOneImage(h, nr, width, height));
    ASSERT_EQ(NYX_SetRecordingState(h, 0), 0u);
}

}  // namespace nyx::test
