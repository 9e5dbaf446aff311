// The controls dialogs are built of, where Qt's own widgets notify differently
// from what the dialogs expect (the rules are in notify.h). Each reports to
// its dialog through a NotifySink with its control id.
#pragma once

#include "qt/export.h"
#include "qt/notify.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTabBar>
#include <QTreeWidget>
#include <QWidget>

#include <functional>

class QButtonGroup;

namespace nyx::qt {

// Base of the notifying controls: who gets the notifications, under which id.
class NYXQT_API ControlLink {
public:
    ControlLink(QWidget* self, NotifySink* sink, int id);
    int controlId() const { return id_; }
    NotifySink* sink() const { return sink_; }

protected:
    LRESULT sendCommand(int code);                 // WM_COMMAND
    LRESULT notifyCode(Notification n);        // WM_NOTIFY (id and control filled in)
    LRESULT sendScroll(bool vertical, int code, int pos);

    QWidget* self_;
    NotifySink* sink_;
    int id_;
};

// Single-line edit.
class NYXQT_API Edit : public QLineEdit, public ControlLink {
    Q_OBJECT

public:
    Edit(QWidget* parent, NotifySink* sink, int id);
    // WM_SETTEXT: always one EN_CHANGE, identical text included; never cut by the limit.
    void setWindowText(const QString& text);
    // EM_LIMITTEXT: limits what the user types or pastes; 0 restores the default.
    void setLimitText(int chars);
    int limitText() const { return limit_; }
    // Whether the edit steps its value on Up and Down itself: an up-down
    // control with this edit as its buddy then leaves those keys to it.
    virtual bool ownsArrowKeys() const { return false; }

protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    friend class LimitValidator;
    int limit_;
    int lastLength_ = 0;
};

// Multi-line edit: a programmatic set raises no EN_CHANGE. In its dialog Tab
// and Shift+Tab move the focus on, as in every dialog; Ctrl+Tab types a tab.
class NYXQT_API MultiEdit : public QPlainTextEdit, public ControlLink {
    Q_OBJECT

public:
    MultiEdit(QWidget* parent, NotifySink* sink, int id);
    void setWindowText(const QString& text);
    QString windowText() const { return toPlainText(); }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    bool setting_ = false;
};

// Combo box: selection notifications from the user only, sorted insertion,
// case-insensitive prefix search, and the template height as its dropped height.
class NYXQT_API ComboBox : public QComboBox, public ControlLink {
    Q_OBJECT

public:
    ComboBox(QWidget* parent, NotifySink* sink, int id, bool editable, bool sorted);
    int addString(const QString& text);             // sorted position when sorted; returns the index
    int insertString(int index, const QString& text);  // index -1 appends
    int deleteString(int index);                    // remaining count, -1 on a bad index
    void resetContent();
    // CB_FINDSTRING: first item after `start` (-1 = from the top) that starts
    // with text, case-insensitive, wrapping around; -1 when none.
    int findString(int start, const QString& text) const;
    int findStringExact(int start, const QString& text) const;
    int selectString(int start, const QString& text);  // selects the found item (silent)
    int setCurSel(int index);                       // silent; -1 clears; returns -1 on a bad index
    int curSel() const { return currentIndex(); }
    void setItemDataValue(int index, quint64 data);
    quint64 itemDataValue(int index) const;
    void setDroppedHeight(int px);
    int droppedHeight() const { return droppedHeight_; }
    void showPopup() override;
    void hidePopup() override;

private:
    bool sorted_;
    int droppedHeight_ = 0;
};

// List box: LBN_SELCHANGE from the user only.
class NYXQT_API ListBox : public QListWidget, public ControlLink {
    Q_OBJECT

public:
    ListBox(QWidget* parent, NotifySink* sink, int id, bool sorted);
    int addString(const QString& text);
    int setCurSel(int index);  // silent
    int curSel() const { return currentRow(); }

private:
    bool sorted_;
    bool setting_ = false;
};

// Tab control: a tab bar over a frame; TCN_SELCHANGE from the user only.
// Pages are sibling windows placed in displayRect() and stacked under the
// control: the frame lets the mouse through to them, only the tab bar (a
// sibling kept on top) takes clicks.
class NYXQT_API TabControl : public QWidget, public ControlLink {
    Q_OBJECT

public:
    TabControl(QWidget* parent, NotifySink* sink, int id);
    ~TabControl() override;
    int insertItem(int index, const QString& text);
    int itemCount() const;
    int setCurSel(int index);  // silent; returns the previous selection
    int curSel() const;
    // TCM_ADJUSTRECT: the page area, in the parent's coordinates.
    QRect displayRect() const;
    QTabBar* tabBar() const { return bar_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    bool event(QEvent* e) override;

private:
    void placeBar();
    QTabBar* bar_;
    bool setting_ = false;
};

// Trackbar.
class NYXQT_API Trackbar : public QSlider, public ControlLink {
    Q_OBJECT

public:
    Trackbar(QWidget* parent, NotifySink* sink, int id, bool vertical, bool ticks);
    void setPos(int pos);  // TBM_SETPOS: silent
    int pos() const { return value(); }

protected:
    // A left press anywhere on the trackbar (handle or channel) captures the
    // mouse; its release reports NM_RELEASEDCAPTURE.
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    int pendingCode_ = -1;
    bool setting_ = false;
    bool captured_ = false;
};

// Up-down control with a buddy edit.
class NYXQT_API UpDown : public QWidget, public ControlLink {
    Q_OBJECT

public:
    UpDown(QWidget* parent, NotifySink* sink, int id, std::uint64_t flags);
    void setBuddy(Edit* buddy);
    Edit* buddy() const { return buddy_; }
    // UDM_SETRANGE32: lower is the value at the bottom arrow's end; lower >
    // upper makes the up arrow count down. The default range is 100 to 0.
    void setRange(int lower, int upper);
    int lower() const { return lower_; }
    int upper() const { return upper_; }
    // UDM_SETPOS: clamps, and writes the buddy (which raises its EN_CHANGE).
    void setPos(int pos);
    // UDM_GETPOS: read from the buddy when it holds the number; ok=false when
    // the buddy's text is no number in range (the stored position is returned).
    int pos(bool* ok = nullptr) const;
    // One arrow step as a click would do it.
    void step(bool up);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void endScroll();
    std::uint64_t flags_;
    Edit* buddy_ = nullptr;
    int lower_ = 100, upper_ = 0, pos_ = 0;
    int pressed_ = 0;  // +1 up, -1 down
};

// List control in report view: columns, items with sub-items and data,
// check boxes, custom sort and cell rectangles.
class NYXQT_API ListCtrl : public QTreeWidget, public ControlLink {
    Q_OBJECT

public:
    ListCtrl(QWidget* parent, NotifySink* sink, int id, std::uint64_t flags);
    int insertColumn(int col, const QString& heading, int widthPx);
    int columnCountValue() const { return columnCount(); }
    int insertItem(int index, const QString& text);  // index >= count appends; returns the index
    bool setItemText(int item, int sub, const QString& text);
    QString itemText(int item, int sub) const;
    bool setItemDataValue(int item, quint64 data);
    quint64 itemDataValue(int item) const;
    bool deleteItem(int item);
    void deleteAllItems();
    int itemCount() const { return topLevelItemCount(); }
    bool setCheck(int item, bool checked);
    bool check(int item) const;
    bool setItemState(int item, std::uint32_t state, std::uint32_t mask);
    std::uint32_t itemState(int item, std::uint32_t mask) const;
    // SortItems: compare(data1, data2) < 0 puts the first row first (stable).
    void sortItems(const std::function<int(quint64, quint64)>& compare);
    QRect subItemRect(int item, int sub) const;  // in the control's coordinates

private:
    std::uint32_t stateOf(QTreeWidgetItem* it) const;
    void reportChanges();
    std::vector<std::uint32_t> lastStates_;
    bool checkBoxes_;
};

// Radio buttons of one group (a template group), exclusive but clearable.
NYXQT_API void clearRadioGroup(QButtonGroup* group);

}  // namespace nyx::qt
