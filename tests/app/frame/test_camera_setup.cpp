// Camera > Setup over the simulated chain: the sCMOS camera's shutter mode is
// written to the camera (which reboots) and found again by the rescan; an
// unchanged setup writes nothing; the high-speed camera's HD-SDI mode, each
// mode streaming at its picture size and a refused one told to the user; the
// command is off while the preview runs.
#include "camera_scan_fixture.h"
#include "../camera/recorder_test_util.h"
#include "controls/dialogs/setupzefta.h"
#include "drivers/board/kamslot.h"
#include "drivers/vq4/kamvq4.h"
#include "nyx_telegram.h"
#include "qt/message.h"
#include "services/logfile.h"
#include "sim/hdsdi_output.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include <QAbstractButton>
#include <QComboBox>
#include <QTest>

using namespace camscan;

namespace {

class CameraSetup : public CameraScan {
protected:
    // The camera's reboot waits on the test's clock.
    void SetUp() override {
        CameraScan::SetUp();
        CKamVQ4::SleepHook = [](DWORD ms) { nyx::qt::clock().sleepMs(ms); };
    }
    void TearDown() override {
        CameraScan::TearDown();
        CKamVQ4::SleepHook = nullptr;
    }
    // A camera with its own memory asks about its recorder banks at the scan.
    void scan(const char* simulation) {
        ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(simulation));
        ASSERT_TRUE(nyx::sim::Simulation::instance().errors().empty());
        ASSERT_NO_FATAL_FAILURE(create());
        ASSERT_NO_FATAL_FAILURE(recorder_test::FakeMemory(4000000000ull, 3000000000ull));
        script().expectMessageBox(kLogPrompt, nyx::os::IDYES);
        frame->ScanCameras(0, 0);
        pump();
        ASSERT_EQ(script().remaining(), 0);
        ASSERT_TRUE(frame->camPresent[0]);
    }
    nyx::qt::CmdUI update() { return frame->router().update(ID_CAMERA_SETUP); }
    void run() { (*frame->commands().handler(ID_CAMERA_SETUP))(ID_CAMERA_SETUP); }
    // How often the camera received a telegram since the transcript was cleared.
    int count(std::uint16_t code) {
        int n = 0;
        for (const auto& e : simCamera()->transcript())
            if (e.kind == nyx::sim::TranscriptEntry::Kind::Telegram && e.request.size() >= 2 &&
                (e.request[0] | (e.request[1] << 8)) == code)
                ++n;
        return n;
    }
    void click(QWidget* dialog, int id) {
        auto* b = qobject_cast<QAbstractButton*>(static_cast<nyx::qt::Dialog*>(dialog)->item(id));
        ASSERT_NE(b, nullptr) << id;
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
    }
};

constexpr const char* kRollingShutter = "[Camera.cam0]\nProfile=scmos_rs\n[Board.0]\nType=me4\nPort0=cam0\n";
constexpr int IDC_ROLLING = 2123, IDC_GLOBAL = 2124;

}  // namespace

TEST_F(CameraSetup, ChangedShutterModeRebootsTheCameraAndTheRescanFindsItAgain) {
    ASSERT_NO_FATAL_FAILURE(scan(kRollingShutter));
    simCamera()->internal().settings.setup[0] = 1;  // rolling shutter
    ASSERT_TRUE(update().isEnabled());
    EXPECT_EQ(frame->setupState[0], 1);
    EXPECT_EQ(frame->setupState[1], -1);
    const CKamSlot* old = frame->camSlots[0];
    simCamera()->clearTranscript();

    script().expectDialog("Camera Setup Dialog", 1, [&](QWidget* w) {
        auto* rolling = qobject_cast<QAbstractButton*>(static_cast<nyx::qt::Dialog*>(w)->item(IDC_ROLLING));
        ASSERT_NE(rolling, nullptr);
        EXPECT_TRUE(rolling->isChecked());
        click(w, IDC_GLOBAL);
        click(w, 1);
    });
    script().expectMessageBox(kLogPrompt, nyx::os::IDYES);  // the rescan's
    run();
    pump();
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_EQ(count(SET_CAMERA_SETUP), 1);
    EXPECT_EQ(count(REBOOT), 1);
    EXPECT_EQ(simCamera()->internal().settings.setup[0], 2u);  // global shutter
    EXPECT_TRUE(frame->camPresent[0]);
    EXPECT_NE(frame->camSlots[0], old);  // opened again after the reboot
    EXPECT_EQ(frame->busyCursor, 0);
    EXPECT_TRUE(frame->isEnabled());
    EXPECT_TRUE(frame->close());
}

TEST_F(CameraSetup, UnchangedSetupWritesNothingAndCancelDoesNothing) {
    ASSERT_NO_FATAL_FAILURE(scan(kRollingShutter));
    simCamera()->internal().settings.setup[0] = 2;  // global shutter
    ASSERT_TRUE(update().isEnabled());
    const CKamSlot* old = frame->camSlots[0];
    simCamera()->clearTranscript();
    script().expectDialog("Camera Setup Dialog", 1, [&](QWidget* w) { click(w, 1); });
    run();
    pump();
    script().expectDialog("Camera Setup Dialog", 2, [&](QWidget* w) {
        click(w, IDC_ROLLING);
        click(w, 2);
    });
    run();
    pump();
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_EQ(count(SET_CAMERA_SETUP), 0);
    EXPECT_EQ(count(REBOOT), 0);
    EXPECT_EQ(frame->camSlots[0], old);  // no rescan
    EXPECT_EQ(simCamera()->internal().settings.setup[0], 2u);
    EXPECT_TRUE(frame->close());
}

// The sCMOS cameras as they come: the dialog shows the shutter mode the
// camera has, and OK on the untouched dialog writes nothing to it.
class FactorySetup : public CameraSetup, public ::testing::WithParamInterface<std::pair<const char*, int>> {};

TEST_P(FactorySetup, DialogShowsTheCamerasShutterModeAndUntouchedOkWritesNothing) {
    const std::string simulation =
        std::string("[Camera.cam0]\nProfile=") + GetParam().first + "\n[Board.0]\nType=me4\nPort0=cam0\n";
    ASSERT_NO_FATAL_FAILURE(scan(simulation.c_str()));
    ASSERT_TRUE(update().isEnabled());
    const std::uint32_t factory = simCamera()->internal().settings.setup[0];
    simCamera()->clearTranscript();
    script().expectDialog("Camera Setup Dialog", 1, [&](QWidget* w) {
        auto* shown = qobject_cast<QAbstractButton*>(static_cast<nyx::qt::Dialog*>(w)->item(GetParam().second));
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(shown->isChecked());
        EXPECT_TRUE(shown->isEnabled());
        click(w, 1);
    });
    run();
    pump();
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_EQ(count(SET_CAMERA_SETUP), 0);
    EXPECT_EQ(count(REBOOT), 0);
    EXPECT_EQ(simCamera()->internal().settings.setup[0], factory);
    EXPECT_TRUE(frame->close());
}

INSTANTIATE_TEST_SUITE_P(Profiles, FactorySetup,
                         ::testing::Values(std::make_pair("scmos_rs", IDC_ROLLING),
                                           std::make_pair("scmos_gs", IDC_GLOBAL)),
                         [](const ::testing::TestParamInfo<std::pair<const char*, int>>& i) {
                             return std::string(i.param.first);
                         });

TEST_F(CameraSetup, HdSdiModeOfTheHighSpeedCamera) {
    ASSERT_NO_FATAL_FAILURE(scan("[Camera.cam0]\nProfile=hdsdi\n[Board.0]\nType=me4\nPort0=cam0\n"));
    ASSERT_TRUE(update().isEnabled());
    ASSERT_EQ(frame->setupState[0], 1);
    const CKamSlot* old = frame->camSlots[0];
    script().expectDialog("Camera Setup Dialog", 1, [&](QWidget* w) {
        auto* box = w->findChild<QComboBox*>();
        ASSERT_NE(box, nullptr);
        box->setCurrentIndex(7);
        click(w, 1);
    });
    run();
    pump();
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_EQ(frame->hdsdiMode, 7);
    EXPECT_EQ(frame->camSlots[0], old);  // no rescan
    // the next setup shows the mode the camera took
    script().expectDialog("Camera Setup Dialog", 2, [&](QWidget* w) {
        auto* box = w->findChild<QComboBox*>();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->currentIndex(), 7);
        click(w, 2);
    });
    run();
    pump();
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_TRUE(frame->close());
}

// The HD-SDI camera through the program: each mode the setup dialog offers
// is chosen by keys in its list, the next live preview puts the camera's
// pictures on the output at the size the mode's text names, and the program
// log stays free of errors.
class HdSdiModes : public CameraSetup {
protected:
    void command(int id) {
        nyx::os::postMessage(nyx::qt::handleOf(frame.get()), nyx::os::WM_COMMAND, id, 0);
        pump();
    }
    // Chooses entry `mode` of the setup dialog's list by keys and confirms.
    void chooseMode(int mode) {
        script().expectDialog("Camera Setup Dialog", 1, [&, mode](QWidget* w) {
            auto* box = w->findChild<QComboBox*>();
            ASSERT_NE(box, nullptr);
            box->setFocus();
            QTest::keyClick(box, Qt::Key_Home);
            for (int i = 0; i < mode; ++i) QTest::keyClick(box, Qt::Key_Down);
            ASSERT_EQ(box->currentIndex(), mode);
            click(w, 1);
        });
        run();
        pump();
        ASSERT_EQ(script().remaining(), 0);
    }
    static std::string log() {
        std::ifstream in(g_LogFile.GetPath(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(HdSdiModes, EveryModeOfTheDialogStreamsAtItsSize) {
    ASSERT_NO_FATAL_FAILURE(scan("[Camera.cam0]\nProfile=hdsdi\nTimeScale=20\n[Board.0]\nType=me4\nPort0=cam0\n"));
    ASSERT_TRUE(update().isEnabled());
    const std::size_t clean = log().size();
    for (int mode = 0; mode < CSetupZefta::kModeCount; ++mode) {
        const std::string text = CSetupZefta::kModes[static_cast<std::size_t>(mode)];
        SCOPED_TRACE(text);
        ASSERT_NO_FATAL_FAILURE(chooseMode(mode));
        command(ID_LIVE_PREVIEW);
        ASSERT_TRUE(frame->previewRunning);
        if (mode == 0) {
            // off: the images come over the cable, nothing on the output
            EXPECT_TRUE(waitUntil([&] { return imagesIn(simCamera()) > 0; }, 20000));
            EXPECT_EQ(nyx::sim::hdsdiStream(*simCamera()).format, 0);
        } else {
            unsigned w = 0, h = 0;
            const auto paren = text.find('(');
            ASSERT_EQ(std::sscanf(text.c_str() + paren + 1, "%ux %u", &w, &h), 2);
            EXPECT_TRUE(waitUntil([&] { return nyx::sim::hdsdiStream(*simCamera()).pictures > 0; }, 20000));
            const nyx::sim::HdSdiStream out = nyx::sim::hdsdiStream(*simCamera());
            EXPECT_EQ(out.format, mode);
            EXPECT_EQ(out.width, w);
            EXPECT_EQ(out.height, h);
        }
        command(ID_LIVE_PREVIEW);
        ASSERT_FALSE(frame->previewRunning);
        const std::string added = log().substr(clean);
        ASSERT_EQ(added.find("Error"), std::string::npos) << added;
        ASSERT_EQ(added.find(" error "), std::string::npos) << added;
    }
    EXPECT_TRUE(frame->close());
}

// A mode the camera does not take is told to the user at the start that
// asks for it; the preview runs without the output, and the next start
// neither asks again nor shows the box again.
TEST_F(HdSdiModes, ARefusedModeIsToldOnce) {
    ASSERT_NO_FATAL_FAILURE(scan("[Camera.cam0]\nProfile=hdsdi\nTimeScale=20\n[Board.0]\nType=me4\nPort0=cam0\n"));
    ASSERT_NO_FATAL_FAILURE(chooseMode(10));
    nyx::sim::Fault refuse;
    refuse.kind = nyx::sim::FaultKind::ErrorReply;
    refuse.code = SET_INTERFACE_OUTPUT_FORMAT;
    refuse.error = 0x80041016u;
    refuse.count = -1;
    simCamera()->injectFault(refuse);
    script().expectMessageBox("Error in SetHDSDIInterface!", nyx::os::IDOK);
    command(ID_LIVE_PREVIEW);
    ASSERT_TRUE(frame->previewRunning);
    EXPECT_EQ(script().remaining(), 0);
    // the images come over the cable as without the output
    EXPECT_TRUE(waitUntil([&] { return imagesIn(simCamera()) > 0; }, 20000));
    command(ID_LIVE_PREVIEW);
    simCamera()->clearTranscript();
    command(ID_LIVE_PREVIEW);  // no box: an unscripted one fails the test
    EXPECT_EQ(count(SET_INTERFACE_OUTPUT_FORMAT), 0);
    command(ID_LIVE_PREVIEW);
    simCamera()->clearFaults();
    // the setup shows the output off
    script().expectDialog("Camera Setup Dialog", 2, [&](QWidget* w) {
        auto* box = w->findChild<QComboBox*>();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->currentIndex(), 0);
        click(w, 2);
    });
    run();
    pump();
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_TRUE(frame->close());
}

TEST_F(CameraSetup, OffWhileThePreviewRuns) {
    ASSERT_NO_FATAL_FAILURE(scan(kRollingShutter));
    ASSERT_TRUE(update().isEnabled());
    frame->previewRunning = 1;
    EXPECT_FALSE(update().isEnabled());
    frame->previewRunning = 0;
    frame->demoMode = 1;
    EXPECT_FALSE(update().isEnabled());
    frame->demoMode = 0;
    EXPECT_TRUE(frame->close());
}
