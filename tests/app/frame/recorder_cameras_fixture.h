// What the recorder settings and segment switching tests share: the frame over
// simulated VQ4 cameras, with a camera's camera-memory segments set as the
// camera control dialog sets them.
#pragma once

#include "frame_scan_fixture.h"

#include <memory>
#include <string>

class RecorderCameras : public FrameWindows {
protected:
    void TearDown() override {
        if (frame && frame->recording) {
            frame->ramSequencer = 0;  // a stop that really stops
            run(ID_STOP_RECORDER);
        }
        if (frame) frame->recordUnsaved = 0;  // no question at the close
        FrameWindows::TearDown();
    }
    // A scan of several cameras takes much of a loaded machine's minute: the test gets its own.
    static void rearmWatchdog() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        nyx::qt::testing::armWatchdog(60, std::string(info->test_suite_name()) + "." + info->name());
    }
    // The camera memory's first three segments in pages (the fourth keeps the rest).
    void segments(int c, std::uint32_t s1, std::uint32_t s2, std::uint32_t s3) {
        auto cam = std::make_unique<NYX_Camera>();
        cam->wSize = sizeof(NYX_Camera);
        CKamSlot* slot = frame->camSlots[c];
        ASSERT_EQ(slot->GetCameraStruct(cam.get()), 0);
        auto& st = cam->strStorage;
        ASSERT_GT(st.dwRamSize, s1 + s2 + s3);
        st.dwRamSegSize[0] = s1;
        st.dwRamSegSize[1] = s2;
        st.dwRamSegSize[2] = s3;
        st.dwRamSegSize[3] = st.dwRamSize - s1 - s2 - s3;
        script().expectMessageBox(camscan::kRecBankQuestion, nyx::os::IDYES);  // the memory is laid out anew
        ASSERT_EQ(slot->SetCameraStruct(cam.get()), 0);
        ASSERT_EQ(script().remaining(), 0);
        ASSERT_EQ(slot->GetCameraStruct(cam.get()), 0);
        ASSERT_EQ(cam->strStorage.dwRamSegSize[1], s2);
        slot->ReloadSize();
    }
};
