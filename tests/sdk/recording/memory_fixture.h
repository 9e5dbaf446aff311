// A simulated CCD camera with camera memory (camera type 0x0100, which keeps
// its images in its segments) bound through the test seam, with a small ROI
// so that one image takes one page of camera memory, and helpers to size
// the segments and record into them.
#pragma once

#include "family_fixture.h"

#include "sim/camera_memory.h"

namespace nyx::test {

class MemoryTest : public FamilyTest {
protected:
    static constexpr WORD kWidth = 64, kHeight = 32;  // 2048 pixels: one page

    void SetUp() override { bindMemoryCamera(); }

    void bindMemoryCamera(const std::string& extra = {}) {
        bind("ccd", "CameraType=0x0100\n" + extra);
        ASSERT_EQ(NYX_SetADCOperation(ph(), 1), 0u);  // two ADCs would ask for a symmetric ROI
        ASSERT_EQ(NYX_SetROI(ph(), 1, 1, kWidth, kHeight), 0u);
        WORD act = 0;
        ASSERT_EQ(NYX_GetActiveRamSegment(ph(), &act), 0u);
        clear();
    }
    // Segment sizes in pages (= images here).
    void segments(DWORD s1, DWORD s2 = 0, DWORD s3 = 0, DWORD s4 = 0) {
        DWORD sizes[4] = {s1, s2, s3, s4};
        ASSERT_EQ(NYX_SetCameraRamSegmentSize(ph(), sizes), 0u);
    }
    // Arms and records until the active segment is full (the camera stops a
    // sequence on its own), camera time running fast.
    void recordUntilFull() {
        sim()->setTimeScale(100000.0);
        ASSERT_EQ(NYX_ArmCamera(ph()), 0u);
        ASSERT_EQ(NYX_SetRecordingState(ph(), 1), 0u);
        DWORD count = 0, capacity = 1;
        for (int i = 0; i < 1000 && count != capacity; ++i)
            ASSERT_EQ(NYX_GetNumberOfImagesInSegment(ph(), cam().strStorage.wActSeg, &count, &capacity), 0u);
        ASSERT_EQ(count, capacity);
        sim()->setTimeScale(1.0);
    }
};

}  // namespace nyx::test
