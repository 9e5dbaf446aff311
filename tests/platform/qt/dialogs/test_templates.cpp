// Templates: the text format and its errors, embedded packs, the 6 x 13
// geometry, controls by id, pages under a tab control, prompts with a check
// box, and file dialogs with a panel.
#include "gui_fixture.h"
#include "os/prompt.h"
#include "qt/dialog.h"
#include "qt/file_dialog.h"
#include "qt/look.h"
#include "qt/resources.h"
#include "test_env.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

// Exercises dialog templates from their text form up to live Qt widgets. Text is parsed, stored
// under a module name and an id, and looked up again by Dialog or by a file dialog's panel. The
// added texts stay in a store shared between tests, so the dialogs added under module "t" carry
// distinct ids. Tests that open a message box or file dialog queue the scripted answer first,
// because the opening call returns only once it has been answered.
void nyxRegisterResources_velmora();

using namespace nyx;
using namespace nyx::qt;
using nyx::qt::testing::GuiTest;

TEST(TemplateText, ParsesDialogsControlsFlagsAndEscapes) {
    const auto p = parseTemplates(
        "# a comment\n"
        "dialog 0x10 \"A \\\"quoted\\\" title\" 100 50 child nosysmenu\n"
        "  static -1 \"two\\nlines\" 1 2 3 4 nowrap center  # trailing comment\n"
        "  custom 7 \"\" 0 0 10 10 class=PIE_CHART_CTRL\n"
        "  picture 8 \"\" 0 0 10 10 bitmap=775\n"
        "end\n"
        "dialog 17 \"second\" 10 10\nend\n",
        "m", "inline");
    ASSERT_TRUE(p.ok()) << p.error;
    ASSERT_EQ(p.dialogs.size(), 2u);
    const DialogTemplate& d = p.dialogs[0];
    EXPECT_EQ(d.id, 16);
    EXPECT_EQ(d.title, "A \"quoted\" title");
    EXPECT_TRUE(d.has(DS_CHILD) && d.has(DS_NOSYSMENU) && !d.has(DS_DISABLED));
    ASSERT_EQ(d.controls.size(), 3u);
    EXPECT_EQ(d.controls[0].text, "two\nlines");
    EXPECT_EQ(d.controls[0].flags, CF_NOWRAP | CF_CENTER);
    EXPECT_EQ(d.controls[0].line, 3);
    EXPECT_EQ(d.controls[1].className, "PIE_CHART_CTRL");
    EXPECT_EQ(d.controls[2].bitmapId, 775);
    EXPECT_EQ(d.control(7), &d.controls[1]);
    // The static was declared with id -1, yet looking up -1 finds nothing. That id means "no id",
    // so several labels may share it without counting as duplicates.
    EXPECT_EQ(d.control(-1), nullptr);
}

TEST(TemplateText, BadTextIsRefusedWithItsLine) {
    // Each text holds one mistake, paired with the start of the message it must give. The line
    // named is where the mistake is noticed: a repeated control id is reported at its second use,
    // and a missing 'end' at the last line of the text. An id that is too large, such as 99999,
    // gives the same message as a malformed control line.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"dialog 1 \"t\" 10 10\n  button 1 \"OK\" 1 2 3\nend\n", "inline:2: expected: KIND ID"},
        {"dialog 1 \"t\" 10 10\n  button 1 \"OK\" 1 2 3 4 blinking\nend\n", "inline:2: unknown control flag 'blinking'"},
        {"dialog 1 \"t\" 10 10\n  slider 1 \"\" 1 2 3 4\nend\n", "inline:2: unknown keyword 'slider'"},
        {"dialog 1 \"t\" 10 10 orig=20,10\nend\n", "inline:1: bad option 'orig=20,10' (orig=W,H, at most the size used)"},
        {"dialog 1 \"t\" 10 10\n  button 1 \"OK\" 1 2 3 4 orig=1,2,3\nend\n", "inline:2: bad option 'orig=1,2,3'"},
        {"dialog 1 \"t\" 10 10\n  button 1 \"OK\" 1 2 3 4\n  edit 1 \"\" 1 2 3 4\nend\n", "inline:3: control id 1 used twice"},
        {"dialog 1 \"t\" 10 10\n  static -1 \"open 1 2 3 4\nend\n", "inline:2: unterminated string"},
        {"dialog 1 \"t\" 10 10\n  button 1 \"OK\" 1 2 3 4\n", "inline:2: dialog 1 without 'end'"},
        {"button 1 \"OK\" 1 2 3 4\n", "inline:1: control outside a dialog"},
        {"dialog 1 \"t\" 0 10\nend\n", "inline:1: dialog size must be positive"},
        {"dialog 1 \"t\" 10 10\n  custom 5 \"\" 1 2 3 4\nend\n", "inline:2: custom control without class="},
        {"dialog 1 \"t\" 10 10\n  edit 99999 \"\" 1 2 3 4\nend\n", "inline:2: expected: KIND ID"},
        {"dialog 1 \"t\" 10 10\nend\ndialog 1 \"u\" 10 10\nend\n", "inline:3: dialog 1 defined twice"},
    };
    for (const auto& c : cases) {
        const auto p = parseTemplates(c.text, "m", "inline");
        // rfind with position 0 can match only at the start, so this is a "begins with" test.
        // Messages may go on after the listed part without failing it.
        EXPECT_EQ(p.error.rfind(c.error, 0), 0u) << "got: " << p.error << "\nfor: " << c.text;
        // An error drops the whole text, not just the faulty dialog: in the "defined twice" case
        // the first dialog is well formed and is still not returned.
        EXPECT_TRUE(p.dialogs.empty());
    }
}

TEST(TemplateStore, PacksAndAddedTextAreFoundByModuleAndId) {
    nyxRegisterResources_velmora();
    const DialogTemplate* info = findTemplate("velmora", 508);
    // The pointer is dereferenced below, so a failed lookup has to end the test here.
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->title, "Info");
    EXPECT_EQ(info->source, "dialogs/velmora/508.dlg");
    EXPECT_EQ(findTemplate("vq4_dlg", 508), nullptr);  // ids belong to their module
    EXPECT_EQ(findTemplate("velmora", 509), nullptr);
    // addTemplates returns an empty string on success and the error text otherwise. This dialog
    // lacks its height, so nothing is stored and id 3 stays free for the good text that follows.
    EXPECT_NE(addTemplates("store", "dialog 3 \"x\" 1\n", "bad"), "");
    EXPECT_EQ(findTemplate("store", 3), nullptr);
    EXPECT_EQ(addTemplates("store", "dialog 3 \"x\" 10 10\nend\n", "good"), "");
    ASSERT_NE(findTemplate("store", 3), nullptr);
}

TEST(DialogUnits, MapAtSixByThirteenRounded) {
    EXPECT_EQ(mulDiv(7, 6, 4), 11);    // 10.5 rounds up
    EXPECT_EQ(mulDiv(-7, 6, 4), -11);  // and away from zero below it
    // 115 * 13 / 8 is 186.875, which rounds to 187.
    EXPECT_EQ(mulDiv(115, 13, 8), 187);
    // Horizontal values scale by 6/4 and vertical ones by 13/8, each rounded on its own: 271 * 6 /
    // 4 = 406.5 becomes 407, and 136 * 13 / 8 is exactly 221.
    EXPECT_EQ(dluToPixels(QRect(271, 136, 271, 136)), QRect(407, 221, 407, 221));
}

class Templates : public GuiTest {};

TEST_F(Templates, ControlsSitAtTheirDialogUnitRectangles) {
    nyxRegisterResources_velmora();
    Dialog dlg("velmora", 508);
    EXPECT_EQ(dlg.templateId(), 508);
    EXPECT_EQ(dlg.windowTitle(), "Info");
    EXPECT_EQ(dlg.size(), QSize(444, 249));
    EXPECT_EQ(dlg.font().pixelSize(), 11);
    // QFontInfo reports the font really in use, not the one asked for, so this fails on a machine
    // where the family is replaced by another. The sizes taken from the style below depend on that
    // font.
    EXPECT_EQ(QFontInfo(dlg.font()).family(), "Liberation Sans");
    // edit 2012 at 7,7 282x115 and button 1 at 239,132 50x14
    EXPECT_EQ(dlg.item(2012)->geometry(), QRect(11, 11, 423, 187));
    // 239 * 6 / 4 = 358.5 gives 359, 132 * 13 / 8 = 214.5 gives 215, 50 gives 75, and 14 * 13 / 8
    // = 22.75 gives 23.
    EXPECT_EQ(dlg.item(1)->geometry(), QRect(359, 215, 75, 23));
    EXPECT_TRUE(dlg.itemAs<QPushButton>(1)->isDefault());
    // controlId is the reverse of item: it gives back the id under which the widget was created.
    EXPECT_EQ(Dialog::controlId(dlg.item(2008)), 2008);
    // the 8 x 8 check box keeps its column but gets the style's height, centred on its row
    const QRect row = dluToPixels(QRect(13, 138, 8, 8));
    // The row works out as 20,224 with size 12x13. Only the top and height of the real widget may
    // differ from it.
    const QRect check = dlg.item(2008)->geometry();
    EXPECT_EQ(check.left(), row.left());
    EXPECT_EQ(check.width(), row.width());
    EXPECT_EQ(check.height(), dlg.item(2008)->sizeHint().height());
    // One pixel of slack is needed because QRect::center works in whole pixels, so an odd and an
    // even height cannot share an exact centre.
    EXPECT_LE(std::abs(check.center().y() - row.center().y()), 1);
    // templateRect gives the rectangle as the template states it, before the height is adapted to
    // the style.
    EXPECT_EQ(dlg.templateRect(2008), row);
    EXPECT_EQ(dlg.item(4242), nullptr);
}

TEST_F(Templates, FindEnableShowAndSetById) {
    const auto err = addTemplates("t", R"(
dialog 9200 "By id" 200 100 disabled
  static 10 "&Name" 4 4 40 8
  edit   11 ""  50 4 60 12
  combo  12 ""  4 20 60 80 dropdown
  combo  13 ""  70 20 60 50 droplist
  check  14 "Flag" 4 40 60 10 3state hidden
  button 15 "Go" 4 60 40 14 disabled
end
)", "inline");
    ASSERT_EQ(err, "");
    Dialog dlg("t", 9200);
    EXPECT_FALSE(dlg.isEnabled());  // created disabled
    // isEnabledTo ignores the state of the dialog itself. Plain isEnabled would be false for every
    // control here, because the dialog was created disabled.
    EXPECT_FALSE(dlg.item(15)->isEnabledTo(&dlg));
    EXPECT_TRUE(dlg.enableItem(15, true));
    EXPECT_TRUE(dlg.item(15)->isEnabledTo(&dlg));
    // The dialog is never shown, so isVisible would be false whatever showItem does. isHidden
    // reads the control's own flag instead.
    EXPECT_TRUE(dlg.item(14)->isHidden());
    EXPECT_TRUE(dlg.showItem(14, true));
    EXPECT_FALSE(dlg.item(14)->isHidden());
    // An id that is not in the dialog is answered with false rather than an exception.
    EXPECT_FALSE(dlg.enableItem(99, true));
    // a static's mnemonic leads to the next control
    EXPECT_EQ(dlg.itemAs<QLabel>(10)->buddy(), dlg.item(11));
    EXPECT_TRUE(dlg.setItemText(11, "abc"));
    EXPECT_EQ(dlg.itemText(11), "abc");
    // A dropdown combo has an edit field and takes text that is not in its list. The droplist
    // below has none, so setting its text is refused.
    EXPECT_TRUE(dlg.setItemText(12, "typed"));
    EXPECT_EQ(dlg.itemText(12), "typed");
    EXPECT_FALSE(dlg.setItemText(13, "no edit field"));
    // The 3state option gives the box a third value, 2. That is why isButtonChecked returns a
    // number and is compared as one.
    EXPECT_TRUE(dlg.checkButton(14, 2));
    EXPECT_EQ(dlg.isButtonChecked(14), 2);
    // the combo's template height is its dropped list, the field has the style's height
    auto* combo = dlg.itemAs<ComboBox>(12);
    // The template height of 80 units is 80 * 13 / 8 = 130 pixels.
    EXPECT_EQ(combo->droppedHeight(), dluToPixels(QRect(0, 0, 60, 80)).height());
    EXPECT_EQ(combo->height(), combo->sizeHint().height());
    // A missing template makes the constructor throw, whereas findTemplate returns null for it.
    EXPECT_THROW(Dialog("t", 9999), std::runtime_error);
}

TEST_F(Templates, SortedComboFindsByCaseInsensitivePrefixAndWraps) {
    ASSERT_EQ(addTemplates("t", "dialog 9201 \"c\" 100 60\n  combo 1 \"\" 4 4 80 50 droplist sort\nend\n", "i"), "");
    Dialog dlg("t", 9201);
    auto* cb = dlg.itemAs<ComboBox>(1);
    // Added out of order on purpose: the sort option puts them as Apple, apricot, banana, pear, so
    // the indices below are sorted positions and not the order of adding.
    for (const char* s : {"pear", "Apple", "banana", "apricot"}) cb->addString(s);
    EXPECT_EQ(cb->itemText(0), "Apple");
    EXPECT_EQ(cb->itemText(1), "apricot");
    EXPECT_EQ(cb->itemText(3), "pear");
    // A start of -1 searches from the first entry. Any other start is itself looked at last, if at
    // all.
    EXPECT_EQ(cb->findString(-1, "AP"), 0);
    EXPECT_EQ(cb->findString(0, "ap"), 1);   // after the start item
    EXPECT_EQ(cb->findString(1, "ap"), 0);   // wrapping around
    EXPECT_EQ(cb->findString(-1, "kiwi"), -1);
    // "Exact" refers to the length of the match, not to case: the whole entry must match, but
    // capitals are ignored.
    EXPECT_EQ(cb->findStringExact(-1, "BANANA"), 2);
    // Only indices 0 to 3 exist. An index past the end returns -1 and leaves the combo with no
    // selection.
    EXPECT_EQ(cb->setCurSel(7), -1);
    EXPECT_EQ(cb->curSel(), -1);
}

TEST_F(Templates, PagesUnderATabControlTakeTheirOwnClicks) {
    ASSERT_EQ(addTemplates("t", R"(
dialog 9202 "Sheet" 200 140
  tab 1057 "" 2 7 190 120
end
dialog 9203 "" 180 90 child
  check 20 "Page one" 4 4 80 10
end
dialog 9204 "" 180 90 child
  check 20 "Page two" 4 4 80 10
end
)", "i"), "");
    Dialog sheet("t", 9202);
    auto* tab = sheet.itemAs<TabControl>(1057);
    // The pages are children of the sheet and siblings of the tab control. They are declared after
    // the sheet so that they are destroyed before it; in the other order the sheet would delete
    // its children, which live on the stack.
    Dialog one("t", 9203, &sheet), two("t", 9204, &sheet);
    tab->insertItem(0, "One");
    tab->insertItem(1, "Two");
    // The position in this vector is the tab index, which the handler below relies on.
    std::vector<Dialog*> pages{&one, &two};
    for (Dialog* p : pages) {
        // displayRect can be used unchanged because the tab control and the pages share the same
        // parent and so the same coordinates.
        p->setGeometry(tab->displayRect());
        p->stackUnder(tab);
    }
    two.hide();
    sheet.onNotify(1057, TCN_SELCHANGE, [&](Notification&) -> LRESULT {
        for (int i = 0; i < 2; ++i) pages[static_cast<std::size_t>(i)]->setVisible(i == tab->curSel());
        return 0;
    });
    sheet.createModeless();
    pump();
    // The child option makes the page an embedded widget, not a window of its own.
    EXPECT_FALSE(one.isWindow());
    EXPECT_TRUE(tab->displayRect().contains(one.geometry()));
    // the user's tab change swaps the pages; the program's does not
    QTest::mouseClick(tab->tabBar(), Qt::LeftButton, {}, tab->tabBar()->tabRect(1).center());
    EXPECT_TRUE(two.isVisible());
    EXPECT_FALSE(one.isVisible());
    // Selecting from code sends no TCN_SELCHANGE, so page two stays visible although the first tab
    // is now current. Code that selects a tab must switch the pages itself.
    tab->setCurSel(0);
    EXPECT_TRUE(two.isVisible());
    // a click on the page reaches the page's control, not the tab control above it
    auto* check = two.itemAs<QCheckBox>(20);
    const QPoint at = check->mapTo(&sheet, check->rect().center());
    EXPECT_EQ(sheet.childAt(at), check);
}

class Prompts : public GuiTest {};

TEST_F(Prompts, CheckBoxOfAMessageBoxIsShownAndAnswered) {
    os::PromptRequest r;
    r.text = "Camera is warm.";
    r.style = os::MB_OKCANCEL;
    r.checkText = "Don't show again?";
    // The arguments are the expected text, the button to press and the state in which to leave the
    // check box.
    script().expectMessageBoxChecked("Camera is warm.", os::IDOK, true);
    os::PromptAnswer a = os::prompt(r);
    EXPECT_EQ(a.button, os::IDOK);
    EXPECT_TRUE(a.checked);
    r.checkDefault = true;
    // The box starts ticked this time and is unticked before Cancel. The answer therefore reports
    // the final state rather than the default, and does so for Cancel as well.
    script().expectMessageBoxChecked("Camera is warm.", os::IDCANCEL, false);
    a = os::prompt(r);
    EXPECT_EQ(a.button, os::IDCANCEL);
    EXPECT_FALSE(a.checked);
    // left alone, the box answers with its default state
    script().expectMessageBox("Camera is warm.", os::IDOK);
    // checkDefault is still true from the step above, so the untouched box comes back ticked.
    EXPECT_TRUE(os::prompt(r).checked);
}

class FileDialogs : public GuiTest {};

TEST_F(FileDialogs, PanelNotificationsVetoAndOverwriteQuestion) {
    const std::string dir = nyx::test::makeTempDir("files");
    // One file for each of the first two filters, so the list depends on the filter chosen. a.b16
    // must exist for the overwrite question to come up.
    ASSERT_TRUE(nyx::test::writeFile(dir + "/a.b16", "x"));
    ASSERT_TRUE(nyx::test::writeFile(dir + "/b.tif", "y"));
    ASSERT_EQ(addTemplates("t", "dialog 9205 \"\" 200 30 child\n  check 1125 \"Save all images\" 4 4 100 10\n  static 1126 \"\" 110 4 80 10\nend\n", "i"), "");

    FileDialogRequest req;
    req.save = true;
    req.title = "Save image";
    // Pairs of label and pattern separated by bars and closed by a double bar. Filters are counted
    // from 1, so TIFF is number 2 in the results below.
    req.filter = "B16 (*.b16)|*.b16|TIFF (*.tif)|*.tif|All Files (*.*)|*.*||";
    req.initialDir = dir;
    req.flags = OFN_OVERWRITEPROMPT;
    req.panel = findTemplate("t", 9205);
    std::vector<std::string> selections;
    std::vector<int> types;
    int okCalls = 0;
    bool saveAll = false;
    req.initPanel = [](Dialog& p) { p.checkButton(1125, 1); };
    req.onSelChange = [&](Dialog& p, const std::string& path) {
        selections.push_back(path);
        p.setItemText(1126, QString::fromStdString(path));
    };
    req.onTypeChange = [&](Dialog&, int index) { types.push_back(index); };
    // The first call compares 1 > 1 and refuses; the second compares 2 > 1 and lets the dialog
    // close.
    req.onFileOk = [&](Dialog&, const std::vector<std::string>&) { return ++okCalls > 1; };  // the first OK is vetoed
    req.readPanel = [&](Dialog& p) { saveAll = p.isButtonChecked(1125); };

    // The callback acts on the open dialog. The scripted answer a.b16 follows after it returns and
    // supplies the second OK.
    script().expectFile({dir + "/a.b16"}, "Save image", [&](QWidget* w) {
        auto* d = qobject_cast<QFileDialog*>(w);
        // the person picks the second filter, moves through the list, unticks the box and presses OK twice
        auto* types = d->findChild<QComboBox*>("fileTypeCombo");
        ASSERT_NE(types, nullptr);
        types->setFocus();
        QTest::keyClick(types, Qt::Key_Down);
        auto* list = d->findChild<QListView*>("listView");
        ASSERT_NE(list, nullptr);
        // the file model fills the list asynchronously (b.tif under the TIFF filter)
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount(list->rootIndex()) > 0; }, 10000));
        // Changing the current index through the selection model sends the same signals as moving
        // with the keyboard, which leads to onSelChange.
        list->selectionModel()->setCurrentIndex(list->model()->index(0, 0, list->rootIndex()),
                                                QItemSelectionModel::ClearAndSelect);
        // The panel is the Dialog embedded in the file dialog, so it is found as a child by its
        // type.
        auto* box = d->findChild<Dialog*>();
        ASSERT_NE(box, nullptr);
        // initPanel ticked the box, so this click unticks it.
        QTest::mouseClick(box->item(1125), Qt::LeftButton);
        d->selectFile(QString::fromStdString(dir + "/a.b16"));
        // accept is protected in QFileDialog but public in QDialog. The cast makes it callable,
        // and being virtual it still runs the file dialog's own version.
        static_cast<QDialog*>(d)->accept();  // vetoed by the panel's owner
        EXPECT_TRUE(d->isVisible());
    });
    script().expectMessageBox("a.b16 already exists.", os::IDYES);  // the vetoed OK
    script().expectMessageBox("a.b16 already exists.", os::IDYES);
    const FileDialogResult res = runFileDialog(req);
    ASSERT_TRUE(res.accepted);
    EXPECT_EQ(res.paths, std::vector<std::string>{dir + "/a.b16"});
    EXPECT_EQ(okCalls, 2);
    // Exactly one report: choosing the filter calls onTypeChange, while opening the dialog does
    // not.
    EXPECT_EQ(types, std::vector<int>{2});
    EXPECT_EQ(res.filterIndex, 2);
    EXPECT_FALSE(saveAll);
    EXPECT_FALSE(selections.empty());
}

// A dialog answered inside a command is hidden at once and cut off from the
// command's handlers (they use what the command is about to end), and it is
// gone once the event loop the command ran from has the program again, not
// left behind with its folder model and the thread listing the folder.
TEST_F(FileDialogs, AnsweredDialogGoesWhenTheCommandIsOver) {
    const std::string dir = nyx::test::makeTempDir("files");
    ASSERT_EQ(addTemplates("u", "dialog 9206 \"\" 200 30 child\n  check 1125 \"Save all images\" 4 4 100 10\nend\n", "i"), "");
    // A QPointer becomes null when its object is destroyed, which lets the test tell a hidden
    // dialog from a deleted one.
    QPointer<QFileDialog> shown;
    int typeCalls = 0;
    script().expectFile({dir + "/c.b16"}, "Save image", [&](QWidget* w) { shown = qobject_cast<QFileDialog*>(w); });
    QEventLoop loop;
    // The zero timer runs the command from inside loop.exec(), so there is an event loop to return
    // to when the command ends.
    QTimer::singleShot(0, &loop, [&] {
        FileDialogRequest req;
        req.save = true;
        req.title = "Save image";
        req.filter = "B16 (*.b16)|*.b16|TIFF (*.tif)|*.tif||";
        req.initialDir = dir;
        req.panel = findTemplate("u", 9206);
        req.onTypeChange = [&](Dialog&, int) { ++typeCalls; };
        const FileDialogResult res = runFileDialog(req);
        EXPECT_TRUE(res.accepted);
        ASSERT_FALSE(shown.isNull());
        EXPECT_FALSE(shown->isVisible());
        EXPECT_EQ(shown->findChild<Dialog*>(), nullptr);  // the panel went with the answer
        // Sent by hand after the answer: the dialog object still exists, but its signals must no
        // longer reach onTypeChange.
        emit shown->filterSelected(QStringLiteral("TIFF (*.tif)"));
        EXPECT_EQ(typeCalls, 0);
        // Handling events while the command is still running must not destroy the dialog yet.
        QCoreApplication::processEvents();  // the command's own message pass
        EXPECT_FALSE(shown.isNull());
        loop.quit();
    });
    loop.exec();
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown.isNull());
}
