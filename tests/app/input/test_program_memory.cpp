// The recorder memory's settings as the user meets them in the program: the
// memory distribution dialog's figures against the counts the cameras'
// recorders really get, and an allocation started there and cancelled; and
// the image count of a camera with its own PC recorder, committed behind a
// progress window with Cancel.
#include "program_fixture.h"

#include "camera/gui/memalloc.h"
#include "camera/gui/progressdialog.h"
#include "camera/memdistribution.h"
#include "drivers/board/kamslot.h"
#include "frame/camwinaccess.h"
#include "frame/framemessages.h"
#include "frame/mainframe.h"
#include "qt/dialog.h"
#include "qt/status_bar.h"
#include "services/registryvalues.h"
#include "sim/simulation.h"
#include "../camera/recorder_test_util.h"

#include <QApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <thread>

using namespace nyx::test;
namespace in = nyx::test::input;

namespace {

constexpr std::uint64_t kMiBProgramMemory = 1024ull * 1024;
constexpr int kMemDist = 103;
constexpr int kAllocate = 1028;
constexpr int kBlockMB = 1029;
constexpr int kImages[2] = {1035, 1037};

// Two board cameras of different image sizes record into the one block.
constexpr const char* kTwoLorvanta =
    "[Lorvanta.0]\nModel=2\nSensor=33\nWidth=640\nHeight=480\nTimeScale=100\n"
    "[Lorvanta.1]\nModel=2\nSensor=33\nWidth=640\nHeight=480\nTimeScale=100\n";

void setDwordProgramMemory(const char* name, DWORD value) {
    WriteRegistryValue("Velmora", name, nyx::os::REG_DWORD, &value, sizeof value, nyx::os::HKEY_CURRENT_USER);
}

CMemAlloc* busyWindowProgramMemory() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = dynamic_cast<CMemAlloc*>(w); b && b->isVisible()) return b;
    return nullptr;
}

QPushButton* buttonOfProgramMemory(QWidget* w, const QString& text) {
    for (QPushButton* b : w->findChildren<QPushButton*>())
        if (b->isVisible() && b->text().remove(QLatin1Char('&')) == text) return b;
    return nullptr;
}

struct Counts {
    int c1 = -1, c2 = -1;
};

class ProgramMemory : public ProgramTest {
protected:
    void TearDown() override {
        MemDistribution::SetCommitStepHookForTest({});
        ProgramTest::TearDown();
    }

    // "…C1: n C2: m Images" in the status bar
    Counts statusCounts() const {
        static const QRegularExpression re(QStringLiteral("C1: (\\d+) C2: (\\d+) Images"));
        const QRegularExpressionMatch m = re.match(frame()->statusBarPanes()->paneText(2));
        return m.hasMatch() ? Counts{m.captured(1).toInt(), m.captured(2).toInt()} : Counts{};
    }
    // the image count each camera's recorder holds room for
    Counts ringCounts() const {
        Counts c;
        for (int i = 0; i < 2; ++i) {
            int first = 0, act = 0, last = 0, range = 0, count = 0, mode = 0, stop = 0;
            double rate = 0;
            frame()->camSlots[i]->GetRecorderState(&first, &act, &last, &range, &count, &rate, &mode, &stop);
            (i == 0 ? c.c1 : c.c2) = count;
        }
        return c;
    }
    static Counts shownCounts() {
        nyx::qt::Dialog* d = shownDialog(kMemDist);
        return d ? Counts{d->itemText(kImages[0]).toInt(), d->itemText(kImages[1]).toInt()} : Counts{};
    }
    // Rec. Memory Settings from the Acquisition menu's command, past the
    // question about the recorded images; `work` runs in the dialog and ends it.
    void openMemorySettings(std::function<void(QWidget*)> work) {
        script().expectMessageBox("Redistribute memory", nyx::os::IDYES);
        inModal("Memory Allocation Dialog", std::move(work));
        command(ID_REC_MEMORY_SETTINGS);
        EXPECT_EQ(script().remaining(), 0);
    }
};

}  // namespace

// What the dialog shows each camera is what the distribution gives it: the
// same counts as the status bar and the cameras' recorders, when it opens and
// after it allocated the block anew. An allocation cancelled in it leaves no
// block, and the dialog says so; OK then allocates again.
TEST_F(ProgramMemory, TheDistributionDialogShowsTheCountsTheCamerasGet) {
    ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(kTwoLorvanta));
    ASSERT_NO_FATAL_FAILURE(recorder_test::FakeMemory(4096 * kMiBProgramMemory, 2048 * kMiBProgramMemory));
    setDwordProgramMemory("MemGetProz", 10);
    setDwordProgramMemory("Toolbarflag", 0);  // the recorder's bar: its memory is allocated at the start
    ASSERT_NO_FATAL_FAILURE(startProgram());
    CMainFrame* f = frame();
    ASSERT_TRUE(f->RecorderAllocated());
    const Counts status = statusCounts();
    ASSERT_GT(status.c1, 0) << f->statusBarPanes()->paneText(2).toStdString();
    EXPECT_EQ(status.c1, status.c2);  // equal image counts, the distribution's rule here
    const Counts ring = ringCounts();
    EXPECT_EQ(ring.c1, status.c1);
    EXPECT_EQ(ring.c2, status.c2);

    Counts opened, cancelledCounts;
    QString cancelledMB;
    bool cancelClicked = false;
    std::atomic<bool> cancelling{false};
    MemDistribution::SetCommitStepHookForTest([&] {
        if (!cancelling.exchange(false)) return;
        MemDistribution* mem = f->memDistribution;
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                if (CMemAlloc* busy = busyWindowProgramMemory())
                    if (QPushButton* cancel = buttonOfProgramMemory(busy, QStringLiteral("Cancel"))) {
                        in::click(cancel);
                        cancelClicked = true;
                    }
            },
            Qt::QueuedConnection);
        for (int i = 0; i < 1000 && !mem->bCancelled; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    openMemorySettings([&](QWidget* dlg) {
        opened = shownCounts();
        // Allocate!, and Cancel in its busy window
        cancelling = true;
        in::click(control(kMemDist, kAllocate));
        waitUntil([&] { return cancelClicked && dlg->isEnabled() && !busyWindowProgramMemory(); }, 120000);
        in::settle();
        cancelledCounts = shownCounts();
        cancelledMB = static_cast<nyx::qt::Dialog*>(dlg)->itemText(kBlockMB);
        savePicture(dlg, "memory-dialog-after-cancelled-allocation");
        // OK allocates again, and the dialog closes when the block is there
        in::click(buttonOfProgramMemory(dlg, QStringLiteral("OK")));
        waitUntil([&] { return !dlg->isVisible(); }, 120000);
    });
    EXPECT_EQ(opened.c1, status.c1);
    EXPECT_EQ(opened.c2, status.c2);
    EXPECT_TRUE(cancelClicked);
    EXPECT_EQ(cancelledMB, QStringLiteral("0"));
    EXPECT_EQ(cancelledCounts.c1, 0);
    EXPECT_EQ(cancelledCounts.c2, 0);

    // the block allocated anew: the status bar, the recorders and the dialog agree
    ASSERT_TRUE(f->RecorderAllocated());
    const Counts after = statusCounts();
    EXPECT_GT(after.c1, 0);
    const Counts ringAfter = ringCounts();
    EXPECT_EQ(ringAfter.c1, after.c1);
    EXPECT_EQ(ringAfter.c2, after.c2);
    Counts reopened;
    openMemorySettings([&](QWidget* dlg) {
        reopened = shownCounts();
        savePicture(dlg, "memory-dialog-reopened");
        in::click(buttonOfProgramMemory(dlg, QStringLiteral("Cancel")));
    });
    EXPECT_EQ(reopened.c1, after.c1);
    EXPECT_EQ(reopened.c2, after.c2);
    EXPECT_EQ(statusCounts().c1, after.c1);
}

// A camera with a PC recorder of its own: the count chosen in Rec. Memory
// Settings is committed behind the progress window, whose bars move while
// the program stays responsive and whose Cancel ends the zeroing; the
// recorder then holds the count chosen, and the status bar says so.
TEST_F(ProgramMemory, AnOwnPcRecorderCommitsBehindAProgressWindowWithCancel) {
    ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(
        "[Camera.cam0]\nProfile=scmos_gs\nFlowControl=1\nTimeScale=20\n[Board.0]\nType=me4\nPort0=cam0\n"));
    ASSERT_NO_FATAL_FAILURE(recorder_test::FakeMemory(4096 * kMiBProgramMemory, 2048 * kMiBProgramMemory));
    setDwordProgramMemory("NumImages", 10);
    ASSERT_NO_FATAL_FAILURE(startProgram());
    CMainFrame* f = frame();
    ASSERT_EQ(f->memDistribution->iCamOwnRecorder[0] & 1, 1);
    constexpr int kChosen = 40;

    int samples = 0, maxCommitted = -1, committedAtCancel = -1;
    bool cancelClicked = false, aboveFrame = false;
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        CProgressDialog* progress = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = dynamic_cast<CProgressDialog*>(w); p && p->isVisible()) progress = p;
        if (!progress) return;
        ++samples;
        auto* committed = progress->itemAs<QProgressBar>(1143);
        if (committed) maxCommitted = std::max(maxCommitted, committed->value());
        QPushButton* cancel = buttonOfProgramMemory(progress, QStringLiteral("Cancel"));
        if (!cancelClicked && cancel && cancel->isEnabled() && committed && committed->value() >= 10) {
            aboveFrame = in::topLevelAt(in::centreOf(cancel)) == progress;
            savePicture(progress, "own-recorder-commit-progress");
            committedAtCancel = committed->value();
            in::click(cancel);
            cancelClicked = true;
        }
    });
    script().expectMessageBox("Redistribute memory", nyx::os::IDYES);
    inModal("Memory Allocation Dialog", [&](QWidget* dlg) {
        auto* count = qobject_cast<QLineEdit*>(control(187, 1141));
        if (!count) return;
        in::click(count);
        in::key(Qt::Key_A, Qt::ControlModifier);
        in::type(QString::number(kChosen));
        watch.start();
        in::click(buttonOfProgramMemory(dlg, QStringLiteral("OK")));
    });
    command(ID_REC_MEMORY_SETTINGS);
    watch.stop();
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_GT(samples, 1) << "no progress window while the images were committed";
    EXPECT_TRUE(cancelClicked);
    EXPECT_TRUE(aboveFrame);
    EXPECT_GE(committedAtCancel, 10);
    EXPECT_LT(maxCommitted, 99);  // the zeroing stopped at the Cancel

    // the recorder has the count chosen, and the status bar reads it
    int first = 0, act = 0, last = 0, range = 0, ring = 0, mode = 0, stop = 0;
    double rate = 0;
    f->camSlots[0]->GetRecorderState(&first, &act, &last, &range, &ring, &rate, &mode, &stop);
    EXPECT_EQ(ring, kChosen);
    EXPECT_EQ(f->memDistribution->iCamImages[0], static_cast<std::uint32_t>(kChosen));
    in::settle();
    EXPECT_FALSE(f->statusBarPanes()->paneText(2).isEmpty());
}

namespace {

// Camera 1 keeps its recordings in the camera's memory (RecBank), camera 2
// records into a PC recorder of its own.
constexpr const char* kMemoryAndOwnRecorder =
    "[Camera.cam0]\nProfile=ccd\nTimeScale=20\n[Camera.cam1]\nProfile=scmos_gs\nFlowControl=1\nTimeScale=20\n"
    "[Board.0]\nType=me4\nPort0=cam0\nPort1=cam1\n";
constexpr int kCameraDialogProgramMemory = 145, kAcceptProgramMemory = 1006, kRecBankPage = 149, kShare1 = 1075, kPie = 1078;
constexpr int kRecSetup = 187, kCount = 1141, kMaxCount = 1143;

}  // namespace

// The image count set for camera 2's own recorder in Rec. Memory Settings
// (Acquisition menu) is no change of camera 1's memory: the next recording
// asks nothing about camera 1's RecBank, and camera 1's settings dialog, open
// on its RecBank page meanwhile, has nothing waiting for Accept.
struct OwnRecorderCase {
    const char* what;
    bool focusShare;   // the caret left in camera 1's first share field
    bool liveBefore;   // Live on and off over camera 2 first
    bool pieClicked;   // a click on camera 1's memory chart (no drag)
    bool enterCloses;  // Enter ends the image-count dialog
};

class OwnRecorderCount : public ProgramMemory, public ::testing::WithParamInterface<OwnRecorderCase> {};

TEST_P(OwnRecorderCount, LeavesTheOtherCamerasRecBankAlone) {
    const OwnRecorderCase& c = GetParam();
    ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(kMemoryAndOwnRecorder));
    ASSERT_NO_FATAL_FAILURE(recorder_test::FakeMemory(4096 * kMiBProgramMemory, 2048 * kMiBProgramMemory));
    setDwordProgramMemory("NumImages", 10);
    ASSERT_NO_FATAL_FAILURE(startProgram());
    CMainFrame* f = frame();
    ASSERT_TRUE(f->camPresent[0] && f->camPresent[1]);
    ASSERT_EQ(f->memDistribution->iCamOwnRecorder[0] & 1, 0);
    ASSERT_EQ(f->memDistribution->iCamOwnRecorder[1] & 1, 1);

    // camera 1's settings dialog on its RecBank page
    script().expectMenu("Camera &1");
    in::click(toolButton(ID_CAMERA_CONTROL));
    ASSERT_TRUE(waitUntil([] { return shownDialog(kCameraDialogProgramMemory) != nullptr; }, 60000));
    EXPECT_EQ(script().remaining(), 0);
    nyx::qt::Dialog* dlg = shownDialog(kCameraDialogProgramMemory);
    ASSERT_TRUE(clickTab(dlg, QStringLiteral("RecBank")));
    QWidget* accept = dlg->item(kAcceptProgramMemory);
    ASSERT_NE(accept, nullptr);
    ASSERT_FALSE(accept->isVisible());
    if (c.focusShare) {
        in::click(control(kRecBankPage, kShare1));
        in::settle();
        ASSERT_FALSE(accept->isVisible());
    }
    if (c.pieClicked) {
        in::click(control(kRecBankPage, kPie));
        in::settle();
        ASSERT_FALSE(accept->isVisible());
    }

    // camera 2's image window, active
    script().expectMenu("Camera &2");
    in::click(toolButton(ID_VIEW_BW_WINDOW));
    EXPECT_EQ(script().remaining(), 0);
    ASSERT_TRUE(f->bwWindowOpen[1][0]);
    QWidget* image = camwinaccess::Sub(f->bwWindows[1][0])->widget();
    in::clickLocal(image, in::uncoveredPointOf(image));
    in::settle();
    ASSERT_EQ(f->activeCamera, 1);
    if (c.liveBefore) {
        in::click(toolButton(ID_LIVE_PREVIEW));
        ASSERT_TRUE(waitUntil([f] { return f->previewRunning != 0; }, 60000));
        waitUntil([] { return false; }, 500);
        in::click(toolButton(ID_LIVE_PREVIEW));
        ASSERT_TRUE(waitUntil([f] { return f->previewRunning == 0; }, 60000));
        in::settle();
        in::clickLocal(image, in::uncoveredPointOf(image));
        EXPECT_FALSE(accept->isVisible()) << "after Live";
    }

    // Acquisition > Rec. Memory Settings: 400 images, OK
    QMenuBar* bar = f->menuBar();
    QAction* acquisition = nullptr;
    for (QAction* a : bar->actions())
        if (a->text() == QLatin1String("&Acquisition")) acquisition = a;
    ASSERT_NE(acquisition, nullptr);
    script().expectMenu("&Rec. Memory Settings");
    script().expectMessageBox("Redistribute memory", nyx::os::IDYES);
    inModal("Memory Allocation Dialog", [&](QWidget* d) {
        auto* count = qobject_cast<QLineEdit*>(control(kRecSetup, kCount));
        if (!count) return;
        const int maximum = static_cast<nyx::qt::Dialog*>(d)->itemText(kMaxCount).toInt();
        in::click(count);
        in::key(Qt::Key_A, Qt::ControlModifier);
        in::type(QString::number(std::min(400, maximum)));
        if (c.enterCloses) in::key(Qt::Key_Return);
        else in::click(buttonOfProgramMemory(d, QStringLiteral("OK")));
    });
    in::clickLocal(bar, bar->actionGeometry(acquisition).center());
    pump();
    EXPECT_EQ(script().remaining(), 0);
    in::settle();
    EXPECT_FALSE(accept->isVisible()) << "after Rec. Memory Settings";

    // Rec and stop, twice, with the recorder bar's Rec button; an unscripted
    // "RecBank changed!" fails the test
    QWidget* rec = toolButton(ID_ACQUIRE_SEQUENCE);
    ASSERT_NE(rec, nullptr);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        in::click(rec);
        ASSERT_TRUE(waitUntil([f] { return f->recording != 0; }, 60000));
        in::settle();
        EXPECT_FALSE(accept->isVisible()) << "while recording";
        waitUntil([] { return false; }, 300);
        in::click(rec);
        ASSERT_TRUE(waitUntil([f] { return f->recording == 0; }, 60000));
        in::settle();
        EXPECT_FALSE(accept->isVisible()) << "after the recording";
        f->recordUnsaved = 0;
    }
    EXPECT_EQ(script().remaining(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, OwnRecorderCount,
                         ::testing::Values(OwnRecorderCase{"plain", false, false, false, false},
                                           OwnRecorderCase{"caret in a share field, Live before, Enter ends", true, true,
                                                           false, true},
                                           OwnRecorderCase{"chart clicked", false, false, true, false}),
                         [](const auto& info) {
                             std::string n = info.param.what;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

// A recording with time stamps (the recorder's single-trigger mode) writes
// into the recorder as any other: Rec. Memory Settings is greyed while it
// runs, and the command, given all the same, frees nothing and asks nothing.
TEST_F(ProgramMemory, NoRedistributionWhileARecordingRuns) {
    ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(
        "[Camera.cam0]\nProfile=scmos_gs\nFlowControl=1\n[Board.0]\nType=me4\nPort0=cam0\n"));
    ASSERT_NO_FATAL_FAILURE(recorder_test::FakeMemory(4096 * kMiBProgramMemory, 2048 * kMiBProgramMemory));
    // a recorder that takes seconds to fill at the camera's own rate: the
    // recording still runs when the test looks, however loaded the machine
    setDwordProgramMemory("NumImages", 100);
    ASSERT_NO_FATAL_FAILURE(startProgram());
    CMainFrame* f = frame();
    ASSERT_EQ(f->memDistribution->iCamOwnRecorder[0] & 1, 1);
    // the camera's images carry time stamps
    NYX_Camera cam{};
    cam.wSize = sizeof cam;
    ASSERT_EQ(f->camSlots[0]->GetCameraStruct(&cam), 0);
    cam.strRecording.wTimeStampMode = 1;
    ASSERT_EQ(f->camSlots[0]->SetCameraStruct(&cam), 0);
    EXPECT_TRUE(f->router().update(ID_REC_MEMORY_SETTINGS, false).isEnabled());

    QWidget* image = openBwWindow();
    ASSERT_NE(image, nullptr);
    in::click(image);
    in::key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([f] { return f->recording != 0; }, 60000));
    EXPECT_EQ(f->singleTriggerMode, 1);
    EXPECT_FALSE(f->router().update(ID_REC_MEMORY_SETTINGS, false).isEnabled());
    int first = 0, act = 0, last = 0, range = 0, ring = 0, mode = 0, stop = 0;
    double rate = 0;
    f->camSlots[0]->GetRecorderState(&first, &act, &last, &range, &ring, &rate, &mode, &stop);
    command(ID_REC_MEMORY_SETTINGS);  // no question, no dialog
    EXPECT_EQ(script().remaining(), 0);
    int ringAfter = 0;
    f->camSlots[0]->GetRecorderState(&first, &act, &last, &range, &ringAfter, &rate, &mode, &stop);
    EXPECT_EQ(ringAfter, ring);
    EXPECT_NE(f->recording, 0);
    in::click(image);
    in::key(Qt::Key_Return);
    EXPECT_TRUE(waitUntil([f] { return f->recording == 0; }, 60000));
}
