// The frame's keyboard commands, typed as a user types them, with three kinds
// of window in front: an image window (the keys are the frame's: Enter,
// Esc, Space, the replay keys, Insert and the service words), a tool window
// and a modeless dialog (the keys are that window's own, and the frame does
// nothing).
#include "program_fixture.h"

#include "frame/mainframe.h"
#include "qt/dialog.h"
#include "windows/histwindow.h"

#include <QApplication>
#include "test_env.h"

#include <QCheckBox>
#include <QLineEdit>

using namespace nyx::test;
namespace in = nyx::test::input;

namespace {

constexpr int kHistogramTemplateInputKeys = 798, kSixSigmaInputKeys = 2101, kToleranceInputKeys = 2120;
constexpr int kAreaTemplate = 790;

// What the frame's key handling can change, to tell that a key did nothing there.
struct FrameRuns {
    int recording, preview, single, shown, measure;
    bool operator==(const FrameRuns&) const = default;
};

class Keys : public ProgramTest {
protected:
    FrameRuns runs() const {
        CMainFrame* f = frame();
        return {f->recording, f->previewRunning, f->singleRunning, f->shownRecImage[0], f->measureWindowOn};
    }
    QWidget* focusImageWindow() {
        QWidget* image = openBwWindow();
        EXPECT_NE(image, nullptr);
        if (image) in::click(image);
        EXPECT_EQ(QApplication::activeWindow(), frame());
        return image;
    }
    void recordSome() {
        CMainFrame* f = frame();
        in::key(Qt::Key_Return);
        ASSERT_TRUE(waitUntil([f] { return f->recording != 0; }, 60000));
        waitUntil([] { return false; }, 800);
        in::key(Qt::Key_Return);
        ASSERT_TRUE(waitUntil([f] { return f->recording == 0; }, 60000));
        f->recordUnsaved = 0;
    }
    void preview(bool on) {
        CMainFrame* f = frame();
        if ((f->previewRunning != 0) == on) return;
        in::click(toolButton(ID_LIVE_PREVIEW));
        ASSERT_TRUE(waitUntil([f, on] { return (f->previewRunning != 0) == on; }, 60000));
    }
    // The keys of the table that a window in front keeps to itself: the frame's state stays.
    void framesKeysDoNothing(const char* window) {
        const FrameRuns before = runs();
        for (Qt::Key k : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Home, Qt::Key_End, Qt::Key_PageUp, Qt::Key_PageDown,
                          Qt::Key_Up, Qt::Key_Down, Qt::Key_Insert}) {
            in::key(k);
            EXPECT_EQ(runs(), before) << window << ": key " << std::hex << k;
        }
        in::type("MEAS");  // the live measurement window's word
        EXPECT_EQ(runs(), before) << window << ": a service word";
        EXPECT_EQ(shownDialog(757), nullptr) << window << ": a service word";
    }
};

}  // namespace

TEST_F(Keys, WithAnImageWindowInFrontTheKeysAreTheFrames) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    CMainFrame* f = frame();
    ASSERT_NE(focusImageWindow(), nullptr);
    // Enter starts and stops a recording
    ASSERT_NO_FATAL_FAILURE(recordSome());
    const int recorded = f->shownRecImage[0];
    // the replay keys: first, next, last, previous image of the recording
    in::key(Qt::Key_Home);
    EXPECT_EQ(f->shownRecImage[0], 0);
    in::key(Qt::Key_Right);
    EXPECT_EQ(f->shownRecImage[0], 1);
    in::key(Qt::Key_End);
    EXPECT_GE(f->shownRecImage[0], 1);
    const int last = f->shownRecImage[0];
    in::key(Qt::Key_Left);
    EXPECT_EQ(f->shownRecImage[0], last - 1);
    (void)recorded;
    // Space takes a picture from the live camera: back to live images, no recording
    in::key(Qt::Key_Space);
    EXPECT_FALSE(f->recording);
    EXPECT_TRUE(waitUntil([f] { return f->singleRunning == 0; }, 60000));

    // Insert with neither a preview nor a recording running: nothing, no question
    const FrameRuns idle = runs();
    in::key(Qt::Key_Insert);
    EXPECT_EQ(runs(), idle);
    EXPECT_EQ(f->quickSaveMode, 0);

    ASSERT_NO_FATAL_FAILURE(preview(true));
    in::click(openBwWindow());
    // Insert during the preview: the quick save of the shown image. The first
    // asks File Save or File Export and shows the file dialog, then offers
    // Just Insert; with that, the next Insert saves under the next number at
    // once. One key, one file.
    const std::string dir = makeTempDir("quick");
    auto files = [&dir] { return runCommand("ls " + dir + " | tr '\\n' ' '"); };
    script().expectMessageBox("Do a 'File Save' (YES) or a 'File Export' (NO)?", nyx::os::IDNO);
    script().expectFile({dir + "/quick0001.fts"}, "Export Image");  // the dialog's first type, FITS
    script().expectMessageBox("Enable 'Just Insert' mode?", nyx::os::IDYES);
    in::key(Qt::Key_Insert);
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_EQ(files(), "quick0001.fts ");
    EXPECT_EQ(f->quickSaveMode, 2);
    in::click(openBwWindow());  // the boxes gone, the user points at the image again
    in::key(Qt::Key_Insert);    // no question, no dialog
    EXPECT_EQ(files(), "quick0001.fts quick0002.fts ");
    const std::string verify = runCommand("fitsverify -q " + dir + "/quick0002.fts 2>&1");
    EXPECT_NE(verify.find("OK"), std::string::npos) << verify;
    EXPECT_TRUE(f->previewRunning);  // the preview runs on
    EXPECT_FALSE(f->recording);

    // during the preview: the service word of the histogram window opens it
    in::type("HGRM");
    EXPECT_TRUE(waitUntil([] { return shownDialog(kHistogramTemplateInputKeys) != nullptr; }, 60000));
    // the image window in front again: the user clicks where the histogram
    // window (placed below the frame's bars) leaves it uncovered
    QWidget* image = openBwWindow();
    ASSERT_NE(image, nullptr);
    in::clickLocal(image, in::uncoveredPointOf(image));
    ASSERT_EQ(QApplication::activeWindow(), frame());
    // Esc stops the preview
    in::key(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([f] { return f->previewRunning == 0; }, 60000));
}

TEST_F(Keys, WithAToolWindowInFrontTheKeysAreItsOwn) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    CMainFrame* f = frame();
    ASSERT_NE(focusImageWindow(), nullptr);
    ASSERT_NO_FATAL_FAILURE(recordSome());
    ASSERT_NO_FATAL_FAILURE(preview(true));
    in::click(openBwWindow());
    in::type("HGRM");
    ASSERT_TRUE(waitUntil([] { return shownDialog(kHistogramTemplateInputKeys) != nullptr; }, 60000));
    CHistWindow* hist = f->histWindows[0][0];
    ASSERT_NE(hist, nullptr);

    // Space toggles the focused check box
    auto* sigma = qobject_cast<QCheckBox*>(control(kHistogramTemplateInputKeys, kSixSigmaInputKeys));
    ASSERT_NE(sigma, nullptr);
    in::click(sigma);
    ASSERT_EQ(QApplication::activeWindow(), hist);
    const FrameRuns before = runs();
    const bool checked = sigma->isChecked();
    in::key(Qt::Key_Space);
    EXPECT_NE(sigma->isChecked(), checked);
    EXPECT_EQ(runs(), before);
    // in the edit: the keys move the cursor and type; the frame sees none of them
    in::click(control(kHistogramTemplateInputKeys, kToleranceInputKeys));
    ASSERT_NO_FATAL_FAILURE(framesKeysDoNothing("histogram window"));
    // Esc ends the tool window; the preview goes on
    in::key(Qt::Key_Escape);
    pump();
    EXPECT_EQ(shownDialog(kHistogramTemplateInputKeys), nullptr);
    EXPECT_TRUE(f->previewRunning);
    // Enter in it ends it too (its OK), and starts no recording
    in::click(openBwWindow());
    in::type("HGRM");
    ASSERT_TRUE(waitUntil([] { return shownDialog(kHistogramTemplateInputKeys) != nullptr; }, 60000));
    in::click(control(kHistogramTemplateInputKeys, kToleranceInputKeys));
    in::key(Qt::Key_Return);
    pump();
    EXPECT_EQ(shownDialog(kHistogramTemplateInputKeys), nullptr);
    EXPECT_FALSE(f->recording);
    EXPECT_TRUE(f->previewRunning);
}

TEST_F(Keys, WithAModelessDialogInFrontTheKeysAreItsOwn) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    CMainFrame* f = frame();
    ASSERT_NE(focusImageWindow(), nullptr);
    ASSERT_NO_FATAL_FAILURE(recordSome());
    ASSERT_NO_FATAL_FAILURE(preview(true));
    in::click(openBwWindow());
    in::type("2AREA");  // the area measurement dialog
    ASSERT_TRUE(waitUntil([] { return shownDialog(kAreaTemplate) != nullptr; }, 60000));
    nyx::qt::Dialog* area = shownDialog(kAreaTemplate);
    in::click(area);
    ASSERT_EQ(QApplication::activeWindow(), area);
    const FrameRuns before = runs();
    in::key(Qt::Key_Space);
    EXPECT_EQ(runs(), before);
    ASSERT_NO_FATAL_FAILURE(framesKeysDoNothing("area measurement dialog"));
    // Esc ends the dialog; the preview goes on
    in::key(Qt::Key_Escape);
    EXPECT_FALSE(area->isVisible());
    EXPECT_TRUE(f->previewRunning);
    in::click(openBwWindow());
    in::type("2AREA");
    ASSERT_TRUE(waitUntil([area] { return area->isVisible(); }, 60000));
    in::click(area);
    // Enter is the dialog's OK: its fields are checked first (an empty one is refused)
    script().expectMessageBox("Enter a number.", nyx::os::IDOK);
    in::key(Qt::Key_Return);
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_TRUE(area->isVisible());
    EXPECT_FALSE(f->recording);
    EXPECT_TRUE(f->previewRunning);
    in::click(area);
    in::key(Qt::Key_Escape);
    EXPECT_FALSE(area->isVisible());
}
