// What a user types into the program's fields and windows, key by key: the
// recorder bar's image number, the exposure time in the camera settings
// dialog, and the service words over an image window.
#include "program_fixture.h"

#include "frame/mainframe.h"
#include "frame/camwinaccess.h"
#include <QMdiSubWindow>
#include "drivers/board/kamslot.h"
#include "qt/dialog.h"
#include "sim/camera.h"
#include "sim/simulation.h"

#include "test_env.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>
#include <QWindow>
#include <cstring>

using namespace nyx::test;
namespace in = nyx::test::input;

namespace {

constexpr int kCameraDialog = 145, kAccept = 1006, kTiming = 152, kExposure = 1012, kRecBank = 149, kSegment1 = 1088;

class Typing : public ProgramTest {
protected:
    QWidget* focusImageWindow() {
        QWidget* image = openBwWindow();
        EXPECT_NE(image, nullptr);
        if (image) in::clickLocal(image, in::uncoveredPointOf(image));
        return image;
    }
    void recordSome(int ms) {
        CMainFrame* f = frame();
        in::key(Qt::Key_Return);
        ASSERT_TRUE(waitUntil([f] { return f->recording != 0; }, 60000));
        waitUntil([] { return false; }, ms);
        in::key(Qt::Key_Return);
        ASSERT_TRUE(waitUntil([f] { return f->recording == 0; }, 60000));
    }
    std::shared_ptr<nyx::sim::Camera> camera() {
        auto& sim = nyx::sim::Simulation::instance();
        const auto names = sim.cameraNames();
        return names.empty() ? nullptr : sim.camera(names.front());
    }
};

}  // namespace

// The image number typed into the recorder bar's field: Return shows that
// image of the recording; it starts no new recording and asks nothing.
TEST_F(Typing, ReturnInTheRecorderBarsNumberFieldShowsThatImage) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    CMainFrame* f = frame();
    ASSERT_NE(focusImageWindow(), nullptr);
    ASSERT_NO_FATAL_FAILURE(recordSome(1500));
    auto* field = f->recorderBar->pictureNumberEdit;
    ASSERT_GE(field->maxValue(), 8) << "the recording holds too few images for the test";
    ASSERT_NE(f->shownRecImage[0], 4);
    in::click(field);
    if (field->popup()) in::key(Qt::Key_Escape);  // a long recording's slider: closed again
    ASSERT_TRUE(waitUntil([field] { return QApplication::focusWidget() == field; }, 60000));
    in::key(Qt::Key_A, Qt::ControlModifier);
    in::type("5");
    in::key(Qt::Key_Return);
    EXPECT_TRUE(waitUntil([f] { return f->shownRecImage[0] == 4; }, 60000)) << f->shownRecImage[0];
    EXPECT_EQ(field->text(), QStringLiteral("5"));
    savePicture(f, "recorder-number-typed");
    EXPECT_FALSE(f->recording);
    EXPECT_EQ(script().remaining(), 0);
    // a number beyond the recording shows its last image (the field clicked
    // again: once its number is shown, the keys are the image window's)
    in::click(field);
    if (field->popup()) in::key(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([field] { return QApplication::focusWidget() == field; }, 60000));
    in::key(Qt::Key_A, Qt::ControlModifier);
    in::type("99999");
    in::key(Qt::Key_Return);
    const int last = field->maxValue() - 1;
    EXPECT_TRUE(waitUntil([f, last] { return f->shownRecImage[0] == last; }, 60000)) << f->shownRecImage[0];
    EXPECT_FALSE(f->recording);
}

// An exposure time typed into the settings dialog's time entry (minutes,
// seconds, milliseconds and microseconds), as a user writes it: in full with
// its separators from the entry's start or over the whole time a double
// click marks, or digits over those shown from the character clicked on, a
// separator moving on to the next field; Return then gives the camera that time. So does a time typed over a selection of the
// whole time (Ctrl+A, a drag, Shift+End) or pasted over it.
TEST_F(Typing, AnExposureTypedInTheSettingsDialogReachesTheCamera) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    auto cam = camera();
    ASSERT_NE(cam, nullptr);
    in::click(toolButton(ID_CAMERA_CONTROL));
    ASSERT_TRUE(waitUntil([] { return shownDialog(kCameraDialog) != nullptr; }, 60000));
    ASSERT_TRUE(clickTab(shownDialog(kCameraDialog), QStringLiteral("Timing")));
    auto* entry = qobject_cast<QLineEdit*>(control(kTiming, kExposure));
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->text(), QStringLiteral("00:00:010:000"));
    ASSERT_EQ(cam->settings().exposureTimebase, 1);  // microseconds
    ASSERT_EQ(cam->settings().exposure, 10000u);
    // a point of the entry where a click puts the caret before character `index`
    auto at = [entry](int index) {
        for (int x = 0; x < entry->width(); ++x)
            if (entry->cursorPositionAt(QPoint(x, entry->height() / 2)) == index) return QPoint(x + 1, entry->height() / 2);
        return QPoint(1, entry->height() / 2);
    };
    struct Case {
        const char* what;
        int clickAt;      // character clicked (or double-clicked) first
        bool doubleClick;
        const char* typed;
        const char* shown;
        std::uint32_t exposureUs;
    } cases[] = {
        {"in full from the start", 0, false, "00:00:020:000", "00:00:020:000", 20000},
        {"over the whole time, double-clicked in the milliseconds", 7, true, "00:00:035:000", "00:00:035:000", 35000},
        {"the seconds' field, then on to the milliseconds", 3, false, "01:5", "00:01:535:000", 1535000},
        {"letters and blanks typed in between change nothing", 0, false, "00:0x0: 012:000", "00:00:012:000", 12000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.doubleClick) in::doubleClick(entry, at(c.clickAt));
        else in::clickLocal(entry, at(c.clickAt));
        in::type(QString::fromLatin1(c.typed));
        EXPECT_EQ(entry->text(), QString::fromLatin1(c.shown));
        if (&c == &cases[0]) savePicture(shownDialog(kCameraDialog), "exposure-typed");
        in::key(Qt::Key_Return);
        EXPECT_TRUE(waitUntil([&] { return cam->settings().exposure == c.exposureUs; }, 60000))
            << cam->settings().exposure;
        EXPECT_EQ(cam->settings().exposureTimebase, 1);
        EXPECT_EQ(entry->text(), QString::fromLatin1(c.shown));
    }

    // A selection of the whole time, however made, then the time typed in
    // full (or pasted, stray characters and all) is the time the camera gets,
    // in the unit shown.
    QWindow* win = entry->window()->windowHandle();
    const auto inWindow = [&](int index) { return win->mapFromGlobal(entry->mapToGlobal(at(index))); };
    const int end = static_cast<int>(entry->text().size());
    const std::pair<const char*, std::function<void()>> selections[] = {
        {"Ctrl+A", [&] { in::clickLocal(entry, at(8)); in::key(Qt::Key_A, Qt::ControlModifier); }},
        {"a drag over the whole time",
         [&] {
             in::clickLocal(entry, at(4));
             QTest::mousePress(win, Qt::LeftButton, {}, inWindow(0));
             for (int i = 1; i <= end; ++i) QTest::mouseMove(win, inWindow(i));
             QTest::mouseRelease(win, Qt::LeftButton, {}, win->mapFromGlobal(entry->mapToGlobal(QPoint(entry->width() - 2, entry->height() / 2))));
             in::settle();
         }},
        {"Home, then Shift+End", [&] { in::clickLocal(entry, at(8)); in::key(Qt::Key_Home); in::key(Qt::Key_End, Qt::ShiftModifier); }},
    };
    std::uint32_t expected = 20000;
    for (const auto& [how, select] : selections) {
        SCOPED_TRACE(how);
        expected = expected == 20000 ? 40000 : 20000;
        const QString typed = expected == 20000 ? QStringLiteral("00:00:020:000") : QStringLiteral("00:00:040:000");
        select();
        EXPECT_EQ(entry->selectedText(), entry->text());
        in::type(typed);
        EXPECT_EQ(entry->text(), typed);
        in::key(Qt::Key_Return);
        EXPECT_TRUE(waitUntil([&] { return cam->settings().exposure == expected; }, 60000)) << cam->settings().exposure;
        EXPECT_EQ(entry->text(), typed);
    }
    {
        SCOPED_TRACE("Ctrl+V over the whole time");
        QGuiApplication::clipboard()->setText(QStringLiteral("00:00:0x25:000 ms"));
        in::clickLocal(entry, at(8));
        in::key(Qt::Key_A, Qt::ControlModifier);
        in::key(Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(entry->text(), QStringLiteral("00:00:025:000"));
        in::key(Qt::Key_Return);
        EXPECT_TRUE(waitUntil([&] { return cam->settings().exposure == 25000; }, 60000)) << cam->settings().exposure;
    }
    EXPECT_FALSE(frame()->recording);
    EXPECT_EQ(script().remaining(), 0);
}

// Every service word, typed over the image window as the start's text writes
// it (capitals: Shift goes down before each letter and up after it), opens
// its window, on a camera with one image and on one with two (whose
// histogram asks for the image first), start after start.
TEST_F(Typing, EveryServiceWordOpensItsWindowOnEveryStart) {
    // one key at a time as a keyboard gives it
    auto typeWord = [](const char* word) {
        for (const char* c = word; *c; ++c) {
            QWindow* w = in::focusWindow();
            ASSERT_NE(w, nullptr) << "no window has the keyboard focus";
            if (*c >= 'A' && *c <= 'Z') {
                QTest::keyPress(w, Qt::Key_Shift, Qt::ShiftModifier);
                QTest::keyClick(w, static_cast<Qt::Key>(Qt::Key_A + (*c - 'A')), Qt::ShiftModifier);
                QTest::keyRelease(w, Qt::Key_Shift);
            } else {
                QTest::keyClick(w, *c);
            }
            in::settle();
        }
    };
    // the last run leaves the camera with one image, as the other tests expect it
    for (int run = 0; run < 3; ++run) {
        const bool twoImages = run == 1;
        SCOPED_TRACE(twoImages ? "two images" : "one image");
        if (run == 0) {
            ASSERT_NO_FATAL_FAILURE(startProgram());
        } else {
            ASSERT_NO_FATAL_FAILURE(restartProgram());
        }
        CMainFrame* f = frame();
        {  // the scene: the camera's double-image mode, which the camera keeps to the next start
            NYX_Camera cam{};
            cam.wSize = sizeof(NYX_Camera);
            ASSERT_EQ(f->camSlots[0]->GetCameraStruct(&cam), 0);
            cam.strSensor.wDoubleImage = twoImages ? 1 : 0;
            ASSERT_EQ(f->camSlots[0]->SetCameraStruct(&cam), 0);
            f->SetWindowTitles(0);
            ASSERT_EQ(f->camDoubleImage[0] != 0, twoImages);
        }
        if (!f->bwWindowOpen[0][0]) {  // the windows of the run before may come back
            if (twoImages) script().expectMenu("Image A");
            in::click(toolButton(ID_VIEW_BW_WINDOW));
            ASSERT_EQ(script().remaining(), 0);
        }
        QMdiSubWindow* sub = f->bwWindowOpen[0][0] ? camwinaccess::Sub(f->bwWindows[0][0]) : nullptr;
        ASSERT_NE(sub, nullptr);
        QWidget* image = sub->widget();
        auto overImage = [&] {
            in::clickLocal(image, in::uncoveredPointOf(image));
            EXPECT_EQ(QApplication::activeWindow(), f);
        };
        overImage();
        ASSERT_NO_FATAL_FAILURE(typeWord("MEAS"));
        EXPECT_TRUE(waitUntil([] { return shownDialog(757) != nullptr; }, 3000)) << "MEAS";
        overImage();
        ASSERT_NO_FATAL_FAILURE(typeWord("2AREA"));
        EXPECT_TRUE(waitUntil([] { return shownDialog(790) != nullptr; }, 3000)) << "2AREA";
        overImage();
        ASSERT_NO_FATAL_FAILURE(typeWord("3HGRM"));
        EXPECT_TRUE(waitUntil([] { return shownDialog(797) != nullptr; }, 3000)) << "3HGRM";
        overImage();
        if (twoImages) script().expectMenu("Histogram A");
        ASSERT_NO_FATAL_FAILURE(typeWord("HGRM"));
        EXPECT_TRUE(waitUntil([] { return shownDialog(798) != nullptr; }, 3000)) << "HGRM";
        EXPECT_EQ(script().remaining(), 0);
        overImage();
        script().expectDialog("EEProm Dialog", nyx::os::IDOK);
        ASSERT_NO_FATAL_FAILURE(typeWord("EEPR"));
        EXPECT_EQ(script().remaining(), 0);
    }
}

// The RecBank page's choice of a segment too small to record into is refused:
// the page stays on No.1 and nothing waits for Accept, before, during and
// after a recording run.
TEST_F(Typing, ARefusedSegmentLeavesNoAcceptPendingThroughARecording) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    CMainFrame* f = frame();
    QWidget* image = openBwWindow();
    ASSERT_NE(image, nullptr);
    in::click(toolButton(ID_CAMERA_CONTROL));
    ASSERT_TRUE(waitUntil([] { return shownDialog(kCameraDialog) != nullptr; }, 60000));
    nyx::qt::Dialog* dlg = shownDialog(kCameraDialog);
    ASSERT_TRUE(clickTab(dlg, QStringLiteral("RecBank")));
    QWidget* accept = dlg->item(kAccept);
    ASSERT_NE(accept, nullptr);
    auto checked = [](int id) {
        auto* b = qobject_cast<QAbstractButton*>(control(kRecBank, id));
        return b && b->isChecked();
    };
    ASSERT_TRUE(checked(kSegment1));
    ASSERT_FALSE(accept->isVisible());
    // the default distribution gives segment 2 less than 4 %
    script().expectMessageBox("Memory below 4%! Increase memory.", nyx::os::IDOK);
    in::click(control(kRecBank, kSegment1 + 1));
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_TRUE(checked(kSegment1));
    EXPECT_FALSE(accept->isVisible());
    for (int run = 0; run < 2; ++run) {
        in::clickLocal(image, in::uncoveredPointOf(image));
        in::key(Qt::Key_Return);
        ASSERT_TRUE(waitUntil([f] { return f->recording != 0; }, 60000));
        waitUntil([] { return false; }, 700);
        in::clickLocal(image, in::uncoveredPointOf(image));
        in::key(Qt::Key_Return);
        ASSERT_TRUE(waitUntil([f] { return f->recording == 0; }, 60000));
        in::settle();
        EXPECT_TRUE(checked(kSegment1)) << run;
        EXPECT_FALSE(accept->isVisible()) << run;
        f->recordUnsaved = 0;  // the next Enter asks nothing
    }
}
