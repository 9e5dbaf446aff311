// The hot-pixel list: a report list whose rows (index, x, y, value, deviation
// in percent) sort numerically by a clicked column with an arrow in the
// header, whose first column keeps its width, whose check boxes follow the
// selection, and whose context menu copies the rows to the clipboard as text
// and checks or unchecks every row.
#pragma once

#include "qt/controls.h"

#include <QPixmap>

class QMenu;

namespace velmora_controls {

class CMListCtrl : public nyx::qt::ListCtrl, private nyx::qt::NotifySink {
public:
    enum : int { ID_COPY_TO_CLIPBOARD = 40000, ID_SELECT_ALL = 40001, ID_UNSELECT_ALL = 40002 };
    static constexpr int kMenuId = 130;

    // Notifications the list does not handle itself go on to sink.
    CMListCtrl(QWidget* parent, nyx::qt::NotifySink* sink, int id, std::uint64_t flags);
    ~CMListCtrl() override;

    // The 9 x 9 header pictures: blank, arrow up (ascending), arrow down
    // (descending). Shows the current sort state in the header.
    void SetSortBitmaps(const QPixmap& blank, const QPixmap& up, const QPixmap& down);
    // Our own 9 x 9 pictures for SetSortBitmaps: blank, up, down.
    static void LoadSortBitmaps(QPixmap& blank, QPixmap& up, QPixmap& down);
    // The clipboard header's two numbers.
    void SetStatistics(double average, int count) {
        average_ = average;
        count_ = count;
    }

    int sortColumn() const { return sortColumn_; }
    bool sortAscending() const { return sortAscending_; }
    // The picture column c's header shows (null when none was given).
    QPixmap headerBitmap(int c) const;

    // The sort of a column click; column 0 does nothing.
    void OnColumnClick(int column);
    // 1 / -1 / 0 as a sorts after / before / with b in the given direction.
    static int CompareKeys(int a, int b, bool ascending);
    // A cell's sort key: the number it shows (column 4: tenths, truncated).
    static int KeyOf(const QString& text, int column);
    // The menu commands.
    void OnCommand(int id);
    // The text "Copy to Clipboard" puts there; empty for an empty list.
    QString ClipboardText() const;

protected:
    void contextMenuEvent(QContextMenuEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    LRESULT notify(nyx::qt::Notification& n) override;
    void OnCheckChanged(int item);
    void fixFirstColumn();
    void showSortState();
    // The row whose check box is at pos, or -1.
    int checkBoxAt(QPoint pos) const;

    nyx::qt::NotifySink* next_;
    int sortColumn_ = 3;
    bool sortAscending_ = false;
    QPixmap blank_, up_, down_;
    double average_ = 0.0;
    int count_ = 0;
    int checkPress_ = -1;
};

}  // namespace velmora_controls
