/*
 * Shows properties in a two-column tree with a description panel below, and lets the user edit the
 * values. The typed value, the value at creation and the description live in data roles of the
 * tree items. When an edit is committed, the tree tells the grid, which checks the text and stores
 * it as the item's value. Closing the editor then copies that value into the item's entry in
 * g_ChangedProperties, if it has one. The grid works on the tree's current item throughout.
 */
#include "windows/propgrid.h"

#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QResizeEvent>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <algorithm>
#include <vector>
#include <stdexcept>

// Shared by all grids. Entries point to tree items without owning them, so RemoveAll has to null
// those pointers before its items are deleted.
std::list<ChangedProperty> g_ChangedProperties;

namespace {

// The same role numbers mean different things in columns 0 and 1, so a role is only correct
// together with its column.
constexpr int kValueRole = Qt::UserRole;         // column 1: the typed value
constexpr int kOriginalRole = Qt::UserRole + 1;  // column 1: the value the item was created with
constexpr int kDescriptionRole = Qt::UserRole;   // column 0
constexpr int kValueListRole = Qt::UserRole + 1; // column 0: a group whose row shows its items' values
constexpr int kDescriptionHeight = 52;
constexpr int kIndentation = 12;

QString displayOf(const QVariant& v) {
    // QString::number keeps six significant digits, so 1234567.0 shows as 1.23457e+06 while the
    // value role holds the full number.
    if (v.typeId() == QMetaType::Double) return QString::number(v.toDouble());
    return v.toString();
}

}  // namespace

namespace propgrid {

// The tree: editors open in the value column only, and the grid hears when
// one is created, committed and closed.
class Tree : public QTreeWidget {
public:
    explicit Tree(CMyPropertyGridCtrl* grid) : QTreeWidget(grid), m_grid(grid) {}

    // Goes through the override below, so the grid stores the text as it does after a commit by
    // the user.
    void commitNow(QWidget* editor) { commitData(editor); }
    // Calls the base class by name, bypassing the override, so OnEditorClosed is not called;
    // EndEditItem clears m_editor itself.
    void closeNow(QWidget* editor) { QTreeWidget::closeEditor(editor, QAbstractItemDelegate::NoHint); }

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override {
        // An edit started on the name is moved to the value column of the same row.
        return QTreeWidget::edit(index.column() == 0 ? index.siblingAtColumn(1) : index, trigger, event);
    }
    void commitData(QWidget* editor) override {
        // The base class writes the editor's text into the item first; OnEditCommitted reads it
        // from there.
        QTreeWidget::commitData(editor);
        m_grid->OnEditCommitted();
    }
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override {
        QTreeWidget::closeEditor(editor, hint);
        m_grid->OnEditorClosed(editor);
    }

private:
    CMyPropertyGridCtrl* m_grid;
};

class Delegate : public QStyledItemDelegate {
public:
    Delegate(CMyPropertyGridCtrl* grid) : QStyledItemDelegate(grid), m_grid(grid) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        // A null editor tells Qt that the cell cannot be edited, which protects the names.
        if (index.column() != 1) return nullptr;
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        m_grid->OnEditorCreated(editor);
        return editor;
    }

private:
    CMyPropertyGridCtrl* m_grid;
};

}  // namespace propgrid

CMyPropertyGridCtrl::CMyPropertyGridCtrl(QWidget* parent)
    : QWidget(parent), m_tree(new propgrid::Tree(this)), m_description(new QLabel(this)) {
    m_tree->setColumnCount(2);
    m_tree->setHeaderLabels({"Property", "Value"});
    // A view does not own its delegate; the grid is made its parent so that it is deleted with the
    // grid.
    m_tree->setItemDelegate(new propgrid::Delegate(this));
    // These triggers work only on items with the editable flag. NewProperty leaves it off, so
    // AllowEdit has to be called for each value the user may change.
    m_tree->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                            QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tree->setAllColumnsShowFocus(true);
    m_tree->setUniformRowHeights(true);
    m_tree->setIndentation(kIndentation);  // deep trees leave the names room
    // the header stays: it is where the user drags the divider between the columns
    QHeaderView* header = m_tree->header();
    header->setStretchLastSection(true);
    header->setSectionResizeMode(0, QHeaderView::Interactive);
    header->setSectionsMovable(false);
    // The signal also comes when the code resizes the column; m_settingWidth tells the two cases
    // apart.
    connect(header, &QHeaderView::sectionResized, this,
            [this](int section, int oldSize, int newSize) { OnHeaderResized(section, oldSize, newSize); });
    connect(m_tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item, QTreeWidgetItem*) { OnCurrentChanged(item); });
    m_description->setWordWrap(true);
    m_description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_description->setTextFormat(Qt::RichText);
    m_description->setFrameShape(QFrame::StyledPanel);
    m_description->setMargin(3);
}

QTreeWidget* CMyPropertyGridCtrl::tree() const { return m_tree; }

// ---- items ----------------------------------------------------------------------------------

QTreeWidgetItem* CMyPropertyGridCtrl::NewGroup(const QString& name, bool valueList) {
    // The new item belongs to no tree yet; AddSubItem or AddProperty hands it over to its parent
    // or the tree.
    auto* item = new QTreeWidgetItem(QStringList{name});
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setData(0, kValueListRole, valueList);
    if (!valueList) {
        QFont bold = item->font(0);
        bold.setBold(true);
        item->setFont(0, bold);
    }
    return item;
}

QTreeWidgetItem* CMyPropertyGridCtrl::NewProperty(const QString& name, const QVariant& value,
                                                  const QString& description) {
    auto* item = new QTreeWidgetItem(QStringList{name, displayOf(value)});
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setData(0, kDescriptionRole, description);
    item->setData(1, kValueRole, value);
    // The value is stored twice: edits replace only the first copy, and IsModified compares it
    // with this one.
    item->setData(1, kOriginalRole, value);
    return item;
}

void CMyPropertyGridCtrl::AddSubItem(QTreeWidgetItem* group, QTreeWidgetItem* item) {
    group->addChild(item);
    if (group->data(0, kValueListRole).toBool()) {
        // The row text is rebuilt from all children at every addition: children showing 10 and 20
        // give "10, 20".
        QStringList values;
        for (int i = 0; i < group->childCount(); ++i) values << group->child(i)->text(1);
        group->setText(1, values.join(", "));
    }
}

void CMyPropertyGridCtrl::AllowEdit(QTreeWidgetItem* item, bool allow) {
    item->setFlags(allow ? item->flags() | Qt::ItemIsEditable : item->flags() & ~Qt::ItemIsEditable);
}

bool CMyPropertyGridCtrl::IsEditable(const QTreeWidgetItem* item) { return item->flags() & Qt::ItemIsEditable; }

QVariant CMyPropertyGridCtrl::Value(const QTreeWidgetItem* item) { return item->data(1, kValueRole); }

bool CMyPropertyGridCtrl::IsModified(const QTreeWidgetItem* item) {
    return item->data(1, kValueRole) != item->data(1, kOriginalRole);
}

void CMyPropertyGridCtrl::AddProperty(QTreeWidgetItem* group) {
    m_tree->addTopLevelItem(group);
    group->setExpanded(true);
    // a group's name runs across both columns (spanning needs the item in the tree)
    std::vector<QTreeWidgetItem*> items{group};
    // The vector grows while the loop walks it, which reaches all levels without recursion. It is
    // read by index because push_back may move its storage and invalidate iterators. Groups that
    // list values are not spanned, as their second column is in use.
    for (std::size_t i = 0; i < items.size(); ++i) {
        QTreeWidgetItem* item = items[i];
        if (item->childCount() > 0 && !item->data(0, kValueListRole).toBool()) item->setFirstColumnSpanned(true);
        for (int c = 0; c < item->childCount(); ++c) items.push_back(item->child(c));
    }
}

void CMyPropertyGridCtrl::Expand(QTreeWidgetItem* item, bool expand) { item->setExpanded(expand); }

void CMyPropertyGridCtrl::RemoveAll() {
    // The editor is closed first, without taking over its text, because its item is about to be
    // deleted.
    if (m_editor) EndEditItem(false);
    // Only pointers into this tree are cleared; the entries and their values stay in the list.
    // This has to come before clear, which deletes the items.
    for (ChangedProperty& entry : g_ChangedProperties)
        if (entry.property && entry.property->treeWidget() == m_tree) entry.property = nullptr;
    m_tree->clear();
    m_description->clear();
}

QString CMyPropertyGridCtrl::ValueText(const QVariant& value) {
    // Throws for an invalid value, one that cannot become text, or text with a null character.
    // Both callers catch this and keep what they had.
    if (!value.isValid() || !value.canConvert<QString>()) throw std::invalid_argument("value without text");
    QString text = value.toString();
    if (text.contains(QChar(0))) throw std::invalid_argument("text with a null character");
    return text;
}

// ---- editing --------------------------------------------------------------------------------

bool CMyPropertyGridCtrl::EndEditItem(bool update) {
    // The answer tells whether an editor was open. Even without one, the current item's value is
    // still copied to its entry, which OnEditorClosed relies on.
    const bool answer = m_editor != nullptr;
    if (QWidget* editor = m_editor) {
        // Without update the typed text is dropped and the item keeps its last committed value.
        if (update) m_tree->commitNow(editor);
        m_tree->closeNow(editor);
        m_editor = nullptr;
    }
    QTreeWidgetItem* item = m_tree->currentItem();
    if (!item) return answer;
    for (ChangedProperty& entry : g_ChangedProperties) {
        if (entry.property != item) continue;
        try {
            entry.value = ValueText(Value(item)).toStdString();
        } catch (const std::invalid_argument&) {
            // the entry keeps the text it had
        }
        break;
    }
    return answer;
}

void CMyPropertyGridCtrl::OnEditCommitted() {
    QTreeWidgetItem* item = m_tree->currentItem();
    // Groups and items without the editable flag have no value to take over.
    if (!item || !IsEditable(item)) return;
    const QVariant edited = item->data(1, Qt::EditRole);
    try {
        // The value is stored as text from now on, whatever type the item was created with.
        item->setData(1, kValueRole, ValueText(edited));
    } catch (const std::invalid_argument&) {
        item->setText(1, displayOf(Value(item)));  // the old value stays
    }
    QFont font = item->font(0);
    // Bold in both columns marks a value that differs from the one at creation.
    font.setBold(IsModified(item));
    item->setFont(0, font);
    item->setFont(1, font);
}

void CMyPropertyGridCtrl::OnEditorClosed(QWidget* editor) {
    // Tab can make the base class open the next item's editor before this call arrives for the old
    // one. The comparison keeps m_editor on the new editor; the old pointer is not followed.
    if (editor != m_editor) return;
    m_editor = nullptr;
    EndEditItem(false);  // no editor left: stores the item's value in its entry
}

// ---- layout ---------------------------------------------------------------------------------

int CMyPropertyGridCtrl::ClientWidth() const { return m_tree->contentsRect().width(); }

int CMyPropertyGridCtrl::LeftColumnWidth() const { return m_tree->header()->sectionSize(0); }

void CMyPropertyGridCtrl::SetLeftColumnWidth(int width, double share) {
    // The share is stored as given, and the flag keeps the resize signal from replacing it with
    // one computed from whole pixels. A share of 40 in 333 pixels gives 133, which would read back
    // as 39.94, so repeated resizing would make the divider drift.
    m_share = share;
    m_settingWidth = true;
    m_tree->header()->resizeSection(0, width);
    m_settingWidth = false;
}

void CMyPropertyGridCtrl::OnHeaderResized(int section, int, int newSize) {
    // The second column only fills the remaining room, so just the first one defines the share. A
    // drag to 150 of 500 pixels stores 30 percent.
    if (section != 0 || m_settingWidth) return;
    const int width = ClientWidth();
    // Before the layout the width can be 0, which must not be a divisor.
    if (width > 0) m_share = newSize * 100.0 / width;
}

void CMyPropertyGridCtrl::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // An open edit is committed, not dropped, before the rows move.
    if (m_editor) EndEditItem(true);
    // The description takes 52 pixels, but at most a third of the height: at 120 it gets 40.
    const int descHeight = std::min(kDescriptionHeight, height() / 3);
    m_tree->setGeometry(0, 0, width(), height() - descHeight);
    m_description->setGeometry(0, height() - descHeight, width(), descHeight);
    // Comes after setGeometry, because ClientWidth reads the tree's new size. Adding 0.5 rounds to
    // the nearest pixel.
    SetLeftColumnWidth(static_cast<int>(ClientWidth() * m_share / 100.0 + 0.5), m_share);
}

void CMyPropertyGridCtrl::OnCurrentChanged(QTreeWidgetItem* item) {
    if (!item) {
        m_description->clear();
        return;
    }
    const QString description = item->data(0, kDescriptionRole).toString();
    // The label renders rich text, so name and description are escaped; otherwise a "<" in them
    // could be taken for a tag.
    m_description->setText("<b>" + item->text(0).toHtmlEscaped() + "</b><br>" + description.toHtmlEscaped());
}
