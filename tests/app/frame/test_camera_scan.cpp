// The camera scan of the main frame over the real chain (frame -> slot ->
// VQ4 class -> SDK -> interface library -> simulated camera): what the log,
// the slots, the bars and the recorder memory show after it, the first test
// image, the second open stage failing, and the rescan.
#include "camera/memdistribution.h"
#include "camera/recordermemory.h"
#include "drivers/board/kamslot.h"
#include "frame/mainframe.h"
#include "gui_fixture.h"
#include "os/folders.h"
#include "os/hwnd.h"
#include "os/prompt.h"
#include "qt/message.h"
#include "os/registry.h"
#include "qt/balloon.h"
#include "services/logfile.h"
#include "services/registryvalues.h"
#include "sim/simulation.h"
#include "slot_chain.h"
#include "test_env.h"

#include <QMenuBar>
#include <QTimer>
#include <QTest>

#include <fstream>
#include <memory>
#include <sstream>

using nyx::qt::testing::GuiTest;

namespace {

constexpr const char* kLogPrompt = "logfile is enabled! This cuts down performance!";
// A fresh simulated camera's memory differs from what the program sets up: the initialisation asks.
constexpr const char* kRecBankQuestion = "RecBank changed!";

std::string mappedLibraries() {
    std::ifstream in("/proc/self/maps");
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

bool mapsMention(const std::string& maps, const char* name) {
    std::string lower = maps;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find(name) != std::string::npos;
}

size_t imagesIn(const std::shared_ptr<nyx::sim::Camera>& cam) {
    size_t n = 0;
    for (const auto& e : cam->transcript())
        if (e.kind == nyx::sim::TranscriptEntry::Kind::Image) ++n;
    return n;
}

// Memory figures of a machine with `total` bytes, in the layout the recorder memory reads.
std::string memoryRoot(std::uint64_t total) {
    const std::string root = nyx::test::makeTempDir("mem");
    std::ostringstream meminfo;
    meminfo << "MemTotal: " << total / 1024 << " kB\nMemFree: " << total / 2048 << " kB\nMemAvailable: "
            << total / 2048 << " kB\n";
    nyx::test::writeFile(root + "/proc/meminfo", meminfo.str());
    return root;
}

}  // namespace

class CameraScan : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        nyx::os::makeDirs(nyx::os::nyxDataPath());  // logging is on while its folder exists
        g_LogFile.Recreate();
        ASSERT_NO_FATAL_FAILURE(nyx::test::slotchain::PrepareChain(SDK_LIBRARY));
    }
    void TearDown() override {
        if (frame) {
            frame->hide();
            frame.reset();
        }
        nyx::qt::Balloon::closeAll();
        CRecorderMemory::SetMemoryFiguresRoot("");
        nyx::qt::setClock(&clock_);
        GuiTest::TearDown();
    }
    // A created frame; the scan is the test's.
    void create() {
        frame = std::make_unique<CMainFrame>((nyx::test::binDir() + "/").c_str());
        ASSERT_TRUE(frame->Create());
        frame->show();
    }
    std::shared_ptr<nyx::sim::Camera> simCamera(int board = 0, int port = 0) {
        return nyx::sim::Simulation::instance().boardCamera(board, port);
    }
    std::unique_ptr<CMainFrame> frame;
};

TEST_F(CameraScan, OneVQ4CameraThroughTheWholeChain) {
    ASSERT_NO_FATAL_FAILURE(create());
    auto cam = simCamera();
    ASSERT_NE(cam, nullptr);
    cam->clearTranscript();
    CRecorderMemory::SetMemoryFiguresRoot(memoryRoot(300000000));  // enough for one camera
    script().expectMessageBox(kLogPrompt, nyx::os::IDYES);
    script().expectMessageBox(kRecBankQuestion, nyx::os::IDYES);
    nyx::qt::setClock(nullptr);  // the first test image arrives in real time
    EXPECT_EQ(frame->ScanCameras(0, 0), 0);
    nyx::qt::setClock(&clock_);
    pump();
    EXPECT_EQ(script().remaining(), 0);

    EXPECT_TRUE(g_LogFile.Contains(("VQ4 found!\r\n" + std::string(41, '-') + "\r\n\r\n").c_str()));
    EXPECT_TRUE(g_LogFile.Contains("\r\nVelmora has found 1 cameras.\r\n"));
    EXPECT_TRUE(g_LogFile.Contains("Ready to allocate recorder buffer.\r\n"));
    EXPECT_TRUE(g_LogFile.Contains("Recorder allocated. Ready to run...\r\n"));
    EXPECT_EQ(frame->numSlots, 1);
    EXPECT_EQ(frame->camerasFound, 1);
    EXPECT_EQ(frame->camNumber[0], 0);
    EXPECT_EQ(frame->camType[0], 3);
    EXPECT_TRUE(frame->camPresent[0] && frame->camEnabled[0]);
    EXPECT_FALSE(frame->camPresent[1]);
    EXPECT_FALSE(frame->demoMode);
    EXPECT_TRUE(frame->recorderBar->isVisible());
    EXPECT_TRUE(frame->toolbarFlags & 8u);
    EXPECT_TRUE(frame->menuBar()->isEnabled());
    EXPECT_TRUE(frame->camerasInitialised);
    EXPECT_EQ(frame->memDistribution->iCameraCount, 1u);
    EXPECT_EQ(frame->memDistribution->bCamActive[0], 0);  // a VQ4 camera records into its own memory
    EXPECT_GE(imagesIn(cam), 1u);                         // the first test image
    EXPECT_TRUE(nyx::qt::Balloon::live().empty());
    const std::string maps = mappedLibraries();
    EXPECT_FALSE(mapsMention(maps, "lorvan"));
    EXPECT_FALSE(mapsMention(maps, "qorum"));
    EXPECT_TRUE(frame->close());
    EXPECT_EQ(frame->camSlots[0], nullptr);
}

TEST_F(CameraScan, TwoVQ4CamerasNeedMoreMemoryAndARescanFindsThemAgainInNewSlots) {
    ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(
        "[Camera.cam0]\nProfile=ccd\n[Camera.cam1]\nProfile=ccd\n[Board.0]\nType=me4\nPort0=cam0\nPort1=cam1\n"));
    ASSERT_TRUE(nyx::sim::Simulation::instance().errors().empty());
    ASSERT_NO_FATAL_FAILURE(create());
    CRecorderMemory::SetMemoryFiguresRoot(memoryRoot(300000000));  // below the 500,000,000 of two cameras
    script().expectMessageBox(kLogPrompt, nyx::os::IDYES);
    script().expectMessageBox(kRecBankQuestion, nyx::os::IDYES);
    script().expectMessageBox(kRecBankQuestion, nyx::os::IDYES);
    frame->ScanCameras(0, 0);
    pump();
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_EQ(frame->numSlots, 8);
    EXPECT_EQ(frame->camerasFound, 2);
    EXPECT_TRUE(frame->camPresent[0] && frame->camPresent[1]);
    EXPECT_FALSE(frame->camPresent[2]);
    EXPECT_EQ(frame->camNumber[0], 0);
    EXPECT_EQ(frame->camNumber[1], 1);
    EXPECT_TRUE(g_LogFile.Contains("\r\nVelmora has found 2 cameras.\r\n"));
    EXPECT_FALSE(frame->recorderBar->isHidden());
    nyx::qt::Balloon::closeAll();  // the answers to the questions closed it in any case

    // Rescan: the cameras' memory is set up now, so nothing asks after the log prompt
    const CKamSlot* old0 = frame->camSlots[0];
    const CKamSlot* old1 = frame->camSlots[1];
    script().expectMessageBox(kLogPrompt, nyx::os::IDYES);
    nyx::os::postMessage(nyx::qt::handleOf(frame.get()), nyx::os::WM_COMMAND, 41125, 0);
    pump();
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_TRUE(frame->menuBar()->isEnabled());
    EXPECT_TRUE(frame->camPresent[0] && frame->camPresent[1]);
    EXPECT_NE(frame->camSlots[0], old0);
    EXPECT_NE(frame->camSlots[1], old1);
    EXPECT_EQ(frame->camType[1], 3);

    // the memory check of this scan: a balloon for 2000 ms, and the scan went on
    const auto balloons = nyx::qt::Balloon::live();
    ASSERT_EQ(balloons.size(), 1u);
    EXPECT_EQ(balloons[0]->title(), QStringLiteral("Memory problem!"));
    EXPECT_EQ(balloons[0]->text(),
              QStringLiteral("Physical memory too low!\r\nSee memory recommendations in\r\nthe nyx.camera manual!"));
    EXPECT_EQ(balloons[0]->icon(), nyx::qt::BalloonIcon::Information);
    EXPECT_EQ(balloons[0]->timeoutMs(), 2000u);
    EXPECT_EQ(balloons[0]->options(), nyx::qt::BALLOON_CLOSE_ON_MOUSEMOVE | nyx::qt::BALLOON_CLOSE_ON_KEY |
                                          nyx::qt::BALLOON_NO_FADE);
    EXPECT_TRUE(frame->close());
}
