// The headless fixture for GUI tests: one offscreen QApplication per test
// program with a screen preset, the pinned style, font and palette, a virtual
// clock, one script for every modal entry (an unscripted one fails the test at
// once and is answered with Cancel), a message spy, grabs and a watchdog.
//
// With a display (DISPLAY set, no preset asked for) the tests run on that X
// server (Xvfb) instead of offscreen. At the end of each test, windows still
// shown, timers still set and sends still waiting fail the test.
//
// Screen presets are read once, from NYX_GUI_SCREENS: "default" (800x800),
// "two" (two monitors: -1280,0 1280x1024 and 0,0 1920x1080), "dpr2" (one
// 1280x1024 screen at device pixel ratio 2).
#pragma once

#include "os/hwnd.h"
#include "os/prompt.h"
#include "qt/clock.h"

#include <gtest/gtest.h>

#include <QImage>

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class QApplication;
class QWidget;

namespace nyx::qt::testing {

// The program's QApplication, made on first call (GUI thread = caller).
QApplication& guiApp();
// The font every GUI test renders with.
inline constexpr const char* kPinnedFamily = "Liberation Sans";
inline constexpr int kPinnedPixelSize = 11;

// Scripted answers for modal entries, consumed in order. A message box is
// matched by its text or its title (every ExtMessageBox is titled "Velmora"),
// a dialog by its title or its class ("QPrintDialog", "QPageSetupDialog",
// "QColorDialog", ...). A question asked from a worker thread never waits: it
// is answered on the safe side and shows an OK-only notice; the test must
// still expect it, or it fails at once.
class ModalScript {
public:
    struct Expectation {
        enum Kind { MessageBox, File, Menu, Dialog, WorkerQuestion } kind = MessageBox;
        std::string match;               // text the box/dialog/menu action must contain
        int answer = 0;                  // button id (IDOK, IDYES, ...) or dialog result
        std::vector<std::string> paths;  // file dialogs: chosen files (empty = cancel)
        int check = -1;                  // message boxes: state to give the check box (-1: leave it)
        std::function<void(QWidget*)> interact;  // runs inside the modal loop before the answer
        bool endedByInput = false;       // dialogs: interact's input must end it (no answer given)
    };

    static ModalScript& instance();

    void expectMessageBox(const std::string& textOrTitle, int button);
    // A box with a check box: the check box is set to `checked` before the answer.
    void expectMessageBoxChecked(const std::string& textOrTitle, int button, bool checked);
    // A box that `work` looks at and ends itself through the input it gives;
    // still open afterwards, the test fails and the box is closed.
    void expectMessageBoxEndedByInput(const std::string& textOrTitle, std::function<void(QWidget*)> work);
    // interact: what a person does in the dialog before OK (the panel's controls, the list).
    void expectFile(const std::vector<std::string>& paths, const std::string& titleContains = {},
                    std::function<void(QWidget*)> interact = {});
    void expectMenu(const std::string& actionText);
    // The next menu shown is handed to `look` (what a user sees of its items)
    // and then closed with nothing chosen.
    void expectMenuLooked(std::function<void(QWidget*)> look);
    // interact runs in the dialog's loop before it ends with result (pick a
    // colour, set a page size, fill in controls).
    void expectDialog(const std::string& titleOrClass, int result, std::function<void(QWidget*)> interact = {});
    // A dialog that `work` ends itself through the input it gives (a test of
    // the dialog's own keys and buttons); still open afterwards, the test
    // fails and the dialog is cancelled.
    void expectDialogEndedByInput(const std::string& titleOrClass, std::function<void(QWidget*)> work);
    // A worker's question whose text contains textContains; the worker must
    // have been given `answer` (the safe one). Matched in any order.
    void expectWorkerQuestion(const std::string& textContains, int answer);

    // Notices are closed as soon as they are shown, unless a test answers
    // them itself through input (until reset()).
    void keepNoticesOpen(bool keep);

    int remaining() const;
    std::vector<std::string> notices() const;  // texts of notices shown so far
    std::vector<std::string> answered() const; // texts of scripted prompts answered so far
    void reset();

    // Installed by the fixture: watches every window that is shown.
    void install();
    void handleShown(QWidget* w);
    // Called for every prompt request on its way to the GUI host.
    void handleRequest(const os::PromptRequest& req);

private:
    mutable std::mutex m_;
    std::deque<Expectation> queue_;
    std::vector<Expectation> workerQuestions_;
    std::vector<std::string> notices_;
    std::vector<std::string> answered_;
    bool keepNotices_ = false;
};

// Records every post, send, drop and cancel through the handle table.
class MessageSpy {
public:
    struct Record {
        os::SpyRecord r;
        std::uint64_t timeMs;
    };
    MessageSpy();
    ~MessageSpy();
    std::vector<Record> records() const;
    int count(os::SpyRecord::Kind kind, std::uint32_t msg) const;

private:
    mutable std::mutex m_;
    std::vector<Record> records_;
    os::MessageSpy previous_;
};

// Dumps every thread's stack and aborts when a test runs longer than its budget.
void armWatchdog(int seconds, const std::string& label);
void disarmWatchdog();

// Base class of GUI tests.
class GuiTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Posted events and processEvents until quiet (bounded).
    void pump();
    // Pumps until pred() holds or the real-time budget runs out. The budget is
    // what a broken run may cost, not what a run should take: state a test
    // asserts on gets a minute, since a loaded sanitizer run is many times
    // slower than an idle one; short budgets are for waits nobody asserts on.
    static constexpr int kStateBudgetMs = 60000;
    bool waitUntil(const std::function<bool()>& pred, int budgetMs = kStateBudgetMs);
    // Rendering only: the widget as an image (under a RenderOnlyScope, so
    // windows that report their paints stay silent).
    static QImage grab(QWidget* w);

    // Fails the test for windows, timers and sends it left behind, and clears them.
    void checkLeftovers();

    VirtualClock clock_;
    ModalScript& script() { return ModalScript::instance(); }

private:
    os::PromptHandler hostPrompts_;
};

}  // namespace nyx::qt::testing
