// A file handed to the running program by a second start of it: the second
// start (the real program, in a process of its own) hands the file over and
// ends; the running program shows it in the image window that is open, and
// its frame comes to the front.
#include "program_fixture.h"

#include "drivers/board/kamslot.h"
#include "frame/instancechannel.h"
#include "frame/mainframe.h"
#include "../frame/started_process.h"

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <thread>
#include <unistd.h>
#include <cstdlib>

using namespace nyx::test;
namespace in = nyx::test::input;

namespace {

// Stripes 64 pixels wide, dark and bright: every row of the image alike.
constexpr int kStripe = 64;
constexpr int kBright = 16000;

// Whether the window shows the stripes: in its middle, two rows far apart
// are the same, and each holds dark and bright pixels.
bool showsStripes(const QImage& shown) {
    const QImage img = shown.convertToFormat(QImage::Format_Grayscale8);
    const int left = img.width() / 5, right = img.width() * 4 / 5;
    const int rowA = img.height() * 3 / 10, rowB = img.height() * 7 / 10;
    int lo = 255, hi = 0;
    for (int x = left; x < right; ++x) {
        const int a = qGray(img.pixel(x, rowA)), b = qGray(img.pixel(x, rowB));
        if (std::abs(a - b) > 4) return false;
        lo = std::min(lo, a);
        hi = std::max(hi, a);
    }
    if (hi - lo < 32) return false;  // (however the display range maps the file's values)
    int dark = 0, bright = 0;
    for (int x = left; x < right; ++x) {
        const int a = qGray(img.pixel(x, rowA));
        if (a <= lo + 4) ++dark;
        if (a >= hi - 4) ++bright;
    }
    return dark > (right - left) / 8 && bright > (right - left) / 8;
}

// What the screen holds of a window now (its last drawing, not one made for
// the look).
QImage onScreen(QWidget* w) {
    QWidget* top = w->window();
    const QPoint at = w->mapTo(top, QPoint(0, 0));
    return top->screen()->grabWindow(top->winId(), at.x(), at.y(), w->width(), w->height()).toImage();
}

int differing(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return a.width() * a.height();
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

// A 16-bit TIFF of w x h stripes (moved right by `shift` pixels), written by
// an outside writer; false when it could not be written.
bool writeStripes(const std::string& file, int w, int h, int shift) {
    int status = -1;
    const std::string out = runCommand(
        "/usr/bin/python3 -c \"import numpy, tifffile, sys; "
        "w, h = " + std::to_string(w) + ", " + std::to_string(h) + "; "
        "row = (((numpy.arange(w) + " + std::to_string(shift) + ") // " + std::to_string(kStripe) + ") % 2) * " +
            std::to_string(kBright) + "; "
        "tifffile.imwrite(sys.argv[1], numpy.tile(row, (h, 1)).astype(numpy.uint16))\" " + file + " 2>&1",
        &status);
    EXPECT_EQ(status, 0) << out;
    return status == 0;
}

class ProgramHandOver : public ProgramTest {
protected:
    // The second start of the program: it hands the file over and ends
    // without a window.
    void secondStart(const std::string& file) {
        Started second("velmora", {"/nosplash", file});
        ASSERT_GT(second.pid(), 0);
        int exitCode = -1;
        EXPECT_TRUE(waitUntil(
            [&] {
                if (exitCode < 0) exitCode = second.reap(0);
                return exitCode >= 0;
            },
            20000));
        EXPECT_EQ(exitCode, 0) << "the second start did not hand the file over";
    }
};

}  // namespace

TEST_F(ProgramHandOver, AFileHandedOverByASecondStartIsShownAndTheFrameComesToTheFront) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    CMainFrame* f = frame();
    QWidget* bw = openBwWindow();
    ASSERT_NE(bw, nullptr);
    in::settle();
    const QImage before = onScreen(bw);
    ASSERT_FALSE(showsStripes(before)) << "the camera's own image already looks like the file";

    // 16-bit TIFFs of the camera's image size, written by an outside writer
    const int w = f->camSlots[0]->GetWidth(), h = f->camSlots[0]->GetHeight();
    ASSERT_GT(w, 2 * kStripe);
    const std::string dir = makeTempDir("handover");
    const std::string file = dir + "/stripes.tif";
    ASSERT_TRUE(writeStripes(file, w, h, 0));

    // the user works in another program's window meanwhile
    QWidget elsewhere;
    elsewhere.setWindowTitle(QStringLiteral("another program"));
    elsewhere.resize(300, 200);
    elsewhere.show();
    elsewhere.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &elsewhere; }));

    ASSERT_NO_FATAL_FAILURE(secondStart(file));

    // shown in the window that was open, the frame in front
    EXPECT_TRUE(waitUntil([&] { return showsStripes(onScreen(bw)); }, 60000)) << "the window keeps the old picture";
    in::settle();
    const QImage after = onScreen(bw);
    EXPECT_GT(differing(before, after), after.width() * after.height() / 10);
    EXPECT_EQ(QApplication::activeWindow(), f) << "the frame was not brought to the front";
    savePicture(f, "handed-over-file");
    elsewhere.close();

    // the next file, with the frame in front already: nothing else redraws
    // the window, and it shows the new image all the same
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == f; }));
    const std::string shifted = dir + "/shifted.tif";
    ASSERT_TRUE(writeStripes(shifted, w, h, kStripe));
    ASSERT_NO_FATAL_FAILURE(secondStart(shifted));
    EXPECT_TRUE(waitUntil(
        [&] {
            const QImage now = onScreen(bw);
            return showsStripes(now) && differing(after, now) > now.width() * now.height() / 4;
        },
        5000))
        << "the window keeps the first file's picture";
}

// A file handed over while a box or dialog of the program is open waits for
// it: the box stays in front with the keys, the image stays, and the file
// opens once the box has closed. The same for a Save dialog (camera settings). A second start
// that asks the running one to come to the front (Switch to existing
// instance? Yes) brings the frame up with the box still above it.
TEST_F(ProgramHandOver, AFileHandedOverWhileABoxIsOpenWaitsForIt) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    CMainFrame* f = frame();
    QWidget* bw = openBwWindow();
    ASSERT_NE(bw, nullptr);
    in::settle();
    const int w = f->camSlots[0]->GetWidth(), h = f->camSlots[0]->GetHeight();
    const std::string dir = makeTempDir("handover-box");
    // the box in front of everything of the program, with the keys
    auto boxInFront = [&](QWidget* box, const char* what) {
        in::settle();
        EXPECT_EQ(QApplication::activeModalWidget(), box) << what;
        EXPECT_EQ(QApplication::activeWindow(), box) << what << ": the box lost the keys";
        EXPECT_EQ(in::topLevelAt(in::centreOf(box)), box) << what << ": the box is covered";
    };
    const std::string first = dir + "/first.tif", second = dir + "/second.tif";
    writeStripes(first, w, h, 0);
    writeStripes(second, w, h, kStripe);

    // About
    QImage before;
    inModal("Info about", [&](QWidget* about) {
        ASSERT_TRUE(waitUntil([about] { return QApplication::activeWindow() == about; }));
        before = onScreen(bw);
        ASSERT_NO_FATAL_FAILURE(secondStart(first));
        waitUntil([] { return false; }, 400);
        boxInFront(about, "a file handed over");
        EXPECT_FALSE(showsStripes(onScreen(bw))) << "the file opened behind the box";
        savePicture(f, "handover-while-about");
        // Switch to existing instance? Yes: the running program is asked to come to the front
        std::atomic<bool> answered{false};
        std::thread raise([&] {
            SendHandOver(static_cast<std::uint32_t>(::getpid()), {HandOverRequest::Raise, {}, {}});
            answered = true;
        });
        waitUntil([&] { return answered.load(); }, 10000);
        raise.join();
        boxInFront(about, "the frame brought to the front");
        in::key(Qt::Key_Escape);
    });
    command(ID_APP_ABOUT);
    ASSERT_EQ(script().remaining(), 0);
    EXPECT_TRUE(waitUntil([&] { return showsStripes(onScreen(bw)); }, 60000)) << "the file did not open after the box";
    EXPECT_EQ(QApplication::activeWindow(), f);

    // a Save dialog
    const QImage firstShown = onScreen(bw);
    inModal("Save Settings", [&](QWidget* save) {
        ASSERT_TRUE(waitUntil([save] { return QApplication::activeWindow() == save; }));
        in::settle();
        const QImage underTheDialog = onScreen(bw);  // (on a screen the dialog may lie over the window)
        ASSERT_NO_FATAL_FAILURE(secondStart(second));
        waitUntil([] { return false; }, 400);
        boxInFront(save, "a file handed over during Save");
        EXPECT_LT(differing(underTheDialog, onScreen(bw)), firstShown.width() * firstShown.height() / 10)
            << "the file opened behind the Save dialog";
        in::key(Qt::Key_Escape);
    });
    command(ID_CAMERA_SAVE_SETTINGS);
    ASSERT_EQ(script().remaining(), 0);
    EXPECT_TRUE(waitUntil([&] { return differing(firstShown, onScreen(bw)) > firstShown.width() * firstShown.height() / 4; },
                          5000))
        << "the second file did not open after the Save dialog";
}
