// The hot-pixel list: sorting by a clicked column, the fixed first column,
// check boxes that follow the selection, and the context menu's commands.
#include "controls/mlistctrl.h"
#include "control_input.h"
#include "gui_fixture.h"
#include "qt/clipboard.h"
#include "qt/dialog_template.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMouseEvent>

#include <algorithm>
#include <memory>

using namespace nyx;
using nyx::qt::testing::GuiTest;
using velmora_controls::CMListCtrl;

namespace {

// Builds a list control from sample pixels and drives it with the mouse, header and menu events a
// user would cause, then compares the texts, check boxes, selection and clipboard it leaves. Pixel
// holds the raw numbers; HotPixelList formats them into five text columns and owns both the list
// and the Sink that stands behind it as the dialog. The expectations read the cell texts back, so
// they follow the formatting done there. Within a test the steps build on one another: each click
// starts from the order or selection the previous one left.
struct Pixel {
    int x, y;
    double value, deviation;
};

// Records what reaches the dialog behind the list.
struct Sink : qt::NotifySink {
    // Keeps only the code and answers 0 to each notification, so a test can count afterwards which
    // ones got past the list.
    LRESULT notify(qt::Notification& n) override {
        codes.push_back(n.code);
        return 0;
    }
    std::vector<int> codes;
};

struct HotPixelList {
    // Fills the rows in the order given and does not sort them, although the list starts with its
    // arrow on column 3; only a header click puts them in order.
    explicit HotPixelList(const std::vector<Pixel>& pixels) {
        list = std::make_unique<CMListCtrl>(nullptr, &sink, 1130, qt::CF_CHECKBOXES);
        const char* titles[] = {"No", "x", "y", "Value", "d[%]"};
        for (int c = 0; c < 5; ++c) list->insertColumn(c, QString::fromLatin1(titles[c]), 60);
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            const Pixel& p = pixels[i];
            // Later columns are written to the row insertItem returns, not to i. The index text is
            // padded to four digits, so the first row reads "0000".
            const int row = list->insertItem(static_cast<int>(i), QString::asprintf("%04d", static_cast<int>(i)));
            list->setItemText(row, 1, QString::asprintf("%04d", p.x));
            list->setItemText(row, 2, QString::asprintf("%04d", p.y));
            list->setItemText(row, 3, QString::asprintf("%4.0f", p.value));
            list->setItemText(row, 4, QString::asprintf("%3.1f", p.deviation));
            // The cast drops any fraction of the value; the sample values are whole numbers, so
            // 4095.0 is stored as 4095.
            list->setItemDataValue(row, static_cast<quint64>(p.value));
        }
        QPixmap blank, up, down;
        CMListCtrl::LoadSortBitmaps(blank, up, down);
        list->SetSortBitmaps(blank, up, down);
        list->resize(340, 160);
        list->show();
    }
    // Reads the rows in their present order, from top to bottom. Trimming removes the padding of
    // "%4.0f", which writes 300 as " 300".
    std::vector<QString> column(int c) const {
        std::vector<QString> out;
        for (int i = 0; i < list->itemCount(); ++i) out.push_back(list->itemText(i, c).trimmed());
        return out;
    }
    std::vector<bool> checks() const {
        std::vector<bool> out;
        for (int i = 0; i < list->itemCount(); ++i) out.push_back(list->check(i));
        return out;
    }
    bool selected(int i) const { return list->itemState(i, qt::LVIS_SELECTED) != 0; }
    // Replaces the selection: the first loop clears the selected bit on every row, the second sets
    // it on the named ones. Only that bit is in the mask, so focus and checks are not addressed.
    void select(std::initializer_list<int> rows) {
        for (int i = 0; i < list->itemCount(); ++i) list->setItemState(i, 0, qt::LVIS_SELECTED);
        for (int r : rows) list->setItemState(r, qt::LVIS_SELECTED, qt::LVIS_SELECTED);
    }
    void clickHeader(int c) {
        QHeaderView* h = list->header();
        // The middle of the section keeps the press away from the dividers, where it would start a
        // resize instead of a click. The position is read at each call, so it stays right after
        // widths change.
        const QPoint at(h->sectionViewportPosition(c) + h->sectionSize(c) / 2, h->height() / 2);
        controls_test::mouse(h->viewport(), QEvent::MouseButtonPress, at);
        controls_test::mouse(h->viewport(), QEvent::MouseButtonRelease, at);
    }
    // Declared before the list because members are destroyed in reverse order: the list holds a
    // pointer to the sink, which must outlive it.
    Sink sink;
    std::unique_ptr<CMListCtrl> list;
};

// Each column puts these rows in a different order, so sorting by the wrong column shows.
// Deviations 12.35 and 12.34 are both written as "12.3" and give the tie the stable sort needs.
const std::vector<Pixel> kPixels = {{12, 345, 4095, 12.5}, {7, 20, 300, 12.35}, {900, 5, 1200, 12.34}, {40, 41, 800, 3.0}};

class MListCtrl : public GuiTest {};

TEST_F(MListCtrl, ColumnClicksSortNumericallyAndMoveTheArrow) {
    HotPixelList l(kPixels);
    pump();
    QPixmap blank, up, down;
    CMListCtrl::LoadSortBitmaps(blank, up, down);
    ASSERT_EQ(up.size(), QSize(9, 9));
    EXPECT_EQ(l.list->headerBitmap(3).toImage(), down.toImage());  // the start state: value, descending

    l.clickHeader(3);  // the same column: the direction turns
    EXPECT_TRUE(l.list->sortAscending());
    EXPECT_EQ(l.column(3), (std::vector<QString>{"300", "800", "1200", "4095"}));
    EXPECT_EQ(l.list->headerBitmap(3).toImage(), up.toImage());

    l.clickHeader(2);  // another column keeps the direction
    EXPECT_EQ(l.list->sortColumn(), 2);
    EXPECT_TRUE(l.list->sortAscending());
    EXPECT_EQ(l.column(2), (std::vector<QString>{"0005", "0020", "0041", "0345"}));
    EXPECT_EQ(l.list->headerBitmap(2).toImage(), up.toImage());
    EXPECT_EQ(l.list->headerBitmap(3).toImage(), blank.toImage());

    l.clickHeader(2);
    EXPECT_EQ(l.column(2), (std::vector<QString>{"0345", "0041", "0020", "0005"}));
    EXPECT_EQ(l.list->headerBitmap(2).toImage(), down.toImage());
    controls_test::saveShot(GuiTest::grab(l.list.get()), "mlistctrl_sorted");

    // the list handles its column clicks itself: the dialog sees none
    EXPECT_EQ(std::count(l.sink.codes.begin(), l.sink.codes.end(), qt::LVN_COLUMNCLICK), 0);
    // The previous click left column 2 descending; both the sort column and the row order must
    // survive this one.
    l.clickHeader(0);  // the index column does not sort
    EXPECT_EQ(l.list->sortColumn(), 2);
    EXPECT_EQ(l.column(2), (std::vector<QString>{"0345", "0041", "0020", "0005"}));

    // tenths of the deviation, truncated: 12.35 and 12.34 are one key, and a stable sort keeps their order
    EXPECT_EQ(CMListCtrl::KeyOf(QStringLiteral("12.35"), 4), 123);
    // Rounding would tell the two apart, 123.5 going to 124 and 123.4 to 123; truncation gives 123
    // for both.
    EXPECT_EQ(CMListCtrl::KeyOf(QStringLiteral("12.34"), 4), 123);
    EXPECT_EQ(CMListCtrl::CompareKeys(123, 123, true), 0);
    l.clickHeader(4);  // still descending
    // As text, "3.0" would come first in descending order; as the number 30 it comes after 125 and
    // 123.
    EXPECT_EQ(l.column(4), (std::vector<QString>{"12.5", "12.3", "12.3", "3.0"}));
    // Column 1 tells the tied rows apart. The descending sort by y had put x 7 (y 20) above x 900
    // (y 5), and that order must remain.
    EXPECT_EQ(l.column(1), (std::vector<QString>{"0012", "0007", "0900", "0040"}));
    for (auto [a, b, asc, want] : {std::tuple{5, 3, true, 1}, {3, 5, true, -1}, {5, 3, false, -1}, {3, 5, false, 1}})
        EXPECT_EQ(CMListCtrl::CompareKeys(a, b, asc), want);
}

TEST_F(MListCtrl, ChecksFollowTheSelection) {
    HotPixelList l(kPixels);
    l.select({0, 2, 3});
    l.list->setCheck(2, true);  // a selected row: every selected row follows
    EXPECT_EQ(l.checks(), (std::vector<bool>{true, false, true, true}));
    EXPECT_TRUE(l.list->itemState(2, qt::LVIS_FOCUSED));
    // Row 0 is still selected, so unchecking it also clears rows 2 and 3: setting a check inside
    // the selection leaves the selection in place.
    l.list->setCheck(0, false);
    EXPECT_EQ(l.checks(), (std::vector<bool>{false, false, false, false}));

    l.list->setCheck(1, true);  // outside the selection: the selection goes
    EXPECT_EQ(l.checks(), (std::vector<bool>{false, true, false, false}));
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(l.selected(i)) << i;

    // a click on a check box keeps the selection and spreads the check over it
    l.list->OnCommand(CMListCtrl::ID_UNSELECT_ALL);
    // The box of row 1 was still checked from the step before. The search below needs row 3
    // unchecked, since it takes a checked row 3 as the sign of a hit.
    ASSERT_EQ(l.checks(), (std::vector<bool>(4, false)));
    pump();
    l.select({1, 3});
    const QRect r = l.list->visualItemRect(l.list->topLevelItem(3));
    // the indicator sits at the start of column 0; find it by clicking along the row
    bool toggled = false;
    // Tries one pixel after another, up to 29 of them, and stops at the first hit, because another
    // click on the box would turn the check off again.
    for (int x = r.left() + 1; x < r.left() + 30 && !toggled; ++x) {
        controls_test::mouse(l.list->viewport(), QEvent::MouseButtonPress, {x, r.center().y()});
        controls_test::mouse(l.list->viewport(), QEvent::MouseButtonRelease, {x, r.center().y()});
        toggled = l.list->check(3);
        // A click beside the box can change the selection, so both rows are selected again before
        // the next try.
        if (!toggled) l.select({1, 3});
    }
    ASSERT_TRUE(toggled);
    // Only row 3 was clicked; row 1 is checked because it was selected too.
    EXPECT_EQ(l.checks(), (std::vector<bool>{false, true, false, true}));
    EXPECT_TRUE(l.selected(1));
    EXPECT_TRUE(l.selected(3));
}

TEST_F(MListCtrl, MenuCopiesTheRowsAndChecksOrUnchecksAll) {
    HotPixelList l({kPixels[0], kPixels[3]});
    // The average is handed in, not worked out from the rows: 4095 and 800 would give 2447.5,
    // while the copied text shows 412.2.
    l.list->SetStatistics(412.25, 2);
    auto menuAt = [&] {
        QWidget* vp = l.list->viewport();  // where a right click lands
        QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(20, 20), vp->mapToGlobal(QPoint(20, 20)));
        QApplication::sendEvent(vp, &e);
    };
    // The menu choice has to be queued before menuAt, because sendEvent returns only after the
    // event has been handled and the clipboard is read straight afterwards.
    script().expectMenu("Copy to Clipboard");
    menuAt();
    // Both rows are copied though neither is selected or checked. The index column is left out and
    // the coordinates lose their leading zeros, "0012" becoming "  12".
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              std::string("List of Hotpixel\r\n\r\nAverage: 412.2  Number: 2\r\n x      y     Value    d[%]\r\n\r\n"
                             "  12    345   4095      12.5\r\n"
                             "  40     41    800       3.0\r\n"));

    script().expectMenu("Select All");
    menuAt();
    EXPECT_EQ(l.checks(), (std::vector<bool>{true, true}));
    script().expectMenu("Unselect All");
    menuAt();
    EXPECT_EQ(l.checks(), (std::vector<bool>{false, false}));
    // Nothing left in the script means that each of the three menus really opened and took its
    // entry.
    EXPECT_EQ(script().remaining(), 0);

    // an empty list leaves the clipboard as it was
    HotPixelList empty({});
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    script().expectMenu("Copy to Clipboard");
    QContextMenuEvent e(QContextMenuEvent::Keyboard, QPoint(5, 5), empty.list->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(empty.list.get(), &e);  // the menu key
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
}

TEST_F(MListCtrl, FirstColumnKeepsItsWidth) {
    HotPixelList l(kPixels);
    pump();
    QHeaderView* h = l.list->header();
    QWidget* vp = h->viewport();
    const int y = h->height() / 2;
    auto drag = [&](int divider) {
        // One pixel inside the right edge of the section, where the header takes a press as a grip
        // on the divider. A column 60 wide starting at 0 is gripped at 59 and dragged to 89.
        const int x = h->sectionViewportPosition(divider) + h->sectionSize(divider) - 1;
        controls_test::mouse(vp, QEvent::MouseButtonPress, {x, y});
        controls_test::mouse(vp, QEvent::MouseMove, {x + 30, y});
        controls_test::mouse(vp, QEvent::MouseButtonRelease, {x + 30, y});
    };
    auto doubleClick = [&](int divider) {
        const QPoint at(h->sectionViewportPosition(divider) + h->sectionSize(divider) - 1, y);
        QMouseEvent e(QEvent::MouseButtonDblClick, QPointF(at), QPointF(vp->mapToGlobal(at)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &e);
    };
    drag(0);
    doubleClick(0);
    // Neither the 30 pixel drag nor the fit by double click may change the 60 set at insertion;
    // column 1, dragged the same way below, grows to 90 and shows that the gesture works.
    EXPECT_EQ(h->sectionSize(0), 60);
    drag(1);
    EXPECT_EQ(h->sectionSize(1), 90);
    doubleClick(1);
    EXPECT_NE(h->sectionSize(1), 90);  // fitted to its texts
    EXPECT_EQ(l.list->sortColumn(), 3);  // none of this was a click on a column
}

}  // namespace
