// Where the keyboard goes after the user has been elsewhere: the recorder
// bar's image field gives the keys back to the image window once its number
// is shown, and so do a sequence saved and a flow file loaded through their
// dialogs, and a click on the image window. The key table then works as from
// the image window: Enter and Esc start and stop a recording, the replay keys
// move through it, and I, O and F set the recorder range.
#include "program_fixture.h"

#include "camera/memdistribution.h"
#include "controls/editxp.h"
#include "frame/frametoolbars.h"
#include "frame/helpwindow.h"
#include "controls/monitorrect.h"
#include "frame/mainframe.h"
#include "qt/dialog.h"
#include "qt/message.h"
#include "services/registryvalues.h"
#include "sim/simulation.h"

#include "os/folders.h"
#include "test_env.h"

#include <QApplication>
#include <QScreen>
#include <QStatusBar>
#include <QFileDialog>
#include <QLineEdit>
#include <QMdiSubWindow>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace nyx::test;
namespace in = nyx::test::input;

namespace {

class Focus : public ProgramTest {
protected:
    QWidget* field() const { return frame()->recorderBar->pictureNumberEdit; }
    int shown() const { return frame()->shownRecImage[0]; }
    int first() const { return frame()->memDistribution->iCamFirst[0]; }
    int last() const { return frame()->memDistribution->iCamLast[0]; }
    int recorded() const { return frame()->memDistribution->iCamRange[0]; }

    // Enter starts a recording, Enter stops it: images in the recorder.
    void enterRecords(const char* after) {
        CMainFrame* f = frame();
        f->recordUnsaved = 0;  // no question before the next recording
        in::key(Qt::Key_Return);
        ASSERT_TRUE(waitUntil([f] { return f->recording != 0; }, 60000)) << after << ": Enter started no recording";
        waitUntil([] { return false; }, 800);
        in::key(Qt::Key_Return);
        ASSERT_TRUE(waitUntil([f] { return f->recording == 0; }, 60000)) << after << ": Enter did not stop it";
        ASSERT_GE(recorded(), 4) << after;
    }

    // The key table, typed into whatever has the keyboard now.
    void keyTableReachesTheImageWindow(const char* after) {
        SCOPED_TRACE(after);
        CMainFrame* f = frame();
        EXPECT_NE(QApplication::focusWidget(), field()) << "the recorder field keeps the keyboard";
        // the replay keys
        in::key(Qt::Key_End);
        const int end = shown();
        EXPECT_GE(end, 3);
        in::key(Qt::Key_Home);
        EXPECT_EQ(shown(), 0);
        in::key(Qt::Key_Right);
        EXPECT_EQ(shown(), 1);
        // the range keys
        in::key(Qt::Key_I);
        EXPECT_EQ(first(), 1);
        in::key(Qt::Key_Right);
        in::key(Qt::Key_Right);
        EXPECT_EQ(shown(), 3);
        in::key(Qt::Key_O);
        EXPECT_EQ(last(), 3);
        in::key(Qt::Key_Left);
        EXPECT_EQ(shown(), 2);
        in::key(Qt::Key_F);
        EXPECT_EQ(first(), 0);
        EXPECT_EQ(last(), recorded() - 1);
        // Enter records, Esc stops everything
        f->recordUnsaved = 0;
        in::key(Qt::Key_Return);
        EXPECT_TRUE(waitUntil([f] { return f->recording != 0; }, 60000)) << "Enter started no recording";
        waitUntil([] { return false; }, 600);
        in::key(Qt::Key_Escape);
        EXPECT_TRUE(waitUntil([f] { return f->recording == 0; }, 60000)) << "Esc did not stop the recording";
        f->recordUnsaved = 0;
    }

    QWidget* clickImageWindow() {
        QWidget* image = openBwWindow();
        EXPECT_NE(image, nullptr);
        if (image) in::clickLocal(image, in::uncoveredPointOf(image));
        return image;
    }
};

}  // namespace

TEST_F(Focus, TheRecorderFieldGivesTheKeysBackToTheImageWindow) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    CMainFrame* f = frame();
    QWidget* image = clickImageWindow();
    ASSERT_NE(image, nullptr);
    ASSERT_NO_FATAL_FAILURE(enterRecords("the image window clicked"));

    // a number typed into the field and Return: its image is shown, then the keys are the image window's
    in::click(field());
    in::key(Qt::Key_A, Qt::ControlModifier);
    in::type(QStringLiteral("3"));
    in::key(Qt::Key_Return);
    EXPECT_TRUE(waitUntil([this] { return shown() == 2; }, 60000)) << shown();
    EXPECT_FALSE(f->recording) << "Return in the field is the field's";
    EXPECT_EQ(QApplication::focusWidget(), image);
    ASSERT_NO_FATAL_FAILURE(keyTableReachesTheImageWindow("the field's Return"));

    // the field clicked, then the image window: the keys are the image window's
    in::click(field());
    ASSERT_EQ(QApplication::focusWidget(), field());
    clickImageWindow();
    EXPECT_EQ(QApplication::focusWidget(), image);
    ASSERT_NO_FATAL_FAILURE(keyTableReachesTheImageWindow("a click on the image window"));

    // Save Raw Recorder Sequence through its dialog, after the field had the keys
    in::click(field());
    clickImageWindow();
    SetRegistryDword("SaveRecInd", 2);  // one TIFF file for the whole range
    SetRegistryDword("SaveSingle", 0);
    const std::string dir = makeTempDir("focus-save");
    inModal("Save Recorder", [&](QWidget* w) {
        waitUntil([w] { return QApplication::activeWindow() == w; }, 2000);
        auto* edit = w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        in::click(edit);
        in::key(Qt::Key_A, Qt::ControlModifier);
        in::type(QString::fromStdString(dir + "/run.tif"));
        in::key(Qt::Key_Return);
    });
    script().expectDialogEndedByInput("Comment for record", [this](QWidget* w) {
        waitUntil([w] { return QApplication::activeWindow() == w; }, 2000);
        in::click(static_cast<nyx::qt::Dialog*>(w)->item(1));
    });
    in::key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(script().remaining(), 0);
    EXPECT_TRUE(std::filesystem::exists(dir + "/run.tif"));
    ASSERT_NO_FATAL_FAILURE(keyTableReachesTheImageWindow("Save Raw Recorder Sequence"));

    // Load Flowfile through its dialog
    const std::string flow = dir + "/flow.txt";
    ASSERT_TRUE(writeFile(flow, "NYX - Flow File\r\n5,10\r\n5,20\r\n"));
    inModal("Load Flowfile", [&](QWidget* w) {
        waitUntil([w] { return QApplication::activeWindow() == w; }, 2000);
        auto* edit = w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        in::click(edit);
        in::key(Qt::Key_A, Qt::ControlModifier);
        in::type(QString::fromStdString(flow));
        in::key(Qt::Key_Return);
    });
    command(ID_FILE_FLOWFILE);
    ASSERT_EQ(script().remaining(), 0);
    ASSERT_EQ(f->flowFileRecording, 1);
    ASSERT_NO_FATAL_FAILURE(keyTableReachesTheImageWindow("Load Flowfile"));
}

// Esc closes the help window and the EEPROM service dialog, as it closes
// every other dialog and tool window; the keys then go back to the frame.
TEST_F(Focus, EscClosesTheHelpWindowAndTheEepromDialog) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    CMainFrame* f = frame();
    ASSERT_NE(clickImageWindow(), nullptr);
    command(ID_HELP_CONTENTS);
    QWidget* help = f->helpWindow();
    ASSERT_NE(help, nullptr);
    ASSERT_TRUE(waitUntil([help] { return help->isVisible() && QApplication::activeWindow() == help; }));
    in::key(Qt::Key_Escape);
    EXPECT_FALSE(help->isVisible()) << "Esc left the help window open";
    // also with its text clicked, and with its search field in use
    command(ID_HELP_CONTENTS);
    ASSERT_TRUE(waitUntil([help] { return help->isVisible() && QApplication::activeWindow() == help; }));
    in::click(help->findChild<QWidget*>(QStringLiteral("helpSearch")));
    in::type(QStringLiteral("live"));
    in::key(Qt::Key_Escape);
    EXPECT_FALSE(help->isVisible()) << "Esc in the search field left the help window open";
    EXPECT_TRUE(waitUntil([f] { return QApplication::activeWindow() == f; })) << "the frame did not get the keys back";

    // the EEPROM dialog (its service word): Esc as it opens, and with its hex view clicked
    bool closedAtOnce = false, closedFromTheView = false;
    inModal("EEProm Dialog", [&](QWidget* d) {
        EXPECT_TRUE(waitUntil([d] { return QApplication::activeWindow() == d; })) << "the dialog did not get the keys";
        in::key(Qt::Key_Escape);
        closedAtOnce = !d->isVisible();
        if (!closedAtOnce) d->close();
    });
    ASSERT_NE(clickImageWindow(), nullptr);
    in::type("EEPR");
    ASSERT_EQ(script().remaining(), 0);
    EXPECT_TRUE(closedAtOnce) << "Esc left the EEPROM dialog open";
    inModal("EEProm Dialog", [&](QWidget* d) {
        in::click(static_cast<nyx::qt::Dialog*>(d)->item(1048));  // the hex view
        in::key(Qt::Key_Escape);
        closedFromTheView = !d->isVisible();
        if (!closedFromTheView) d->close();
    });
    ASSERT_NE(clickImageWindow(), nullptr);
    in::type("EEPR");
    ASSERT_EQ(script().remaining(), 0);
    EXPECT_TRUE(closedFromTheView) << "Esc in the hex view left the EEPROM dialog open";
}

// Whether a window of `size` had a free place: on the screen's available
// area, off the frame's bars and off every window open. Tried every 4 pixels,
// independent of how the program looks for one.
namespace {
constexpr int kFocusBrowserControlTemplate = 789;

bool hadFreePlace(const QSize& size, const QRect& bars, const QRect& work, const std::vector<QRect>& open) {
    for (int y = work.top(); y + size.height() <= work.bottom() + 1; y += 4)
        for (int x = work.left(); x + size.width() <= work.right() + 1; x += 4) {
            const QRect r(QPoint(x, y), size);
            if (r.intersects(bars)) continue;
            bool free = true;
            for (const QRect& o : open) free = free && !r.intersects(o);
            if (free) return true;
        }
    return false;
}
}  // namespace

// Tool windows opened one after the other each open on the screen's available
// area, never over the frame's bars, and where they cover none of the windows
// already open (the image window, Camera Control and the tool windows before
// them) nor the frame's status bar whenever the screen has such a place.
TEST_F(Focus, NewWindowsOpenWhereTheyCoverNoOpenWindow) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    CMainFrame* f = frame();
    const QRect screen = f->screen()->availableGeometry();
    if (screen.width() < 1200 || screen.height() < 900)
        GTEST_SKIP() << "the frame's room needs a screen of 1280 x 1024 (the run on the X server has one)";
    // the frame in the screen's top-left part, as a user may leave it: room
    // beside and below it (and its usual place back for the next start)
    const QRect usual = f->geometry();
    struct PutBack {
        CMainFrame* f;
        QRect r;
        ~PutBack() {
            f->setGeometry(r);
            in::settle();
        }
    } putBack{f, usual};
    f->resize(screen.width() * 5 / 8, screen.height() * 5 / 8);
    f->move(screen.topLeft());
    in::settle();
    QWidget* image = clickImageWindow();
    ASSERT_NE(image, nullptr);
    const QRect bars = MainWindowBars(nyx::qt::handleOf(f));
    ASSERT_FALSE(bars.isEmpty());
    auto shownTopLevels = [] {
        std::set<QWidget*> out;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip) out.insert(w);
        return out;
    };
    struct Opened {
        std::string name;
        QRect at;
    };
    QWidget* imageFrame = image->parentWidget() ? image->parentWidget() : image;
    QWidget* status = f->statusBar();
    ASSERT_TRUE(status && status->isVisible());
    const QRect statusBar(status->mapToGlobal(QPoint(0, 0)), status->size());
    std::vector<Opened> opened{{"the image window", QRect(imageFrame->mapToGlobal(QPoint(0, 0)), imageFrame->size())}};
    int free = 0;
    auto open = [&](const std::string& name, const std::function<void()>& how) {
        SCOPED_TRACE(name);
        const std::set<QWidget*> before = shownTopLevels();
        std::vector<QRect> openRects;
        for (const Opened& o : opened) openRects.push_back(o.at);
        how();
        in::settle();
        QWidget* window = nullptr;
        for (QWidget* w : shownTopLevels())
            if (!before.count(w) && w != f) window = w;
        ASSERT_NE(window, nullptr) << name << " did not open";
        const QRect r = window->frameGeometry();
        EXPECT_TRUE(screen.contains(r)) << name << " lies partly off the screen's available area: " << r.x() << ","
                                        << r.y() << " " << r.width() << "x" << r.height();
        EXPECT_FALSE(r.intersects(bars)) << name << " lies over the frame's bars";
        EXPECT_FALSE(r.intersects(statusBar)) << name << " lies over the frame's status bar";
        openRects.push_back(statusBar);  // no free place lies over it
        if (hadFreePlace(r.size(), bars, screen, openRects)) {
            ++free;
            for (const Opened& o : opened)
                EXPECT_FALSE(r.intersects(o.at)) << name << " covers " << o.name << " although a free place was left";
        }
        opened.push_back({name, r});
    };
    open("Camera Control", [&] { command(ID_CAMERA_CONTROL); });
    open("histogram", [&] { command(ID_OPEN_HISTOGRAM); });
    open("live measurement", [&] {
        clickImageWindow();
        in::type("MEAS");
    });
    open("area measurement", [&] {
        clickImageWindow();
        in::type("2AREA");
    });
    open("help", [&] { command(ID_HELP_CONTENTS); });
    EXPECT_GE(free, 2) << "the screen had room for too few of the windows to show the rule";
    savePicture(f, "tool-windows-in-turn");
}

// An image window opened while Camera Control lies over the frame's client
// area opens where Camera Control leaves it seen: nothing covers it where the
// client area has such a place, and otherwise Camera Control covers as little
// of its caption (its title and buttons) as any place in the client area would.
TEST_F(Focus, ANewImageWindowOpensWhereCameraControlLeavesItSeen) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    CMainFrame* f = frame();
    const QRect screen = f->screen()->availableGeometry();
    if (screen.width() < 1200 || screen.height() < 900)
        GTEST_SKIP() << "the frame's room needs a screen of 1280 x 1024 (the run on the X server has one)";
    if (f->bwWindowOpen[0][0]) command(ID_VIEW_BW_WINDOW);  // closed: Camera Control opens over the client area
    in::settle();
    ASSERT_FALSE(f->bwWindowOpen[0][0]);
    const QWidgetList shown = QApplication::topLevelWidgets();
    const std::set<QWidget*> before(shown.begin(), shown.end());
    command(ID_CAMERA_CONTROL);
    in::settle();
    QWidget* control = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !before.count(w) && w != f) control = w;
    ASSERT_NE(control, nullptr) << "Camera Control did not open";
    const QRect cc = control->frameGeometry();
    QWidget* client = f->centralWidget();
    const QRect room(client->mapToGlobal(QPoint(0, 0)), client->size());
    ASSERT_TRUE(cc.intersects(room)) << "Camera Control does not lie over the client area: nothing to show";

    QWidget* image = openBwWindow();
    ASSERT_NE(image, nullptr);
    in::settle();
    QWidget* sub = image->parentWidget();
    const QRect at(sub->mapToGlobal(QPoint(0, 0)), sub->size());
    const QRect caption(at.topLeft(), QSize(at.width(), image->mapTo(sub, QPoint(0, 0)).y()));
    EXPECT_TRUE(room.contains(at)) << "the image window lies partly outside the client area";
    if (hadFreePlace(at.size(), QRect(), room, {cc})) {
        EXPECT_FALSE(at.intersects(cc)) << "Camera Control covers the image window although the client area had room";
    }
    auto covered = [&cc](const QRect& r) {
        const QRect i = r.intersected(cc);
        return i.isEmpty() ? 0 : i.width() * i.height();
    };
    int least = covered(caption);
    for (int y = room.top(); y + at.height() <= room.bottom() + 1; ++y)
        for (int x = room.left(); x + at.width() <= room.right() + 1; ++x)
            least = std::min(least, covered(caption.translated(x - at.left(), y - at.top())));
    EXPECT_EQ(covered(caption), least) << "Camera Control covers more of the image window's caption than it had to";
    EXPECT_LT(covered(caption), caption.width() * caption.height() / 4) << "its caption is hidden";
    savePicture(f, "image-window-beside-camera-control");
}

// After Window > Tile the image windows and the browser window fill the
// client area; the Browser Control panel stays over the client area, off the
// browser window's page and, where the client area leaves it room, off the
// image windows' captions (title, icon, buttons), with one camera and with four.
TEST_F(Focus, AfterTileTheBrowserControlStaysInTheFrameBesideItsWindow) {
    struct Machine {
        const char* name;
        const char* simulation;  // empty: the default camera
        int cameras;
    };
    const Machine machines[] = {
        {"one camera", "", 1},
        {"four cameras",
         "[Camera.cam0]\nProfile=ccd\n[Camera.cam1]\nProfile=scmos_gs\n[Camera.cam2]\nProfile=ccd\n"
         "[Camera.cam3]\nProfile=ccd\n[Interface.USB3]\nPort0=cam0\nPort1=cam1\n[Board.0]\nType=me4\nPort0=cam2\n"
         "Port1=cam3\n",
         4},
    };
    for (const Machine& m : machines) {
        SCOPED_TRACE(m.name);
        if (*m.simulation) {
            ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(m.simulation));
        }
        if (frame()) {
            ASSERT_NO_FATAL_FAILURE(restartProgram());
        } else {
            ASSERT_NO_FATAL_FAILURE(startProgram());
        }
        CMainFrame* f = frame();
        const QRect screen = f->screen()->availableGeometry();
        if (screen.width() < 1200 || screen.height() < 900)
            GTEST_SKIP() << "the frame's room needs a screen of 1280 x 1024 (the run on the X server has one)";
        command(ID_VIEW_BW_AUTO);  // every camera's window
        in::settle();
        if (m.cameras > 1) script().expectMenu("Camera &1");  // the browser asks which camera
        command(ID_VIEW_BROWSER);
        ASSERT_TRUE(waitUntil([] { return shownDialog(kFocusBrowserControlTemplate) != nullptr; }, 20000));
        QWidget* panel = shownDialog(kFocusBrowserControlTemplate)->window();
        command(ID_WINDOW_TILE_HORZ);
        in::settle();
        QWidget* client = f->centralWidget();
        const QRect room(client->mapToGlobal(QPoint(0, 0)), client->size());
        std::vector<QRect> captions;
        QRect page;
        int images = 0;
        for (QMdiSubWindow* sub : client->findChildren<QMdiSubWindow*>()) {
            if (!sub->isVisible()) continue;
            const QRect outer(sub->mapToGlobal(QPoint(0, 0)), sub->size());
            if (sub->windowTitle().contains(QStringLiteral("Browser"))) {
                page = outer;
            } else {
                ++images;
                captions.emplace_back(outer.topLeft(), QSize(outer.width(), sub->widget()->mapTo(sub, QPoint(0, 0)).y()));
            }
        }
        ASSERT_FALSE(page.isEmpty()) << "no browser window";
        ASSERT_GE(images, m.cameras);
        const QRect r = panel->frameGeometry();
        EXPECT_TRUE(room.contains(r)) << "the panel lies partly outside the frame's client area: " << r.x() << ","
                                      << r.y() << " " << r.width() << "x" << r.height();
        EXPECT_FALSE(r.intersects(page)) << "the panel covers the browser window's page";
        std::vector<QRect> keep = captions;
        keep.push_back(page);
        if (hadFreePlace(r.size(), QRect(), room, keep)) {
            for (const QRect& c : captions) EXPECT_FALSE(r.intersects(c)) << "the panel covers an image window's caption";
        }
        savePicture(f, std::string("browser-control-after-tile-") + std::to_string(m.cameras));
    }
}
