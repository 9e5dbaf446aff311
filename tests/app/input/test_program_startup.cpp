// The program's start as a user meets it, in the real application object
// and main frame: the recorder memory allocated at the start behind its busy
// window, and the user's Cancel in that window.
#include "program_fixture.h"

#include "camera/gui/memalloc.h"
#include "camera/memdistribution.h"
#include "frame/mainframe.h"
#include "services/registryvalues.h"
#include "sim/simulation.h"
#include "../camera/recorder_test_util.h"

#include <QApplication>
#include <QMenuBar>
#include <QPushButton>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>

using namespace nyx::test;
namespace in = nyx::test::input;

namespace {

constexpr std::uint64_t kMiB = 1024ull * 1024;

// Bytes of this process's resident memory.
std::uint64_t residentBytes() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    unsigned long long size = 0, resident = 0;
    if (f) {
        if (std::fscanf(f, "%llu %llu", &size, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

CMemAlloc* busyWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = dynamic_cast<CMemAlloc*>(w); b && b->isVisible()) return b;
    return nullptr;
}

void setDword(const char* name, DWORD value) {
    WriteRegistryValue("Velmora", name, nyx::os::REG_DWORD, &value, sizeof value, nyx::os::HKEY_CURRENT_USER);
}

// A board camera records into the recorder block that the start allocates.
constexpr const char* kLorvanta = "[Lorvanta.0]\nModel=2\nSensor=33\nWidth=640\nHeight=480\nTimeScale=100\n";

class ProgramStart : public ProgramTest {
protected:
    void TearDown() override {
        MemDistribution::SetAllocationGateForTest({});
        MemDistribution::SetCommitStepHookForTest({});
        ProgramTest::TearDown();
    }
};

}  // namespace

// Cancel while the start commits the recorder block (a quarter of 2 GiB
// available, in 64 MiB steps): no further step is committed, the memory goes
// back at once, and the frame is the user's with no block kept.
TEST_F(ProgramStart, CancelInTheStartUpAllocationGivesTheMemoryBackAndTheFrameToTheUser) {
    ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(kLorvanta));
    ASSERT_NO_FATAL_FAILURE(recorder_test::FakeMemory(4096 * kMiB, 2048 * kMiB));
    setDword("MemGetProz", 25);
    setDword("Toolbarflag", 0);  // a first start: every tool bar, the recorder's with it
    const std::uint64_t share = 512 * kMiB;

    std::atomic<std::uint64_t> residentBefore{0}, residentInStep{0};
    std::atomic<int> steps{0}, stepsAfterCancel{0};
    std::atomic<bool> clicked{false};
    MemDistribution::SetAllocationGateForTest([&] { residentBefore = residentBytes(); });
    MemDistribution::SetCommitStepHookForTest([&] {
        CMainFrame* f = frame();
        MemDistribution* mem = f ? f->memDistribution : nullptr;
        if (mem && mem->bCancelled) ++stepsAfterCancel;
        if (steps++ != 0) return;
        residentInStep = residentBytes();
        // the user clicks Cancel in the busy window while this step's memory is held
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                if (CMemAlloc* busy = busyWindow())
                    for (QPushButton* b : busy->findChildren<QPushButton*>())
                        if (b->isVisible() && b->text().contains(QStringLiteral("Cancel"))) {
                            in::click(b);
                            clicked = true;
                        }
            },
            Qt::QueuedConnection);
        for (int i = 0; i < 1000 && !(mem && mem->bCancelled); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    ASSERT_NO_FATAL_FAILURE(startProgram());
    CMainFrame* f = frame();
    ASSERT_TRUE(clicked) << "no busy window with Cancel at the start";
    ASSERT_EQ(f->memDistribution->bCancelled.load(), 1);
    EXPECT_EQ(steps.load(), 1);  // no step after the one Cancel interrupted
    EXPECT_EQ(stepsAfterCancel.load(), 0);
    EXPECT_EQ(busyWindow(), nullptr);
    EXPECT_EQ(f->memDistribution->pMemory, nullptr);
    EXPECT_EQ(f->memDistribution->qwMemorySize, 0u);
    // the step held its memory; now it is back
    EXPECT_GT(residentInStep.load(), residentBefore.load() + 32 * kMiB);
    const std::uint64_t after = residentBytes();
    EXPECT_LT(after, residentBefore.load() + 32 * kMiB)
        << "resident MiB: before " << residentBefore.load() / kMiB << ", in the step " << residentInStep.load() / kMiB
        << ", after the cancel " << after / kMiB;
    EXPECT_LT(after - std::min(after, residentBefore.load()), share);

    // the frame takes the user's input: Live Preview from its tool bar, on and off
    EXPECT_TRUE(f->isEnabled());
    EXPECT_TRUE(f->menuBar()->isEnabled());
    QWidget* live = toolButton(ID_LIVE_PREVIEW);
    ASSERT_NE(live, nullptr);
    in::click(live);
    EXPECT_TRUE(waitUntil([&] { return f->previewRunning != 0; }, 5000));
    in::click(live);
    EXPECT_TRUE(waitUntil([&] { return f->previewRunning == 0; }, 5000));
}
