// Keys and clicks reach the window the user points at, in the running
// program: a tool window's or dialog's own keys come before the frame's
// accelerators, which act only while the frame or one of its image windows is
// active; Esc is Cancel in a dialog and stops the runs in an image window;
// controls inside group boxes take clicks; F1 in a dialog shows the dialog's
// help; the settings dialog stays browsable during live view; a box is owned
// by the dialog that asks; tool bars that do not fit take a new row.
#include "program_fixture.h"

#include "frame/mainframe.h"
#include "qt/dialog.h"
#include "services/logfile.h"
#include "sim/brevisto_board.h"
#include "qt/help.h"
#include "qt/tool_bar.h"
#include "test_env.h"
#include "windows/histwindow.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTabBar>
#include <QToolButton>

using namespace nyx::test;
namespace in = nyx::test::input;

namespace {

constexpr int kHistogramTemplate = 798, kSixSigma = 2101, kTolerance = 2120;
constexpr int kBrowserControlTemplate = 789, kBrowserSkip = 2102;
constexpr int kCameraDialogTemplate = 145;
constexpr int kEepromTemplate = 179, kEepromVerify = 1053;
constexpr int kCodecTemplate = 129, kBitRate = 1001, kHighQuality = 1020, kSizeList = 1002, kXRes = 1021, kYRes = 1022;
constexpr int kOpenHistogram = 41067;
constexpr int kBrevistoTemplate = 102, kBrevistoExposure = 1015;

bool within(const QWidget* w, const QWidget* ancestor) {
    for (; w; w = w->parentWidget())
        if (w == ancestor) return true;
    return false;
}

class Routing : public ProgramTest {
protected:
    // Clicks into the frame's image window: the frame becomes the active window.
    QWidget* focusImageWindow() {
        QWidget* image = openBwWindow();
        EXPECT_NE(image, nullptr);
        if (!image) return nullptr;
        in::click(image);
        EXPECT_EQ(QApplication::activeWindow(), frame());
        return image;
    }
    void startPreview() {
        CMainFrame* f = frame();
        in::click(toolButton(ID_LIVE_PREVIEW));
        ASSERT_TRUE(waitUntil([f] { return f->previewRunning != 0; }, 60000));
    }
    void stopPreview() {
        CMainFrame* f = frame();
        command(ID_LIVE_PREVIEW);  // a tool window may lie over the button
        ASSERT_TRUE(waitUntil([f] { return f->previewRunning == 0; }, 60000));
    }
    // A short recording, started and stopped with Enter in the image window.
    void record() {
        CMainFrame* f = frame();
        ASSERT_NE(focusImageWindow(), nullptr);
        in::key(Qt::Key_Return);
        ASSERT_TRUE(waitUntil([f] { return f->recording != 0; }, 60000));
        waitUntil([] { return false; }, 600);
        in::key(Qt::Key_Return);
        ASSERT_TRUE(waitUntil([f] { return f->recording == 0; }, 60000));
        f->recordUnsaved = 0;
    }
};

}  // namespace

TEST_F(Routing, SpaceAndEnterInTheHistogramWindowAreItsOwn) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    CMainFrame* f = frame();
    ASSERT_NE(focusImageWindow(), nullptr);
    // the window shows after the first live image
    ASSERT_NO_FATAL_FAILURE(startPreview());
    command(kOpenHistogram);
    ASSERT_TRUE(waitUntil([] { return shownDialog(kHistogramTemplate) != nullptr; }, 60000));
    ASSERT_NO_FATAL_FAILURE(stopPreview());
    CHistWindow* hist = f->histWindows[0][0];
    ASSERT_NE(hist, nullptr);

    // Space on the "6 Sigma Line" check box toggles it; no picture is taken
    auto* sigma = qobject_cast<QCheckBox*>(control(kHistogramTemplate, kSixSigma));
    ASSERT_NE(sigma, nullptr);
    in::click(sigma);
    EXPECT_EQ(QApplication::activeWindow(), hist);
    const bool clicked = sigma->isChecked();
    in::key(Qt::Key_Space);
    EXPECT_NE(sigma->isChecked(), clicked);
    EXPECT_FALSE(f->singleRunning);
    EXPECT_FALSE(f->previewRunning);

    // typing into the tolerance edit, then Enter: the window's own OK, which
    // ends the tool window (its close protocol tells the frame); no recording starts
    auto* edit = qobject_cast<QLineEdit*>(control(kHistogramTemplate, kTolerance));
    ASSERT_NE(edit, nullptr);
    in::click(edit);
    EXPECT_EQ(QApplication::focusWidget(), edit);
    in::key(Qt::Key_End);
    in::key(Qt::Key_Backspace);
    in::key(Qt::Key_Backspace);
    in::type("45");
    EXPECT_EQ(hist->toleranceBase(), 45);
    in::key(Qt::Key_Return);
    pump();
    EXPECT_FALSE(f->recording);
    EXPECT_FALSE(f->singleRunning);
    EXPECT_EQ(shownDialog(kHistogramTemplate), nullptr);
}

TEST_F(Routing, EnterInTheBrevistoSettingsWindowAppliesAndLeavesItOpen) {
    ASSERT_NO_FATAL_FAILURE(useBrevistoBoards("[Brevisto.0]\nCameraType=17\nTimeScale=100\n"));
    ASSERT_NO_FATAL_FAILURE(startProgram());
    CMainFrame* f = frame();
    nyx::sim::BrevistoBoard* board = nyx::sim::BrevistoBoards::instance().board(0);
    ASSERT_NE(board, nullptr);
    // the Camera Control button opens the camera's settings window
    ASSERT_NE(toolButton(ID_CAMERA_CONTROL), nullptr);
    in::click(toolButton(ID_CAMERA_CONTROL));
    ASSERT_TRUE(waitUntil([] { return shownDialog(kBrevistoTemplate) != nullptr; }, 60000));
    nyx::qt::Dialog* body = shownDialog(kBrevistoTemplate);
    auto* exposure = qobject_cast<QLineEdit*>(control(kBrevistoTemplate, kBrevistoExposure));
    ASSERT_NE(exposure, nullptr);
    ASSERT_EQ(exposure->text(), "0.020");  // a fresh machine: Video, 20 ms shown in seconds

    // 0.020 becomes 0.025 by keys, and Enter applies it
    in::click(exposure);
    ASSERT_EQ(QApplication::activeWindow(), body->window());
    ASSERT_EQ(QApplication::focusWidget(), exposure);
    in::key(Qt::Key_End);
    in::key(Qt::Key_Backspace);
    in::type("5");
    ASSERT_EQ(exposure->text(), "0.025");
    board->clearCalls();
    const std::size_t logBefore = readFile(g_LogFile.GetPath()).size();
    in::key(Qt::Key_Return);
    auto setModes = [board] {
        std::vector<std::string> out;
        for (const std::string& c : board->calls())
            if (c.rfind("SETMODE", 0) == 0) out.push_back(c);
        return out;
    };
    EXPECT_TRUE(waitUntil([&] { return !setModes().empty(); }, 60000));
    const auto modes = setModes();
    EXPECT_EQ(modes, std::vector<std::string>{"SETMODE 0x31 0 25 0x0 0 0 0"});  // Video, 25 ms, internal trigger
    // the window stays, and the frame's Acquire Sequence did not run
    EXPECT_EQ(shownDialog(kBrevistoTemplate), body);
    EXPECT_EQ(QApplication::activeWindow(), body->window());
    EXPECT_EQ(exposure->text(), "0.025");
    EXPECT_FALSE(f->recording);
    EXPECT_FALSE(f->singleRunning);
    EXPECT_FALSE(f->previewRunning);
    const std::string log = readFile(g_LogFile.GetPath());
    EXPECT_EQ(log.find("Start Brevisto", logBefore), std::string::npos) << log.substr(logBefore);
}

TEST_F(Routing, EnterInTheBrowserPanelAsksTheFrameForItsPage) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    CMainFrame* f = frame();
    ASSERT_NO_FATAL_FAILURE(record());
    command(ID_VIEW_BROWSER);
    ASSERT_TRUE(waitUntil([] { return shownDialog(kBrowserControlTemplate) != nullptr; }, 60000));
    QWidget* skip = control(kBrowserControlTemplate, kBrowserSkip);
    ASSERT_NE(skip, nullptr);
    in::click(skip);
    EXPECT_TRUE(within(QApplication::focusWidget(), skip));
    in::key(Qt::Key_Return);  // an unscripted "Last record is not saved!" would fail here
    EXPECT_FALSE(f->recording);
    EXPECT_NE(shownDialog(kBrowserControlTemplate), nullptr);  // the panel stays open
}

TEST_F(Routing, EscInTheImageWindowStopsThePreviewAndTheRecording) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    CMainFrame* f = frame();
    ASSERT_NE(focusImageWindow(), nullptr);
    ASSERT_NO_FATAL_FAILURE(startPreview());
    ASSERT_NE(focusImageWindow(), nullptr);
    in::key(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([f] { return f->previewRunning == 0; }, 60000));

    in::key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([f] { return f->recording != 0; }, 60000));
    in::key(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([f] { return f->recording == 0; }, 60000));
    f->recordUnsaved = 0;
}

TEST_F(Routing, CodecSetupControlsInsideTheirGroupBoxesTakeClicks) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_NO_FATAL_FAILURE(record());
    const std::string dir = makeTempDir("codec");
    // File > Export Recorder Sequence as AVI; the codec dialog is worked by hand
    script().expectFile({dir + "/movie.avi"}, "Export Recorder", [](QWidget* w) {
        auto* type = w->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_NE(type, nullptr);
        for (int i = 0; i < type->count(); ++i)
            if (type->itemText(i).contains(QStringLiteral("avi"), Qt::CaseInsensitive)) type->setCurrentIndex(i);
    });
    script().expectMessageBox("Saving 8bit data", nyx::os::IDYES);
    bool sawDialog = false;
    script().expectDialog("Codec Setup", nyx::os::IDCANCEL, [&sawDialog](QWidget* d) {
        sawDialog = true;
        auto* dlg = qobject_cast<nyx::qt::Dialog*>(d);
        ASSERT_NE(dlg, nullptr);
        // every control inside the two group boxes answers a click
        for (int id : {kBitRate, kXRes, kYRes}) {
            in::click(dlg->item(id));
            EXPECT_EQ(QApplication::focusWidget(), dlg->item(id)) << id;
        }
        auto* quality = qobject_cast<QCheckBox*>(dlg->item(kHighQuality));
        ASSERT_NE(quality, nullptr);
        if (quality->isEnabled()) {
            const bool was = quality->isChecked();
            in::click(quality);
            EXPECT_NE(quality->isChecked(), was);
        }
        // the size list lies inside the frame too: the pointer finds it (a click would open its list)
        EXPECT_TRUE(within(QApplication::widgetAt(in::centreOf(dlg->item(kSizeList))), dlg->item(kSizeList)));
    });
    script().expectMessageBox("Error saving file", nyx::os::IDOK);  // what a cancelled codec set-up ends with
    command(ID_FILE_EXPORT_SEQUENCE);
    EXPECT_TRUE(sawDialog);
}

TEST_F(Routing, F1InTheOptionsDialogShowsItsHelpAtTheMouse) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    CMainFrame* f = frame();
    const auto frameHelp = f->lastHelpRequest();
    bool sawDialog = false;
    inModal("Options", [&](QWidget* d) {
        sawDialog = true;
        QWidget* target = nullptr;
        for (QWidget* w : d->findChildren<QWidget*>())
            if (w->isVisible() && w->isEnabled() && nyx::qt::Dialog::controlId(w) > 2 &&
                (w->focusPolicy() & Qt::ClickFocus) && !qobject_cast<QComboBox*>(w) && !target)
                target = w;
        ASSERT_NE(target, nullptr);
        const int id = nyx::qt::Dialog::controlId(target);
        nyx::qt::setHelpText(0x50000u + static_cast<std::uint32_t>(id), "help of the control");
        in::click(target);
        in::key(Qt::Key_F1);
        QWidget* popup = QApplication::activePopupWidget();
        ASSERT_NE(popup, nullptr) << "no help pop-up for control " << id;
        EXPECT_NE(popup->metaObject()->className(), std::string("QMenu"));
        in::key(Qt::Key_Escape);  // the pop-up goes
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        in::key(Qt::Key_Escape);  // the dialog is cancelled
        EXPECT_FALSE(d->isVisible());
        nyx::qt::clearHelpTexts();
    });
    command(ID_FILE_OPTIONS);
    EXPECT_TRUE(sawDialog);
    EXPECT_EQ(f->lastHelpRequest(), frameHelp);  // the frame's help was not asked
}

TEST_F(Routing, TheSettingsDialogStaysBrowsableDuringLiveView) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_NE(focusImageWindow(), nullptr);
    command(ID_CAMERA_CONTROL);
    ASSERT_TRUE(waitUntil([] { return shownDialog(kCameraDialogTemplate) != nullptr; }, 60000));
    nyx::qt::Dialog* dlg = shownDialog(kCameraDialogTemplate);
    auto* tabs = dlg->findChild<QTabBar*>();
    ASSERT_NE(tabs, nullptr);
    ASSERT_GE(tabs->count(), 2);
    in::click(frame()->centralWidget());
    ASSERT_NO_FATAL_FAILURE(startPreview());
    pump();
    // the camera runs: the pages are locked, the tabs and the window are not
    EXPECT_TRUE(dlg->isEnabled());
    const int before = tabs->currentIndex();
    const int other = before == 0 ? 1 : 0;
    in::clickAt(tabs->mapToGlobal(tabs->tabRect(other).center()));
    EXPECT_EQ(tabs->currentIndex(), other);
    waitUntil([] { return false; }, 1000);  // the status lines follow the camera
    savePicture(dlg, "input-camera-dialog-live");
    in::clickAt(tabs->mapToGlobal(tabs->tabRect(before).center()));
    EXPECT_EQ(tabs->currentIndex(), before);
    in::click(frame()->centralWidget());
    ASSERT_NO_FATAL_FAILURE(stopPreview());
}

TEST_F(Routing, ABoxOfTheEepromDialogIsOwnedByIt) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    // the boxes shown meanwhile and who owns them
    struct Owners : QObject {
        std::vector<QWidget*> parents;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Show)
                if (auto* box = qobject_cast<QMessageBox*>(o)) parents.push_back(box->parentWidget());
            return false;
        }
    } owners;
    qApp->installEventFilter(&owners);
    QWidget* asking = nullptr;
    inModal("EEProm Dialog", [&](QWidget* d) {
        asking = d;
        script().expectMessageBox("verify!", nyx::os::IDOK);
        in::click(qobject_cast<nyx::qt::Dialog*>(d)->item(kEepromVerify));
        EXPECT_EQ(QApplication::activeModalWidget(), d);
        in::key(Qt::Key_Escape);
    });
    ASSERT_NE(focusImageWindow(), nullptr);
    in::type("EEPR");  // the service word of the EEPROM tool
    qApp->removeEventFilter(&owners);
    ASSERT_NE(asking, nullptr);
    ASSERT_EQ(owners.parents.size(), 1u);
    EXPECT_EQ(owners.parents[0], asking);
}

TEST_F(Routing, TheMathBarTakesANewRowWhenTheRecorderBarComes) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    CMainFrame* f = frame();
    auto shown = [](QToolBar* b) { return b && b->isVisible(); };
    if (!shown(f->mathBar)) command(ID_VIEW_MATH_BAR);
    if (shown(f->recorderBar)) command(ID_OPEN_RECORDER);
    ASSERT_TRUE(shown(f->mathBar));
    if (!shown(f->recorderBar)) command(ID_OPEN_RECORDER);
    ASSERT_TRUE(shown(f->recorderBar));
    pump();
    // every button of both bars on the screen, no extension arrow
    for (QToolBar* bar : {static_cast<QToolBar*>(f->recorderBar), static_cast<QToolBar*>(f->mathBar)}) {
        for (QToolButton* b : bar->findChildren<QToolButton*>()) {
            if (b->objectName() == QLatin1String("qt_toolbar_ext_button")) {
                EXPECT_FALSE(b->isVisible()) << bar->windowTitle().toStdString() << " is squeezed";
                continue;
            }
        }
        for (QAction* a : bar->actions()) {
            QWidget* w = bar->widgetForAction(a);
            if (!w || a->isSeparator()) continue;
            EXPECT_TRUE(w->isVisible()) << bar->windowTitle().toStdString() << ": " << a->text().toStdString();
            EXPECT_TRUE(bar->rect().contains(w->geometry())) << bar->windowTitle().toStdString();
        }
        EXPECT_GE(bar->width(), bar->sizeHint().width()) << bar->windowTitle().toStdString();
    }
    // the math bar's own buttons answer clicks
    QWidget* reference = toolButton(ID_ACQUIRE_REFERENCE);
    ASSERT_NE(reference, nullptr);
    EXPECT_TRUE(within(QApplication::widgetAt(in::centreOf(reference)), reference));
}
