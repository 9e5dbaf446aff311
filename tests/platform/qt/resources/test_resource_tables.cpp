// String tables, menus and accelerator tables as resource data: parsing and
// its errors, a menu that opens with its items enabled and checked by the
// update rules, accelerators that run their commands, a pop-up menu, and a
// tool bar built from a bitmap strip by id.
#include "gui_fixture.h"
#include "qt/command.h"
#include "qt/keys.h"
#include "qt/menu_builder.h"
#include "qt/resource_tables.h"
#include "qt/tool_bar.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QTest>
#include <QToolButton>

#include <tuple>

// Follows resource tables from their text to a working window. The plain tests parse text and look
// up strings, menus and accelerators by module and id, after a registration function has made the
// module known. The ResourceFrame tests build menus, shortcuts and a tool bar from the same module
// and send their commands through one router to one command table. The handlers there append the
// command id to a list that the tests compare, while the update rules read fixture fields, so a
// test changes what is enabled by setting a field and letting the rules run again.
void nyxRegisterResources_restest();
void nyxRegisterResources_velmora_tables();

using namespace nyx;
using namespace nyx::qt;
using nyx::qt::testing::GuiTest;

namespace {
enum { ID_ACQUIRE = 32771, ID_SAVE = 32772, ID_REPLAY = 32773, ID_STOP = 32774, ID_EXIT = 32775, ID_CAMERA1 = 33001,
       ID_CAMERA2 = 33002 };
constexpr const char* kModule = "restest";

// Looks at the menu's own actions and does not go down into submenus, so a camera item has to be
// searched for in the camera submenu. Gives null when no action carries the id; the tests use the
// result unchecked, so they must ask for ids the menu holds.
QAction* actionOf(QMenu* menu, int id) {
    for (QAction* a : menu->actions())
        if (CommandRouter::commandId(a) == id) return a;
    return nullptr;
}
// Compares the whole text with its ampersand, so the title is "&File" and not "File".
QMenu* popupTitled(QMenuBar* bar, const QString& title) {
    for (QAction* a : bar->actions())
        if (a->text() == title) return a->menu();
    return nullptr;
}
}  // namespace

TEST(ResourceTables, ParseErrorsNameTheLineAndKeepNothing) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"strings\n  1 \"a\"\n", "src: block not closed"},
        {"strings\n  1 \"a\"\n  1 \"b\"\nend\n", "src:3: string 1 defined twice"},
        {"strings\n  x \"a\"\nend\n", "src:2: expected: ID"},
        {"menu 5\n  item 1 \"a\"\nend\n", "src:2: a menu holds popups at its top level"},
        {"menu 5\n  popup \"a\"\n    item 0 \"x\"\n  end\nend\n", "src:3: expected: item ID"},
        {"accelerators 7\n  NOKEY 100\nend\n", "src:2: unknown key 'NOKEY'"},
        {"accelerators 7\n  A ctrl 100\n  A ctrl 101\nend\n", "src:3: key A used twice"},
        {"accelerators 7\n  A meta 100\nend\n", "src:2: unknown modifier 'meta'"},
        {"accelerators 7\n  A ctrl\nend\n", "src:2: expected: KEY"},
        {"dialog 5\n", "src:1: expected 'strings'"},
        {"strings\n  1 \"unterminated\nend\n", "src:2: unterminated string"},
    };
    for (const Case& c : cases) {
        const ResourceTables r = parseResourceTables(c.text, "src");
        // rfind with position 0 tests for a prefix, so an expected text may leave off the end of
        // the real message but must have the source name and line number right.
        EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << c.text << " -> " << r.error;
        EXPECT_TRUE(r.strings.empty() && r.menus.empty() && r.accelerators.empty());
    }
    // a broken addition leaves the module as it was
    EXPECT_FALSE(addResourceTables("parsetest", "strings\n 1 \"a\"\n", "bad").empty());
    // String 1 itself was well formed; the missing end came after it. Finding it here would mean
    // that entries were stored before the whole text had parsed.
    EXPECT_FALSE(loadString("parsetest", 1));
}

TEST(ResourceTables, StringsAndTablesById) {
    nyxRegisterResources_restest();
    EXPECT_EQ(loadString(kModule, ID_ACQUIRE), std::optional<std::string>("Acquires one single picture.\nAcquire Picture"));
    EXPECT_EQ(loadString(kModule, 0x8100), std::optional<std::string>("Runs the replay."));
    EXPECT_FALSE(loadString(kModule, 1));
    EXPECT_FALSE(loadString("nomodule", ID_ACQUIRE));
    const AcceleratorTable* acc = findAccelerators(kModule, 600);
    ASSERT_TRUE(acc);
    EXPECT_EQ(acc->commandFor('S', FCONTROL), ID_SAVE);
    // Modifiers must match exactly: S is in the table with Ctrl, so plain S gives 0, the answer
    // for no command.
    EXPECT_EQ(acc->commandFor('S', 0), 0);
    EXPECT_EQ(acc->commandFor(VK_F1 + 4, FSHIFT), ID_REPLAY);
    const MenuResource* menu = findMenu(kModule, 600);
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->items.size(), 2u);
    EXPECT_EQ(menu->items[0].items[0].text, "&Save\tCTRL+S");
    EXPECT_EQ(menu->items[0].items[1].kind, MenuItem::Separator);
    // Reads down the nesting: the second popup, its second item, which is itself a popup, and the
    // second item in that one.
    EXPECT_EQ(menu->items[1].items[1].items[1].id, ID_CAMERA2);
    // text added at run time replaces an id of the pack
    EXPECT_EQ(addResourceTables(kModule, "strings\n 0x8100 \"Replaced.\"\nend\n", "extra"), "");
    // Inside one text a repeated id is an error, as the parse cases show, but a later addition to
    // the same module takes the id over.
    EXPECT_EQ(loadString(kModule, 0x8100), std::optional<std::string>("Replaced."));
}

TEST(ResourceTables, MainFrameAcceleratorTable) {
    nyxRegisterResources_velmora_tables();
    const AcceleratorTable* t = findAccelerators("velmora_tables", 544);
    ASSERT_TRUE(t);
    const std::vector<std::tuple<int, int, int>> want = {
        {'C', FCONTROL, 41140}, {'E', FCONTROL, 41018}, {'I', FCONTROL, 41017}, {'M', FCONTROL, 41049},
        {'O', FCONTROL, 41136}, {'P', FCONTROL, 57607}, {'R', FCONTROL, 41077}, {'S', FCONTROL, 41078},
        {'T', FCONTROL, 41137}, {'X', FCONTROL, 41048}, {VK_ESCAPE, 0, 41104},  {VK_F1, 0, 57670},
        {VK_RETURN, 0, 41079},  {VK_SPACE, 0, 41030},
    };
    // With equal sizes and each of the 14 different keys found below, the table can't hold an
    // extra accelerator that this list lacks.
    ASSERT_EQ(t->entries.size(), want.size());
    for (const auto& [vk, mods, cmd] : want) EXPECT_EQ(t->commandFor(vk, mods), cmd) << vkName(vk);
}

// A frame with the menu and accelerators of the test pack and update rules
// that enable, check and refuse.
class ResourceFrame : public GuiTest {
protected:
    // The base fixture goes first. The window is shown because the tests map menu positions
    // through it and send it key clicks. ID_EXIT gets no handler here, and the menu test depends
    // on that to see its item disabled.
    void SetUp() override {
        GuiTest::SetUp();
        nyxRegisterResources_restest();
        frame.add(ID_ACQUIRE, [this](int) { ran.push_back(ID_ACQUIRE); }, [this](CmdUI& ui) { ui.setCheck(live ? 1 : 0); });
        frame.add(ID_SAVE, [this](int) { ran.push_back(ID_SAVE); }, [this](CmdUI& ui) { ui.enable(haveImage); });
        frame.add(ID_REPLAY, [this](int) { ran.push_back(ID_REPLAY); });
        frame.add(ID_STOP, [this](int) { ran.push_back(ID_STOP); });
        // One handler serves both camera ids and is told which one was chosen. The radio mark goes
        // to ID_CAMERA1 + camera: with camera = 1 that is 33001 + 1 = 33002, ID_CAMERA2.
        frame.addRange(ID_CAMERA1, ID_CAMERA2, [this](int id) { ran.push_back(id); },
                       [this](CmdUI& ui) { ui.setRadio(ui.id == ID_CAMERA1 + camera); });
        router.setFrame(&frame);
        win.resize(400, 300);
        win.show();
    }
    void TearDown() override {
        win.close();
        GuiTest::TearDown();
    }
    // Members are destroyed in reverse order, so the window with its menus and shortcuts goes
    // before the router they were given, and the router before the command table it points to.
    // Keep this order.
    CommandTable frame;
    CommandRouter router;
    QMainWindow win;
    std::vector<int> ran;
    bool live = true, haveImage = false;
    int camera = 1;
};

TEST_F(ResourceFrame, MenuOpensWithItemsEnabledAndCheckedByTheRules) {
    const MenuResource* res = findMenu(kModule, 600);
    ASSERT_TRUE(res);
    fillMenuBar(win.menuBar(), *res, &router);
    QMenu* file = popupTitled(win.menuBar(), "&File");
    QMenu* acq = popupTitled(win.menuBar(), "&Acquisition");
    ASSERT_TRUE(file && acq);
    // opening a menu runs the rules (a shown menu is a modal prompt to the test fixture)
    emit file->aboutToShow();
    EXPECT_FALSE(actionOf(file, ID_SAVE)->isEnabled());  // the rule says no image
    EXPECT_FALSE(actionOf(file, ID_EXIT)->isEnabled());  // nobody handles it
    EXPECT_EQ(actionOf(file, ID_SAVE)->text(), "&Save\tCTRL+S");
    // Changes nothing in the File menu yet: its Save item keeps the old state until the menu's
    // aboutToShow runs the rules again further down.
    haveImage = true;
    // opened for real: the rules run as it opens, the chosen item runs its command
    script().expectMenu("&Replay");
    // exec blocks until an item is chosen, so the script's answer has to be set before this call.
    EXPECT_EQ(acq->exec(win.mapToGlobal(QPoint(10, 10))), actionOf(acq, ID_REPLAY));
    EXPECT_TRUE(actionOf(acq, ID_ACQUIRE)->isChecked());
    QMenu* cams = nullptr;
    for (QAction* a : acq->actions())
        if (a->menu()) cams = a->menu();
    ASSERT_TRUE(cams);
    // The submenu is brought up to date by its own signal, apart from the menu that holds it.
    emit cams->aboutToShow();
    EXPECT_FALSE(actionOf(cams, ID_CAMERA1)->isChecked());
    EXPECT_TRUE(actionOf(cams, ID_CAMERA2)->isChecked());
    actionOf(cams, ID_CAMERA1)->trigger();
    emit file->aboutToShow();
    EXPECT_TRUE(actionOf(file, ID_SAVE)->isEnabled());
    EXPECT_TRUE(file->grab().save(QString::fromStdString(::testing::TempDir()) + "/resource_menu.png"));
    // Opening the menus ran the rules several times but no command; the list holds just the
    // scripted choice and the direct trigger. The camera handler records the id and leaves the
    // camera field alone.
    EXPECT_EQ(ran, (std::vector<int>{ID_REPLAY, ID_CAMERA1}));
    // swapping the bar's menu replaces its popups
    fillMenuBar(win.menuBar(), *findMenu(kModule, 601), &router);
    ASSERT_EQ(win.menuBar()->actions().size(), 1);
    EXPECT_EQ(win.menuBar()->actions()[0]->text(), "Select");
}

TEST_F(ResourceFrame, AcceleratorsFromTheTableRunTheirCommands) {
    const auto shortcuts = installAccelerators(*findAccelerators(kModule, 600), &win, router);
    EXPECT_EQ(shortcuts.size(), 4u);
    // Qt matches window shortcuts against the active window, so without this the key clicks might
    // reach no shortcut.
    QApplication::setActiveWindow(&win);
    QTest::keyClick(&win, Qt::Key_S, Qt::ControlModifier);  // refused: the rule disables save
    // No menu opens and no idle update runs before the next click, so the rule has to be asked at
    // the moment the key arrives.
    haveImage = true;
    QTest::keyClick(&win, Qt::Key_S, Qt::ControlModifier);
    QTest::keyClick(&win, Qt::Key_F5, Qt::ShiftModifier);
    QTest::keyClick(&win, Qt::Key_F5);  // not in the table
    QTest::keyClick(&win, Qt::Key_Space);
    QTest::keyClick(&win, Qt::Key_Escape);
    // Six clicks give four commands: the first Ctrl+S was refused and plain F5 has no entry. The
    // order of the list is the order of the clicks.
    EXPECT_EQ(ran, (std::vector<int>{ID_SAVE, ID_REPLAY, ID_ACQUIRE, ID_STOP}));
}

TEST_F(ResourceFrame, PopupMenuFromAResourceRunsTheChosenCommand) {
    QMenu* menu = buildPopupMenu(kModule, 601, &router, &win);
    ASSERT_TRUE(menu);
    EXPECT_FALSE(buildPopupMenu(kModule, 999, &router, &win));
    script().expectMenu("Camera &2");
    QAction* chosen = menu->exec(win.mapToGlobal(QPoint(20, 20)));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(CommandRouter::commandId(chosen), ID_CAMERA2);
    // The command has already run by the time exec returns, and just once. A caller that also
    // dispatched the returned action would run it twice.
    EXPECT_EQ(ran, std::vector<int>{ID_CAMERA2});
}

TEST_F(ResourceFrame, BitmapStripByIdBuildsAToolBar) {
    // The window is the parent and deletes the bar, so the test must not.
    auto* bar = new ToolBar("Camera Tools", &win);
    win.addToolBar(bar);
    ASSERT_TRUE(bar->loadStrip(kModule, 620, 621, QSize(16, 16), {ID_ACQUIRE, ToolBar::ID_SEPARATOR, ID_SAVE, ID_REPLAY},
                               &router));
    EXPECT_FALSE(bar->loadStrip(kModule, 999, 0, QSize(16, 16), {ID_ACQUIRE}, &router));  // no such bitmap
    // Loads the same strip a second time into the same bar, after a load that failed; the buttons
    // looked at below are those left by this call.
    ASSERT_TRUE(bar->loadStrip(kModule, 620, 621, QSize(16, 16), {ID_ACQUIRE, ToolBar::ID_SEPARATOR, ID_SAVE, ID_REPLAY},
                               &router));
    // Tool bar buttons have no opening moment as menus do, so the idle update applies the rules.
    // haveImage is still false here, which disables Save.
    router.idleUpdate();
    pump();
    EXPECT_TRUE(bar->button(ID_ACQUIRE)->isEnabled());
    EXPECT_FALSE(bar->button(ID_SAVE)->isEnabled());
    // each button shows its own cell of the strip: the lens of the camera is blue,
    // the disabled disk comes from the disabled strip (grey, no blue)
    const QImage cam = bar->button(ID_ACQUIRE)->icon().pixmap(16, 16, QIcon::Normal).toImage();
    EXPECT_EQ(QColor(cam.pixel(7, 9)), QColor(90, 150, 220));
    EXPECT_EQ(qAlpha(cam.pixel(0, 0)), 0);  // the button face is transparent
    const QImage disk = bar->button(ID_SAVE)->icon().pixmap(16, 16, QIcon::Disabled).toImage();
    const QColor d(disk.pixel(2, 8));
    // Grey has equal colour parts, so comparing red with blue is enough to tell it from a blue
    // picture.
    EXPECT_EQ(d.red(), d.blue());
    const QImage play = bar->button(ID_REPLAY)->icon().pixmap(16, 16, QIcon::Normal).toImage();
    EXPECT_EQ(QColor(play.pixel(6, 7)), QColor(20, 150, 40));
    const QImage shot = grab(bar);
    EXPECT_TRUE(shot.save(QString::fromStdString(::testing::TempDir()) + "/resource_toolbar.png"));
}
