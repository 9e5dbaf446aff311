// Several handlers of one message: they run in the order they were added and
// the first that handles the message ends it; WM_COMMAND splits into
// commands (lParam 0, the command router) and control notifications (lParam
// the control, the dialog's notification table).
#include "gui_fixture.h"
#include "qt/command.h"
#include "qt/dialog.h"
#include "qt/message.h"

#include <QPushButton>
#include <QWidget>

#include <functional>
#include <string>
#include <thread>

using namespace nyx;
using namespace nyx::qt;
using nyx::qt::testing::GuiTest;

class Routing : public GuiTest {};

TEST_F(Routing, HandlersRunInOrderUntilOneHandles) {
    QWidget w;
    std::string trace;
    const std::uint32_t msg = os::WM_APP + 40;
    auto declining = [&](char tag) {
        return [&trace, tag](const WndMessage&, LRESULT*) { return trace += tag, false; };
    };
    onMessageRouted(&w, msg, declining('c'));  // the active child: not its business
    const HandlerId frame = onMessageRouted(&w, msg, [&](const WndMessage& m, LRESULT* r) {
        trace += 'f';
        if (m.wParam != 1) return false;
        *r = 11;
        return true;
    });
    onMessage(&w, msg, [&](const WndMessage&) -> LRESULT { return trace += 'a', 22; });  // the application
    onMessage(&w, msg, [&](const WndMessage&) -> LRESULT { return trace += 'x', 33; });  // never reached

    LRESULT r = 0;
    ASSERT_EQ(send(handleOf(&w), msg, 1, 0, {}, &r), os::SendStatus::Done);
    EXPECT_EQ(r, 11);
    EXPECT_EQ(trace, "cf");
    trace.clear();
    ASSERT_EQ(send(handleOf(&w), msg, 2, 0, {}, &r), os::SendStatus::Done);
    EXPECT_EQ(r, 22);
    EXPECT_EQ(trace, "cfa");
    // a removed handler is skipped; a posted copy takes the same route
    removeMessageHandler(&w, frame);
    trace.clear();
    ASSERT_TRUE(post(&w, msg, 1));
    pump();
    EXPECT_EQ(trace, "ca");

    // nobody handles: the number's default, else the catch-all
    const std::uint32_t other = os::WM_APP + 41;
    onMessageRouted(&w, other, declining('1'));
    onAnyMessage(&w, [&](const WndMessage&) -> LRESULT { return trace += '*', 5; });
    trace.clear();
    ASSERT_EQ(send(handleOf(&w), other, 0, 0, {}, &r), os::SendStatus::Done);
    EXPECT_EQ(trace, "1*");
    onMessageDefault(&w, other, [&](const WndMessage&) -> LRESULT { return trace += 'd', 6; });
    trace.clear();
    ASSERT_EQ(send(handleOf(&w), other, 0, 0, {}, &r), os::SendStatus::Done);
    EXPECT_EQ(trace, "1d");
    EXPECT_EQ(r, 6);
}

TEST_F(Routing, DialogGetsCommandsAndButtonClicksEachOnce) {
    const char* text =
        "dialog 9100 \"Routes\" 120 60\n"
        "  button 1001 \"Apply\" 5 5 50 14\n"
        "  button 2    \"Cancel\" 60 5 50 14\n"
        "end\n";
    const auto parsed = parseTemplates(text, "routing", "inline");
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    Dialog dlg(parsed.dialogs[0]);
    constexpr int ID_REFRESH = 32790;

    CommandTable table;
    CommandRouter router;
    router.setFrame(&table);
    int commands = 0, clicks = 0, refreshClicks = 0;
    table.add(ID_REFRESH, [&](int) { ++commands; });
    router.attachTo(&dlg);  // listens to WM_COMMAND too, after the dialog's table
    dlg.onCommand(1001, BN_CLICKED, [&](Notification& n) {
        ++clicks;
        EXPECT_EQ(n.control, dlg.item(1001));
    });
    dlg.onCommand(ID_REFRESH, BN_CLICKED, [&](Notification&) { ++refreshClicks; });
    const HWND h = handleOf(&dlg);

    // a command (menu, accelerator): the router's
    ASSERT_TRUE(os::postMessage(h, os::WM_COMMAND, ID_REFRESH, 0));
    pump();
    // the user's click and a control posting its notification: the table's
    dlg.itemAs<QPushButton>(1001)->click();
    const LPARAM control = reinterpret_cast<LPARAM>(handleOf(dlg.item(1001)));
    ASSERT_TRUE(os::postMessage(h, os::WM_COMMAND, 1001 | (BN_CLICKED << 16), control));
    pump();
    EXPECT_EQ(commands, 1);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(refreshClicks, 0);

    // a command no table handles reaches the dialog's own handling: WM_COMMAND(IDCANCEL) ends it
    dlg.show();
    ASSERT_TRUE(os::postMessage(h, os::WM_COMMAND, os::IDCANCEL, 0));
    pump();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), os::IDCANCEL);
}

#ifndef NDEBUG
// Debug builds stop at the first GUI object touched from another thread.
TEST_F(Routing, GuiObjectsTouchedFromAWorkerStopDebugBuilds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QWidget w;
    const HWND h = handleOf(&w);
    const auto parsed = parseTemplates("dialog 9101 \"t\" 20 20\nend\n", "routing", "inline");
    ASSERT_TRUE(parsed.ok());
    const DialogTemplate tpl = parsed.dialogs[0];
    const struct {
        const char* what;
        std::function<void()> call;
    } cases[] = {
        {"onMessage", [&] { onMessage(&w, os::WM_APP, [](const WndMessage&) -> LRESULT { return 0; }); }},
        {"objectOf", [&] { objectOf(h); }},
        {"killTimer", [&] { killTimer(h, 1); }},
        {"Dialog", [&] { Dialog d(tpl); }},
    };
    for (const auto& c : cases)
        EXPECT_DEATH(std::thread(c.call).join(), std::string(c.what) + " called outside the GUI thread") << c.what;
}
#endif
