// The texts the user reads in the frame: every entry of the program's string
// table and menus against the texts they must hold, and what the frame shows
// from them (a button's tool tip, a menu item's status-bar text).
#include "frame/cameraapp.h"
#include "frame/mainframe.h"
#include "gui_fixture.h"
#include "os/folders.h"
#include "os/prompt.h"
#include "qt/file_dialog.h"
#include "qt/command.h"
#include "qt/resource_tables.h"
#include "qt/status_bar.h"
#include "services/gui/aboutdlg.h"
#include "services/registryvalues.h"
#include "test_env.h"
#include "windows/camwinrec.h"

#include <QAction>
#include <QMenu>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QTest>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using nyx::qt::testing::GuiTest;

namespace {

// id, status text and tool tip as the string table holds them; null: no entry.
struct StringCase {
    int id;
    // The string is compared whole: the part before the newline is the status text, the part
    // behind it the tool tip. An entry without a newline, such as 59393, holds a single text.
    const char* text;
};
// Spelling, spaces and full stops count, down to the blank before the newline in 720 and 722. A
// change to a text in the string table needs the same change here.
const StringCase kStrings[] = {
    {41068, "Open Camera Control dialog.\nCamera Control"},
    {41069, "Open Convert Control\nConvert Control"},
    {41052, "Open Convert Control Color\nConvert Control Color"},
    {41070, "Auto Range Peak\nAuto Range Peak"},
    {41071, "Auto Range Crop\nAuto Range Crop"},
    {41074, "Apply white balancing to color convert control.\nAuto Balance Color"},
    {41008, "Master Gain +2dB\nMaster Gain +2dB"},
    {41007, "Master Gain -2dB\nMaster Gain -2dB"},
    {41101, "Auto Exposure\nAuto Exposure"},
    {41112, "Continuous auto range\nContinuous auto range"},
    {41073, "Places text inside image.\nPlaces text inside image."},
    {41055, "View marker cross in center of the image.\nMarker"},
    {41067, "Open histogram window.\nOpen Histogram Window"},
    {41026, "View histogram window.\nHistogram Window"},
    {41030, "Acquires one single picture.\nAcquire Picture"},
    {41072, "Starts live preview.\nLive Preview"},
    {41083, "Image Browser\nImage Browser"},
    {41058, "Enables/Disables synchronous scrolling.\nSynchr. Scrolling"},
    {41031, "Enables/Disables camera 1.\nCamera 1 I/O"},
    {41032, "Enables/Disables camera 2.\nCamera 2 I/O"},
    {41033, "Enables/Disables camera 3.\nCamera 3 I/O"},
    {41034, "Enables/Disables camera 4.\nCamera 4 I/O"},
    {41131, "Enables/Disables camera 5.\nCamera 5 I/O"},
    {41132, "Enables/Disables camera 6.\nCamera 6 I/O"},
    {41133, "Enables/Disables camera 7.\nCamera 7 I/O"},
    {41134, "Enables/Disables camera 8.\nCamera 8 I/O"},
    {41075, "Opens recorder window and control.\nOpen Recorder"},
    {41077, "Open a sequenz of images."},
    {41078, "Save a sequenz of images.\nSave Recorder"},
    {41081, "Play Record\nPlay Record"},
    {41085, "First Image\nFirst Image"},
    {41086, "Fast Rewind\nFastRewind"},
    {41091, "Rewind\nRewind"},
    {41088, "Forward\nForward"},
    {41089, "Fast Forward\nFast Forward"},
    {41090, "Last Image\nLast Image"},
    {41063, "Enables/Disables Math. Toolbar\nMath I/O"},
    {41009, "Aquire reference and copy image to buffer.\nAquire Reference"},
    {41011, "Copies actual image to reference buffer.\nCopy Actual To Ref. Buffer."},
    {41010, "Math is enabled: Disable Math.\nMath is enabled: Disable Math."},
    {720, "Select Math. Function \nSelect Math. Function"},
    {722, "Change Offset \nChange Offset"},
    {59393, "Single Trigger"},
    {59394, "Math is disabled: Enable Math."},
    {41100, nullptr},  // Record with 'Flowfile': no status text
};

// Tool tips given without their status text.
const std::map<int, std::string> kTips = {
    {41079, "Start Record"}, {41080, "Stop Recorder"}, {41084, "Setup Recorder"}, {59392, "Toolbar I/O"},
};

// The frame's menus: where an entry stands and in which of the four menus.
enum : unsigned { M533 = 1, M534 = 2, M544 = 4, M545 = 8, ALL = 15, IMG = M533 | M545, MULTI = M533 | M534 };
// One row stands for the entry in all the menus its mask names, so popup path and text must be the
// same in each of them.
struct MenuCase {
    // Must be unique among the rows: the commands found are kept in a map by id, so a second row
    // with the same id would raise the expected count above the map's size.
    int id;
    const char* popup;  // "&View>C&amera" for a submenu
    const char* text;
    // Bit mask that is also checked for absence: IMG is 1 | 8 = 9, so the entry must stand in 533
    // and 545 and must be missing from 534 and 544.
    unsigned menus;
};
// This list has to be complete. A command that is added to one of the four menus without a row
// here fails the size check at the end of the menu's pass.
const MenuCase kFrameMenus[] = {
    {41017, "&File", "&Open Raw File\tCTRL+I", ALL},
    {41049, "&File", "O&pen Raw File Set\tCTRL+M", ALL},
    {41077, "&File", "Open Raw &Recorder Sequence\tCTRL+R", ALL},
    {41018, "&File", "&Save Raw File\tCTRL+E", IMG},
    {41048, "&File", "S&ave Raw File Set\tCTRL+X", IMG},
    {41078, "&File", "Sa&ve Raw Recorder Sequence\tCTRL+S", IMG},
    {41137, "&File", "Export File (not reloadable!)\tCTRL+T", IMG},
    {41136, "&File", "Export Recorder Sequence (not reloadable!)\tCTRL+O", IMG},
    {41016, "&File", "Pr&int Setup", ALL},
    {41102, "&File", "Pri&nt Preview", ALL},
    {57607, "&File", "Prin&t...\tCTRL+P", ALL},
    {41092, "&File", "Op&tions", ALL},
    {41050, "&File", "&Load Lookup Table", ALL},
    {41094, "&File", "Dire&ct Record To File", ALL},
    {41100, "&File", "Record with '&Flowfile'", ALL},
    {57665, "&File", "&Exit", ALL},
    {41068, "&Camera", "C&amera Control", ALL},
    {41059, "&Camera", "&Load Camera Settings", ALL},
    {41060, "&Camera", "S&ave Camera Settings", ALL},
    {41141, "&Camera", "View Settings", ALL},
    {41001, "&Camera", "Create Hot Pixel List", ALL},
    {41002, "&Camera", "Hotpixel Correction", ALL},
    {41101, "&Camera", "Auto Exposure", ALL},
    {41124, "&Camera", "Close", ALL},
    {41125, "&Camera", "Rescan", ALL},
    {41126, "&Camera", "Setup", ALL},
    {41072, "&Acquisition", "&Live Preview", ALL},
    {41030, "&Acquisition", "&Acquire Picture\tSPACE", ALL},
    {41079, "&Acquisition", "A&cquire Sequence\tENTER", ALL},
    {41076, "&Acquisition", "&Rec. Memory Settings", ALL},
    {41084, "&Acquisition", "R&ecorder Settings", ALL},
    {41127, "&Acquisition", "Auto RecBANK Segment Switching", ALL},
    {41031, "&View>C&amera", "Camera &1", MULTI},
    {41032, "&View>C&amera", "Camera &2", MULTI},
    {41033, "&View>C&amera", "Camera &3", MULTI},
    {41034, "&View>C&amera", "Camera &4", MULTI},
    {41131, "&View>C&amera", "Camera &5", MULTI},
    {41132, "&View>C&amera", "Camera &6", MULTI},
    {41133, "&View>C&amera", "Camera &7", MULTI},
    {41134, "&View>C&amera", "Camera &8", MULTI},
    {41061, "&View", "&Set to all Channels", M533},
    {41062, "&View", "S&etup Set to ...", M533},
    {41065, "&View", "&B/W Window", ALL},
    {41066, "&View", "&Color Window", ALL},
    {41035, "&View", "&B/W Window Auto.", MULTI},
    {41036, "&View", "&Color Windows Auto.", MULTI},
    {41069, "&View", "C&onvert Control BW", ALL},
    {41052, "&View", "Co&nvert Control Color", ALL},
    {41083, "&View", "B&rowser", ALL},
    {41103, "&View", "M&ulti Window", ALL},
    {41073, "&View", "E&mbedded Image Info", ALL},
    {57650, "&Window", "&Cascade", IMG},
    {57652, "&Window", "&Tile", IMG},
    {57649, "&Window", "&Arrange &Icons", IMG},
    {41047, "&Window", "Close A&ll", IMG},
    {41023, "&?", "&Contents", ALL},
    {41024, "&?", "&Search for Help on", ALL},
    {57664, "&?", "&About", ALL},
};

// The pop-up menus: their title and their commands' texts.
struct PopupCase {
    int menu;
    // Compared with the text of the menu's first top-level item; null, as for 549, leaves the
    // title unchecked.
    const char* title;
    // These commands must be present, but others may stand beside them, since no count is compared
    // for the pop-up menus.
    std::vector<std::pair<int, const char*>> items;
};
const PopupCase kPopups[] = {
    {530, "Select", {{41041, "Image &A"}, {41042, "Image &B"}, {41043, "Image A&+B"}}},
    {763, "Select Hist", {{41041, "Histogram A"}, {41042, "Histogram B"}, {41043, "Histogram A+B"}}},
    {532, "Select",
     {{41019, "Camera &1"}, {41021, "Camera &2"}, {41020, "Camera &3"}, {41022, "Camera &4"}, {41119, "Camera &5"},
      {41120, "Camera &6"}, {41121, "Camera &7"}, {41122, "Camera &8"}}},
    {531, "Menuwin",
     {{41123, "Image Properties"}, {41025, "C&amera Control"}, {41037, "C&onvert Control BW"},
      {41053, "Co&nvert Control Color"}, {41038, "Auto Range &Peak"}, {41039, "Auto Range &Crop"},
      {41074, "Auto &Balance Color"}, {41107, "Auto E&xposure"}, {41044, "&Flip"}, {41045, "&Mirror"},
      {41145, "Rotate Left (90°)"}, {41146, "Rotate Right (90°)"}, {41147, "Line Tool"}}},
    {549, nullptr, {{41098, "Page &Up"}, {41099, "Page &Down"}}},
};

// Every command of a menu resource with its popup path.
void collect(const std::vector<nyx::qt::MenuItem>& items, const std::string& path,
             std::map<int, std::pair<std::string, std::string>>& out) {
    // Walks depth first and hands the growing path down. Command 41031 in the submenu "C&amera" of
    // "&View" ends up as {"&View>C&amera", "Camera &1"}. Popups themselves leave no entry, items
    // of other kinds are skipped, and if an id occurs twice the later one replaces the earlier.
    for (const nyx::qt::MenuItem& i : items) {
        // At the top level the path is empty and the title is taken alone, so that no path starts
        // with ">".
        if (i.kind == nyx::qt::MenuItem::Popup)
            collect(i.items, path.empty() ? i.text : path + ">" + i.text, out);
        else if (i.kind == nyx::qt::MenuItem::Command)
            out[i.id] = {path, i.text};
    }
}

}  // namespace

// Checks the full strings first, then the four entries of which only the tool tip is given.
TEST(FrameTexts, TheStringTableHoldsEachCommandsTexts) {
    RegisterVelmoraDialogs();
    for (const StringCase& c : kStrings) {
        // The checks below do not print the id themselves; the trace adds it to their failure
        // messages.
        SCOPED_TRACE(c.id);
        const auto text = nyx::qt::loadString("velmora", c.id);
        if (!c.text) {
            // The streamed *text is evaluated only when the check fails, which is just when the
            // optional holds a value.
            EXPECT_FALSE(text.has_value()) << *text;
            // Without this the assertion below would end the test at an entry that is meant to be
            // missing.
            continue;
        }
        // Has to be fatal, because the next line dereferences the optional. The first missing
        // entry therefore ends the test, and the rows behind it stay unchecked.
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(*text, c.text);
    }
    for (const auto& [id, tip] : kTips) {
        const auto text = nyx::qt::loadString("velmora", id);
        ASSERT_TRUE(text.has_value()) << id;
        // Takes what follows the first newline. Without a newline find returns npos, and npos + 1
        // wraps round to 0, so the whole text is compared with the tip.
        EXPECT_EQ(text->substr(text->find('\n') + 1), tip) << id;
    }
}

// Compares each frame menu with the table in both directions: every row must be found or be absent
// as its mask says, and the final count exposes commands that have no row. The pop-up menus are
// then checked for their listed commands only.
TEST(FrameTexts, MenusHoldTheirEntriesWhereTheyBelong) {
    RegisterVelmoraDialogs();
    const std::pair<int, unsigned> frames[] = {{533, M533}, {534, M534}, {544, M544}, {545, M545}};
    for (const auto& [menuId, bit] : frames) {
        SCOPED_TRACE(menuId);
        const nyx::qt::MenuResource* menu = nyx::qt::findMenu("velmora", menuId);
        ASSERT_NE(menu, nullptr);
        // Fresh for each menu; entries left from the previous one would spoil both the absence
        // checks and the count.
        std::map<int, std::pair<std::string, std::string>> have;
        collect(menu->items, "", have);
        std::size_t expected = 0;
        for (const MenuCase& c : kFrameMenus) {
            SCOPED_TRACE(c.text);
            auto it = have.find(c.id);
            if (!(c.menus & bit)) {
                // A command in a menu its row does not name is an error even if path and text are
                // right.
                EXPECT_EQ(it, have.end());
                continue;
            }
            ++expected;
            // Fatal because the iterator is dereferenced next.
            ASSERT_NE(it, have.end());
            EXPECT_EQ(it->second.first, c.popup);
            EXPECT_EQ(it->second.second, c.text);
        }
        // With the rows above the counts are 58 for menu 533, 47 for 534, 37 for 544 and 46 for
        // 545.
        EXPECT_EQ(have.size(), expected);  // nothing the menu should not have
    }
    for (const PopupCase& p : kPopups) {
        SCOPED_TRACE(p.menu);
        const nyx::qt::MenuResource* menu = nyx::qt::findMenu("velmora", p.menu);
        ASSERT_NE(menu, nullptr);
        // Guards the call of front(), which is undefined on an empty list.
        ASSERT_FALSE(menu->items.empty());
        if (p.title) {
            EXPECT_EQ(menu->items.front().text, p.title);
        }
        std::map<int, std::pair<std::string, std::string>> have;
        collect(menu->items, "", have);
        for (const auto& [id, text] : p.items) {
            // Looks with count first, since have[id] would insert an empty pair for a missing
            // command and hide the real cause.
            ASSERT_TRUE(have.count(id)) << id;
            EXPECT_EQ(have[id].second, text);
        }
    }
}

// What the frame shows from the tables: the buttons' tool tips and, while
// the mouse rests on a menu item, its status text in the first pane.
class FrameTextsShown : public GuiTest {
protected:
    // The base class is set up first and torn down last. A fatal failure in here makes the test
    // framework skip the test body but still run TearDown.
    void SetUp() override {
        GuiTest::SetUp();
        const DWORD noInfo = 0;
        // Written before the frame is constructed, so that the value is already 0 during its
        // construction and Create. The 4 is the size of the DWORD in bytes.
        WriteRegistryValue("Velmora", "Info", nyx::os::REG_DWORD, &noInfo, 4, nyx::os::HKEY_CURRENT_USER);
        frame = std::make_unique<CMainFrame>((nyx::test::binDir() + "/").c_str());
        ASSERT_TRUE(frame->Create());
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
        pump();
    }
    void TearDown() override {
        // The frame goes while the base fixture is still in place. If SetUp failed before it was
        // made, the reset does nothing.
        frame.reset();
        GuiTest::TearDown();
    }
    std::unique_ptr<CMainFrame> frame;
};

TEST_F(FrameTextsShown, ButtonsShowTheirTipsAndMenuItemsTheirStatusText) {
    // The tips expected below belong to this state: 41010 is to read "Math is enabled: Disable
    // Math.", while the string table also has a text for disabled math under 59394.
    frame->mathOn = 1;
    frame->singleTriggerMode = 0;
    const std::pair<int, const char*> tips[] = {
        {41079, "Start Record"}, {41084, "Setup Recorder"}, {41081, "Play Record"}, {41086, "FastRewind"},
        {41009, "Aquire Reference"}, {41011, "Copy Actual To Ref. Buffer."},
        {41010, "Math is enabled: Disable Math."}, {41068, "Camera Control"}, {41069, "Convert Control"},
        {41072, "Live Preview"}, {41112, "Continuous auto range"},
    };
    // The tip is the part behind the newline, which can differ from the status text: 41086 holds
    // "Fast Rewind\nFastRewind" and must show "FastRewind".
    for (const auto& [id, tip] : tips) EXPECT_EQ(frame->ToolTipFor(id).toStdString(), tip) << id;

    // "&Acquisition" > "&Live Preview" highlighted, then "Open Raw &Recorder Sequence"
    const std::pair<const char*, std::pair<int, const char*>> hovers[] = {
        {"&Acquisition", {41072, "Starts live preview."}},
        {"&File", {41077, "Open a sequenz of images."}},
    };
    // Finds the menu by its title, ampersand included, and the item by its command id among the
    // menu's direct actions; submenus are not searched.
    for (const auto& [title, item] : hovers) {
        SCOPED_TRACE(item.second);
        QMenu* menu = nullptr;
        for (QAction* a : frame->menuBar()->actions())
            if (a->text() == QString::fromLatin1(title)) menu = a->menu();
        ASSERT_NE(menu, nullptr);
        QAction* action = nullptr;
        for (QAction* a : menu->actions())
            if (nyx::qt::CommandRouter::commandId(a) == item.first) action = a;
        ASSERT_NE(action, nullptr);
        // the item the user highlights (mouse or arrow keys)
        menu->setActiveAction(action);
        pump();
        // The cast is unchecked, so the frame's status bar must really be an nyx::qt::StatusBar.
        auto* bar = static_cast<nyx::qt::StatusBar*>(frame->statusBar());
        // Covers both forms of string: for 41072 only the part before the newline may appear,
        // while 41077 has no newline and appears whole.
        EXPECT_EQ(bar->paneText(0).toStdString(), item.second);
        // Drops the highlight, so the next round does not start with an item of this menu still
        // active.
        menu->setActiveAction(nullptr);
    }
}

TEST_F(FrameTextsShown, BoxesWithoutACaptionOfTheirOwnCarryTheProgramsTitle) {
    CCameraApp app;  // the program's application object names the program
    struct Case {
        const char* what;
        // Kept as a callable because the expected answer must be in the script before the box
        // opens.
        std::function<void()> ask;
        const char* title;
    };
    const Case cases[] = {
        {"a question without a caption",
         [] { nyx::os::messageBox("RecBank changed!\r\nDeleting all recorded images.", "", nyx::os::MB_YESNO); },
         "Velmora"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        script().expectMessageBox(c.title, nyx::os::IDNO);
        c.ask();
        // Shows that the box really came up; an expectation nobody used would still be counted
        // here.
        EXPECT_EQ(script().remaining(), 0);
    }
    // a file dialog without a title says what it does; its overwrite question carries that
    nyx::qt::FileDialogRequest save;
    // Only the save flag is set and the title stays unset, which is the case that must yield "Save
    // As".
    save.save = true;
    script().expectFile({}, "Save As");
    nyx::qt::runFileDialog(save);
    EXPECT_EQ(script().remaining(), 0);
}

TEST_F(FrameTextsShown, TheFrameAndItsWindowsShowTheProgramsIcons) {
    // QIcon has no comparison of its own, so both icons are rendered at the same size and in the
    // same pixel format and compared as images.
    auto pixels = [](const QIcon& icon) { return icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32); };
    // Must come before the comparison: two null icons would give equal empty images and pass.
    ASSERT_FALSE(VelmoraIcon(IDR_MAINFRAME).isNull());
    EXPECT_EQ(pixels(frame->windowIcon()), pixels(VelmoraIcon(IDR_MAINFRAME)));
    auto* browser = new CCamWinRec(frame.get(), 0, 0, IDI_CAMWIN_BROWSER, 1, 1);
    QMdiSubWindow* sub = browser->Create("Image Browser", true, QRect(0, 0, 300, 300), frame->mdiArea());
    pump();
    ASSERT_FALSE(VelmoraIcon(IDI_CAMWIN_BROWSER).isNull());
    EXPECT_EQ(pixels(sub->windowIcon()), pixels(VelmoraIcon(IDI_CAMWIN_BROWSER)));
    // For these ids it is only checked that an icon exists, not where it is shown.
    for (int id : {691, 695, 703}) EXPECT_FALSE(VelmoraIcon(id).isNull()) << id;
    // The picture is written only if the variable is set and not empty; no check depends on it.
    if (const char* dir = std::getenv("NYX_SCREENSHOT_DIR"); dir && *dir)
        frame->grab().save(QString::fromStdString(std::string(dir) + "/frame_icons.png"));
    // Closes the browser window and handles the resulting events while the frame still exists,
    // before TearDown destroys it.
    sub->close();
    pump();
}
