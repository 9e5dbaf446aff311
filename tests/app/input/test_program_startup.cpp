// The program's start as a user meets it, in the real application object
// and main frame: the recorder memory allocated at the start behind its busy
// window, which stays above the frame, and the user's Cancel in that window,
// after which there is no recorder; and a notice raised while the start-up's
// log question waits.
#include "program_fixture.h"

#include "camera/gui/memalloc.h"
#include "camera/memdistribution.h"
#include "drivers/board/kamslot.h"
#include "frame/framemessages.h"
#include "frame/mainframe.h"
#include "qt/status_bar.h"
#include "services/logfile.h"
#include "services/registryvalues.h"
#include "sim/simulation.h"
#include "../camera/recorder_test_util.h"

#include <QApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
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

QPushButton* buttonOf(QWidget* w, const QString& text) {
    for (QPushButton* b : w->findChildren<QPushButton*>())
        if (b->isVisible() && b->text().remove(QLatin1Char('&')) == text) return b;
    return nullptr;
}

// From inside a step of the allocation (its commit-step hook): the user
// clicks Cancel in the busy window (`clicked` tells that the click was
// given), and the step waits until the allocation has taken the Cancel (ten
// seconds at the most).
void cancelInTheBusyWindow(MemDistribution* mem, std::atomic<bool>& clicked) {
    QMetaObject::invokeMethod(
        qApp,
        [&clicked] {
            if (CMemAlloc* busy = busyWindow())
                if (QPushButton* cancel = buttonOf(busy, QStringLiteral("Cancel"))) {
                    in::click(cancel);
                    clicked = true;
                }
        },
        Qt::QueuedConnection);
    for (int i = 0; i < 1000 && !(mem && mem->bCancelled); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

QMessageBox* shownNotice() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible() && b->objectName() == QLatin1String("nyx-notice"))
            return b;
    return nullptr;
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
        cancelInTheBusyWindow(mem, clicked);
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
    EXPECT_TRUE(waitUntil([&] { return f->previewRunning != 0; }, 60000));
    in::click(live);
    EXPECT_TRUE(waitUntil([&] { return f->previewRunning == 0; }, 60000));
}

// Cancel clicked in the busy window at the allocation's last step (a
// quarter of 2 GiB available, 512 MiB in 64 MiB steps): it holds, the block
// goes back, and Rec. Memory Settings is the way to a recorder after it.
TEST_F(ProgramStart, CancelAtTheAllocationsLastStepHolds) {
    ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(kLorvanta));
    ASSERT_NO_FATAL_FAILURE(recorder_test::FakeMemory(4096 * kMiB, 2048 * kMiB));
    setDword("MemGetProz", 25);
    setDword("Toolbarflag", 0);
    constexpr int kLastStep = 512 / 64 - 1;  // the hook runs before every step but the first
    std::atomic<int> steps{0};
    std::atomic<bool> clicked{false};
    MemDistribution::SetCommitStepHookForTest([&] {
        CMainFrame* f = frame();
        MemDistribution* mem = f ? f->memDistribution : nullptr;
        if (++steps != kLastStep) return;
        cancelInTheBusyWindow(mem, clicked);
    });
    ASSERT_NO_FATAL_FAILURE(startProgram());
    CMainFrame* f = frame();
    ASSERT_TRUE(clicked);
    EXPECT_EQ(steps.load(), kLastStep);
    EXPECT_EQ(busyWindow(), nullptr);
    EXPECT_FALSE(f->RecorderAllocated());
    EXPECT_EQ(f->memDistribution->pMemory, nullptr);
    EXPECT_EQ(f->statusBarPanes()->paneText(2),
              QStringLiteral("Recorder not available. Select Acquisition/Rec. Memory Settings."));
    EXPECT_TRUE(f->router().update(ID_REC_MEMORY_SETTINGS, false).isEnabled());
    EXPECT_TRUE(f->isEnabled());
}

// The busy window of the start-up allocation stays above the frame it works
// for: a click on the greyed frame does not bury it, and its Cancel is still
// there to click. After that Cancel the program has no recorder, and shows
// it as when none was opened: "Recorder not available" in the status bar, no
// recorder bar, the image set commands open, and Enter records nothing.
TEST_F(ProgramStart, TheAllocationBoxStaysAboveTheFrameAndItsCancelLeavesNoRecorder) {
    ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(kLorvanta));
    ASSERT_NO_FATAL_FAILURE(recorder_test::FakeMemory(4096 * kMiB, 2048 * kMiB));
    setDword("MemGetProz", 25);
    setDword("Toolbarflag", 0);  // a first start: every tool bar, the recorder's with it

    std::atomic<int> steps{0};
    std::atomic<bool> boxOnTop{false}, clicked{false}, frameClicked{false};
    MemDistribution::SetCommitStepHookForTest([&] {
        CMainFrame* f = frame();
        MemDistribution* mem = f ? f->memDistribution : nullptr;
        if (steps++ != 0) return;
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                CMemAlloc* busy = busyWindow();
                CMainFrame* fr = frame();
                if (!busy || !fr) return;
                // the user clicks the frame beside the box
                const QRect box = busy->frameGeometry();
                const QRect all = fr->frameGeometry();
                for (QPoint p : {QPoint(all.left() + 40, all.center().y()), QPoint(all.right() - 40, all.center().y()),
                                 QPoint(all.center().x(), all.bottom() - 40)})
                    if (!box.contains(p) && in::topLevelAt(p) == fr) {
                        in::clickAt(p);
                        frameClicked = true;
                        break;
                    }
                in::settle();
                QPushButton* cancel = buttonOf(busy, QStringLiteral("Cancel"));
                if (!cancel) return;
                boxOnTop = in::topLevelAt(in::centreOf(cancel)) == busy;
                savePicture(busy, "allocation-box-after-frame-click");
                in::click(cancel);
                clicked = true;
            },
            Qt::QueuedConnection);
        for (int i = 0; i < 1000 && !(mem && mem->bCancelled); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    ASSERT_NO_FATAL_FAILURE(startProgram());
    CMainFrame* f = frame();
    EXPECT_TRUE(frameClicked) << "no point of the frame beside the busy window";
    EXPECT_TRUE(boxOnTop) << "the frame came over the busy window";
    ASSERT_TRUE(clicked);
    ASSERT_EQ(f->memDistribution->bCancelled.load(), 1);
    EXPECT_EQ(busyWindow(), nullptr);

    // no recorder, and the program says so
    EXPECT_FALSE(f->RecorderAllocated());
    EXPECT_EQ(f->memDistribution->pMemory, nullptr);
    EXPECT_EQ(f->statusBarPanes()->paneText(2), QStringLiteral("Recorder not available. Select Acquisition/Rec. Memory Settings."));
    EXPECT_EQ(toolButton(ID_ACQUIRE_SEQUENCE), nullptr) << "the recorder bar is still shown";
    // the menus' items as their menus show them
    EXPECT_TRUE(f->router().update(ID_FILE_OPEN_RAW_SET, false).isEnabled());
    EXPECT_TRUE(f->router().update(ID_FILE_SAVE_RAW_SET, false).isEnabled());
    EXPECT_FALSE(f->router().update(ID_ACQUIRE_SEQUENCE, false).isEnabled());
    // the way to a recorder stays open: Rec. Memory Settings, which the status bar names
    EXPECT_TRUE(f->router().update(ID_REC_MEMORY_SETTINGS, false).isEnabled());
    // Enter starts no recording into memory that is not there (and asks nothing)
    f->activateWindow();
    waitUntil([&] { return QApplication::activeWindow() == f; }, 2000);
    in::key(Qt::Key_Return);
    in::settle();
    EXPECT_EQ(f->recording, 0);
    in::key(Qt::Key_Return);
    in::settle();
    EXPECT_EQ(f->recording, 0);
    EXPECT_EQ(f->statusBarPanes()->paneText(2),
              QStringLiteral("Recorder not available. Select Acquisition/Rec. Memory Settings."));

    // Acquisition > Rec. Memory Settings, chosen with the pointer: the
    // distribution dialog, whose OK allocates the block; the recorder is back
    QAction* acquisition = nullptr;
    for (QAction* a : f->menuBar()->actions())
        if (a->text() == QLatin1String("&Acquisition")) acquisition = a;
    ASSERT_NE(acquisition, nullptr);
    script().expectMenu("&Rec. Memory Settings");
    inModal("Memory Allocation Dialog", [&](QWidget* dlg) {
        savePicture(dlg, "memory-dialog-after-cancelled-start");
        in::click(buttonOf(dlg, QStringLiteral("OK")));
        waitUntil([&] { return !dlg->isVisible(); }, 20000);
    });
    in::clickLocal(f->menuBar(), f->menuBar()->actionGeometry(acquisition).center());
    pump();
    EXPECT_EQ(script().remaining(), 0);
    ASSERT_TRUE(waitUntil([&] { return f->RecorderAllocated(); }, 20000));
    in::settle();
    EXPECT_NE(toolButton(ID_ACQUIRE_SEQUENCE), nullptr);
    EXPECT_TRUE(f->statusBarPanes()->paneText(2).endsWith(QStringLiteral("Images")))
        << f->statusBarPanes()->paneText(2).toStdString();
    int first = 0, act = 0, last = 0, range = 0, count = 0, mode = 0, stop = 0;
    double rate = 0;
    f->camSlots[0]->GetRecorderState(&first, &act, &last, &range, &count, &rate, &mode, &stop);
    EXPECT_GT(count, 0) << "the camera's recorder has no room";
}

// A notice that comes up while the start-up's log question waits (the log
// just under its limit: "Logfile to big. Deleting contents!") is a modal box
// of its own above the question: the keys the user gives it answer it, not
// the question under it, whose NO would delete every log.
TEST_F(ProgramStart, ANoticeDuringTheLogQuestionTakesItsOwnKeysAndTheQuestionWaits) {
    {
        std::ofstream log(g_LogFile.GetPath(), std::ios::binary | std::ios::app);
        const std::string line(99, 'x');
        const std::int64_t target = CLogFile::kMaxLogSize - 40;
        for (std::int64_t n = 0; n + 100 <= target; n += 100) log << line << '\n';
    }
    script().keepNoticesOpen(true);
    bool noticeModal = false, noticeOnTop = false, questionWaited = false, answered = false;
    std::string noticeText;
    answerLogQuestionBy([&](QWidget* question) {
        QMessageBox* notice = nullptr;
        waitUntil([&] { return (notice = shownNotice()) != nullptr; }, 5000);
        if (!notice) return;  // the question is then cancelled, and the test fails below
        noticeText = notice->text().toStdString();
        noticeModal = notice->isModal() && QApplication::activeModalWidget() == notice;
        noticeOnTop = in::topLevelAt(in::centreOf(notice)) == notice &&
                      in::topLevelAt(in::centreOf(question)) != question;
        in::settle();  // both drawn before the picture
        savePicture(notice, "notice-over-log-question");
        savePicture(question, "log-question-under-notice");
        // Space, as the user presses it for the notice's OK
        QPointer<QMessageBox> n(notice);
        waitUntil([&] { return n && in::focusWindow() == n->windowHandle(); }, 2000);
        in::key(Qt::Key_Space);
        waitUntil([&] { return !n || !n->isVisible(); }, 2000);
        in::settle();
        questionWaited = question->isVisible() && (!n || !n->isVisible());
        if (!questionWaited) return;
        if (QPushButton* yes = buttonOf(question, QStringLiteral("YES"))) {
            in::click(yes);
            answered = true;
        }
    });
    ASSERT_NO_FATAL_FAILURE(startProgram());
    EXPECT_NE(noticeText.find("Logfile to big. Deleting contents!"), std::string::npos) << noticeText;
    EXPECT_TRUE(noticeModal) << "the notice takes no input above the question";
    EXPECT_TRUE(noticeOnTop);
    EXPECT_TRUE(questionWaited) << "the key meant for the notice answered the question";
    EXPECT_TRUE(answered);
    // the question's YES kept logging: the log is there and written on
    EXPECT_TRUE(g_LogFile.IsActive());
    EXPECT_TRUE(g_LogFile.Contains("Ready to run...\r\n"));
    EXPECT_EQ(shownNotice(), nullptr);
}
