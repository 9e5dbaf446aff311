// Timers on the virtual clock, the prompt service on and off the GUI thread,
// the modal script's fail-fast rule, and help texts by control id.
#include "gui_fixture.h"
#include "qt/clock.h"
#include "qt/help.h"
#include "qt/message.h"
#include "qt/prompt_service.h"
#include "test_env.h"

#include <QElapsedTimer>
#include <QWhatsThis>
#include <QWidget>

#include <chrono>
#include <future>

#include <gtest/gtest-spi.h>

using namespace nyx;
using namespace nyx::qt;
using nyx::qt::testing::GuiTest;

// Tests timers, prompts and help texts without waiting on a person and mostly without waiting on
// real time. Timer tests arm a timer on a window handle, advance the fixture's virtual clock and
// compare the times at which the handler ran; the last one switches to real Qt timers and back.
// Prompt tests tell the script which prompt to expect before raising it, and two of them check
// that an unexpected prompt fails the test instead of hanging. Help texts live in shared state, so
// the tests that set them also clear them.
class Timers : public GuiTest {};

TEST_F(Timers, RepeatRhythm500Then250Then100RunsInVirtualTime) {
    // the auto-repeat button's rhythm: 9 ticks of 500 ms, 9 of 250, then 100
    QWidget w;
    HWND h = handleOf(&w);
    const std::uint64_t t0 = clock_.nowMs();
    std::vector<std::uint64_t> ticks;
    onMessage(&w, os::WM_TIMER, [&](const WndMessage& m) -> LRESULT {
        EXPECT_EQ(m.wParam, 7u);
        ticks.push_back(nyx::qt::clock().nowMs() - t0);
        // Setting the same id from inside its own tick replaces the interval from that moment. The
        // ninth tick comes at 4500, so the next is due at 4750; the eighteenth comes at 4500 + 9 *
        // 250 = 6750, and from there the step is 100.
        if (ticks.size() == 9) setTimer(h, 7, 250);
        if (ticks.size() == 18) setTimer(h, 7, 100);
        return 0;
    });
    QElapsedTimer real;
    real.start();
    ASSERT_TRUE(setTimer(h, 7, 500));
    // Runs the handlers before it returns, with the clock standing at each due time, which is why
    // the recorded times can be compared exactly.
    clock_.advance(7000);
    std::vector<std::uint64_t> expected;
    for (int i = 1; i <= 9; ++i) expected.push_back(500u * i);
    for (int i = 1; i <= 9; ++i) expected.push_back(4500u + 250u * i);
    // Gives 6850 and 6950; the next tick would be at 7050, past the 7000 advanced, so 20 ticks are
    // expected in all.
    for (std::uint64_t t = 6750 + 100; t <= 7000; t += 100) expected.push_back(t);
    EXPECT_EQ(ticks, expected);
    EXPECT_EQ(clock_.nowMs() - t0, 7000u);
    EXPECT_EQ(tickCount(), static_cast<DWORD>(clock_.nowMs()));
    // Waiting for the virtual time would take its 7 s in real time.
    EXPECT_LT(real.elapsed(), 7000) << "virtual time must not be waited for";
    EXPECT_TRUE(killTimer(h, 7));
    clock_.advance(1000);
    EXPECT_EQ(ticks.size(), expected.size());
}

TEST_F(Timers, SetTimerOnAnExistingIdReArmsFromNowAndIdsAreIndependent) {
    QWidget a, b;
    HWND ha = handleOf(&a), hb = handleOf(&b);
    std::vector<std::pair<char, std::uint64_t>> ticks;
    const std::uint64_t t0 = clock_.nowMs();
    // Builds a handler that names its tick by adding the timer id to the letter: 'a' + 1 is 'b'
    // and 'A' + 1 is 'B'. The letter is captured by value because the parameter is gone once rec
    // returns.
    auto rec = [&](char who) {
        return [&, who](const WndMessage& m) -> LRESULT {
            ticks.emplace_back(static_cast<char>(who + m.wParam), nyx::qt::clock().nowMs() - t0);
            return 0;
        };
    };
    onMessage(&a, os::WM_TIMER, rec('a'));
    onMessage(&b, os::WM_TIMER, rec('A'));
    setTimer(ha, 1, 500);  // 'b'
    setTimer(hb, 1, 400);  // 'B' on another window, same id
    clock_.advance(100);
    // Now at 100, so 100 + 300 = 400, the same moment as the other window's timer. That one was
    // armed earlier and fires first.
    setTimer(ha, 1, 300);  // re-armed: due at 400, not 500
    clock_.advance(300);
    // equal due times fire in the order they were armed
    EXPECT_EQ(ticks, (std::vector<std::pair<char, std::uint64_t>>{{'B', 400}, {'b', 400}}));
    EXPECT_FALSE(killTimer(ha, 9));
    // Re-arming replaced the timer instead of adding one, and killing the unknown id 9 removed
    // nothing, so each window still has one.
    EXPECT_EQ(activeTimerCount(), 2);
    {
        QWidget c;  // a timer dies with its window
        setTimer(handleOf(&c), 3, 10);
        EXPECT_EQ(activeTimerCount(), 3);
    }
    EXPECT_EQ(activeTimerCount(), 2);
    // This value was not obtained from handleOf, and setTimer answers false for a handle that
    // names no window.
    EXPECT_FALSE(setTimer(reinterpret_cast<HWND>(0x999), 1, 10));
}

class Prompts : public GuiTest {};

TEST_F(Prompts, MessageBoxOnGuiThreadIsAnsweredByScript) {
    // Expectations are set before the box is raised and match on a part of its text.
    script().expectMessageBox("Overwrite", os::IDNO);
    EXPECT_EQ(os::messageBox("Overwrite the file?", "Velmora", os::MB_YESNOCANCEL | os::MB_ICONQUESTION), os::IDNO);
    script().expectMessageBox("Retry", os::IDTRYAGAIN);
    EXPECT_EQ(os::messageBox("Retry the transfer?", "Velmora", os::MB_CANCELTRYCONTINUE), os::IDTRYAGAIN);
    EXPECT_EQ(script().answered().size(), 2u);
}

TEST_F(Prompts, FileDialogIsAnsweredByScript) {
    const std::string dir = nyx::test::makeTempDir("files");
    ASSERT_TRUE(nyx::test::writeFile(dir + "/image.b16", "x"));
    script().expectFile({dir + "/image.b16"}, "Open image");
    os::PromptRequest req;
    req.kind = os::PromptKind::FileOpen;
    req.text = "Open image";
    req.filter = "b16 files (*.b16)|*.b16|All Files (*.*)|*.*||";
    req.initialPath = dir;
    os::PromptAnswer a = os::prompt(req);
    EXPECT_EQ(a.button, os::IDOK);
    ASSERT_EQ(a.paths.size(), 1u);
    EXPECT_EQ(a.paths[0], dir + "/image.b16");
}

// A Windows filter is a row of label and pattern pairs split by bars. Semicolons between patterns
// become spaces, *.* becomes * so that names without a dot match too, and a label without its
// pattern gets it added: "All|*.*" turns into "All (*)". A label with no pattern after it yields
// nothing.
TEST(PromptFilters, WindowsFiltersBecomeQtFilters) {
    struct Row {
        const char* in;
        const char* out;
    } rows[] = {
        {"Text (*.txt)|*.txt||", "Text (*.txt)"},
        {"All Files (*.*)|*.*||", "All Files (*)"},
        {"Images|*.tif;*.b16|All|*.*||", "Images (*.tif *.b16);;All (*)"},
        {"", ""},
        {"Broken|", ""},
    };
    for (const Row& r : rows) EXPECT_EQ(qtFileFilter(r.in).toStdString(), r.out) << r.in;
}

TEST_F(Prompts, WorkerPromptIsANoticeAndDoesNotBlock) {
    // the GUI thread does not pump until the worker has its answer
    script().expectWorkerQuestion("Camera temperature too high", os::IDNO);
    auto fut = std::async(std::launch::async, [] {
        return os::messageBox("Camera temperature too high", "Velmora", os::MB_YESNO | os::MB_DEFBUTTON2);
    });
    // This wait does not pump, so a worker prompt that needed the GUI thread for its answer would
    // run into the ten seconds. The answer is No, the second button of a Yes/No box, as
    // MB_DEFBUTTON2 asks.
    ASSERT_EQ(fut.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(fut.get(), os::IDNO);  // the safe answer
    // The notice reaches the GUI thread later than the answer reaches the worker, so it has to be
    // waited for.
    ASSERT_TRUE(waitUntil([&] { return !script().notices().empty(); }));
    ASSERT_EQ(script().notices().size(), 1u);
    EXPECT_EQ(script().notices()[0].rfind("Camera temperature too high\n\n", 0), 0u);
}

namespace {
// Carries the answer out of the statements run inside the failure-checking macro. It starts at -1,
// which is no button id, so a prompt that gave no answer would show.
int g_unscriptedAnswer = -1;
void raiseUnscripted() { g_unscriptedAnswer = os::messageBox("Delete all images?", "Velmora", os::MB_YESNOCANCEL); }
}  // namespace

TEST_F(Prompts, UnscriptedPromptFailsTheTestAtOnceAndAnswersCancel) {
    QElapsedTimer real;
    real.start();
    // Passes if the call raises exactly one non-fatal failure containing this text; the failure is
    // caught here and does not fail the test itself.
    EXPECT_NONFATAL_FAILURE(raiseUnscripted(), "Unscripted prompt: message box 'Delete all images?'");
    EXPECT_EQ(g_unscriptedAnswer, os::IDCANCEL);
    EXPECT_LT(real.elapsed(), 30000);  // nobody answers: a box that waited would never return
}

TEST_F(Prompts, MismatchedScriptFailsToo) {
    script().expectMessageBox("something else", os::IDOK);
    EXPECT_NONFATAL_FAILURE(
        { g_unscriptedAnswer = os::messageBox("Save changes?", "Velmora", os::MB_YESNO); },
        "expected a message box with 'something else' in its text or title");
    // The expectation that did not match is used up all the same and is not left over for a later
    // prompt.
    EXPECT_EQ(script().remaining(), 0);
}

TEST(HelpTexts, ByControlIdWithSourceFallback) {
    clearHelpTexts();
    setHelpText(0x50000 + 1001, "Exposure time of the next image");
    // The source is asked for ids without a text of their own, and nullopt from it means no help.
    // It captures nothing, so it can't be left holding a dead local.
    setHelpTextSource([](std::uint32_t id) -> std::optional<std::string> {
        if (id == 0x50000 + 1002) return std::string("Delay before the exposure");
        return std::nullopt;
    });
    EXPECT_EQ(helpText(0x50000 + 1001), "Exposure time of the next image");
    EXPECT_EQ(helpText(0x50000 + 1002), "Delay before the exposure");
    EXPECT_EQ(helpText(0x50000 + 1003), std::nullopt);
    clearHelpTexts();
    EXPECT_EQ(helpText(0x50000 + 1001), std::nullopt);
}

TEST_F(Prompts, HelpPopupShowsTheTextOfTheControl) {
    setHelpText(0x50000 + 1001, "Exposure <time>");
    EXPECT_TRUE(showHelp(0x50000 + 1001, QPoint(100, 100)));
    EXPECT_FALSE(showHelp(0x50000 + 4242, QPoint(100, 100)));
    clearHelpTexts();
    QWhatsThis::hideText();  // a click anywhere would close it
}

TEST_F(Timers, IntervalsBelowTenMillisecondsRunAtTen) {
    QWidget w;
    HWND h = handleOf(&w);
    int ticks = 0;
    onMessage(&w, os::WM_TIMER, [&](const WndMessage&) -> LRESULT { return ++ticks, 0; });
    // Each round sets the same id again and starts counting from 0. At 10 ms, 100 ms of clock give
    // ticks at 10, 20 and so on up to 100, the last one included, so 10 in all; an interval of 1
    // taken literally would give 100.
    for (std::uint32_t interval : {0u, 1u, 9u, 10u}) {
        ticks = 0;
        ASSERT_TRUE(setTimer(h, 1, interval));
        clock_.advance(100);
        EXPECT_EQ(ticks, 10) << interval << " ms";
    }
    killTimer(h, 1);
}

TEST_F(Timers, SystemClockUsesQtTimersAndAKillInsideATickHolds) {
    setClock(nullptr);  // production path: precise Qt timers
    QWidget w;
    HWND h = handleOf(&w);
    int ticks = 0;
    onMessage(&w, os::WM_TIMER, [&](const WndMessage&) -> LRESULT {
        // Kills the timer while its own tick is still being handled, so the kill must also hold
        // for whatever would follow that tick.
        if (++ticks == 3) killTimer(h, 2);
        return 0;
    });
    ASSERT_TRUE(setTimer(h, 2, 5));
    EXPECT_TRUE(waitUntil([&] { return ticks >= 3; }));
    // Expects the wait to fail: 60 ms leave room for several more ticks if the timer were still
    // alive.
    EXPECT_FALSE(waitUntil([&] { return ticks > 3; }, 60));
    EXPECT_EQ(activeTimerCount(), 0);
    // Puts the fixture's virtual clock back in place of the system clock chosen at the start.
    setClock(&clock_);
}
