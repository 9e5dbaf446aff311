// What the status bar tells during a direct recording, through the frame over
// the real chain (frame -> slot -> VQ4 class -> SDK -> interface library ->
// simulated camera with camera memory): the recorder pane follows the images
// recorded so far, as the image counter does, and ends on the count saved;
// the level indicator shows how full the camera's memory segment is.
#include "../frame/frame_scan_fixture.h"

#include "camera/memdistribution.h"
#include "controls/progressbar.h"
#include "drivers/board/kamslot.h"
#include "formats/mmfilesaver.h"
#include "frame/frametoolbars.h"
#include "qt/dialog.h"
#include "qt/status_bar.h"
#include "sim/camera.h"
#include "sim/camera_memory.h"

#include <QProgressBar>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace {

// A CCD camera with camera memory at a pace the machine keeps.
constexpr const char* kMemoryCcd =
    "[Camera.cam0]\nProfile=ccd\nFlowControl=1\nTimeScale=10\n[Board.0]\nType=me4\nPort0=cam0\n";

class DirectStatusBar : public FrameWindows {
protected:
    void SetUp() override {
        FrameWindows::SetUp();
        camscan::setRegistry("PreserveLastRecord", 0);
        dir = nyx::test::makeTempDir("directstatus") + "/";
    }
    void TearDown() override {
        CMMFileSaver::SetWriteGateForTest(nullptr);
        if (frame && frame->directRecording) frame->StopDirectRecording();
        if (frame) frame->recordUnsaved = 0;
        std::error_code ec;
        fs::remove_all(dir, ec);
        FrameWindows::TearDown();
    }
    std::string pane() const { return frame->statusBarPanes()->paneText(2).toStdString(); }
    std::string counter() const { return frame->recorderBar->pictureNumberEdit->text().toStdString(); }
    // The number the pane leads with ("%d Images"), -1 when it holds none.
    int paneCount() const {
        const std::string t = pane();
        const std::size_t at = t.find(" Images");
        if (at == std::string::npos || at == 0) return -1;
        try {
            return std::stoi(t.substr(0, at));
        } catch (...) {
            return -1;
        }
    }
    std::string dir;
};

}  // namespace

// The pane and the image counter read the same count during the run, never
// more than the recorder has taken; the level indicator stands on the share
// of the camera's segment the run has filled; at the end the pane reads the
// count the end message tells.
TEST_F(DirectStatusBar, ThePaneFollowsTheRecordingAndEndsOnTheCountSaved) {
    ASSERT_NO_FATAL_FAILURE(scan(kMemoryCcd, 1));
    ASSERT_TRUE(waitUntil([this] { return frame->memDistribution && frame->memDistribution->iState != 0; }, 60000));
    frame->directFifoSize = 16;
    std::atomic<int> written{0};
    CMMFileSaver::SetWriteGateForTest([&written] {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        ++written;
    });
    constexpr int kCount = 60;
    camscan::setRegistry("ImageDirectInd", 1);
    script().expectFile({dir + "st_0001.b16"}, "Direct Record To File", [](QWidget* w) {
        for (auto* p : w->findChildren<nyx::qt::Dialog*>())
            if (p->templateId() == 511) p->setItemText(2045, QString::number(kCount));
    });
    script().expectMessageBox("\n" + std::to_string(kCount) + " images saved.", nyx::os::IDOK);
    ASSERT_TRUE(run(ID_FILE_DIRECT_RECORD));
    ASSERT_TRUE(frame->directRecording);

    // during the run: the pane and the counter are written by the same image
    // message; the recorder has taken at least as many
    int samples = 0, last = 0, levelSeen = 0;
    while (frame->directRecording && script().remaining() > 0) {
        pump();
        const int shown = paneCount();
        ASSERT_GE(shown, 0) << pane();
        ASSERT_GE(shown, last) << "the pane went back";
        int taken = 0, maximum = 0, inSegment = 0, state = 0;
        frame->camSlots[0]->GetActNumPicAndCamState(&taken, &maximum, &inSegment, &state);
        if (shown > 0 && frame->directRecording) {
            ASSERT_EQ(std::to_string(shown), counter());
            ASSERT_LE(shown, taken);
            ++samples;
        }
        last = shown;
        // the level indicator: the share of the camera's memory segment this run has filled
        if (auto* level = static_cast<velmora_controls::CProgressBar*>(frame->statusProgressBar)) {
            const QProgressBar* bar = level->bar();
            ASSERT_NE(bar, nullptr);
            const std::uint32_t capacity = frame->memDistribution->iCamImages[0];
            const std::size_t stored = nyx::sim::storedImageNumbers(*simCamera(), 1).size();
            ASSERT_GT(capacity, stored);
            ASSERT_LE(bar->value(), static_cast<int>(stored * 10000 / capacity)) << stored << " of " << capacity;
            if (bar->value() > 0) ++levelSeen;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    EXPECT_GT(samples, 2) << "the pane never showed the run";
    EXPECT_GT(levelSeen, 0) << "the level indicator never moved";

    // the end: the pane reads the count the end message told
    ASSERT_TRUE(waitUntil([this] { return script().remaining() == 0; }, 60000)) << "no end message";
    pump();
    EXPECT_EQ(pane(), std::to_string(kCount) + " Images");
    EXPECT_EQ(frame->statusProgressBar, nullptr);
    EXPECT_FALSE(frame->directRecording);
    EXPECT_EQ(written.load(), kCount);
}
