// CMyPropertyGridCtrl: a two-column property grid (name, value) with a
// description area below, as the camera settings view shows it. Items are
// tree rows holding a value (text, integer or real); groups fold; a group
// can be a value list, whose row shows its items' values. Only items made
// editable open an editor, always in the value column. Values that differ
// from the value an item was created with are shown bold.
//
// The name column keeps its share of the grid's width when the grid is
// resized; dragging the divider in the header sets a new share.
#pragma once

#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <list>
#include <string>

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

namespace propgrid {
class Tree;
class Delegate;
}

// The edited camera names, newest first, for the whole program. An entry
// compares its grid item only; clearing the grid forgets the items, so an
// entry of a removed item is never matched again.
struct ChangedProperty {
    QTreeWidgetItem* property = nullptr;
    std::string serial;
    std::string value;  // the name as given, later as edited (UTF-8)
    int camera = 0;
};
extern std::list<ChangedProperty> g_ChangedProperties;

class CMyPropertyGridCtrl : public QWidget {
public:
    explicit CMyPropertyGridCtrl(QWidget* parent = nullptr);

    // ---- items ----
    static QTreeWidgetItem* NewGroup(const QString& name, bool valueList = false);
    static QTreeWidgetItem* NewProperty(const QString& name, const QVariant& value, const QString& description);
    static void AddSubItem(QTreeWidgetItem* group, QTreeWidgetItem* item);
    static void AllowEdit(QTreeWidgetItem* item, bool allow);
    static bool IsEditable(const QTreeWidgetItem* item);
    static QVariant Value(const QTreeWidgetItem* item);
    static bool IsModified(const QTreeWidgetItem* item);
    void AddProperty(QTreeWidgetItem* group);
    void RemoveAll();
    void Expand(QTreeWidgetItem* item, bool expand);

    // The value of an item as text. Throws std::invalid_argument for a value
    // that is no text (or that a C text cannot hold).
    static QString ValueText(const QVariant& value);

    // Ends an in-place edit: update stores the editor's text in the item,
    // otherwise it is dropped. Then the selected item's value goes to its
    // entry of the changed-values list. The answer: an edit was open.
    virtual bool EndEditItem(bool update = true);
    bool IsEditing() const { return m_editor != nullptr; }

    // Width of the name column in pixels and its share of the grid's width (%).
    void SetLeftColumnWidth(int width, double share);
    int LeftColumnWidth() const;
    double LeftColumnShare() const { return m_share; }
    // The width the share refers to: the inside of the grid's frame.
    int ClientWidth() const;

    QTreeWidget* tree() const;
    QLabel* descriptionLabel() const { return m_description; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    friend class propgrid::Tree;
    friend class propgrid::Delegate;
    void OnEditorCreated(QWidget* editor) { m_editor = editor; }
    void OnEditorClosed(QWidget* editor);
    void OnEditCommitted();
    void OnHeaderResized(int section, int oldSize, int newSize);
    void OnCurrentChanged(QTreeWidgetItem* item);

    propgrid::Tree* m_tree;
    QLabel* m_description;
    QPointer<QWidget> m_editor;
    double m_share = 40.0;
    bool m_settingWidth = false;
};
