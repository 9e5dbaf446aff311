// The main frame offscreen: its bars by Toolbarflag, the status bar's panes,
// the second tool-bar row on a narrow screen, the log it writes, the close
// with an unsaved recording, its menus, accelerators and tool tips, and the
// start-up that ends when the conversion library is missing.
#include "camera/memdistribution.h"
#include "../camera/recorder_test_util.h"
#include "drivers/board/kamslot.h"
#include "frame/cameraapp.h"
#include "frame/mainframe.h"
#include "gui_fixture.h"
#include "os/folders.h"
#include "os/hwnd.h"
#include "os/prompt.h"
#include "qt/dialog.h"
#include "os/registry.h"
#include "qt/idle.h"
#include "qt/mdi.h"
#include "qt/message.h"
#include "qt/status_bar.h"
#include "services/logfile.h"
#include "services/registryvalues.h"
#include "sim/simulation.h"
#include "test_env.h"
#include "windows/camwintrace.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
#include <QToolTip>
#include <QHelpEvent>

#include <memory>

using nyx::qt::testing::GuiTest;

namespace {

void setToolbarFlag(const std::optional<DWORD>& value) {
    nyx::os::HKEY key = nullptr;
    ASSERT_EQ(nyx::os::regCreateKey(nyx::os::HKEY_CURRENT_USER, "Software\\NYX\\Velmora", 0xF003F, &key), 0);
    if (value)
        nyx::os::regSetValue(key, "Toolbarflag", nyx::os::REG_DWORD, reinterpret_cast<const BYTE*>(&*value), 4);
    else
        nyx::os::regDeleteValue(key, "Toolbarflag");
    nyx::os::regCloseKey(key);
}

std::optional<DWORD> readToolbarFlag() {
    DWORD v = 0;
    unsigned size = sizeof v;
    if (ReadRegistryValue("Velmora", "Toolbarflag", &v, &size, nyx::os::HKEY_CURRENT_USER) != 0) return std::nullopt;
    return v;
}

QAction* findAction(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if (a->text() == text) return a;
    return nullptr;
}

}  // namespace

class MainFrame : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        nyx::os::makeDirs(nyx::os::nyxDataPath());  // logging is on while its folder exists
        g_LogFile.Recreate();
        setToolbarFlag(std::nullopt);
        const DWORD noInfo = 0;  // no info text after the scan
        WriteRegistryValue("Velmora", "Info", nyx::os::REG_DWORD, &noInfo, 4, nyx::os::HKEY_CURRENT_USER);
        const DWORD noWindows = 0;  // no windows of an earlier test's close reopen at the scan
        WriteRegistryValue("Velmora", "Window", nyx::os::REG_DWORD, &noWindows, 4, nyx::os::HKEY_CURRENT_USER);
        // no camera: the scan runs the demo camera, on a small recorder block
        ASSERT_TRUE(nyx::sim::Simulation::instance().loadText("[Board.0]\nType=me4\n"));
        ASSERT_NO_FATAL_FAILURE(recorder_test::FakeMemory(512ull << 20, 256ull << 20));
    }
    void TearDown() override {
        if (frame) {
            frame->hide();
            frame.reset();
        }
        CRecorderMemory::SetMemoryFiguresRoot("");
        g_TraceMessages = false;
        GuiTest::TearDown();
    }
    // The start-up scan's questions: logging goes on, the demo camera takes its stored format.
    void expectScanQuestions() {
        if (g_LogFile.IsActive()) script().expectMessageBox("logfile is enabled!", nyx::os::IDYES);
        script().expectDialog("Demo Mode Setup", nyx::os::IDOK,
                              [](QWidget* w) { static_cast<QAbstractButton*>(static_cast<nyx::qt::Dialog*>(w)->item(1))->click(); });
    }
    void make(bool show = true, bool scan = true) {
        frame = std::make_unique<CMainFrame>((nyx::test::binDir() + "/").c_str());
        ASSERT_TRUE(frame->Create());
        if (scan) {
            expectScanQuestions();
            frame->ScanCameras();
        }
        if (show) {
            frame->show();
            frame->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
            pump();
        }
    }
    std::unique_ptr<CMainFrame> frame;
};

TEST_F(MainFrame, ToolbarflagChoosesTheBarsAndWhetherTheRecorderIsOn) {
    struct Case {
        std::optional<DWORD> stored;
        bool tools, display, math, recorder;
    } const cases[] = {
        {std::nullopt, true, true, true, true},
        {0, true, true, true, true},
        {2, false, true, false, false},
        {12, false, false, true, true},
    };
    for (const Case& c : cases) {
        setToolbarFlag(c.stored);
        make(true, false);
        EXPECT_EQ(frame->cameraToolsBar->isVisible(), c.tools);
        EXPECT_EQ(frame->displayBar->isVisible(), c.display);
        EXPECT_EQ(frame->mathBar->isVisible(), c.math);
        EXPECT_EQ(frame->recorderBar->isVisible(), c.recorder);
        EXPECT_EQ(frame->memDistribution->bAllocateAtStart, c.recorder ? 1 : 0);
        frame.reset();
    }
}

TEST_F(MainFrame, FivePanesWithTheirTextsSizedFromTheScreen) {
    make(true, false);  // the panes as the frame made them (an allocated recorder writes its figures into pane 2)
    nyx::qt::StatusBar* bar = frame->statusBarPanes();
    ASSERT_EQ(bar->paneCount(), 5);
    const int w = QGuiApplication::primaryScreen()->geometry().width();
    struct Pane {
        int id, percent;
        const char* text;
    } const panes[] = {{0, 20, "Ready"},
                       {41012, 8, "Rec. Info"},
                       {41013, 30, "Recorder not available. Select Acquisition/Rec. Memory Settings."},
                       {41014, 3, "Cursor"},
                       {41015, 25, "x: 0 y: 0"}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(bar->itemId(i), panes[i].id);
        // the recorder pane is empty until the cameras are known
        EXPECT_EQ(bar->paneText(i), i == 2 ? QString() : QString::fromLatin1(panes[i].text));
        const QRect r = bar->paneRect(i);
        EXPECT_GE(r.width(), w * panes[i].percent / 100) << i;
        // a share too small for its text grows to the text: nothing is clipped
        const int need = bar->fontMetrics().horizontalAdvance(QString::fromLatin1(panes[i].text));
        EXPECT_GE(r.width(), need) << i;
        if (need + 12 <= w * panes[i].percent / 100) {
            EXPECT_EQ(r.width(), w * panes[i].percent / 100) << i;
        }
    }
}

TEST_F(MainFrame, RecorderGoesToASecondRowOnANarrowScreenAndTheWindowShowsIt) {
    make(true, false);  // the bars as the frame made them (the demo camera hides the Math bar)
    frame->resize(QGuiApplication::primaryScreen()->availableGeometry().size());
    pump();
    ASSERT_LE(QGuiApplication::primaryScreen()->geometry().width(), 800);
    EXPECT_TRUE(frame->toolBarBreak(frame->recorderBar));
    EXPECT_GT(frame->recorderBar->geometry().top(), frame->cameraToolsBar->geometry().top());
    // nothing is cut off: every bar shows all of its buttons
    for (QToolBar* bar : {static_cast<QToolBar*>(frame->cameraToolsBar), static_cast<QToolBar*>(frame->displayBar),
                          static_cast<QToolBar*>(frame->mathBar), static_cast<QToolBar*>(frame->recorderBar)}) {
        EXPECT_GE(bar->width(), bar->sizeHint().width()) << bar->windowTitle().toStdString();
        EXPECT_LE(bar->geometry().right(), frame->width()) << bar->windowTitle().toStdString();
    }
    // the bars' controls at their widths
    EXPECT_EQ(frame->displayBar->pixelValueEdit->text(), "Move cursor to the image window.");
    EXPECT_EQ(frame->displayBar->pixelValueEdit->width(), 190);
    EXPECT_EQ(frame->recorderBar->pictureNumberEdit->width(), 56);
    EXPECT_GE(frame->mathBar->mathFunctionCombo->width(), 90);
    EXPECT_GE(frame->mathBar->mathFunctionCombo->width(), frame->mathBar->mathFunctionCombo->sizeHint().width());
    EXPECT_EQ(frame->mathBar->mathOffsetEdit->text(), "0");
    EXPECT_EQ(frame->mathBar->mathFunctionCombo->itemText(1), "Act.-Ref.+Offs");
    EXPECT_EQ(frame->mathBar->mathOffsetEdit->width(), 59);
    // no two visible bars overlap
    const QList<QToolBar*> bars{frame->cameraToolsBar, frame->displayBar, frame->mathBar, frame->recorderBar};
    for (QToolBar* a : bars)
        for (QToolBar* b : bars)
            if (a != b) {
                EXPECT_FALSE(a->geometry().intersects(b->geometry())) << a->windowTitle().toStdString();
            }
    const QImage shot = grab(frame.get());
    ASSERT_FALSE(shot.isNull());
    shot.save(QString::fromStdString(nyx::test::sandboxDir() + "/mainframe.png"));
}

TEST_F(MainFrame, LogsTheBannerTracesHandlersAndClosesLast) {
    nyx::os::HKEY key = nullptr;
    ASSERT_EQ(nyx::os::regCreateKey(nyx::os::HKEY_CURRENT_USER, "Software\\NYX\\Velmora", 0xF003F, &key), 0);
    const DWORD one = 1;
    nyx::os::regSetValue(key, "Tracing", nyx::os::REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4);
    nyx::os::regCloseKey(key);
    make(true, false);  // the bars as the frame made them (the demo camera hides the Math bar)
    EXPECT_TRUE(g_TraceMessages);
    EXPECT_TRUE(g_LogFile.Contains("Velmora start at: "));
    EXPECT_TRUE(g_LogFile.Contains("This is Velmora V3.17 Build 0001 - 64bit running on "));
    EXPECT_FALSE(g_LogFile.Contains("MessageTrace"));
    frame->router().execute(ID_VIEW_DISPLAY_BAR);
    EXPECT_TRUE(g_LogFile.Contains("MessageTrace MainFrm.cpp "));
    frame->close();
    frame.reset();
    const std::string log = nyx::test::readFile(g_LogFile.GetPath());
    const auto last = log.rfind("Velmora closing at: ");
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(log.find("\r\n", last) + 2, log.size());
    nyx::os::regCreateKey(nyx::os::HKEY_CURRENT_USER, "Software\\NYX\\Velmora", 0xF003F, &key);
    nyx::os::regDeleteValue(key, "Tracing");
    nyx::os::regCloseKey(key);
}

TEST_F(MainFrame, BarsChosenByCommandsAreStoredWhenTheFrameCloses) {
    make(true, false);  // the bars as the frame made them (the demo camera hides the Math bar)
    frame->router().execute(ID_VIEW_TOOLBAR);  // Camera Tools off
    // a command without a menu entry works when it reaches the frame
    nyx::os::postMessage(nyx::qt::handleOf(frame.get()), nyx::os::WM_COMMAND, ID_VIEW_DISPLAY_BAR, 0);
    pump();
    EXPECT_FALSE(frame->cameraToolsBar->isVisible());
    EXPECT_FALSE(frame->displayBar->isVisible());
    EXPECT_EQ(frame->router().update(ID_VIEW_DISPLAY_BAR).check, 0);
    frame->close();
    EXPECT_EQ(readToolbarFlag(), DWORD(0xFFFFFFFC));
}

TEST_F(MainFrame, MissingConversionLibraryEndsTheStartWithoutStoringBars) {
    const std::string folder = nyx::test::makeTempDir("prog") + "/";
    CCameraApp app;
    app.SetProgramFolder(folder);
    script().expectMessageBox("NYX_Conv.dll and/or NYX_CDlg.dll missing. Can't start. Please reinstall Velmora!", nyx::os::IDOK);
    script().expectMessageBox("Severe Applikation Error - Cannot start.", nyx::os::IDOK);
    EXPECT_FALSE(app.InitInstance({}, "/"));
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_EQ(app.mainFrame(), nullptr);
    EXPECT_TRUE(g_LogFile.Contains("NYX_Conv.dll and/or NYX_CDlg.dll missing. Can't start. Please reinstall Velmora!\r\n"));
    EXPECT_FALSE(g_LogFile.Contains("Living in"));
    EXPECT_EQ(app.ExitInstance(0), 0);
    EXPECT_FALSE(readToolbarFlag().has_value());
}

TEST_F(MainFrame, UnsavedRecordingTickedAndNoKeepsTheFrameAndStopsAsking) {
    make();
    frame->recordUnsaved = 1;
    ASSERT_EQ(frame->preserveLastRecord, 1);
    script().expectMessageBoxChecked("Last record is not saved! Really close?", nyx::os::IDNO, true);
    script().expectMessageBox("This option can be re-enabled in the options dialog.", nyx::os::IDOK);
    EXPECT_FALSE(frame->close());
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(frame->preserveLastRecord, 0);
    EXPECT_TRUE(frame->close());  // asked no more
    EXPECT_TRUE(readToolbarFlag().has_value());
}

TEST_F(MainFrame, MenusAcceleratorsAndToolTips) {
    make();
    // View > Camera > Camera 6 of the several-camera menus
    for (int menuId : {IDR_MAINFRAME_MULTI, IDR_CAMWIN_MULTI, IDR_MAINFRAME}) {
        frame->SetFrameMenu(menuId);
        QAction* view = nullptr;
        for (QAction* a : frame->menuBar()->actions())
            if (a->text() == "&View") view = a;
        ASSERT_TRUE(view);
        QAction* camera = findAction(view->menu(), "C&amera");
        if (menuId == IDR_MAINFRAME) {
            EXPECT_EQ(camera, nullptr);
            continue;
        }
        ASSERT_TRUE(camera && camera->menu());
        QAction* six = findAction(camera->menu(), "Camera &6");
        ASSERT_TRUE(six);
        EXPECT_EQ(nyx::qt::CommandRouter::commandId(six), 41132);
    }

    // an accelerator whose command the rule disables does nothing
    int acquired = 0;
    bool allowed = false;
    frame->commands().remove(ID_ACQUIRE_PICTURE);  // the frame's own handler gives way to the probe
    frame->commands().add(ID_ACQUIRE_PICTURE, [&](int) { ++acquired; }, [&](nyx::qt::CmdUI& ui) { ui.enable(allowed); });
    QApplication::setActiveWindow(frame.get());
    QTest::keyClick(frame.get(), Qt::Key_Space);
    EXPECT_EQ(acquired, 0);
    allowed = true;
    QTest::keyClick(frame.get(), Qt::Key_Space);
    EXPECT_EQ(acquired, 1);

    // a tool-bar button's command opens its choices below the button, a menu's or a key's at the cursor
    std::vector<int> atCursor;
    frame->commands().remove(ID_LIVE_PREVIEW);
    frame->commands().add(ID_LIVE_PREVIEW, [&](int) { atCursor.push_back(frame->cameraChoiceAtCursor); });
    frame->idleDriver()->runIdle();
    QWidget* live = frame->cameraToolsBar->widgetForAction(frame->cameraToolsBar->button(ID_LIVE_PREVIEW));
    ASSERT_TRUE(live && live->isEnabled());
    QTest::mouseClick(live, Qt::LeftButton);
    pump();
    nyx::os::postMessage(nyx::qt::handleOf(frame.get()), nyx::os::WM_COMMAND, ID_LIVE_PREVIEW, 0);
    pump();
    EXPECT_EQ(atCursor, (std::vector<int>{0, 1}));

    // tool tips that follow the frame's state
    frame->mathOn = 0;
    EXPECT_EQ(frame->ToolTipFor(ID_MATH_ON_OFF), "Math is disabled: Enable Math.");
    frame->mathOn = 1;
    EXPECT_EQ(frame->ToolTipFor(ID_MATH_ON_OFF), "Math is enabled: Disable Math.");
    frame->singleTriggerMode = 1;
    EXPECT_EQ(frame->ToolTipFor(ID_PLAY_RECORD), "Single Trigger");
    // what the button shows when the mouse rests on it
    QWidget* play = frame->recorderBar->widgetForAction(frame->recorderBar->button(ID_PLAY_RECORD));
    ASSERT_TRUE(play);
    QHelpEvent tipEvent(QEvent::ToolTip, QPoint(4, 4), play->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(play, &tipEvent);
    EXPECT_EQ(QToolTip::text(), "Single Trigger");
    QToolTip::hideText();
    frame->singleTriggerMode = 0;
    EXPECT_EQ(frame->ToolTipFor(ID_PLAY_RECORD), "Play Record");

    // help by the bar under the mouse
    EXPECT_EQ(frame->HelpTopicFor(frame->mathBar->mathOffsetEdit), 131610);
    EXPECT_EQ(frame->HelpTopicFor(frame->cameraToolsBar), 131616);
    EXPECT_EQ(frame->HelpTopicFor(frame->cameraToolsBar->widgetForAction(frame->cameraToolsBar->button(ID_LIVE_PREVIEW))), 0);
    EXPECT_EQ(frame->HelpTopicFor(frame->recorderBar->pictureNumberEdit), 131620);
    frame->OnHelpInfo(frame->displayBar->pixelValueEdit);
    EXPECT_EQ(frame->lastHelpRequest(), std::make_pair(172118, 1));
    frame->OnHelpInfo(frame->mdiArea(), 0x20000);
    EXPECT_EQ(frame->lastHelpRequest(), std::make_pair(0, 3));
}

TEST_F(MainFrame, FileRequestsDuringARunOpenWhenItEnds) {
    make(false);
    std::vector<std::string> opened;
    frame->SetOpenFileHandler([&](const std::string& ext, const std::string& path) { opened.push_back(ext + " " + path); });
    frame->recording = 1;
    EXPECT_EQ(frame->OnOpenFileRequest("b16", "/data/Img.B16"), 0);  // the sender hears busy
    frame->OpenPendingHandOver();
    pump();
    EXPECT_TRUE(opened.empty());
    frame->recording = 0;
    frame->OpenPendingHandOver();  // the idle pass after the run
    EXPECT_EQ(opened, (std::vector<std::string>{"b16 /data/Img.B16"}));
    frame->OpenPendingHandOver();
    EXPECT_EQ(opened.size(), 1u);  // once

    // idle: taken at once (after the answer); the extension compared exactly, the path bounded
    EXPECT_EQ(frame->OnOpenFileRequest("tif", "/data/b.tif"), 1);
    pump();
    EXPECT_EQ(opened.back(), "tif /data/b.tif");
    EXPECT_EQ(frame->openFileExt, "tif");
    EXPECT_EQ(frame->OnOpenFileRequest("B16", "/data/c.B16"), 1);
    EXPECT_EQ(frame->OnOpenFileRequest("b16", "/" + std::string(261, 'x')), 1);
    pump();
    EXPECT_EQ(opened.size(), 2u);
}

namespace {
// A frame that records the keys its keyboard handler is given.
class KeyFrame : public CMainFrame {
public:
    using CMainFrame::CMainFrame;
    int HandleKey(int vk) override {
        keys.push_back(vk);
        return 1;
    }
    std::vector<int> keys;
};
}  // namespace

TEST_F(MainFrame, FileLoopDisablesTheBarsRefusesCommandsAndLetsEscReachTheKeyHandler) {
    KeyFrame f((nyx::test::binDir() + "/").c_str());
    ASSERT_TRUE(f.Create());
    expectScanQuestions();
    f.ScanCameras();
    f.show();
    QApplication::setActiveWindow(&f);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    int acquired = 0;
    f.commands().add(ID_ACQUIRE_PICTURE, [&](int) { ++acquired; });
    {
        auto loop = f.BeginFileLoop();
        EXPECT_FALSE(f.menuBar()->isEnabled());
        EXPECT_FALSE(f.recorderBar->isEnabled());
        EXPECT_FALSE(f.mdiArea()->isEnabled());
        QTest::keyClick(&f, Qt::Key_Escape);
        EXPECT_EQ(f.keys, std::vector<int>{0x1B});
        nyx::os::postMessage(nyx::qt::handleOf(&f), nyx::os::WM_COMMAND, ID_ACQUIRE_PICTURE, 0);
        EXPECT_EQ(CMainFrame::PumpMessages(), 0);
        EXPECT_EQ(acquired, 0);
        EXPECT_EQ(loop->refusedCommands(), 1);
    }
    EXPECT_TRUE(f.menuBar()->isEnabled());
    EXPECT_TRUE(f.recorderBar->isEnabled());
    f.hide();
}

TEST_F(MainFrame, WithoutACameraTheScanRunsTheDemoCameraAndTheCloseReleasesIt) {
    make();
    ASSERT_EQ(frame->numSlots, 1);
    EXPECT_TRUE(frame->demoMode);
    EXPECT_TRUE(frame->camerasInitialised);
    EXPECT_TRUE(frame->menuBar()->isEnabled());
    ASSERT_NE(frame->camSlots[0], nullptr);
    EXPECT_EQ(frame->camType[0], 1);
    for (int cam = 1; cam < 8; ++cam) EXPECT_EQ(frame->camType[cam], -1);
    EXPECT_TRUE(frame->close());
    EXPECT_EQ(frame->camSlots[0], nullptr);  // the slots beyond numSlots go with the frame
}

TEST_F(MainFrame, TheAboutBoxFollowsTheAllocationWhenTheStartAskedForIt) {
    make();
    const HWND h = nyx::qt::handleOf(frame.get());
    nyx::os::postMessage(h, WM_MEMALLOC_DONE, 0, 0);  // not asked for: nothing opens
    pump();
    frame->aboutAfterAllocation = 1;
    script().expectDialog("about Velmora", nyx::os::IDOK);
    nyx::os::postMessage(h, WM_MEMALLOC_DONE, 0, 0);
    pump();
    EXPECT_EQ(script().remaining(), 0);
}

TEST_F(MainFrame, F1GivesTheHelpOfTheBarUnderTheMouse) {
    CCameraApp app;
    app.SetProgramFolder(nyx::test::binDir() + "/");
    expectScanQuestions();
    ASSERT_TRUE(app.InitInstance({"/nosplash"}, "/"));
    CMainFrame* f = app.mainFrame();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f));
    f->resize(QGuiApplication::primaryScreen()->availableGeometry().size());
    f->mathBar->show();  // the demo camera of the scan hid it
    pump();
    QWidget* edit = f->mathBar->mathOffsetEdit;
    QCursor::setPos(edit->mapToGlobal(edit->rect().center()));
    ASSERT_EQ(QApplication::widgetAt(QCursor::pos()), edit);
    QApplication::setActiveWindow(f);
    QTest::keyClick(f, Qt::Key_F1);
    EXPECT_EQ(f->lastHelpRequest(), std::make_pair(131610, 1));
    f->close();
    EXPECT_EQ(app.ExitInstance(0), 0);
}
