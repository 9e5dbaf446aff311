// The options dialog driven through DoModal as the main frame and a user do:
// members set, controls used on their pages, OK or Cancel, members read back.
#include "controls/dialogs/colourpickerxp.h"
#include "controls/dialogs/optionsdlg.h"
#include "controls/dialogs/treectrl.h"
#include "dialog_input.h"
#include "gui_fixture.h"
#include "os/files.h"
#include "os/folders.h"
#include "qt/help.h"
#include "qt/message.h"
#include "services/logfile.h"

#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QCursor>
#include <QTreeWidgetItem>
#include <QWhatsThis>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

using namespace dialogs_test;
using nyx::qt::testing::GuiTest;
namespace fs = std::filesystem;

namespace {

using nyx::os::IDCANCEL;
using nyx::os::IDOK;

// One row of the table that drives the page walk: where a control sits, which member it shows,
// what the caller puts there and what must come back after OK. The kind picks how the walk works
// the control, and that limits the values: a Check gets a single click, so before and after must
// be opposites, and a Combo gets only Down keys, so after must not be below before.
struct Field {
    int page;
    int id;
    // A pointer to member lets one row both fill the dialog object before DoModal and read it back
    // afterwards, through dlg.*f.member.
    int COptionsDlg::*member;
    enum Kind { Check, Radio, Combo, Edit } kind;
    int before, after;
    // The position in the list is the member's value: with {2037, 2046}, before 1 expects 2046 to
    // be checked and after 0 clicks 2037.
    std::vector<int> radios = {};  // a radio group's buttons, by value
};

// Each row's after differs from its before, so a control that is shown but not read back fails.
// The edit values must stay inside the ranges the dialog enforces, 10 to 400 for 2111 and 10 to
// 4500 for 2067, or OK would be refused.
const std::vector<Field> kFields = {
    {0, 2066, &COptionsDlg::m_TiffAlignUpper, Field::Check, 1, 0},
    {0, 2101, &COptionsDlg::m_TiffRaw16BitRGB, Field::Check, 0, 1},
    {0, 2057, &COptionsDlg::m_ASCIISeparator, Field::Combo, 3, 6},
    {0, 2105, &COptionsDlg::m_JpegQuality, Field::Check, 1, 0},
    {0, 2111, &COptionsDlg::m_DirectFifoSize, Field::Edit, 123, 77},
    {0, 2103, &COptionsDlg::m_PreserveLastRecord, Field::Check, 0, 1},
    {0, 2112, &COptionsDlg::m_Use6Digits, Field::Check, 1, 0},
    {1, 2037, &COptionsDlg::m_BrowserBW, Field::Radio, 1, 0, {2037, 2046}},
    {1, 2073, &COptionsDlg::m_LiveMinMax, Field::Check, 0, 1},
    {1, 2065, &COptionsDlg::m_DSUpdateBoth, Field::Check, 1, 0},
    {1, 2064, &COptionsDlg::m_UpdateAll, Field::Check, 0, 1},
    {1, 2042, &COptionsDlg::m_ViewMarker, Field::Check, 0, 1},
    {1, 2067, &COptionsDlg::m_MarkerLen, Field::Edit, 4000, 500},
    {2, 2038, &COptionsDlg::m_ToolbarMain, Field::Check, 1, 0},
    {2, 2039, &COptionsDlg::m_ToolbarCursor, Field::Check, 0, 1},
    {2, 2040, &COptionsDlg::m_ToolbarMath, Field::Check, 1, 0},
    {2, 2050, &COptionsDlg::m_ToolbarRecorder, Field::Check, 0, 1},
    {2, 2070, &COptionsDlg::m_ReplaySpeedBar, Field::Check, 1, 0},
    {3, 2049, &COptionsDlg::m_InfoAtStartup, Field::Check, 0, 1},
    {3, 2048, &COptionsDlg::m_ScrollSync, Field::Check, 1, 0},
    {3, 2044, &COptionsDlg::m_ViewImageInfo, Field::Check, 0, 1},
    {3, 2051, &COptionsDlg::m_MultiWinOrder, Field::Radio, 0, 1, {2051, 2052}},
    {3, 2076, &COptionsDlg::m_AppLogFile, Field::Check, 1, 0},
    {3, 2080, &COptionsDlg::m_DriverLogFile, Field::Check, 0, 1},
};

// Indexed by page number, which is also the order of the tree's top-level entries. The strings are
// compared with the text of the selected entry.
const char* const kPageTitles[] = {"File settings", "View settings", "Toolbar", "Misc"};

}  // namespace

// Gives each test an owner widget for the dialog and the helpers that play the user. DoModal
// blocks, so the user's part is handed over beforehand as a callback and runs while the dialog is
// open.
class OptionsDialog : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        frame = std::make_unique<QWidget>();
    }
    void TearDown() override {
        // The owner goes before the base class tears down, the reverse of the order in SetUp.
        frame.reset();
        GuiTest::TearDown();
    }

    // Runs the dialog; interact is what the user does before the dialog ends with result.
    int run(COptionsDlg& dlg, int result, const std::function<void(COptionsDlg&)>& interact) {
        // Must be registered before DoModal, which returns only once the dialog has ended. The
        // cast is unchecked, so the match text has to lead to a COptionsDlg. Capturing interact by
        // reference holds because DoModal finishes before run returns.
        script().expectDialog("Options", result, [&](QWidget* w) { interact(*static_cast<COptionsDlg*>(w)); });
        return dlg.DoModal();
    }

    // Clicks the page's entry in the tree.
    static void selectPage(COptionsDlg& d, int index) {
        // The ASSERTs here need a function returning void and end only this helper. The calling
        // test goes on after a failure, so later failures may just be consequences of the first
        // one.
        auto* tree = dynamic_cast<CTreeCtrl*>(d.item(2068));
        ASSERT_NE(tree, nullptr);
        QTreeWidgetItem* item = tree->topLevelItem(index);
        ASSERT_NE(item, nullptr);
        // The click goes to the viewport because visualItemRect is in viewport coordinates and an
        // item view takes its mouse events there.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
        ASSERT_TRUE(d.page(index)->isVisible()) << index;
    }

    // Picks a palette cell through the popup, as a user does. The page must be showing and button
    // 2041 enabled, which needs the marker check box 2042 to be on; click() fails on a disabled
    // control.
    static void chooseColour(COptionsDlg& page, int cell) {
        auto* picker = dynamic_cast<CColourPickerXP*>(page.item(2041));
        ASSERT_NE(picker, nullptr);
        click(page, 2041);
        CColourPopup* popup = picker->popup();
        ASSERT_NE(popup, nullptr);
        ASSERT_TRUE(popup->isVisible());
        keepGrab(popup, "colourpicker_palette");
        QTest::mouseClick(popup, Qt::LeftButton, {}, popup->cellRect(cell).center());
        // The picker is asked again instead of using the popup pointer, because choosing a cell
        // ends the popup and the pointer must not be used after that.
        EXPECT_EQ(picker->popup(), nullptr);
        EXPECT_EQ(picker->GetColor(), CColourPopup::paletteColour(cell));
    }

    // "More Colors..." and the colour dialog, where the user picks rgb.
    void chooseOtherColour(COptionsDlg& page, QColor rgb) {
        auto* picker = dynamic_cast<CColourPickerXP*>(page.item(2041));
        ASSERT_NE(picker, nullptr);
        click(page, 2041);
        ASSERT_NE(picker->popup(), nullptr);
        // Registered before the click on the popup's "more" area, since that click is what brings
        // the colour dialog up. The check on remaining() then proves that the dialog appeared and
        // was answered by the time the click returned.
        script().expectDialog("QColorDialog", QDialog::Accepted,
                              [rgb](QWidget* w) { static_cast<QColorDialog*>(w)->setCurrentColor(rgb); });
        QTest::mouseClick(picker->popup(), Qt::LeftButton, {}, picker->popup()->moreRect().center());
        EXPECT_EQ(script().remaining(), 0);
    }

    std::unique_ptr<QWidget> frame;
};

// Fills all members from the table, then visits each page, checks that every control shows its
// before value and changes it to after. The members are compared only once DoModal has returned,
// so the values have passed through the controls in both directions.
TEST_F(OptionsDialog, EveryMemberShowsOnItsPageAndComesBackAsTheUserLeftIt) {
    COptionsDlg dlg(frame.get());
    for (const Field& f : kFields) dlg.*f.member = f.before;
    // Differs from the colour picked later, so a choice that did not come back would be noticed.
    dlg.m_MarkerColor = 0x00123456;
    // The value 3 would force and disable 2050 and 2044, and their rows could then neither show
    // their before values nor be clicked. With 1 both stay free.
    dlg.m_KamType = 1;
    const int r = run(dlg, IDOK, [&](COptionsDlg& d) {
        for (int p = 0; p < 4; ++p) {
            // The page comes first: its controls can be used as a user would only while it is
            // showing.
            selectPage(d, p);
            COptionsDlg& page = *d.page(p);
            keepGrab(&d, "dialog513_page" + std::to_string(page.templateId()));
            for (const Field& f : kFields) {
                if (f.page != p) continue;
                // Adds the control id to any failure below, as the expectations themselves do not
                // say which row they belong to.
                SCOPED_TRACE(f.id);
                switch (f.kind) {
                case Field::Check:
                    EXPECT_EQ(page.isButtonChecked(f.id), f.before);
                    click(page, f.id);
                    break;
                case Field::Radio:
                    // For m_BrowserBW, before is 1, so radios[1], which is 2046, must be checked;
                    // after is 0, so radios[0], which is 2037, is clicked.
                    EXPECT_EQ(page.isButtonChecked(f.radios[static_cast<std::size_t>(f.before)]), 1);
                    click(page, f.radios[static_cast<std::size_t>(f.after)]);
                    break;
                case Field::Combo: {
                    auto* combo = page.itemAs<QComboBox>(f.id);
                    EXPECT_EQ(combo->count(), 8);
                    EXPECT_EQ(combo->currentIndex(), f.before);
                    combo->setFocus();
                    // One Down key moves one entry, so going from 3 to 6 takes three presses. Keys
                    // are used rather than setCurrentIndex to go the way a user goes.
                    for (int i = f.before; i < f.after; ++i) QTest::keyClick(combo, Qt::Key_Down);
                    break;
                }
                case Field::Edit:
                    EXPECT_EQ(page.itemText(f.id), QString::number(f.before));
                    typeInto(page.item(f.id), QString::number(f.after));
                    break;
                }
            }
            // Has to follow the loop over the fields: m_ViewMarker starts at 0, and only the click
            // on 2042 made in that loop enables the colour button.
            if (p == COptionsDlg::kViewSettings) chooseColour(page, 13);  // the palette's blue
        }
        click(d, IDOK);
    });
    EXPECT_EQ(r, IDOK);
    for (const Field& f : kFields) EXPECT_EQ(dlg.*f.member, f.after) << f.id;
    EXPECT_EQ(dlg.m_MarkerColor, 0x00FF0000);  // blue as 0x00BBGGRR
    // Nothing on the Misc page asked for the logs to be cleared, so OK alone must not report it.
    EXPECT_EQ(dlg.m_LogFilesCleared, 0);
}

TEST_F(OptionsDialog, TreeSelectionShowsOnlyTheMatchingPage) {
    COptionsDlg dlg(frame.get());
    // Lies inside the 10 to 4500 that the marker length edit accepts. The tests below set it for
    // the same reason, so that this field cannot make OK fail.
    dlg.m_MarkerLen = 100;
    run(dlg, IDCANCEL, [&](COptionsDlg& d) {
        // The template's placeholder rectangle for the pages; whichever page is chosen has to fill
        // exactly this area.
        const QRect area = d.templateRect(2069);
        // The order jumps forwards and backwards through the tree. After each choice all four
        // pages are looked at, so one that stayed visible behind the new one is caught.
        for (int p : {3, 0, 2, 1}) {
            selectPage(d, p);
            for (int q = 0; q < 4; ++q) EXPECT_EQ(d.page(q)->isVisible(), q == p) << p << " " << q;
            EXPECT_EQ(d.page(p)->geometry(), area);  // on the page area
            auto* tree = dynamic_cast<CTreeCtrl*>(d.item(2068));
            EXPECT_EQ(CTreeCtrl::GetItemText(tree->GetSelectedItem()), QString::fromLatin1(kPageTitles[p]));
        }
    });
}

// With m_KamType 3 the dialog overrides what the caller set: recorder bar 0 shows as checked,
// image info 1 shows as unchecked, and both controls are disabled. OK then hands the forced values
// back, not the caller's.
TEST_F(OptionsDialog, AVq4CameraForcesTheRecorderBarAndTakesTheImageInfoAway) {
    COptionsDlg dlg(frame.get());
    dlg.m_MarkerLen = 100;
    dlg.m_ToolbarRecorder = 0;
    dlg.m_ViewImageInfo = 1;
    dlg.m_KamType = 3;
    run(dlg, IDOK, [&](COptionsDlg& d) {
        // The pages are read here without being selected in the tree, so they must already exist
        // and be filled when the dialog opens.
        COptionsDlg& bars = *d.page(COptionsDlg::kToolbar);
        EXPECT_EQ(bars.isButtonChecked(2050), 1);
        EXPECT_FALSE(bars.item(2050)->isEnabled());
        COptionsDlg& misc = *d.page(COptionsDlg::kMisc);
        EXPECT_EQ(misc.isButtonChecked(2044), 0);
        EXPECT_FALSE(misc.item(2044)->isEnabled());
        // This is the button that sends command 41073 to the owner, as a later test shows; it is
        // disabled together with the image info.
        EXPECT_FALSE(misc.item(2047)->isEnabled());
        click(d, IDOK);
    });
    EXPECT_EQ(dlg.m_ToolbarRecorder, 1);
    EXPECT_EQ(dlg.m_ViewImageInfo, 0);
}

// After OK the colour member depends on the check box: with the marker off it is -1 and even a
// freshly chosen colour is dropped, and with it on it is the chosen colour, or black when none was
// chosen.
TEST_F(OptionsDialog, MarkerColourFollowsViewMarker) {
    struct Case {
        int viewMarker;
        std::int32_t colour;  // as the caller sets it: 0 when the marker was off
        std::function<void(COptionsDlg&)> user;
        int viewMarkerAfter;
        std::int32_t colourAfter;
    };
    // Where the marker starts at 0, the user's part clicks 2042 before choosing a colour, because
    // the colour button is disabled until then. The last case shows the byte order: QColor(1, 2,
    // 3) has red 1, green 2 and blue 3 and comes back as 0x00030201, with red in the lowest byte.
    const std::vector<Case> cases = {
        // a colour chosen, then the marker switched off
        {1, 0x00123456, [](COptionsDlg& page) { chooseColour(page, 5); click(page, 2042); }, 0, -1},
        // the marker switched on without choosing a colour: black
        {0, 0, [](COptionsDlg& page) { click(page, 2042); }, 1, 0},
        {0, 0, [](COptionsDlg& page) { click(page, 2042); chooseColour(page, 16); }, 1, 0x000000FF},
        {1, 0x00123456, [this](COptionsDlg& page) { chooseOtherColour(page, QColor(1, 2, 3)); }, 1, 0x00030201},
    };
    for (const Case& c : cases) {
        COptionsDlg dlg(frame.get());
        dlg.m_MarkerLen = 100;
        dlg.m_ViewMarker = c.viewMarker;
        dlg.m_MarkerColor = c.colour;
        run(dlg, IDOK, [&](COptionsDlg& d) {
            selectPage(d, COptionsDlg::kViewSettings);
            COptionsDlg& page = *d.page(COptionsDlg::kViewSettings);
            c.user(page);
            // the check box switches the colour button with it
            EXPECT_EQ(page.item(2041)->isEnabled(), page.isButtonChecked(2042) == 1);
            click(d, IDOK);
        });
        EXPECT_EQ(dlg.m_ViewMarker, c.viewMarkerAfter);
        EXPECT_EQ(dlg.m_MarkerColor, c.colourAfter);
    }
}

// A refused OK must be all or nothing. A valid change on the toolbar page is made along with a bad
// number elsewhere, and neither may reach the members.
TEST_F(OptionsDialog, AValueOutOfRangeKeepsTheDialogOpenAndTakesNothing) {
    struct Case {
        int page, id;
        const char* text;
        const char* message;
    };
    // The values sit one step outside the limits: 401 against 400, 4501 against 4500, and 9
    // against the lower limit of 10.
    for (const Case& c : {Case{0, 2111, "401", "Enter an integer between 10 and 400."},
                          Case{1, 2067, "4501", "Enter an integer between 10 and 4500."},
                          Case{0, 2111, "9", "Enter an integer between 10 and 400."}}) {
        COptionsDlg dlg(frame.get());
        dlg.m_DirectFifoSize = 100;
        dlg.m_MarkerLen = 100;
        dlg.m_ToolbarMain = 0;
        const int r = run(dlg, IDCANCEL, [&](COptionsDlg& d) {
            selectPage(d, COptionsDlg::kToolbar);
            // Turns the check box from 0 to 1. This change is valid by itself and serves to show
            // that the failing field holds back the others too.
            click(*d.page(COptionsDlg::kToolbar), 2038);
            selectPage(d, c.page);
            typeInto(d.page(c.page)->item(c.id), QString::fromLatin1(c.text));
            // The message box comes up during the click on OK, so its answer must be in place
            // first.
            script().expectMessageBox(c.message, IDOK);
            click(d, IDOK);
            EXPECT_EQ(script().remaining(), 0);
            EXPECT_TRUE(d.isVisible());
            EXPECT_EQ(d.focusWidget(), d.page(c.page)->item(c.id));
            // Looked at while the dialog is still open, which shows that the refused OK itself
            // copied nothing, whatever Cancel does later.
            EXPECT_EQ(d.m_ToolbarMain, 0);
        });
        EXPECT_EQ(r, IDCANCEL);
        EXPECT_EQ(dlg.m_DirectFifoSize, 100);
        EXPECT_EQ(dlg.m_MarkerLen, 100);
        EXPECT_EQ(dlg.m_ToolbarMain, 0);
    }
}

// The bad value is left behind on a page that is no longer showing when OK is pressed. The dialog
// has to return to that page, select it in the tree and focus the field, after which the same
// dialog is corrected and accepted.
TEST_F(OptionsDialog, AValueOutOfRangeOnAnotherPageShowsThatPageWithTheFieldFocused) {
    struct Case {
        int page, id;
        const char* bad;
        const char* message;
        const char* good;
        int COptionsDlg::*member;
    };
    for (const Case& c : {Case{0, 2111, "401", "Enter an integer between 10 and 400.", "250", &COptionsDlg::m_DirectFifoSize},
                          Case{1, 2067, "4501", "Enter an integer between 10 and 4500.", "321", &COptionsDlg::m_MarkerLen}}) {
        SCOPED_TRACE(c.id);
        COptionsDlg dlg(frame.get());
        dlg.m_DirectFifoSize = 100;
        dlg.m_MarkerLen = 100;
        const int r = run(dlg, IDOK, [&](COptionsDlg& d) {
            selectPage(d, c.page);
            typeInto(d.page(c.page)->item(c.id), QString::fromLatin1(c.bad));
            selectPage(d, COptionsDlg::kMisc);  // the user goes on to another page, then OK
            script().expectMessageBox(c.message, IDOK);
            click(d, IDOK);
            EXPECT_EQ(script().remaining(), 0);
            // the failed field's page shows, alone and chosen in the tree, with the field focused
            for (int q = 0; q < COptionsDlg::kPageCount; ++q) EXPECT_EQ(d.page(q)->isVisible(), q == c.page) << q;
            auto* tree = dynamic_cast<CTreeCtrl*>(d.item(2068));
            EXPECT_EQ(CTreeCtrl::GetItemText(tree->GetSelectedItem()), QString::fromLatin1(kPageTitles[c.page]));
            QWidget* field = d.page(c.page)->item(c.id);
            // Focus must be inside the field again, because the correction is typed into whatever
            // widget has the focus.
            EXPECT_EQ(d.focusWidget(), field);
            EXPECT_TRUE(field->isVisible());
            keepGrab(&d, std::string("options_failed_field_") + std::to_string(c.id));
            // what the user types next goes into the field that is shown, and OK takes it
            QTest::keyClicks(d.focusWidget(), QString::fromLatin1(c.good));
            // The typing cleared nothing first, so 250 replaces 401 only if the refused field was
            // left with its text selected. Added to the old digits it would give a number out of
            // range, and this OK would be refused as well.
            click(d, IDOK);
        });
        EXPECT_EQ(r, IDOK);
        EXPECT_EQ(dlg.*c.member, std::atoi(c.good));
    }
}

// Return and Escape in a page's edit must not reach the dialog as OK or Cancel. Only Return on the
// focused OK button ends it, and only then does the typed value arrive in the member.
TEST_F(OptionsDialog, EnterAndEscapeOnAPageDoNothingEnterOnOkCloses) {
    COptionsDlg dlg(frame.get());
    dlg.m_MarkerLen = 100;
    const int r = run(dlg, IDOK, [&](COptionsDlg& d) {
        selectPage(d, COptionsDlg::kFileSettings);
        QWidget* fifo = d.page(COptionsDlg::kFileSettings)->item(2111);
        typeInto(fifo, "55");
        QTest::keyClick(fifo, Qt::Key_Return);
        EXPECT_TRUE(d.isVisible());
        QTest::keyClick(fifo, Qt::Key_Escape);
        EXPECT_TRUE(d.isVisible());
        // The 55 is so far in the edit alone; the member still holds 10, so Return has not taken
        // the value over either.
        EXPECT_EQ(d.m_DirectFifoSize, 10);
        QWidget* ok = d.item(IDOK);
        ok->setFocus();
        QTest::keyClick(ok, Qt::Key_Return);
        // No click on OK was made, so it is this key press that closed the dialog.
        EXPECT_FALSE(d.isVisible());
    });
    EXPECT_EQ(r, IDOK);
    EXPECT_EQ(dlg.m_DirectFifoSize, 55);
}

// The clearing happens on the click, so the files are checked while the dialog is open and again
// after it has closed. Cancel does not bring the files back; it only leaves m_LogFilesCleared at
// 0.
TEST_F(OptionsDialog, ClearLogfilesActsAtOnceAndOnlyOkReportsIt) {
    const std::string driverLog = nyx::os::resolvePath(nyx::os::windowsDir() + "/temp/VQ4_Cam.log");
    struct Case {
        int appLog;
        int result;
        bool logAfter;
    };
    nyx::os::nyxDataDir();  // the log folder, as the program has it
    // With the application log off, its file is gone after the click and logging is inactive. With
    // it on, a file exists and logging is active. The driver's log is removed in both cases.
    for (const Case& c : {Case{0, IDCANCEL, false}, Case{1, IDOK, true}}) {
        // Puts a log file in place for each case, which is needed because the first case ends with
        // the file deleted.
        g_LogFile.Recreate();
        const std::string log = nyx::os::resolvePath(g_LogFile.GetPath());
        ASSERT_TRUE(fs::exists(log));
        // An ofstream does not create missing folders, so without this the driver log might not be
        // written.
        fs::create_directories(fs::path(driverLog).parent_path());
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the dialog tries to delete it.
        std::ofstream(driverLog) << "old driver log\n";

        COptionsDlg dlg(frame.get());
        dlg.m_MarkerLen = 100;
        dlg.m_AppLogFile = c.appLog;
        const int r = run(dlg, c.result, [&](COptionsDlg& d) {
            selectPage(d, COptionsDlg::kMisc);
            click(*d.page(COptionsDlg::kMisc), 2078);
            EXPECT_EQ(fs::exists(log), c.logAfter);
            EXPECT_EQ(g_LogFile.IsActive(), c.logAfter);
            EXPECT_FALSE(fs::exists(driverLog));
            if (c.result == IDOK) click(d, IDOK);
            else click(d, IDCANCEL);
        });
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(dlg.m_LogFilesCleared, c.result == IDOK ? 1 : 0);
        EXPECT_EQ(fs::exists(log), c.logAfter);  // Cancel keeps the deletion
    }
    // g_LogFile is global and outlives this test, so it is left with a fresh file.
    g_LogFile.Recreate();
}

TEST_F(OptionsDialog, ExploreHandsTheLogFolderOverAndSelectInfoGoesToTheOwner) {
    std::vector<std::string> opened;
    // The opener takes the place of really opening a folder. It is set on the class, not on one
    // dialog, and refers to a local vector, so it must be removed again before this test ends.
    COptionsDlg::SetFolderOpener([&](const std::string& folder) { opened.push_back(folder); });
    std::vector<WPARAM> commands;
    // Stands in for the main frame's command handling and keeps the wParam of each WM_COMMAND that
    // reaches the owner.
    nyx::qt::onMessage(frame.get(), nyx::os::WM_COMMAND, [&](const nyx::os::WndMessage& m) -> LRESULT {
        commands.push_back(m.wParam);
        return 0;
    });
    // Created before the dialog so that it sees the messages from the start. The handler shows
    // that the command arrived, while the spy shows how it was delivered.
    nyx::qt::testing::MessageSpy spy;
    const HWND owner = nyx::qt::handleOf(frame.get());

    COptionsDlg dlg(frame.get());
    dlg.m_MarkerLen = 100;
    run(dlg, IDCANCEL, [&](COptionsDlg& d) {
        selectPage(d, COptionsDlg::kMisc);
        click(*d.page(COptionsDlg::kMisc), 2079);
        click(*d.page(COptionsDlg::kMisc), 2047);
        EXPECT_TRUE(d.isVisible());
    });
    COptionsDlg::SetFolderOpener(nullptr);

    char folder[260];
    // A result of 0 means the folder was written to the buffer. It must equal the one path the
    // opener received.
    ASSERT_EQ(CLogFile::GetLogFolder(folder, sizeof folder), 0);
    EXPECT_EQ(opened, std::vector<std::string>{folder});
    EXPECT_EQ(commands, std::vector<WPARAM>{41073});
    // Each record adds 1 only if window, message and command all match and it was sent. A posted
    // command would leave the sum at 0, so delivery by sending is part of what is checked.
    int sent = 0;
    for (const auto& rec : spy.records())
        sent += rec.r.hwnd == owner && rec.r.msg == nyx::os::WM_COMMAND && rec.r.wParam == 41073 &&
                (rec.r.kind == nyx::os::SpyRecord::Send || rec.r.kind == nyx::os::SpyRecord::SendDirect);
    EXPECT_EQ(sent, 1);
}

// Help texts are looked up under 0x50000 plus the control id, so edit 2111 asks for 0x50000 +
// 2111. F1 on OK must ask for nothing.
TEST_F(OptionsDialog, F1OnAControlShowsItsHelpAtTheMouseButNotOnOk) {
    COptionsDlg dlg(frame.get());
    dlg.m_MarkerLen = 100;
    // the dialog brings a text for each of its controls
    EXPECT_TRUE(nyx::qt::helpText(0x50000 + 2111).has_value());
    std::vector<std::uint32_t> asked;
    run(dlg, IDCANCEL, [&](COptionsDlg& d) {
        // which text is asked for, seen through a source in place of the table
        nyx::qt::clearHelpTexts();
        // Goes in once the dialog is open, after the texts brought by its construction are
        // cleared, so that each request reaches this function and is noted.
        nyx::qt::setHelpTextSource([&](std::uint32_t id) -> std::optional<std::string> {
            asked.push_back(id);
            return "help " + std::to_string(id);
        });
        selectPage(d, COptionsDlg::kFileSettings);
        QWidget* fifo = d.page(COptionsDlg::kFileSettings)->item(2111);
        fifo->setFocus();
        // Read before the key press, because the popup has to appear at the pointer and not at the
        // focused edit.
        const QPoint mouse = QCursor::pos();
        QTest::keyClick(fifo, Qt::Key_F1);
        EXPECT_EQ(asked, std::vector<std::uint32_t>{0x50000 + 2111});
        QWidget* popup = nullptr;
        // Qt gives no public access to its What's This popup, so it is looked for among the
        // top-level widgets by the name of Qt's internal class.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && QLatin1String(w->metaObject()->className()) == QLatin1String("QWhatsThat")) popup = w;
        ASSERT_NE(popup, nullptr);
        // The margin of 40 pixels allows for the popup being placed beside the pointer rather than
        // exactly on it.
        EXPECT_TRUE(popup->geometry().adjusted(-40, -40, 40, 40).contains(mouse));
        QWhatsThis::hideText();
        QWidget* ok = d.item(IDOK);
        ok->setFocus();
        QTest::keyClick(ok, Qt::Key_F1);
        // Still the one request from the edit, so F1 on OK asked for no text.
        EXPECT_EQ(asked.size(), 1u);
    });
    // The source refers to the local vector, so it has to go before the test returns. A failed
    // ASSERT in the callback leaves only the callback, so this line is still reached.
    nyx::qt::clearHelpTexts();
}
