// Commands: the route from the active child to the frame to the application,
// update rules re-run before every execution (menus, accelerators, tool-bar
// buttons, posted WM_COMMAND), the status bar by pane index, and tool bars
// built from bitmap strips.
#include "gui_fixture.h"
#include "os/hwnd.h"
#include "qt/command.h"
#include "qt/message.h"
#include "qt/resources.h"
#include "qt/status_bar.h"
#include "qt/tool_bar.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QShortcut>
#include <QTest>
#include <QTimer>
#include <QToolButton>

void nyxRegisterResources_cmdtest();

using namespace nyx;
using namespace nyx::qt;
using nyx::qt::testing::GuiTest;

namespace {
enum { ID_ACQUIRE = 32771, ID_SAVE = 32772, ID_ORPHAN = 32773, ID_CAMERA1 = 33001, ID_CAMERA8 = 33008,
       ID_INDICATOR_TEMP = 59142, ID_INDICATOR_FPS = 59143 };
}

class Commands : public GuiTest {};

TEST_F(Commands, RoutedFromTheActiveChildToTheFrameToTheApplication) {
    CommandTable child, frame, app;
    std::vector<std::string> ran;
    bool childActive = true;
    CommandRouter router;
    router.setActiveChild([&]() -> CommandTable* { return childActive ? &child : nullptr; });
    router.setFrame(&frame);
    router.setApplication(&app);
    child.add(ID_SAVE, [&](int) { ran.push_back("child save"); });
    frame.add(ID_SAVE, [&](int) { ran.push_back("frame save"); });
    app.add(ID_ACQUIRE, [&](int) { ran.push_back("app acquire"); });
    frame.addRange(ID_CAMERA1, ID_CAMERA8, [&](int id) { ran.push_back("camera " + std::to_string(id - ID_CAMERA1 + 1)); },
                   [](CmdUI& ui) { ui.setRadio(ui.id == ID_CAMERA1 + 2); });
    EXPECT_TRUE(router.execute(ID_SAVE));
    childActive = false;
    EXPECT_TRUE(router.execute(ID_SAVE));
    EXPECT_TRUE(router.execute(ID_ACQUIRE));
    EXPECT_TRUE(router.execute(ID_CAMERA1 + 4));
    EXPECT_FALSE(router.execute(ID_ORPHAN));
    EXPECT_EQ(ran, (std::vector<std::string>{"child save", "frame save", "app acquire", "camera 5"}));
    // a command nobody handles is disabled; rules of a range see their id
    EXPECT_FALSE(router.update(ID_ORPHAN).isEnabled());
    EXPECT_TRUE(router.update(ID_SAVE).isEnabled());
    EXPECT_EQ(router.update(ID_CAMERA1 + 2).radio, std::optional<bool>(true));
    EXPECT_EQ(router.update(ID_CAMERA1 + 3).radio, std::optional<bool>(false));
    // the first rule on the route decides, even over a later handler
    child.add(ID_ACQUIRE, {}, [](CmdUI& ui) { ui.enable(false); });
    childActive = true;
    EXPECT_FALSE(router.execute(ID_ACQUIRE));
    EXPECT_EQ(ran.size(), 4u);
}

// The main frame of these tests: a menu with an action, an accelerator, a
// status bar and a tool bar, with one rule that has a side effect.
class Frame : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        win = std::make_unique<QMainWindow>();
        frame.add(ID_ACQUIRE, [this](int) { ++acquired; },
                  [this](CmdUI& ui) {
                      ++ruleRuns;
                      acquireChecked = false;  // the rule's side effect
                      ui.enable(acquireAllowed);
                  });
        frame.add(ID_SAVE, [this](int) { ++saved; });
        router.setFrame(&frame);
        win->setWindowTitle("frame");
        menu = win->menuBar()->addMenu("&Acquire");
        acquire = router.makeAction(ID_ACQUIRE, "&Acquire picture\tF5", win.get());
        menu->addAction(acquire);
        menu->addAction(router.makeAction(ID_ORPHAN, "Orphan", win.get()));
        menu->addAction(router.makeAction(ID_SAVE, "Save", win.get()));  // the scripted pick
        router.bindMenu(menu);
        router.addAccelerator(win.get(), QKeySequence(Qt::Key_F5), ID_ACQUIRE);
        router.attachTo(win.get());
        win->resize(800, 600);
        win->show();
        win->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(win.get()));
    }

    CommandTable frame;
    CommandRouter router;
    void TearDown() override {
        win.reset();
        GuiTest::TearDown();
    }

    std::unique_ptr<QMainWindow> win;
    QMenu* menu = nullptr;
    QAction* acquire = nullptr;
    int acquired = 0, saved = 0, ruleRuns = 0;
    bool acquireAllowed = true;
    bool acquireChecked = true;
};

TEST_F(Frame, AcceleratorOfACommandItsRuleNowDisablesDoesNothingButRunsTheRule) {
    QTest::keyClick(win.get(), Qt::Key_F5);
    EXPECT_EQ(acquired, 1);
    // the menu opened while the command was allowed: its action is enabled
    script().expectMenu("Save");
    menu->exec(QPoint(0, 0));
    EXPECT_TRUE(acquire->isEnabled());
    // offscreen, the closed pop-up keeps the application's activation
    QApplication::setActiveWindow(win.get());
    ASSERT_EQ(QApplication::activeWindow(), win.get());
    // now the rule disables it; the key still reaches the rule, which refuses
    acquireAllowed = false;
    acquireChecked = true;
    const int runsBefore = ruleRuns;
    QTest::keyClick(win.get(), Qt::Key_F5);
    EXPECT_EQ(acquired, 1);
    EXPECT_EQ(ruleRuns, runsBefore + 1);
    EXPECT_FALSE(acquireChecked) << "the rule's side effect runs at the key press";
    // a posted WM_COMMAND(id, 0) takes the same check
    os::postMessage(handleOf(win.get()), os::WM_COMMAND, ID_ACQUIRE, 0);
    pump();
    EXPECT_EQ(acquired, 1);
    acquireAllowed = true;
    os::postMessage(handleOf(win.get()), os::WM_COMMAND, ID_ACQUIRE, 0);
    pump();
    EXPECT_EQ(acquired, 2);
}

TEST_F(Frame, MenuOpeningRunsTheRulesAndDisablesCommandsWithoutHandler) {
    acquireAllowed = false;
    script().expectMenu("Save");
    menu->exec(QPoint(0, 0));
    EXPECT_FALSE(acquire->isEnabled());
    for (QAction* a : menu->actions())
        if (CommandRouter::commandId(a) == ID_ORPHAN) {
            EXPECT_FALSE(a->isEnabled());
        }
    // a stale enabled action is refused by the rule when triggered
    acquire->setEnabled(true);
    acquire->trigger();
    EXPECT_EQ(acquired, 0);
}

TEST_F(Frame, StatusBarPanesByIndex) {
    auto* bar = new StatusBar(win.get());
    win->setStatusBar(bar);
    router.setStatusBar(bar);
    bar->setIndicators({StatusBar::ID_SEPARATOR, ID_INDICATOR_TEMP, ID_INDICATOR_FPS});
    ASSERT_TRUE(bar->setPaneInfo(1, ID_INDICATOR_TEMP, StatusBar::SBPS_NORMAL, 120));
    ASSERT_TRUE(bar->setPaneInfo(2, ID_INDICATOR_FPS, StatusBar::SBPS_NORMAL, 80));
    pump();
    EXPECT_EQ(bar->paneCount(), 3);
    EXPECT_EQ(bar->commandToIndex(ID_INDICATOR_FPS), 2);
    EXPECT_EQ(bar->commandToIndex(4711), -1);
    EXPECT_EQ(bar->itemId(1), ID_INDICATOR_TEMP);
    EXPECT_EQ(bar->paneText(0), "Ready");
    ASSERT_TRUE(bar->setPaneText(1, "12.5 C"));
    EXPECT_EQ(bar->paneText(1), "12.5 C");
    EXPECT_FALSE(bar->setPaneText(3, "x"));
    EXPECT_EQ(bar->paneText(-1), "");
    const QRect r0 = bar->paneRect(0), r1 = bar->paneRect(1), r2 = bar->paneRect(2);
    EXPECT_EQ(r1.width(), 120);
    EXPECT_EQ(r2.width(), 80);
    EXPECT_LT(r0.right(), r1.left());
    EXPECT_LT(r1.right(), r2.left());
    EXPECT_GT(r0.width(), 300) << "pane 0 takes the rest";
    EXPECT_TRUE(bar->rect().contains(r2));
    EXPECT_TRUE(bar->paneRect(3).isEmpty());
    // what is shown is what was set
    auto labels = bar->findChildren<QLabel*>();
    bool shown = false;
    for (QLabel* l : labels) shown |= l->text() == "12.5 C" && QRect(l->mapTo(bar, QPoint(0, 0)), l->size()) == r1;
    EXPECT_TRUE(shown);
    // a pane holds the progress bar
    auto* progress = new QProgressBar;
    ASSERT_TRUE(bar->setPaneWidget(2, progress));
    EXPECT_EQ(QRect(progress->mapTo(bar, QPoint(0, 0)), progress->size()), r2);
    // rules update panes in the idle pass: a text, or a disabled (blank) pane
    frame.add(ID_INDICATOR_FPS, {}, [](CmdUI& ui) { ui.setText("25 fps"); });
    frame.add(ID_INDICATOR_TEMP, {}, [](CmdUI& ui) { ui.enable(false); });
    router.idleUpdate();
    EXPECT_EQ(bar->paneText(2), "25 fps");
    for (QLabel* l : labels) EXPECT_NE(l->text(), "12.5 C") << "a disabled pane shows nothing";
    // the fly-by prompt while a menu item is hovered, the idle text after
    router.setPrompt(ID_ACQUIRE, "Acquires one picture");
    bool prompted = false;
    script().expectMenu("Save");
    QObject::connect(menu, &QMenu::aboutToShow, menu, [&] {
        QTimer::singleShot(0, menu, [&] {
            menu->setActiveAction(acquire);
            prompted = bar->paneText(0) == "Acquires one picture";
        });
    });
    menu->exec(QPoint(0, 0));
    EXPECT_TRUE(prompted);
    EXPECT_EQ(bar->paneText(0), "Ready");
}

TEST_F(Frame, ToolBarFromAStripShowsButtonsEnabledPerRules) {
    nyxRegisterResources_cmdtest();
    auto* tb = new ToolBar("MainToolBar", win.get());
    win->addToolBar(tb);
    ASSERT_TRUE(tb->loadStrip("cmdtest", 310, 311, QSize(16, 16), {ID_ACQUIRE, ToolBar::ID_SEPARATOR, ID_SAVE, ID_ORPHAN},
                              &router));
    EXPECT_EQ(tb->objectName(), "MainToolBar");
    EXPECT_EQ(tb->slotCount(), 4);
    EXPECT_EQ(tb->slotId(2), ID_SAVE);
    acquireAllowed = false;
    router.idleUpdate();
    pump();
    EXPECT_FALSE(tb->button(ID_ACQUIRE)->isEnabled());
    EXPECT_TRUE(tb->button(ID_SAVE)->isEnabled());
    EXPECT_FALSE(tb->button(ID_ORPHAN)->isEnabled()) << "no handler";
    // images: slot 2 is the strip's second image (separators take none),
    // the face grey is transparent, the disabled look comes from the second strip
    const QImage save = tb->button(ID_SAVE)->icon().pixmap(16, 16).toImage();
    EXPECT_EQ(save.pixelColor(8, 8), QColor(0, 255, 0));
    EXPECT_EQ(save.pixelColor(0, 0).alpha(), 0);
    const QImage off = tb->button(ID_ACQUIRE)->icon().pixmap(16, 16, QIcon::Disabled).toImage();
    EXPECT_EQ(off.pixelColor(8, 8), QColor(128, 128, 128));
    // the button rectangle anchors pop-ups; a click runs the command through the rules
    const QRect r = tb->buttonRect(ID_SAVE);
    ASSERT_FALSE(r.isEmpty());
    QTest::mouseClick(tb->childAt(r.center()), Qt::LeftButton);
    EXPECT_EQ(saved, 1);
    acquireAllowed = true;
    router.idleUpdate();
    EXPECT_TRUE(tb->button(ID_ACQUIRE)->isEnabled());
    // a separator slot becomes a control of a pixel width
    auto* field = new QLabel("zoom");
    ASSERT_TRUE(tb->setSlotWidget(1, field, 60));
    pump();
    EXPECT_EQ(field->width(), 60);
    EXPECT_FALSE(tb->setSlotWidget(0, new QLabel("no"), 10)) << "only separators take controls";
    // a strip too short for its buttons is refused
    EXPECT_FALSE(tb->setStrips(QImage(20, 16, QImage::Format_RGB32), QImage()));
    EXPECT_FALSE(tb->loadStrip("cmdtest", 999, 0, QSize(16, 16), {ID_SAVE}, &router));
}
