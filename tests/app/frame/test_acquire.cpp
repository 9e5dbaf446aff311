// Single acquisition and the preview's ends over the simulated VQ4 chain:
// the countdown strip by exposure and trigger mode, the averaging balloon,
// the long-wait warning by camera model (the frame's timer on a virtual
// clock, the camera in real time), Escape, a disconnect during the preview,
// and Close camera and Rescan while the preview runs.
#include "frame/camwinaccess.h"
#include "frame/mainframe.h"

#include "camera/gui/timeelapse.h"
#include "camera/memdistribution.h"
#include "camera/recordermemory.h"
#include "drivers/board/kamslot.h"
#include "drivers/vq4/kamvq4.h"
#include "os/clock.h"
#include "frame/demodlg.h"
#include "gui_fixture.h"
#include "nyx_telegram.h"
#include "os/files.h"
#include "os/folders.h"
#include "os/hwnd.h"
#include "qt/balloon.h"
#include "qt/dialog.h"
#include "qt/message.h"
#include "services/logfile.h"
#include "services/registryvalues.h"
#include "sim/camera.h"
#include "sim/simulation.h"
#include "slot_chain.h"
#include "test_env.h"
#include "../camera/recorder_test_util.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>

#include <atomic>
#include <cstring>
#include <memory>

using nyx::qt::testing::GuiTest;

namespace {

constexpr const char* kLogPromptAcquire = "logfile is enabled! This cuts down performance!";
constexpr const char* kLongWait = "Waiting more than 50s: Image of camera 1 will become bad!";

// A telegram through the camera's own driver: code, size, parameters, checksum.
int sendTelegram(CKamSlot& slot, WORD code, std::initializer_list<std::uint32_t> words16,
                 std::initializer_list<std::uint32_t> words32 = {}) {
    std::vector<BYTE> t(4);
    auto put = [&t](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) t.push_back(static_cast<BYTE>(v >> (8 * i)));
    };
    for (std::uint32_t w : words32) put(w, 4);
    for (std::uint32_t w : words16) put(w, 2);
    t.push_back(0);  // the checksum, written on the way
    const WORD size = static_cast<WORD>(t.size());
    std::memcpy(t.data(), &code, 2);
    std::memcpy(t.data() + 2, &size, 2);
    BYTE reply[64] = {};
    return slot.ControlCommandCall(t.data(), static_cast<int>(t.size()), reply, sizeof reply);
}

// Exposure and delay in milliseconds on the camera.
void setExposureMs(CKamSlot& slot, std::uint32_t delayMs, std::uint32_t exposureMs) {
    ASSERT_EQ(sendTelegram(slot, SET_DELAY_EXPOSURE_TIME, {}, {0, 10}), 0);
    ASSERT_EQ(sendTelegram(slot, SET_TIMEBASE, {2, 2}), 0);
    ASSERT_EQ(sendTelegram(slot, SET_DELAY_EXPOSURE_TIME, {}, {delayMs, exposureMs}), 0);
    std::int64_t delay = 0, exposure = 0;
    slot.GetExposureDelayNs(&delay, &exposure);
    ASSERT_EQ(exposure + delay, std::int64_t(delayMs + exposureMs) * 1000000);
}

void closeNotices() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("nyx-notice") && w->isVisible()) w->close();
}

}  // namespace

class Acquire : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        nyx::os::makeDirs(nyx::os::nyxDataPath());  // logging is on while its folder exists
        g_LogFile.Recreate();
        const DWORD noInfo = 0;  // no info text after the scan
        WriteRegistryValue("Velmora", "Info", nyx::os::REG_DWORD, &noInfo, 4, nyx::os::HKEY_CURRENT_USER);
        const DWORD noWindows = 0;  // no windows of an earlier test's close reopen at the scan
        WriteRegistryValue("Velmora", "Window", nyx::os::REG_DWORD, &noWindows, 4, nyx::os::HKEY_CURRENT_USER);
        // RecOneShoot 1: runs do not stop at the recorder range's end (start flag 0x1 clear); with
        // the option's default a disconnect during the preview is not reported yet (VQ4 one-shot path)
        const DWORD runOn = 1;
        WriteRegistryValue("Velmora", "RecOneShoot", nyx::os::REG_DWORD, &runOn, 4, nyx::os::HKEY_CURRENT_USER);
        ASSERT_NO_FATAL_FAILURE(nyx::test::slotchain::PrepareChain(SDK_LIBRARY));
        ASSERT_NO_FATAL_FAILURE(recorder_test::FakeMemory(300000000, 150000000));
    }
    void TearDown() override {
        closeNotices();
        if (frame) {
            frame->close();
            frame.reset();
        }
        nyx::qt::Balloon::closeAll();
        CRecorderMemory::SetMemoryFiguresRoot("");
        nyx::qt::setClock(&clock_);
        GuiTest::TearDown();
    }
    // A frame that found the camera of `cameraKeys` on port 0 and allocated its recorder.
    void start(const std::string& cameraKeys = {}) {
        ASSERT_TRUE(nyx::sim::Simulation::instance().loadText("[Camera.cam0]\nProfile=ccd\n" + cameraKeys +
                                                              "[Board.0]\nType=me4\nPort0=cam0\n"));
        ASSERT_TRUE(nyx::sim::Simulation::instance().errors().empty());
        frame = std::make_unique<CMainFrame>((nyx::test::binDir() + "/").c_str());
        ASSERT_TRUE(frame->Create());
        frame->show();
        nyx::os::setMainWindow(nyx::qt::handleOf(frame.get()));
        script().expectMessageBox(kLogPromptAcquire, nyx::os::IDYES);
        nyx::qt::setClock(nullptr);  // the first test images arrive in real time
        frame->ScanCameras(0, 0);
        ASSERT_TRUE(waitUntil([] { return g_LogFile.Contains("Recorder allocated. Ready to run...\r\n"); }, 20000));
        nyx::qt::setClock(&clock_);  // the frame's timer from here on
        ASSERT_TRUE(frame->camPresent[0]);
        EXPECT_EQ(script().remaining(), 0);
    }
    void command(int id) {
        nyx::os::postMessage(nyx::qt::handleOf(frame.get()), nyx::os::WM_COMMAND, id, 0);
        pump();
    }
    // True once the camera's window painted n more images of the running preview.
    bool paintsFlow(int n = 3) {
        auto painted = std::make_shared<std::atomic<int>>(0);
        auto previous = nyx::os::setMessageSpy([painted](const nyx::os::SpyRecord& r) {
            if (r.kind == nyx::os::SpyRecord::Post && r.msg == WM_CAMWIN_PAINTED) ++*painted;
        });
        const bool ok = waitUntil([&] { return painted->load() >= n; }, 10000);
        nyx::os::setMessageSpy(previous);
        return ok;
    }
    // The strip's time field.
    QString stripTime() const {
        CTimeElapse* strip = frame->timeElapse();
        return strip ? strip->itemText(1004) : QString();
    }
    std::unique_ptr<CMainFrame> frame;
};

TEST_F(Acquire, CountdownStripAveragingBalloonAndEscape) {
    ASSERT_NO_FATAL_FAILURE(start());
    CKamSlot& slot = *frame->camSlots[0];

    // exactly 5 s: no strip; the averaging balloon carries 2^3
    ASSERT_NO_FATAL_FAILURE(setExposureMs(slot, 1000, 4000));
    frame->recAverage = 3;
    frame->AcquirePicture();
    EXPECT_TRUE(frame->singleRunning);
    EXPECT_EQ(frame->timeElapse(), nullptr);
    const auto balloons = nyx::qt::Balloon::live();
    ASSERT_EQ(balloons.size(), 1u);
    EXPECT_EQ(balloons[0]->title(), QStringLiteral("Acquire picture info!"));
    EXPECT_EQ(balloons[0]->text(), QStringLiteral("Averaging set to 8."));
    EXPECT_EQ(balloons[0]->timeoutMs(), 3500u);
    frame->AcquirePicture();  // again: the acquisition stops
    EXPECT_FALSE(frame->singleRunning);
    EXPECT_EQ(frame->frameTimerId, 0u);
    nyx::qt::Balloon::closeAll();
    frame->recAverage = 0;

    // 5,001 ms in automatic trigger mode: a strip that counts whole seconds down from 5
    ASSERT_NO_FATAL_FAILURE(setExposureMs(slot, 1, 5000));
    frame->AcquirePicture();
    ASSERT_NE(frame->timeElapse(), nullptr);
    EXPECT_EQ(frame->timeElapse()->m_iTotal, 5);
    EXPECT_TRUE(frame->timeElapseShown);
    clock_.advance(1000);
    EXPECT_EQ(frame->timeElapseSeconds, 1);
    EXPECT_EQ(stripTime(), QStringLiteral(" 0 : 04"));

    // Escape stops the camera and the timer; the strip stays
    command(ID_STOP_ALL);
    EXPECT_FALSE(frame->singleRunning);
    EXPECT_EQ(frame->frameTimerId, 0u);
    EXPECT_FALSE(frame->camAcquiring[0]);
    ASSERT_NE(frame->timeElapse(), nullptr);
    EXPECT_TRUE(frame->timeElapse()->isVisible());
    frame->timeElapse()->close();
}

TEST_F(Acquire, LongWaitWarningOnceForTheModelGroupOnly) {
    for (const char* type : {"0x0125", "0x0124"}) {
        SCOPED_TRACE(type);
        ASSERT_NO_FATAL_FAILURE(nyx::test::slotchain::PrepareChain(SDK_LIBRARY));
        ASSERT_NO_FATAL_FAILURE(start(std::string("CameraType=") + type + "\n"));
        ASSERT_NO_FATAL_FAILURE(setExposureMs(*frame->camSlots[0], 0, 100000));
        frame->AcquirePicture();
        ASSERT_TRUE(frame->singleRunning);
        clock_.advance(49900);  // 499 ticks
        EXPECT_TRUE(script().notices().empty());
        clock_.advance(5000);
        const auto notices = script().notices();
        if (std::string(type) == "0x0125") {
            ASSERT_EQ(notices.size(), 1u);
            EXPECT_NE(notices[0].find(kLongWait), std::string::npos);
        } else {
            EXPECT_TRUE(notices.empty());
        }
        EXPECT_TRUE(frame->singleRunning);  // the frame and its timer went on
        frame->OnStopAll();
        if (frame->timeElapse()) frame->timeElapse()->close();
        closeNotices();
        frame->close();
        frame.reset();
        script().reset();
    }
}

TEST_F(Acquire, ADisconnectDuringThePreviewIsReportedAndEndsIt) {
    // The driver's own clock runs 50 times faster, so its image watchdog gives up in seconds.
    CKamVQ4::TickHook = [] { return static_cast<DWORD>(nyx::os::tickCount() * 50u); };
    ASSERT_NO_FATAL_FAILURE(start());
    command(ID_VIEW_BW_WINDOW);
    ASSERT_TRUE(frame->bwWindowOpen[0][0]);
    frame->OnLivePreview();
    ASSERT_TRUE(frame->previewRunning);
    ASSERT_TRUE(paintsFlow());
    script().expectMessageBox("Camera 1: ", nyx::os::IDOK);
    nyx::sim::Simulation::instance().boardCamera(0, 0)->disconnect();
    EXPECT_TRUE(waitUntil([&] { return !frame->previewRunning; }, 40000));
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_TRUE(g_LogFile.Contains("Camera 1: "));
    EXPECT_FALSE(frame->continuousRun);
    nyx::sim::Simulation::instance().boardCamera(0, 0)->reconnect();
    frame->close();
    frame.reset();  // the camera's thread has ended: the driver's clock goes back
    CKamVQ4::TickHook = nullptr;
}

TEST_F(Acquire, RescanAndCloseCameraDuringThePreviewHandleNoEventOfTheOldCamera) {
    ASSERT_NO_FATAL_FAILURE(start());
    command(ID_VIEW_BW_WINDOW);
    frame->OnLivePreview();
    ASSERT_TRUE(paintsFlow());

    int delivered = 0;
    auto previous = nyx::os::setMessageSpy([&delivered](const nyx::os::SpyRecord& r) {
        if (r.kind == nyx::os::SpyRecord::Deliver && r.msg == WM_KAM_IMAGE) ++delivered;
    });
    script().expectMessageBox(kLogPromptAcquire, nyx::os::IDYES);
    // the cameras opened, as the log tells them (a new slot may take the freed one's address)
    const auto camerasOpened = [] {
        const std::string text = nyx::test::readFile(nyx::os::resolvePath(g_LogFile.GetPath()));
        int n = 0;
        for (std::size_t at = text.find("VQ4 found!\r\n"); at != std::string::npos; at = text.find("VQ4 found!\r\n", at + 1))
            ++n;
        return n;
    };
    const int opened = camerasOpened();
    command(ID_CAMERA_RESCAN);
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_FALSE(frame->previewRunning);
    EXPECT_TRUE(frame->camPresent[0]);
    EXPECT_EQ(camerasOpened(), opened + 1);  // opened anew
    EXPECT_EQ(delivered, 0);
    nyx::os::setMessageSpy(previous);
    ASSERT_TRUE(waitUntil([] { return g_LogFile.Contains("Recorder allocated. Ready to run...\r\n"); }, 20000));

    // the settings saved before the rescan bring the window back
    EXPECT_TRUE(frame->bwWindowOpen[0][0]);
    if (!frame->bwWindowOpen[0][0]) command(ID_VIEW_BW_WINDOW);
    frame->OnLivePreview();
    ASSERT_TRUE(frame->previewRunning);
    ASSERT_TRUE(paintsFlow());
    delivered = 0;
    previous = nyx::os::setMessageSpy([&delivered](const nyx::os::SpyRecord& r) {
        if (r.kind == nyx::os::SpyRecord::Deliver && r.msg == WM_KAM_IMAGE) ++delivered;
    });
    // the only camera closes: the scan goes straight to the demo camera
    script().expectMessageBox(kLogPromptAcquire, nyx::os::IDYES);
    script().expectDialog("Demo Mode Setup", nyx::os::IDOK, [](QWidget* w) {
        static_cast<QAbstractButton*>(static_cast<nyx::qt::Dialog*>(w)->item(1))->click();
    });
    command(ID_CAMERA_CLOSE);
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_FALSE(frame->previewRunning);
    EXPECT_TRUE(frame->demoMode);
    EXPECT_EQ(delivered, 0);
    nyx::os::setMessageSpy(previous);
}
