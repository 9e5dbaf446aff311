// The whole program in the test's process, driven through input as a user
// gives it: the real application object and main frame, started with
// "/nosplash" on the default simulation (one CCD camera with camera memory on
// port 0 of a microEnable IV board), through the real chain (frame -> slot ->
// VQ4 class -> SDK -> interface library -> simulated camera); or, after
// useBrevistoBoards(), on Brevisto board cameras only (frame -> slot ->
// Brevisto class -> driver library stand-in -> simulated boards). Offscreen
// by default; under tests/support/run-on-xvfb on a real X server.
//
// Tests written on it use the input functions (user_input.h) and the finders
// below; they set no widget state directly. A modal dialog is worked from
// inside its loop with inModal().
#pragma once

#include "gui_fixture.h"
#include "user_input.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>

class CCameraApp;
class CMainFrame;
class QWidget;

namespace nyx::qt {
class Dialog;
}

namespace nyx::test {

class ProgramTest : public nyx::qt::testing::GuiTest {
protected:
    ProgramTest();
    ~ProgramTest() override;
    void SetUp() override;
    void TearDown() override;

    // The machine without VQ4 cameras, with the Brevisto boards of `boards`
    // (simulation text of [Brevisto.<n>] sections). Call before startProgram().
    void useBrevistoBoards(const std::string& boards);
    // Starts the program and waits until it is ready to run: its recorder
    // allocated, or none asked for or the allocation cancelled; the
    // start-up's question answered Yes (or as answerLogQuestionBy() says).
    // Call with ASSERT_NO_FATAL_FAILURE.
    // `laterPrompts` scripts what the start shows after its log question.
    void startProgram(const std::function<void()>& laterPrompts = {});
    // The next start shows the start-up picture (as a start without "/nosplash").
    void showSplashAtStart() { splash_ = true; }
    // The next start's log question is worked by `work` inside its loop,
    // whose input must answer it.
    void answerLogQuestionBy(std::function<void(QWidget*)> work) { logQuestion_ = std::move(work); }
    // Ends every run, closes the main window and ends the application.
    void closeProgram();
    // The program ended (after its frame closed as the user closed it, e.g.
    // File > Exit) and started again as a new run: the application object is
    // torn down and a new one starts from the settings store.
    void restartProgram(const std::function<void()>& laterPrompts = {});

    CCameraApp& app() { return *app_; }
    CMainFrame* frame() const;

    // ---- finding what is on the screen ----
    // A shown top-level dialog, or the dialog body of a shown tool window, of a template.
    static nyx::qt::Dialog* shownDialog(int templateId);
    // A control of such a dialog (or of a page inside it, for the pages of the
    // camera dialog), null when none is shown.
    static QWidget* control(int templateId, int controlId);
    // The frame's tool-bar button of a command.
    QWidget* toolButton(int commandId) const;

    // ---- doing what a user does ----
    // A command as the frame's menu gives it (WM_COMMAND with no control): for
    // setting a scene up, where the menu itself is not what a test is about.
    void command(int id);
    // Runs `work` inside the loop of the next modal dialog whose title or class
    // contains `titleOrClass`; the work's input must end the dialog itself.
    void inModal(const std::string& titleOrClass, std::function<void(QWidget*)> work);
    // The frame's active image window after View > B/W Window.
    QWidget* openBwWindow();
    // Clicks the tab of a dialog's page by its title; false when it has none.
    static bool clickTab(QWidget* dialog, const QString& title);

    // ---- what the user sees, kept with the build's artifacts ----
    // The screen on an X server, else the window rendered, saved as
    // artifacts/screens/<name>[-xvfb].png.
    static void savePicture(QWidget* w, const std::string& name);

private:
    std::unique_ptr<CCameraApp> app_;
    bool brevisto_ = false;
    bool splash_ = false;
    std::function<void(QWidget*)> logQuestion_;
};

}  // namespace nyx::test
