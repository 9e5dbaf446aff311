// Recorder Settings and Rec. Memory Settings over the real chain (frame ->
// slot -> VQ4 class -> SDK -> interface library -> simulated cameras): the
// range set to all cameras of unequal capacity, the values kept in the
// registry as another program reads them, the averaging announced at the next
// start, and an image count that no longer fits.
#include "../frame/recorder_cameras_fixture.h"

#include "commands/recsettingsrules.h"

#include "camera/memdistribution.h"
#include "controls/monitorrect.h"
#include "qt/dialog.h"
#include "qt/idle.h"
#include "qt/status_bar.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>

#include <algorithm>
#include <string>

namespace {

constexpr int IDOK = nyx::os::IDOK;

QWidget* item(QWidget* dialog, int id) { return static_cast<nyx::qt::Dialog*>(dialog)->item(id); }
void setText(QWidget* dialog, int id, const QString& text) {
    auto* e = qobject_cast<QLineEdit*>(item(dialog, id));
    ASSERT_NE(e, nullptr) << id;
    e->setText(text);
}
void setChecked(QWidget* dialog, int id, bool on) {
    auto* b = qobject_cast<QAbstractButton*>(item(dialog, id));
    ASSERT_NE(b, nullptr) << id;
    b->setChecked(on);
}
// OK as the user presses it: the dialog takes its values (and checks them) first.
void pressOk(QWidget* dialog) {
    auto* b = qobject_cast<QAbstractButton*>(item(dialog, IDOK));
    ASSERT_NE(b, nullptr);
    b->click();
}

}  // namespace

TEST(RecSetRules, PlacementValuesAndRanges) {
    // the dialog keeps 205 x 175 pixels on the desktop (two monitors side by side)
    CMonitorRect desktop({{0, 0, 1280, 1024}, {1280, 0, 2560, 1024}});
    struct Place {
        int x, y, wantX, wantY;
    };
    for (const Place& p : {Place{100, 40, 100, 40}, Place{2500, 40, 2355, 40}, Place{1200, 1000, 1200, 849},
                           Place{2400, 900, 2355, 849}}) {
        int x = p.x, y = p.y;
        RecSetPosition(desktop, x, y);
        EXPECT_EQ(x, p.wantX) << p.x << "," << p.y;
        EXPECT_EQ(y, p.wantY) << p.x << "," << p.y;
    }

    EXPECT_EQ(RecSetAveraging(-1), 0);
    EXPECT_EQ(RecSetAveraging(9), 8);
    EXPECT_EQ(RecSetReplaySpeed(14), 14);
    EXPECT_EQ(RecSetReplaySpeed(15), 14);
    EXPECT_EQ(RecSetReplaySpeed(-3), 0);

    struct Range {
        int first, last, recorded, count;
        RecorderRange want;
    };
    for (const Range& r : {
             Range{1, 100, 100, 100, {0, 99, true}},
             Range{5, 50, 100, 100, {4, 49, false}},
             Range{1, 500, 80, 100, {0, 79, false}},   // lowered to the images held
             Range{1, 500, 0, 100, {0, 99, true}},     // none held yet: to the capacity, never below image 0
             Range{90, 500, 40, 100, {0, 39, false}},  // a first image beyond the last starts at 0
         }) {
        const RecorderRange got = ChosenRecorderRange(r.first, r.last, r.recorded, r.count);
        EXPECT_EQ(got.first, r.want.first) << r.first << ".." << r.last;
        EXPECT_EQ(got.last, r.want.last) << r.first << ".." << r.last;
        EXPECT_EQ(got.whole, r.want.whole) << r.first << ".." << r.last;
    }
    const RecorderRange chosen{10, 499, false};
    const RecorderRange smaller = RangeForCamera(chosen, 300);
    EXPECT_EQ(smaller.first, 10);
    EXPECT_EQ(smaller.last, 299);
    EXPECT_TRUE(smaller.whole);
    const RecorderRange larger = RangeForCamera(chosen, 1000);
    EXPECT_EQ(larger.last, 499);
    EXPECT_FALSE(larger.whole);

    // the segment switching item: averaging and the filter switch it off, a run only greys it
    struct Rule {
        int average;
        std::uint8_t damping, recording, continuous;
        bool selectable, switchOff;
    };
    for (const Rule& r : {Rule{0, 0, 0, 0, true, false}, Rule{1, 0, 0, 0, false, true}, Rule{0, 1, 0, 0, false, true},
                          Rule{0, 0, 1, 1, false, false}, Rule{0, 0, 0, 1, false, false}}) {
        MainFrameState s;
        s.recAverage = r.average;
        s.recDamping = r.damping;
        s.recording = r.recording;
        s.continuousRun = r.continuous;
        bool off = false;
        EXPECT_EQ(SegmentSwitchingSelectable(s, &off), r.selectable) << r.average << r.damping << r.recording;
        EXPECT_EQ(off, r.switchOff) << r.average << r.damping << r.recording;
    }
}

using RecorderSettings = RecorderCameras;

constexpr const char* kTwoFastCcd =
    "[Camera.cam0]\nProfile=ccd\nTimeScale=10\n[Camera.cam1]\nProfile=ccd\nTimeScale=10\n"
    "[Board.0]\nType=me4\nPort0=cam0\nPort1=cam1\n";

TEST_F(RecorderSettings, SetToAllCamerasKeepsEachRangeInsideItsRecorder) {
    for (const char* name : {"FirstLast2All", "PlayOneShoot", "Damping", "Reverse", "RecAverage"})
        camscan::setRegistry(name, 0);
    camscan::setRegistry("RecOneShoot", 1);  // recordings wrap around
    camscan::setRegistry("RecReplaySpeed", 5);
    ASSERT_NO_FATAL_FAILURE(scan(kTwoFastCcd, 2));
    rearmWatchdog();
    ASSERT_TRUE(frame->RecorderAllocated());
    // camera 2's active segment holds about 20 pictures, camera 1's far more
    ASSERT_NO_FATAL_FAILURE(segments(1, 707 * 20, 100, 100));
    // a recording fills camera 1 beyond camera 2's capacity
    ASSERT_TRUE(run(ID_ACQUIRE_SEQUENCE));
    ASSERT_TRUE(frame->recording);
    ASSERT_TRUE(waitUntil(
        [&] {
            int valid = 0, maximum = 0, inSegment = 0, state = 0;
            frame->camSlots[0]->GetActNumPicAndCamState(&valid, &maximum, &inSegment, &state);
            return valid >= 40;
        },
        30000));
    ASSERT_TRUE(run(ID_ACQUIRE_SEQUENCE));
    ASSERT_FALSE(frame->recording);
    frame->recordUnsaved = 0;
    MemDistribution& mem = *frame->memDistribution;
    const int count0 = static_cast<int>(mem.iCamImages[0]), count1 = static_cast<int>(mem.iCamImages[1]);
    const int recorded0 = mem.iCamRange[0];
    ASSERT_GT(count1, 10);
    ASSERT_GT(recorded0, count1);
    ASSERT_GT(count0, recorded0);
    frame->idleDriver()->runIdle();
    ASSERT_TRUE(frame->router().update(ID_RECORDER_SETTINGS).isEnabled());

    // the dialog opens at the bar's button; near the desktop's bottom it moves up to stay whole
    const QRect desk(g_DesktopRect.left(), g_DesktopRect.top(), g_DesktopRect.right() - g_DesktopRect.left(),
                     g_DesktopRect.bottom() - g_DesktopRect.top());
    frame->move(desk.left() + 20, desk.bottom() - 60);
    pump();
    QWidget* button = frame->recorderBar->widgetForAction(frame->recorderBar->button(ID_RECORDER_SETTINGS));
    ASSERT_NE(button, nullptr);
    const QPoint at = button->mapToGlobal(QPoint(0, 0));
    ASSERT_GT(at.y() + kRecSetHeight, g_DesktopRect.bottom());

    script().expectDialog("CRecSet", IDOK, [&](QWidget* d) {
        EXPECT_EQ(d->pos(), QPoint(at.x(), g_DesktopRect.bottom() - kRecSetHeight));
        EXPECT_EQ(qobject_cast<QLineEdit*>(item(d, 2030))->text(), QString::number(mem.iCamFirst[0] + 1));
        EXPECT_EQ(qobject_cast<QLineEdit*>(item(d, 2031))->text(), QString::number(mem.iCamLast[0] + 1));
        setText(d, 2030, QStringLiteral("3"));
        setText(d, 2031, QString::number(recorded0));  // beyond camera 2's recorder
        setChecked(d, 2053, true);                     // Set to all cameras
        setChecked(d, 2034, false);                    // Seq.Wrap Rec off
        setChecked(d, 2055, true);                     // Reverse Play
        qobject_cast<QComboBox*>(item(d, 2032))->setCurrentIndex(3);  // averaging of 8 images
        pressOk(d);
    });
    ASSERT_TRUE(run(ID_RECORDER_SETTINGS));
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_EQ(mem.iCamFirst[0], 2);
    EXPECT_EQ(mem.iCamLast[0], recorded0 - 1);
    EXPECT_EQ(frame->wholeRange[0], 0);
    EXPECT_EQ(mem.iCamFirst[1], 2);
    EXPECT_EQ(mem.iCamLast[1], count1 - 1);
    EXPECT_EQ(frame->wholeRange[1], 1);
    EXPECT_EQ(frame->recAverage, 3);
    EXPECT_EQ(frame->recStopAtEnd, 1);
    EXPECT_EQ(frame->replayReverse, 1);

    // the seven values as another program reads them
    int status = -1;
    const std::string dump = nyx::test::runCommand(std::string(NYXREG) + " dump HKCU 'Software\\NYX\\Velmora'", &status);
    ASSERT_EQ(status, 0);
    for (const char* line : {"\"RecOneShoot\"=dword:0\n", "\"PlayOneShoot\"=dword:0\n", "\"Damping\"=dword:0\n",
                             "\"Reverse\"=dword:1\n", "\"RecAverage\"=dword:3\n", "\"RecReplaySpeed\"=dword:5\n",
                             "\"FirstLast2All\"=dword:1\n"})
        EXPECT_NE(dump.find(line), std::string::npos) << line << dump;

    // the next recording of these cameras, which record into their camera
    // memory, would store no averaged image: it is refused and says why
    script().expectMessageBox("Camera 1 records into its camera memory, which cannot store averaged images",
                              nyx::os::IDOK);
    ASSERT_TRUE(run(ID_ACQUIRE_SEQUENCE));
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_FALSE(frame->recording);
    EXPECT_EQ(frame->recordUnsaved, 0);
}

constexpr const char* kOneGs =
    "[Camera.cam0]\nProfile=scmos_gs\nFlowControl=1\nTimeScale=20\n[Board.0]\nType=me4\nPort0=cam0\n";

// The memory runs out while the camera's own recorder is allocated: the
// recorder keeps what it got, and the user hears how many images that is.
TEST_F(RecorderSettings, MemorySettingsSayHowManyImagesFit) {
    camscan::setRegistry("NumImages", 300);
    ASSERT_NO_FATAL_FAILURE(scan(kOneGs, 0));
    rearmWatchdog();
    ASSERT_TRUE(frame->RecorderAllocated());
    ASSERT_TRUE(frame->memDistribution->iCamOwnRecorder[0] & 1);
    ASSERT_NO_FATAL_FAILURE(smallRoi(0));
    frame->activeCamera = 0;
    frame->idleDriver()->runIdle();
    ASSERT_TRUE(frame->router().update(ID_REC_MEMORY_SETTINGS).isEnabled());
    struct Unlimited {
        ~Unlimited() { CRecorderMemory::SetBlockLimitForTest(-1); }
    } unlimited;

    script().expectMessageBox("Redistribute memory", nyx::os::IDYES);
    script().expectDialog("Memory Allocation Dialog", IDOK, [&](QWidget* d) {
        ASSERT_GT(GetRegistryDword("NumImagesMaxAllocateable"), 1000);  // offered
        CRecorderMemory::SetBlockLimitForTest(400);  // meanwhile the machine's memory runs short
        setText(d, 1141, QString::number(1000));
        pressOk(d);
    });
    script().expectMessageBox("Only 400 images could be allocated.", IDOK);
    ASSERT_TRUE(run(ID_REC_MEMORY_SETTINGS));
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_EQ(GetRegistryDword("NumImages"), 400);
    EXPECT_EQ(frame->memDistribution->iCamImages[0], 400u);
}

constexpr const char* kTwoGs =
    "[Camera.cam0]\nProfile=scmos_gs\nFlowControl=1\nTimeScale=20\n"
    "[Camera.cam1]\nProfile=scmos_gs\nFlowControl=1\nTimeScale=20\n"
    "[Board.0]\nType=me4\nPort0=cam0\nPort1=cam1\n";

// Two cameras with recorders in PC memory share the recorders' memory: the
// count offered is what both hold together, the largest one is allocated
// without a complaint inside that memory, and a full recording shows in the
// status bar the count the memory dialog proposes next.
TEST_F(RecorderSettings, TwoCamerasShareTheOfferedMemory) {
    camscan::setRegistry("RecOneShoot", 1);  // recordings wrap around
    camscan::setRegistry("NumImages", 10);   // the recorders start smaller than the largest count
    ASSERT_NO_FATAL_FAILURE(recorder_test::FakeMemory(2ull << 30, 640ull << 20));
    ASSERT_NO_FATAL_FAILURE(scan(kTwoGs, 0));
    rearmWatchdog();
    ASSERT_TRUE(frame->memDistribution->iCamOwnRecorder[0] & 1);
    ASSERT_TRUE(frame->memDistribution->iCamOwnRecorder[1] & 1);
    for (int c = 0; c < 2; ++c) {  // 2048 x 1024 pictures, whatever an earlier run left
        auto cam = std::make_unique<NYX_Camera>();
        cam->wSize = sizeof(NYX_Camera);
        ASSERT_EQ(frame->camSlots[c]->GetCameraStruct(cam.get()), 0);
        cam->strSensor.wRoiX0 = 1;
        cam->strSensor.wRoiX1 = 2048;
        cam->strSensor.wRoiY0 = 1;
        cam->strSensor.wRoiY1 = 1024;
        ASSERT_EQ(frame->camSlots[c]->SetCameraStruct(cam.get()), 0);
        frame->camSlots[c]->ReloadSize();
    }
    const std::uint64_t imageBytes = std::uint64_t(frame->camSlots[0]->GetWidth()) * frame->camSlots[0]->GetHeight() * 2;
    ASSERT_EQ(imageBytes, 2048u * 1024u * 2u);
    ASSERT_EQ(imageBytes, std::uint64_t(frame->camSlots[1]->GetWidth()) * frame->camSlots[1]->GetHeight() * 2);
    const std::uint64_t share = CRecorderMemory::qwMemoryBudget;  // the memory all PC recorders may use
    frame->activeCamera = 0;
    frame->idleDriver()->runIdle();
    ASSERT_TRUE(frame->router().update(ID_REC_MEMORY_SETTINGS).isEnabled());

    unsigned offered = 0;
    script().expectMessageBox("Redistribute memory", nyx::os::IDYES);
    script().expectDialog("Memory Allocation Dialog", IDOK, [&](QWidget* d) {
        offered = static_cast<nyx::qt::Dialog*>(d)->itemText(1143).toUInt();
        setText(d, 1141, QString::number(offered));
        pressOk(d);
    });
    ASSERT_TRUE(run(ID_REC_MEMORY_SETTINGS));
    ASSERT_EQ(script().remaining(), 0);  // no "Only ... images could be allocated."
    // both cameras' images fit the share, and fill most of it (less the recorders' reserve)
    ASSERT_GT(offered, 10u);
    EXPECT_LE(2 * offered * imageBytes, share);
    EXPECT_GE(2 * (offered + 8) * (imageBytes + 1024), share * 9 / 10);
    EXPECT_EQ(GetRegistryDword("NumImages"), static_cast<int>(offered));
    for (int c = 0; c < 2; ++c) {
        int first = 0, act = 0, last = 0, recorded = -1, count = 0, mode = 0, stop = 0;
        double rate = 0;
        frame->camSlots[c]->GetRecorderState(&first, &act, &last, &recorded, &count, &rate, &mode, &stop);
        EXPECT_EQ(count, static_cast<int>(offered)) << c;
        EXPECT_EQ(recorded, 0) << c;
        EXPECT_EQ(frame->memDistribution->iCamImages[c], offered) << c;
    }
    EXPECT_EQ(frame->statusBarPanes()->paneText(2), QStringLiteral("C1: 0 C2: 0 Images"));

    // a recording that fills both recorders
    ASSERT_TRUE(run(ID_ACQUIRE_SEQUENCE));
    ASSERT_TRUE(frame->recording);
    ASSERT_TRUE(waitUntil(
        [&] {
            for (int c = 0; c < 2; ++c) {
                int valid = 0, maximum = 0, inSegment = 0, state = 0;
                frame->camSlots[c]->GetActNumPicAndCamState(&valid, &maximum, &inSegment, &state);
                if (valid < static_cast<int>(offered)) return false;
            }
            return true;
        },
        40000));
    ASSERT_TRUE(run(ID_ACQUIRE_SEQUENCE));
    ASSERT_FALSE(frame->recording);
    frame->recordUnsaved = 0;
    const QString full = QStringLiteral("C1: %1 C2: %1 Images").arg(offered);
    EXPECT_EQ(frame->statusBarPanes()->paneText(2), full);

    // the memory dialog proposes and offers the same count
    frame->idleDriver()->runIdle();
    script().expectMessageBox("Redistribute memory", nyx::os::IDYES);
    script().expectDialog("Memory Allocation Dialog", nyx::os::IDCANCEL, [&](QWidget* d) {
        EXPECT_EQ(static_cast<nyx::qt::Dialog*>(d)->itemText(1141), QString::number(offered));
        EXPECT_EQ(static_cast<nyx::qt::Dialog*>(d)->itemText(1143), QString::number(offered));
    });
    ASSERT_TRUE(run(ID_REC_MEMORY_SETTINGS));
    EXPECT_EQ(script().remaining(), 0);
}
