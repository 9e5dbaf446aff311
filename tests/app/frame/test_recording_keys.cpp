// Enter and the Options dialog's Recorder choice on the real chain (frame ->
// slot -> VQ4 class -> SDK -> interface library -> simulated global-shutter
// sCMOS camera with its own PC recorder): Enter starts and stops a recording
// as Acquire Sequence does, and the Options dialog's Recorder choice runs Open
// Recorder.
#include "frame_scan_fixture.h"
#include "options_dialog_driver.h"

#include "camera/memdistribution.h"
#include "qt/keys.h"
#include "qt/status_bar.h"

#include <QAbstractButton>
#include <QShortcut>
#include <QTest>

namespace {

constexpr const char* kOneGs =
    "[Camera.cam0]\nProfile=scmos_gs\nFlowControl=1\nTimeScale=20\n[Board.0]\nType=me4\nPort0=cam0\n";

class RecordingKeys : public FrameWindows {
protected:
    void TearDown() override {
        if (frame && frame->recording) run(ID_STOP_RECORDER);
        if (frame) frame->recordUnsaved = 0;  // no question at the close
        FrameWindows::TearDown();
    }
    void smallRoi() {
        auto cam = std::make_unique<NYX_Camera>();
        cam->wSize = sizeof(NYX_Camera);
        ASSERT_EQ(frame->camSlots[0]->GetCameraStruct(cam.get()), 0);
        cam->strSensor.wRoiX0 = 1;
        cam->strSensor.wRoiX1 = 128;
        cam->strSensor.wRoiY0 = 1;
        cam->strSensor.wRoiY1 = 64;
        ASSERT_EQ(frame->camSlots[0]->SetCameraStruct(cam.get()), 0);
        frame->camSlots[0]->ReloadSize();
    }
    void start() {
        camscan::setRegistry("NumImages", 300);
        ASSERT_NO_FATAL_FAILURE(scan(kOneGs, 0));
        ASSERT_TRUE(frame->camPresent[0]);
        ASSERT_TRUE(frame->RecorderAllocated());  // a VQ4 camera opens the recorder at the scan
        ASSERT_NO_FATAL_FAILURE(smallRoi());
    }
    int recordedImages() {
        int valid = 0, maximum = 0, segment = 0, state = 0;
        frame->camSlots[0]->GetActNumPicAndCamState(&valid, &maximum, &segment, &state);
        return valid;
    }
};

TEST_F(RecordingKeys, EnterStartsAndStopsARecording) {
    ASSERT_NO_FATAL_FAILURE(start());
    frame->recStopAtEnd = 0;  // a ring: the recording runs until it is stopped
    // Enter is the frame's accelerator of Acquire Sequence
    QShortcut* enter = nullptr;
    for (QShortcut* s : frame->findChildren<QShortcut*>())
        if (s->key() == QKeySequence(Qt::Key_Return)) enter = s;
    ASSERT_NE(enter, nullptr);
    EXPECT_EQ(enter->property("nyxCmdId").toInt(), ID_ACQUIRE_SEQUENCE);

    // typed into the active frame: the recording starts and images arrive
    frame->activateWindow();
    QApplication::setActiveWindow(frame.get());
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == frame.get(); }));
    QTest::keyClick(frame.get(), Qt::Key_Return);
    pump();
    ASSERT_TRUE(frame->recording);
    EXPECT_TRUE(frame->camStarted[0]);
    ASSERT_TRUE(waitUntil([&] { return recordedImages() >= 5; }, 20000));

    // the key handler's Enter (as while a file loop runs) stops it again
    EXPECT_EQ(frame->HandleKey(nyx::qt::VK_RETURN), 1);
    pump();
    EXPECT_FALSE(frame->recording);
    EXPECT_FALSE(frame->camStarted[0]);
    EXPECT_GE(frame->memDistribution->iCamRange[0], 5);
    EXPECT_TRUE(frame->recordUnsaved);

    // and starts the next, after the unsaved-record question
    script().expectMessageBox("Last record is not saved! Really start new one?", nyx::os::IDYES);
    EXPECT_EQ(frame->HandleKey(nyx::qt::VK_RETURN), 1);
    pump();
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_TRUE(frame->recording);
    QTest::keyClick(frame.get(), Qt::Key_Return);
    pump();
    EXPECT_FALSE(frame->recording);
}

// A VQ4 camera always offers its recorder: the box is ticked and cannot be
// changed, so Options opens a recorder that View/Recorder closed.
TEST_F(RecordingKeys, OptionsReopensTheRecorderOfAVq4Camera) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_FALSE(frame->recorderBar->isHidden());
    ASSERT_TRUE(run(ID_OPEN_RECORDER));
    ASSERT_TRUE(frame->recorderBar->isHidden());
    ASSERT_FALSE(frame->RecorderAllocated());

    script().expectDialog("Options", nyx::os::IDOK, [](QWidget* w) {
        auto& d = dynamic_cast<COptionsDlg&>(*w);
        optionsdriver::SelectPage(d, COptionsDlg::kToolbar);
        auto* box = qobject_cast<QAbstractButton*>(d.page(COptionsDlg::kToolbar)->item(2050));
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isChecked());
        EXPECT_FALSE(box->isEnabled());
        optionsdriver::Ok(d);
    });
    frame->OnOptions();
    pump();
    ASSERT_EQ(script().remaining(), 0);
    EXPECT_FALSE(frame->recorderBar->isHidden());
    EXPECT_TRUE(frame->RecorderAllocated());
    EXPECT_EQ(frame->router().update(ID_OPEN_RECORDER).check.value_or(-1), 1);
}

}  // namespace
