/*
 * Runs the whole camera program inside a test. SetUp prepares the registry values, the simulated
 * machine and the memory figures, startProgram then creates the application and waits until its
 * log says it is ready, and TearDown closes it and puts the shared state back. The simulation, the
 * log file and the clock are global, so what a test changes there must be undone before the next
 * one. The helpers find visible windows and drive them by messages and clicks.
 */
#include "program_fixture.h"

#include "frame/cameraapp.h"
#include "frame/camwinaccess.h"
#include "frame/mainframe.h"

#include "camera/recordermemory.h"
#include "os/folders.h"
#include "os/hwnd.h"
#include "qt/balloon.h"
#include "qt/dialog.h"
#include "qt/message.h"
#include "qt/tool_bar.h"
#include "service/eepromservice.h"
#include "services/logfile.h"
#include "services/registryvalues.h"
#include "sim/brevisto_board.h"
#include "sim/simulation.h"
#include "slot_chain.h"
#include "test_env.h"
#include "../app/camera/recorder_test_util.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTabBar>
#include <QMdiSubWindow>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace nyx::test {

namespace {

void setDword(const char* name, DWORD value) {
    WriteRegistryValue("Velmora", name, nyx::os::REG_DWORD, &value, sizeof value, nyx::os::HKEY_CURRENT_USER);
}

}  // namespace

ProgramTest::ProgramTest() = default;
ProgramTest::~ProgramTest() = default;

void ProgramTest::SetUp() {
    GuiTest::SetUp();
    nyx::os::makeDirs(nyx::os::nyxDataPath());  // logging is on while its folder exists
    g_LogFile.Recreate();
    setDword("Info", 0);                // no information text after the scan
    setDword("Window", 0);              // no windows of an earlier test come back
    setDword("PreserveLastRecord", 0);  // no question for an unsaved recording at the close
    // An ASSERT in a called function leaves only that function; this wrapper makes the failure end
    // SetUp too.
    ASSERT_NO_FATAL_FAILURE(slotchain::PrepareChain(SDK_LIBRARY));
    nyx::sim::Simulation::instance().loadBuiltinDefault();  // what a fresh machine finds
    nyx::sim::BrevistoBoards::instance().loadText("");       // and no Brevisto board
    ASSERT_NO_FATAL_FAILURE(recorder_test::FakeMemory(300000000, 150000000));
    nyx::qt::setClock(nullptr);  // the camera and the windows run in real time
}

void ProgramTest::TearDown() {
    // The windows must close while the application object still exists, hence before the reset
    // below.
    if (app_ && app_->mainFrame()) closeProgram();
    app_.reset();
    nyx::qt::Balloon::closeAll();
    CRecorderMemory::SetMemoryFiguresRoot("");
    nyx::sim::BrevistoBoards::instance().loadText("");
    // SetUp switched to real time, so the clock goes back before the base class tears down.
    nyx::qt::setClock(&clock_);
    GuiTest::TearDown();
}

// Call it between SetUp and startProgram. SetUp has already loaded the default machine, which is
// emptied here before the boards are loaded.
void ProgramTest::useBrevistoBoards(const std::string& boards) {
    ASSERT_EQ(app_, nullptr) << "the machine is chosen before the program starts";
    ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(""));  // no VQ4 camera on any board or port
    ASSERT_TRUE(nyx::sim::BrevistoBoards::instance().loadText(boards));
    brevisto_ = true;
}

void ProgramTest::startProgram(const std::function<void()>& laterPrompts) {
    // A handler in logQuestion_ serves one start only: exchange empties it, so a later restart
    // again expects the plain message box and answers Yes.
    if (logQuestion_) inModal("Velmora", std::exchange(logQuestion_, {}));
    else script().expectMessageBox("logfile is enabled! This cuts down performance!", nyx::os::IDYES);
    // Runs after the logfile question is registered, so the test's own prompts are added behind
    // it.
    if (laterPrompts) laterPrompts();
    nyx::service::InstallEEPromService();  // as the program's main does
    app_ = std::make_unique<CCameraApp>();
    app_->SetProgramFolder(binDir() + "/");
    // splash_ also counts for one start; the next one passes /nosplash again.
    const std::vector<std::string> args = std::exchange(splash_, false) ? std::vector<std::string>{}
                                                                          : std::vector<std::string>{"/nosplash"};
    ASSERT_TRUE(app_->InitInstance(args, "/"));
    // a VQ4 camera gets its recorder at the start (unless the user cancels
    // it: "No recorder allocated"); board cameras get one as the tool bars say
    const char* ready = "allocated. Ready to run...\r\n";
    ASSERT_TRUE(waitUntil([ready] { return g_LogFile.Contains(ready); }, 20000))
        << "no \"" << ready << "\" in the log:\n" << readFile(g_LogFile.GetPath());
    pump();
    // Each prompt the script expected must have come up by now.
    ASSERT_EQ(script().remaining(), 0);
    ASSERT_NE(frame(), nullptr);
    nyx::qt::Balloon::closeAll();
    frame()->activateWindow();
    // The result is not checked, so where the window never becomes active this costs up to two
    // seconds and the test goes on.
    waitUntil([this] { return QApplication::activeWindow() == frame(); }, 2000);
    input::settle();
}

void ProgramTest::closeProgram() {
    CMainFrame* f = frame();
    if (!f) return;
    // Each command is sent only while its mode is on, and the pump afterwards lets the stops take
    // effect before windows close.
    if (f->replaying) f->router().execute(ID_PLAY_RECORD);
    if (f->recording) f->router().execute(ID_STOP_RECORDER);
    if (f->previewRunning) f->router().execute(ID_LIVE_PREVIEW);
    pump();
    // Cleared after the stops have been handled and before f->close(), so that the close finds no
    // unsaved recording to ask about.
    f->recordUnsaved = 0;
    // modeless windows of the test go with the program
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != f && w->isVisible() && !w->isModal()) w->close();
    pump();
    f->close();
    pump();
    // Leaves app_ in place; the caller resets it.
    EXPECT_EQ(app_->ExitInstance(0), 0);
    pump();
}

void ProgramTest::restartProgram(const std::function<void()>& laterPrompts) {
    ASSERT_NE(app_, nullptr);
    // If the test has already closed the main window, only ExitInstance is left to do. SetUp is
    // not run again, so registry values and the simulated machine carry over to the new start.
    if (frame() && frame()->isVisible()) closeProgram();
    else EXPECT_EQ(app_->ExitInstance(0), 0);
    pump();
    app_.reset();
    pump();
    startProgram(laterPrompts);
}

CMainFrame* ProgramTest::frame() const { return app_ ? app_->mainFrame() : nullptr; }

// Returns the first visible match: the top-level window itself, else a visible dialog inside it.
// Hidden ones are passed over, so null can also mean that the dialog exists but isn't shown.
nyx::qt::Dialog* ProgramTest::shownDialog(int templateId) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible()) continue;
        if (auto* d = qobject_cast<nyx::qt::Dialog*>(w); d && d->templateId() == templateId) return d;
        // a tool window's body, or a page of a dialog
        for (auto* d : w->findChildren<nyx::qt::Dialog*>())
            if (d->templateId() == templateId && d->isVisible()) return d;
    }
    return nullptr;
}

QWidget* ProgramTest::control(int templateId, int controlId) {
    nyx::qt::Dialog* d = shownDialog(templateId);
    return d ? d->item(controlId) : nullptr;
}

// A command may have a button on several bars, so a bar or button that is hidden is skipped and
// the search goes on.
QWidget* ProgramTest::toolButton(int commandId) const {
    if (!frame()) return nullptr;
    for (auto* bar : frame()->findChildren<nyx::qt::ToolBar*>())
        if (QAction* a = bar->button(commandId); a && bar->isVisible())
            if (QWidget* w = bar->widgetForAction(a); w && w->isVisible()) return w;
    return nullptr;
}

bool ProgramTest::clickTab(QWidget* dialog, const QString& title) {
    auto* tabs = dialog ? dialog->findChild<QTabBar*>() : nullptr;
    if (!tabs) return false;
    for (int i = 0; i < tabs->count(); ++i) {
        // The title must match exactly, including any & that marks a shortcut key.
        if (tabs->tabText(i) != title) continue;
        input::clickLocal(tabs, tabs->tabRect(i).center());
        return true;
    }
    return false;
}

void ProgramTest::command(int id) {
    // Posted, so the command goes through the message queue and is handled in the pump that
    // follows.
    nyx::os::postMessage(nyx::qt::handleOf(frame()), nyx::os::WM_COMMAND, static_cast<WPARAM>(id), 0);
    pump();
}

// Register the work before the step that opens the dialog, as startProgram does ahead of
// InitInstance.
void ProgramTest::inModal(const std::string& titleOrClass, std::function<void(QWidget*)> work) {
    script().expectDialogEndedByInput(titleOrClass, std::move(work));
}

QWidget* ProgramTest::openBwWindow() {
    CMainFrame* f = frame();
    // An open window is reused. The flag is read again after the command, so a window that did not
    // open gives null.
    if (!f->bwWindowOpen[0][0]) command(ID_VIEW_BW_WINDOW);
    QMdiSubWindow* sub = f->bwWindowOpen[0][0] ? camwinaccess::Sub(f->bwWindows[0][0]) : nullptr;
    return sub ? sub->widget() : nullptr;
}

void ProgramTest::savePicture(QWidget* w, const std::string& name) {
    const bool x = QGuiApplication::platformName() == QLatin1String("xcb");
    QScreen* s = QGuiApplication::primaryScreen();
    // On xcb this takes the whole screen, including other windows; elsewhere only the widget
    // itself.
    const QImage img = x && s ? s->grabWindow(0).toImage() : w->grab().toImage();
    const QString dir = QString::fromStdString(binDir() + "/../artifacts/screens");
    QDir().mkpath(dir);
    const char* wm = std::getenv("NYX_TEST_WM");
    // The suffix keeps pictures of different set-ups apart: on xcb, "main" becomes main-xvfb.png,
    // or main-xvfb-abc.png with NYX_TEST_WM set to abc; elsewhere it is main.png.
    const QString screen = !x ? QString() : wm && *wm ? QStringLiteral("-xvfb-") + QString::fromLatin1(wm) : QStringLiteral("-xvfb");
    EXPECT_TRUE(img.save(dir + "/" + QString::fromStdString(name) + screen + ".png"));
}

}  // namespace nyx::test
