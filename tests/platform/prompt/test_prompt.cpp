#include "os/prompt.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace nyx::os;

namespace {

class Prompt : public ::testing::Test {
protected:
    void SetUp() override {
        setPromptHandler({});
        scriptHeadlessAnswers({});
        clearHeadlessHistory();
    }
    void TearDown() override { SetUp(); }
};

TEST_F(Prompt, DefaultButtonPerStyle) {
    struct Row { std::uint32_t style; int button; };
    const Row rows[] = {
        {MB_OK, IDOK},
        {MB_OK | MB_DEFBUTTON2, IDOK},  // no second button: the first one
        {MB_OKCANCEL, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_ABORTRETRYIGNORE, IDABORT},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_YESNO, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_YESNO | MB_DEFBUTTON3, IDYES},
        {MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION | MB_TOPMOST | MB_SYSTEMMODAL, IDNO},
        {MB_RETRYCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_CANCELTRYCONTINUE | MB_DEFBUTTON3, IDCONTINUE},
        {MB_OK | MB_ICONERROR | MB_TOPMOST, IDOK},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(defaultButton(r.style), r.button) << std::hex << r.style;
        EXPECT_EQ(messageBox("q", "c", r.style), r.button) << std::hex << r.style;
    }
    EXPECT_EQ(headlessHistory().size(), std::size(rows));
}

TEST_F(Prompt, HeadlessAnswersFromScriptInOrderThenDefaults) {
    PromptAnswer open;
    open.button = IDOK;
    open.paths = {"/tmp/a.b16"};
    scriptHeadlessAnswers({{IDNO, {}, false}, open});
    PromptRequest notice;
    notice.kind = PromptKind::Notice;
    notice.style = MB_OKCANCEL | MB_DEFBUTTON2;
    EXPECT_EQ(prompt(notice).button, IDCANCEL);  // a notice leaves the script alone
    EXPECT_EQ(messageBox("Reset?", "VQ4_Cam.dll", MB_YESNO), IDNO);
    PromptRequest file;
    file.kind = PromptKind::FileOpen;
    file.filter = "Images (*.b16)|*.b16||";
    EXPECT_EQ(prompt(file).paths, open.paths);
    // script used up: the default button, and a file dialog is dismissed
    EXPECT_EQ(messageBox("Continue?", "", MB_YESNO | MB_DEFBUTTON2), IDNO);
    EXPECT_EQ(messageBox("Continue?", "", MB_YESNO), IDYES);
    const PromptAnswer dismissed = prompt(file);
    EXPECT_EQ(dismissed.button, 0);
    EXPECT_TRUE(dismissed.paths.empty());

    const auto history = headlessHistory();
    ASSERT_EQ(history.size(), 6u);
    EXPECT_EQ(history[0].kind, PromptKind::Notice);
    EXPECT_EQ(history[1].text, "Reset?");
    EXPECT_EQ(history[1].caption, "VQ4_Cam.dll");
    EXPECT_EQ(history[1].style, MB_YESNO);
    EXPECT_EQ(history[2].kind, PromptKind::FileOpen);
    EXPECT_EQ(history[2].filter, file.filter);
    clearHeadlessHistory();
    EXPECT_TRUE(headlessHistory().empty());
}

TEST_F(Prompt, HandlerReplacesTheDefaultAndIsCalledWithoutOurLock) {
    std::vector<std::string> seen;
    PromptHandler previous = setPromptHandler([&](const PromptRequest& r) {
        seen.push_back(r.text);
        // a host may use the service from inside its handler
        EXPECT_EQ(defaultButton(MB_OK), IDOK);
        EXPECT_TRUE(headlessHistory().empty());
        return PromptAnswer{IDRETRY, {}, true};
    });
    EXPECT_FALSE(previous);  // the headless default was in place
    scriptHeadlessAnswers({{IDCANCEL, {}, false}});
    EXPECT_EQ(messageBox("Old version of VQ4_USB3.dll found.", "VQ4_CAM.DLL error", MB_OK), IDRETRY);
    EXPECT_EQ(seen, std::vector<std::string>{"Old version of VQ4_USB3.dll found."});
    EXPECT_TRUE(headlessHistory().empty());

    // installing another returns the first; an empty one restores the headless default
    PromptHandler first = setPromptHandler([](const PromptRequest&) { return PromptAnswer{IDABORT, {}, false}; });
    ASSERT_TRUE(first);
    EXPECT_EQ(first(PromptRequest{}).button, IDRETRY);
    EXPECT_EQ(messageBox("x", "", MB_OK), IDABORT);
    EXPECT_TRUE(setPromptHandler({}));
    EXPECT_EQ(messageBox("x", "", MB_OKCANCEL), IDCANCEL);  // the script still held its answer
}

// Kept in one test: marking the GUI thread cannot be undone in a process.
TEST_F(Prompt, WorkerPromptsBecomeNoticesOnceAGuiThreadIsMarked) {
    scriptHeadlessAnswers({{IDNO, {}, false}, {IDNO, {}, false}});
    // no GUI thread yet: any thread may ask
    int answer = 0;
    std::thread([&] { answer = messageBox("IP address will be set. Continue?", "", MB_YESNO); }).join();
    EXPECT_EQ(answer, IDNO);
    EXPECT_FALSE(isGuiThread());

    setGuiThread();
    EXPECT_TRUE(isGuiThread());
    std::thread([&] {
        EXPECT_FALSE(isGuiThread());
        answer = messageBox("Logfile to big. Deleting contents!", "", MB_YESNO | MB_DEFBUTTON2);
    }).join();
    EXPECT_EQ(answer, IDNO);  // the default, not the scripted answer
    auto history = headlessHistory();
    ASSERT_EQ(history.size(), 2u);
    EXPECT_FALSE(history[0].fromWorker);
    EXPECT_TRUE(history[1].fromWorker);
    EXPECT_EQ(messageBox("q", "", MB_YESNO), IDNO);  // the GUI thread takes the scripted one

    // a host's handler sees the notice, but the worker never waits for its answer
    std::atomic<bool> sawWorker{false};
    setPromptHandler([&](const PromptRequest& r) {
        sawWorker = r.fromWorker;
        return PromptAnswer{IDYES, {}, false};
    });
    std::thread([&] { answer = messageBox("notice", "", MB_OKCANCEL | MB_DEFBUTTON2); }).join();
    EXPECT_TRUE(sawWorker);
    EXPECT_EQ(answer, IDCANCEL);
    EXPECT_EQ(messageBox("question", "", MB_YESNO | MB_DEFBUTTON2), IDYES);
    EXPECT_FALSE(sawWorker);
}

TEST_F(Prompt, ProgressGoesToTheHandlerOnly) {
    // without a handler nothing happens and nothing waits
    reportProgress({ProgressEvent::Begin, "Scan", "Scanning port 0", 0, 100});

    std::vector<ProgressEvent> events;
    EXPECT_FALSE(setProgressHandler([&](const ProgressEvent& e) { events.push_back(e); }));
    reportProgress({ProgressEvent::Step, "Scan", "Scanning port 1", 50, 100});
    std::thread([] { reportProgress({ProgressEvent::End, "Scan", "", 100, 100}); }).join();
    ProgressHandler old = setProgressHandler({});
    EXPECT_TRUE(old);
    reportProgress({ProgressEvent::Step, "Scan", "late", 60, 100});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].text, "Scanning port 1");
    EXPECT_EQ(events[0].position, 50);
    EXPECT_EQ(events[1].kind, ProgressEvent::End);
}

// A long operation runs at once without a runner, else the runner decides
// where (a GUI host: on a worker while its GUI thread paints).
TEST_F(Prompt, WorkWithProgressRunsThroughTheRunner) {
    const std::thread::id caller = std::this_thread::get_id();
    std::thread::id ran;
    runWithProgress([&] { ran = std::this_thread::get_id(); });
    EXPECT_EQ(ran, caller);

    int calls = 0;
    EXPECT_FALSE(setProgressRunner([&](const std::function<void()>& work) {
        ++calls;
        std::thread(work).join();
    }));
    runWithProgress([&] { ran = std::this_thread::get_id(); });
    EXPECT_EQ(calls, 1);
    EXPECT_NE(ran, caller);
    EXPECT_TRUE(setProgressRunner({}));
    runWithProgress([&] { ran = std::this_thread::get_id(); });
    EXPECT_EQ(ran, caller);
    EXPECT_EQ(calls, 1);
}

}  // namespace
