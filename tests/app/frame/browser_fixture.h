// A created frame over one simulated global-shutter sCMOS camera on USB 3.0
// (2080 x 2048, recording into its own PC recorder), and a recording of n
// images made through the camera slot as the recorder control starts one.
#pragma once

#include "camera_scan_fixture.h"
#include "../camera/recorder_test_util.h"
#include "camera/memdistribution.h"
#include "drivers/board/kamslot.h"
#include "os/hwnd.h"

#include <atomic>
#include <cstdio>
#include <memory>

namespace browsertest {

class SCmosFrame : public camscan::CameraScan {
protected:
    void scanCamera(const char* profile = "scmos_gs") {
        ASSERT_NO_FATAL_FAILURE(scanSimulation(std::string("[Camera.cam0]\nProfile=") + profile +
                                               "\n[Interface.USB3]\nPort0=cam0\n"));
    }
    // The same with the camera where the simulation text puts it.
    void scanSimulation(const std::string& simulation) {
        ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(simulation));
        ASSERT_NO_FATAL_FAILURE(create());
        recorder_test::DeleteBudgetValues();
        // room for the camera's PC recorder: 1 GiB after the reserve
        ASSERT_NO_FATAL_FAILURE(recorder_test::FakeMemory(recorder_test::kTotal, recorder_test::AvailFor(recorder_test::kGiB)));
        script().expectMessageBox(camscan::kLogPrompt, nyx::os::IDYES);
        nyx::qt::setClock(nullptr);
        ASSERT_EQ(frame->ScanCameras(0, 0), 0);
        nyx::qt::setClock(&clock_);
        pump();
        ASSERT_EQ(script().remaining(), 0);
        ASSERT_TRUE(frame->camPresent[0]);
        ASSERT_EQ(frame->camType[0], 3);
    }
    // n images into the camera's recorder; the frame's record of the
    // recorder as the status-bar refresh leaves it. The number recorded.
    int record(int n) { return recordOn(0, n); }
    // The same for camera c.
    int recordOn(int c, int n) {
        CKamSlot* slot = frame->camSlots[c];
        MemDistribution* mem = frame->memDistribution;
        mem->iCamImages[c] = static_cast<std::uint32_t>(n);
        mem->iCamFirst[c] = 0;
        mem->iCamLast[c] = n - 1;
        SetRegistryDword("NumImages", static_cast<DWORD>(n));  // the size of the camera's PC recorder
        // The run stops at the range's end and says so (WM_KAM_STOPPED); the
        // recorder is read only then, not while the camera's thread fills it.
        auto stopped = std::make_shared<std::atomic<bool>>(false);
        const auto previous = nyx::os::setMessageSpy([stopped, c](const nyx::os::SpyRecord& r) {
            if ((r.kind == nyx::os::SpyRecord::Send || r.kind == nyx::os::SpyRecord::SendDirect) &&
                r.msg == WM_KAM_STOPPED && r.lParam == c)
                *stopped = true;
        });
        if (slot->PreStartCam(0x10 | 0x1 | 0x8000, 0, 0, n - 1) != 0 || slot->StartCam() != 0) {
            nyx::os::setMessageSpy(previous);
            return -1;
        }
        int valid = 0, maximum = 0, segment = 0, state = 0;
        if (nyx::os::mainWindow()) {
            waitUntil([&] { return stopped->load(); }, 60000);
        } else {
            // no window takes the stop report: the count is polled meanwhile
            waitUntil(
                [&] {
                    slot->GetActNumPicAndCamState(&valid, &maximum, &segment, &state);
                    return valid >= n;
                },
                60000);
        }
        nyx::os::setMessageSpy(previous);
        int deferred = 0;
        slot->StopCam(&deferred);
        pump();
        slot->GetActNumPicAndCamState(&valid, &maximum, &segment, &state);
        mem->iCamRange[c] = valid;
        return valid;
    }
};

}  // namespace browsertest
