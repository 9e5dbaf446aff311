/*
 * A five-column report list that sorts by number, spreads check marks over the selection and
 * exports its rows as text. The list gives itself to its base class as the notification sink, so
 * notify() sees column clicks and item changes first and passes other notifications to the
 * caller's sink. A column click writes a numeric key into each row's item data, and the sort
 * compares only those keys. Mouse handling toggles a check box without touching the selection; the
 * change comes back through notify() to OnCheckChanged(), which applies it to the selected rows.
 */
#include "controls/mlistctrl.h"

#include "qt/clipboard.h"
#include "qt/menu_builder.h"
#include "qt/resource_tables.h"
#include "qt/resources.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QIcon>
#include <QMenu>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionViewItem>

#include <charconv>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

void nyxRegisterResources_velmora_controls();

namespace velmora_controls {

namespace {

constexpr int kColumns = 5;
constexpr int kDeviationColumn = 4;
const char* const kModule = "velmora_controls";

// One list exists at a time: the guard against the notifications that
// changing check boxes raises is shared.
bool g_inCheckChange = false;

// Reads the leading whole number and ignores what follows; text without one gives 0.
int intOf(const QString& text) {
    const QByteArray t = text.toLatin1();
    return static_cast<int>(std::strtol(t.constData(), nullptr, 10));
}

// like "%f": the leading number, 0 when there is none; a point is the decimal sign in any locale
double doubleOf(const QString& text) {
    const QByteArray t = text.trimmed().toLatin1();
    const char* b = t.constData();
    // from_chars, unlike strtol, does not accept a leading plus sign.
    if (*b == '+') ++b;
    double v = 0;
    std::from_chars(b, t.constData() + t.size(), v);
    return v;
}

// "%<width>.<precision>f" as the C library writes it (exact halves round to
// even), whatever the locale says about the decimal point.
QString fixed(double v, int width, int precision) {
    // If the number does not fit the buffer, the text is empty and the result is only the padding.
    // With width 5 and precision 1, 12.25 becomes 12.2 after one space.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, precision);
    const QString s = QString::fromLatin1(buf, r.ec == std::errc() ? static_cast<int>(r.ptr - buf) : 0);
    return s.rightJustified(width, QLatin1Char(' '));
}

void registerResources() {
    // Both the constructor and the static LoadSortBitmaps() come here, and the latter may run
    // before a list exists.
    static std::once_flag once;
    std::call_once(once, [] { nyxRegisterResources_velmora_controls(); });
}

}  // namespace

CMListCtrl::CMListCtrl(QWidget* parent, nyx::qt::NotifySink* sink, int id, std::uint64_t flags)
    : nyx::qt::ListCtrl(parent, this, id, flags), next_(sink) {
    registerResources();
    header()->setIconSize(QSize(9, 9));
    header()->setSectionsClickable(true);  // a column click sorts
    // The resize mode can only be set on a section that exists, so it is applied again whenever
    // the number of columns changes.
    connect(header(), &QHeaderView::sectionCountChanged, this, [this] { fixFirstColumn(); });
}

CMListCtrl::~CMListCtrl() = default;

void CMListCtrl::fixFirstColumn() {
    // neither dragging nor double-clicking its divider resizes the first column
    if (header()->count() > 0) header()->setSectionResizeMode(0, QHeaderView::Fixed);
}

void CMListCtrl::SetSortBitmaps(const QPixmap& blank, const QPixmap& up, const QPixmap& down) {
    blank_ = blank;
    up_ = up;
    down_ = down;
    showSortState();
}

// Only shows the state and moves no rows. The pixmap is also kept under UserRole, from where
// headerBitmap() returns it unchanged by the icon.
void CMListCtrl::showSortState() {
    for (int c = 0; c < std::min(kColumns, columnCount()); ++c) {
        const QPixmap& pm = c != sortColumn_ ? blank_ : sortAscending_ ? up_ : down_;
        headerItem()->setIcon(c, pm.isNull() ? QIcon() : QIcon(pm));
        headerItem()->setData(c, Qt::UserRole, pm);
    }
}

void CMListCtrl::LoadSortBitmaps(QPixmap& blank, QPixmap& up, QPixmap& down) {
    registerResources();
    const auto load = [](const char* name) {
        const auto data = nyx::qt::resourceData(kModule, std::string("bitmaps/velmora_controls/") + name + ".png");
        QPixmap pm;
        // A picture that is missing or unreadable stays null, and showSortState() then sets no
        // icon.
        if (data) pm.loadFromData(reinterpret_cast<const uchar*>(data->data()), static_cast<uint>(data->size()), "PNG");
        return pm;
    };
    blank = load("sort_blank");
    up = load("sort_up");
    down = load("sort_down");
}

QPixmap CMListCtrl::headerBitmap(int c) const { return headerItem()->data(c, Qt::UserRole).value<QPixmap>(); }

int CMListCtrl::KeyOf(const QString& text, int column) {
    // Truncation makes close values equal: 12.31 and 12.39 both give 123.
    if (column == kDeviationColumn) return static_cast<int>(doubleOf(text) * 10.0);
    return intOf(text);
}

int CMListCtrl::CompareKeys(int a, int b, bool ascending) {
    if (a == b) return 0;
    // For a = 5 and b = 3 this gives 1 ascending and -1 descending. Comparing instead of
    // subtracting cannot overflow.
    return (a > b) == ascending ? 1 : -1;
}

void CMListCtrl::OnColumnClick(int column) {
    if (column <= 0 || column >= columnCount()) return;
    // The keys are written on every click, as they depend on the column; whatever the item data
    // held before is lost. A key of -5 is stored as 4294967291 and the casts in the comparison
    // turn it back into -5.
    for (int i = 0; i < itemCount(); ++i)
        setItemDataValue(i, static_cast<quint32>(KeyOf(itemText(i, column), column)));
    // A new column keeps the current direction: from the initial state, column 3 descending, a
    // click on 3 turns to ascending, and a click on 1 then sorts ascending as well.
    if (column == sortColumn_) sortAscending_ = !sortAscending_;
    else sortColumn_ = column;
    showSortState();
    const bool ascending = sortAscending_;
    sortItems([ascending](quint64 a, quint64 b) {
        return CompareKeys(static_cast<int>(static_cast<quint32>(a)), static_cast<int>(static_cast<quint32>(b)),
                           ascending);
    });
}

LRESULT CMListCtrl::notify(nyx::qt::Notification& n) {
    if (n.msg == nyx::qt::WM_NOTIFY && n.code == nyx::qt::LVN_COLUMNCLICK) {
        OnColumnClick(n.subItem);
        return 0;
    }
    if (n.msg == nyx::qt::WM_NOTIFY && n.code == nyx::qt::LVN_ITEMCHANGED) {
        // only changes of a check box spread; the list handles these itself
        const std::uint32_t image = n.newState & nyx::qt::LVIS_STATEIMAGEMASK;
        if ((n.changed & nyx::qt::LVIS_STATEIMAGEMASK) &&
            (image == nyx::qt::LVIS_CHECKED || image == nyx::qt::LVIS_UNCHECKED))
            OnCheckChanged(n.item);
        return 0;
    }
    return next_ ? next_->notify(n) : 0;
}

void CMListCtrl::OnCheckChanged(int item) {
    // The setCheck calls below raise the same notification again; without the guard each would
    // start another round.
    if (g_inCheckChange) return;
    g_inCheckChange = true;
    const bool checked = check(item);
    setItemState(item, nyx::qt::LVIS_FOCUSED, nyx::qt::LVIS_FOCUSED);
    // With rows 2, 4 and 6 selected, checking row 4 also checks 2 and 6. Checking row 5, which is
    // not selected, clears the selection and changes no other check.
    const bool selected = itemState(item, nyx::qt::LVIS_SELECTED) != 0;
    for (int i = 0; i < itemCount(); ++i) {
        if (!itemState(i, nyx::qt::LVIS_SELECTED)) continue;
        if (selected) setCheck(i, checked);
        else setItemState(i, 0, nyx::qt::LVIS_SELECTED);
    }
    g_inCheckChange = false;
}

QString CMListCtrl::ClipboardText() const {
    if (itemCount() == 0) return {};
    // The average and the number are those given to SetStatistics(), not worked out from the rows.
    // Column 0, the index, is left out.
    QString text = QStringLiteral("List of Hotpixel\r\n\r\nAverage: ") + fixed(average_, 5, 1) +
                   QString::asprintf("  Number: %d\r\n x      y     Value    d[%%]\r\n\r\n", count_);
    for (int i = 0; i < itemCount(); ++i) {
        text += QString::asprintf("%4d", intOf(itemText(i, 1)));
        text += QString::asprintf("   %4d", intOf(itemText(i, 2)));
        text += QString::asprintf("   %4d", intOf(itemText(i, 3)));
        text += QStringLiteral("   ") + fixed(doubleOf(itemText(i, 4)), 7, 1) + QStringLiteral("\r\n");
    }
    return text;
}

void CMListCtrl::OnCommand(int id) {
    switch (id) {
    case ID_COPY_TO_CLIPBOARD: {
        const QString text = ClipboardText();
        // An empty list leaves the clipboard as it was.
        if (text.isEmpty()) return;
        nyx::qt::ClipboardContent content;
        content.text = text;
        nyx::qt::putClipboard(content);
        break;
    }
    case ID_SELECT_ALL:
    case ID_UNSELECT_ALL:
        // The guard is not set here, so these changes also pass through OnCheckChanged(). All rows
        // get the same state, so the checks come out right, but changing an unselected row clears
        // the selection.
        for (int i = 0; i < itemCount(); ++i) setCheck(i, id == ID_SELECT_ALL);
        break;
    default: break;
    }
}

void CMListCtrl::contextMenuEvent(QContextMenuEvent* e) {
    e->accept();
    std::unique_ptr<QMenu> menu(nyx::qt::buildPopupMenu(kModule, kMenuId, nullptr, this));
    if (!menu) return;
    QAction* chosen = menu->exec(e->globalPos());
    // The action belongs to the menu, so its command id is read while the menu still exists. A
    // dismissed menu gives null.
    if (chosen) OnCommand(chosen->property("nyxCmdId").toInt());
}

int CMListCtrl::checkBoxAt(QPoint pos) const {
    const QModelIndex index = indexAt(pos);
    if (!index.isValid() || index.column() != 0 || !(index.flags() & Qt::ItemIsUserCheckable)) return -1;
    QStyleOptionViewItem opt;
    initViewItemOption(&opt);
    opt.rect = visualRect(index);
    // Without this feature the style sets no room aside for a check box and the rectangle would be
    // of no use.
    opt.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QRect box = style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, this);
    return box.contains(pos) ? index.row() : -1;
}

// A click on a check box changes the check alone, not the selection: the
// check then spreads over the selected rows.
void CMListCtrl::mousePressEvent(QMouseEvent* e) {
    const int row = e->button() == Qt::LeftButton ? checkBoxAt(e->position().toPoint()) : -1;
    if (row < 0) {
        checkPress_ = -1;
        nyx::qt::ListCtrl::mousePressEvent(e);
        return;
    }
    // The base class does not get this press, as it would change the selection. The row is kept
    // for the release to compare.
    checkPress_ = row;
    e->accept();
}

void CMListCtrl::mouseReleaseEvent(QMouseEvent* e) {
    if (checkPress_ < 0) {
        nyx::qt::ListCtrl::mouseReleaseEvent(e);
        return;
    }
    const int row = checkPress_;
    checkPress_ = -1;
    e->accept();
    // Only a release on the same row's box toggles it, so dragging away cancels the click.
    if (e->button() == Qt::LeftButton && checkBoxAt(e->position().toPoint()) == row) setCheck(row, !check(row));
}

void CMListCtrl::mouseDoubleClickEvent(QMouseEvent* e) {
    // Qt delivers the second press of a double click here instead of to mousePressEvent, so
    // checkPress_ stays -1 and a double click toggles the box once.
    if (e->button() == Qt::LeftButton && checkBoxAt(e->position().toPoint()) >= 0) {
        e->accept();
        return;
    }
    nyx::qt::ListCtrl::mouseDoubleClickEvent(e);
}

}  // namespace velmora_controls
