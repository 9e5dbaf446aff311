/*
 * Dresses Qt widgets as window-system dialog controls that report to a NotifySink. A Qt signal or
 * event handler in a control calls one of the ControlLink senders, which stamps the control's id
 * and pointer on a Notification and hands it to the sink. Much of the code separates the user's
 * changes from the program's, by signal blockers, by a setting_ flag or by choosing signals that
 * Qt emits for user input. UpDown also drives an Edit as its buddy, and ListCtrl compares its rows
 * with saved states to find out what to report.
 */
#include "qt/controls.h"

#include "os/hwnd.h"
#include "qt/clock.h"
#include "qt/dialog_template.h"
#include "qt/key_hold.h"
#include "qt/message.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QAbstractButton>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QSignalBlocker>
#include <QStyleOption>
#include <QValidator>

#include <algorithm>
#include <climits>
#include <cmath>

namespace nyx::qt {

NotifySink::~NotifySink() = default;

// ---- ControlLink ----------------------------------------------------------

ControlLink::ControlLink(QWidget* self, NotifySink* sink, int id) : self_(self), sink_(sink), id_(id) {
    // Writes to the widget itself, so the widget part of self has to be constructed before this
    // constructor runs.
    self->setProperty("nyxCtrlId", id);
}

LRESULT ControlLink::sendCommand(int code) {
    // Without a sink the answer is 0, the same as from a sink that has no objection; UpDown::step
    // relies on that to go ahead.
    if (!sink_) return 0;
    Notification n;
    n.msg = os::WM_COMMAND;
    n.id = id_;
    n.code = code;
    n.control = self_;
    return sink_->notify(n);
}

LRESULT ControlLink::notifyCode(Notification n) {
    if (!sink_) return 0;
    // Message, id and control are overwritten here, so callers fill in the code and the fields
    // that belong to it.
    n.msg = WM_NOTIFY;
    n.id = id_;
    n.control = self_;
    return sink_->notify(n);
}

LRESULT ControlLink::sendScroll(bool vertical, int code, int pos) {
    if (!sink_) return 0;
    Notification n;
    n.msg = vertical ? os::WM_VSCROLL : os::WM_HSCROLL;
    n.id = id_;
    n.code = code;
    n.pos = pos;
    n.control = self_;
    return sink_->notify(n);
}

// ---- Edit -----------------------------------------------------------------

namespace {
constexpr int kDefaultEditLimit = 30000;  // a fresh edit's typing limit
}

// Refuses typed or pasted text beyond the limit; text that already exceeds it
// (set by the program) may still shrink.
class LimitValidator : public QValidator {
public:
    explicit LimitValidator(Edit* e) : QValidator(e), edit_(e) {}
    State validate(QString& input, int&) const override {
        const int n = static_cast<int>(input.size());
        // The second test serves text the program set beyond the limit. With limit 10 and 25
        // characters in place, deleting one gives 24, which is accepted; lastLength_ then becomes
        // 24 and a return to 25 is refused.
        if (n <= edit_->limit_ || n <= edit_->lastLength_) return Acceptable;
        return Invalid;
    }

private:
    Edit* edit_;
};

Edit::Edit(QWidget* parent, NotifySink* sink, int id) : QLineEdit(parent), ControlLink(this, sink, id), limit_(kDefaultEditLimit) {
    // QLineEdit would cut a programmatic text at its maximum length
    setMaxLength(INT_MAX);
    setValidator(new LimitValidator(this));
    // textChanged follows edits by the user and by the program alike, which the length needs;
    // textEdited below comes from the user's edits alone, which EN_CHANGE needs.
    connect(this, &QLineEdit::textChanged, this, [this](const QString& t) { lastLength_ = static_cast<int>(t.size()); });
    connect(this, &QLineEdit::textEdited, this, [this](const QString&) { sendCommand(EN_CHANGE); });
}

void Edit::setWindowText(const QString& text) {
    {
        QSignalBlocker block(this);  // the EN_CHANGE below is the only one
        setText(text);
    }
    // The blocker also silenced the textChanged handler that tracks the length, so it is set by
    // hand. It has to be right before the next keystroke is validated.
    lastLength_ = static_cast<int>(text.size());
    sendCommand(EN_CHANGE);
}

// Zero or a negative count restores the default limit instead of forbidding input. Text already in
// the field is not cut.
void Edit::setLimitText(int chars) { limit_ = chars > 0 ? chars : kDefaultEditLimit; }

void Edit::focusInEvent(QFocusEvent* e) {
    // The base class goes first, so the edit has finished its own focus handling when the sink
    // hears of it.
    QLineEdit::focusInEvent(e);
    sendCommand(EN_SETFOCUS);
}
void Edit::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    sendCommand(EN_KILLFOCUS);
}

MultiEdit::MultiEdit(QWidget* parent, NotifySink* sink, int id) : QPlainTextEdit(parent), ControlLink(this, sink, id) {
    // Tab leaves the field, which is why keyPressEvent offers Ctrl+Tab for typing a tab character.
    setTabChangesFocus(true);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        // QPlainTextEdit has no signal for user edits alone, so setting_ marks the changes that
        // come from setWindowText.
        if (!setting_) sendCommand(EN_CHANGE);
    });
}

// Unlike Edit::setWindowText, this sends no EN_CHANGE. A flag is used rather than a signal
// blocker, so other listeners to textChanged still hear of the new text.
void MultiEdit::setWindowText(const QString& text) {
    setting_ = true;
    setPlainText(text);
    setting_ = false;
}

void MultiEdit::keyPressEvent(QKeyEvent* e) {
    // The keypad flag is masked out before the comparison, so Ctrl has to be the one real
    // modifier: Ctrl+Shift+Tab goes to the base class, and so does Ctrl+Tab in a read-only field.
    if (e->key() == Qt::Key_Tab && (e->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier && !isReadOnly()) {
        insertPlainText(QStringLiteral("\t"));
        e->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(e);
}

void MultiEdit::focusInEvent(QFocusEvent* e) {
    QPlainTextEdit::focusInEvent(e);
    sendCommand(EN_SETFOCUS);
}
void MultiEdit::focusOutEvent(QFocusEvent* e) {
    QPlainTextEdit::focusOutEvent(e);
    sendCommand(EN_KILLFOCUS);
}

// ---- ComboBox ----------------------------------------------------------------

ComboBox::ComboBox(QWidget* parent, NotifySink* sink, int id, bool editable, bool sorted)
    : QComboBox(parent), ControlLink(this, sink, id), sorted_(sorted) {
    setEditable(editable);
    // Otherwise Enter in an editable combo would add the typed text to the list.
    setInsertPolicy(QComboBox::NoInsert);
    // activated comes from the user only (mouse or keys); currentIndexChanged
    // would also fire for the program's own selections
    connect(this, &QComboBox::activated, this, [this](int) { sendCommand(CBN_SELCHANGE); });
    // lineEdit() is null for a combo that is not editable, so the connection has to stay behind
    // this test.
    if (editable)
        connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString&) { sendCommand(CBN_EDITCHANGE); });
}

// In a sorted combo the text goes behind its equals, letter case ignored: adding "BETA" to Alpha,
// beta, Gamma passes the first two and returns 2. The scan counts on the list being in order
// already, which insertString does not see to.
int ComboBox::addString(const QString& text) {
    int at = count();
    if (sorted_) {
        at = 0;
        while (at < count() && QString::compare(itemText(at), text, Qt::CaseInsensitive) <= 0) ++at;
    }
    // Qt selects the first item put into an empty combo and would announce it as an index change;
    // the blocker hides the signal, not the selection.
    QSignalBlocker block(this);
    insertItem(at, text);
    return at;
}

int ComboBox::insertString(int index, const QString& text) {
    // An index outside the list, -1 included, means append. The sorted flag is not consulted.
    if (index < 0 || index > count()) index = count();
    QSignalBlocker block(this);
    insertItem(index, text);
    return index;
}

int ComboBox::deleteString(int index) {
    if (index < 0 || index >= count()) return -1;
    QSignalBlocker block(this);
    removeItem(index);
    // Returns the number of items left, or -1 above for a bad index; 0 therefore means the last
    // item went.
    return count();
}

void ComboBox::resetContent() {
    QSignalBlocker block(this);
    clear();
}

int ComboBox::findString(int start, const QString& text) const {
    const int n = count();
    if (n == 0) return -1;
    // The search begins behind start and wraps, so start itself is tried last: with 5 items and
    // start 3 the order is 4, 0, 1, 2, 3. For start 4, first is 5 and the modulo brings it to 0. A
    // start outside the list begins at 0.
    const int first = (start < 0 || start >= n) ? 0 : start + 1;
    for (int k = 0; k < n; ++k) {
        const int i = (first + k) % n;
        if (itemText(i).startsWith(text, Qt::CaseInsensitive)) return i;
    }
    return -1;
}

// Walks the items in the same order as findString, but the whole text has to match, not just its
// beginning.
int ComboBox::findStringExact(int start, const QString& text) const {
    const int n = count();
    if (n == 0) return -1;
    const int first = (start < 0 || start >= n) ? 0 : start + 1;
    for (int k = 0; k < n; ++k) {
        const int i = (first + k) % n;
        if (QString::compare(itemText(i), text, Qt::CaseInsensitive) == 0) return i;
    }
    return -1;
}

int ComboBox::selectString(int start, const QString& text) {
    const int i = findString(start, text);
    // Without a match the present selection stays. A match sends no CBN_SELCHANGE, because that
    // hangs on the activated signal, which a selection by the program does not emit.
    if (i >= 0) setCurSel(i);
    return i;
}

int ComboBox::setCurSel(int index) {
    // An index that is too large or below -1 clears the selection as well as returning -1; passing
    // -1 does the same through the normal path.
    if (index < -1 || index >= count()) {
        setCurrentIndex(-1);
        return -1;
    }
    setCurrentIndex(index);
    return index;
}

void ComboBox::setItemDataValue(int index, quint64 data) { setItemData(index, QVariant::fromValue(data)); }
// An item that was given no value reads as 0.
quint64 ComboBox::itemDataValue(int index) const { return itemData(index).value<quint64>(); }

void ComboBox::setDroppedHeight(int px) {
    droppedHeight_ = px;
    // the list below the field shows as many rows as the template height holds
    const int row = std::max(1, fontMetrics().height() + 2);
    // For example, px 120 with a field 20 high and rows of 16 leaves 100 / 16, so 6 rows. The
    // lower bound of 1 covers a height smaller than the field itself.
    setMaxVisibleItems(std::max(1, (px - sizeHint().height()) / row));
}

void ComboBox::showPopup() {
    // Sent before the list opens, so that a sink can still fill or change the items that are about
    // to be shown.
    sendCommand(CBN_DROPDOWN);
    QComboBox::showPopup();
}
void ComboBox::hidePopup() {
    QComboBox::hidePopup();
    sendCommand(CBN_CLOSEUP);
}

// ---- ListBox -------------------------------------------------------------------

ListBox::ListBox(QWidget* parent, NotifySink* sink, int id, bool sorted)
    : QListWidget(parent), ControlLink(this, sink, id), sorted_(sorted) {
    connect(this, &QListWidget::currentRowChanged, this, [this](int) {
        // currentRowChanged also fires when the program moves the row; addString and setCurSel
        // raise setting_ around their calls to keep that from the sink.
        if (!setting_) sendCommand(LBN_SELCHANGE);
    });
    connect(this, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) { sendCommand(LBN_DBLCLK); });
}

// Places sorted text as ComboBox::addString does, behind entries that compare equal without regard
// to case.
int ListBox::addString(const QString& text) {
    int at = count();
    if (sorted_) {
        at = 0;
        while (at < count() && QString::compare(item(at)->text(), text, Qt::CaseInsensitive) <= 0) ++at;
    }
    setting_ = true;
    insertItem(at, text);
    setting_ = false;
    return at;
}

int ListBox::setCurSel(int index) {
    setting_ = true;
    // An index out of range removes the current row and is reported as -1, so the caller can tell
    // it from a selection that was made.
    if (index < 0 || index >= count()) {
        setCurrentRow(-1);
        index = -1;
    } else {
        setCurrentRow(index);
    }
    setting_ = false;
    return index;
}

// ---- TabControl ------------------------------------------------------------------

namespace {
// The text rectangle of a tab is its width less the style's horizontal space:
// the tabs below give it no more than their smallest padding.
class TabPaddingStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric m, const QStyleOption* opt, const QWidget* w) const override {
        if (m == PM_TabBarTabHSpace) return kTabMinPadding;
        return QProxyStyle::pixelMetric(m, opt, w);
    }
    static constexpr int kTabMinPadding = 4;
};

// Tabs as wide as their texts plus a padding that the tab control chooses:
// six pixels on either side as the system's tab control pads them, less
// where the texts would not fit the control's width otherwise (a dialog with
// seven pages), so that every tab shows its whole text and no scroll arrows.
class FittingTabBar : public QTabBar {
public:
    explicit FittingTabBar(QWidget* parent) : QTabBar(parent) {
        auto* padding = new TabPaddingStyle;
        // setStyle does not take ownership of a style, so the bar becomes its parent to have it
        // deleted along.
        padding->setParent(this);
        setStyle(padding);
        setElideMode(Qt::ElideNone);
        setUsesScrollButtons(false);
    }
    // Chooses the padding, and where even the least padding is too much a
    // font one pixel smaller, so that the tabs fit `width`.
    void fit(int width, const QFont& base) {
        QFont f = base;
        // Starts over from the base font, so a size reduced by an earlier fit does not shrink
        // again with each resize.
        if (font() != f) setFont(f);
        int pad = paddingFor(width);
        // One pixel is the whole reduction, and the new size is measured again. A font set in
        // points reports a pixel size of -1, which fails the second test and keeps its size.
        if (pad < TabPaddingStyle::kTabMinPadding && f.pixelSize() > 8) {
            f.setPixelSize(f.pixelSize() - 1);
            setFont(f);
            pad = paddingFor(width);
        }
        // the style's text area keeps room for the text at any padding from 1
        pad = std::clamp(pad, 1, 12);
        // tabSizeHint reads padding_, so it has to be stored before the tabs are laid out again
        // below.
        padding_ = pad;
        for (int i = 0; i < count(); ++i) setTabText(i, tabText(i));  // lays the tabs out anew
        updateGeometry();
        update();
    }

protected:
    // The style's own size of the tab (its text and frame with the least
    // padding), widened by the chosen padding.
    QSize tabSizeHint(int index) const override {
        const QSize base = QTabBar::tabSizeHint(index);
        // The base width already contains the least padding of 4, so just the difference is added:
        // a padding of 12 widens the tab by 8, a padding of 1 narrows it by 3.
        return {base.width() + padding_ - TabPaddingStyle::kTabMinPadding, base.height()};
    }
    // Where the tabs still do not fit, they give up padding down to this
    // instead of hiding behind scroll arrows.
    QSize minimumTabSizeHint(int index) const override {
        return {fontMetrics().horizontalAdvance(tabText(index)) + 2 * TabPaddingStyle::kTabMinPadding,
                QTabBar::tabSizeHint(index).height()};
    }

private:
    int paddingFor(int width) const {
        // Keeps the division below from meeting zero tabs; 12 is also the most that fit() allows.
        if (count() == 0) return 12;
        int least = 0;
        // The base class is called by name. The override would add the present padding_, and the
        // last choice would distort the next one.
        for (int i = 0; i < count(); ++i) least += QTabBar::tabSizeHint(i).width();
        // rounded down (a negative share takes a whole pixel more), with a
        // pixel to spare for each tab
        return TabPaddingStyle::kTabMinPadding +
               static_cast<int>(std::floor(static_cast<double>(width - 2 - count() - least) / count()));
    }
    int padding_ = 12;
};
}  // namespace

TabControl::TabControl(QWidget* parent, NotifySink* sink, int id) : QWidget(parent), ControlLink(this, sink, id) {
    // This widget merely draws the frame; clicks pass through it to what lies beneath. The bar is
    // therefore made a child of the dialog, beside this widget, because a child of it would lose
    // the mouse too.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    bar_ = new FittingTabBar(parent);
    bar_->setDrawBase(false);
    bar_->setExpanding(false);
    bar_->setProperty("nyxCtrlId", id);
    // currentChanged also fires for setCurrentIndex: the guard keeps the
    // notification to the user's changes (mouse, keys)
    connect(bar_, &QTabBar::currentChanged, this, [this](int) {
        if (!setting_) notifyCode(Notification{0, 0, TCN_SELCHANGE});
    });
}

// The bar belongs to the dialog, so without this it would stay on screen when the control alone is
// deleted.
TabControl::~TabControl() { delete bar_; }

int TabControl::insertItem(int index, const QString& text) {
    // Adding the first tab makes Qt select it and emit currentChanged, which must not look like a
    // click.
    setting_ = true;
    const int at = bar_->insertTab(index, text);
    setting_ = false;
    // A new text changes the room left for padding, so the bar is fitted and placed again.
    placeBar();
    return at;
}

int TabControl::itemCount() const { return bar_->count(); }

// Returns the tab that was selected before, which is -1 when there was none. A bad index also
// returns -1 and leaves the selection as it was.
int TabControl::setCurSel(int index) {
    const int previous = bar_->currentIndex();
    if (index < 0 || index >= bar_->count()) return -1;
    setting_ = true;
    bar_->setCurrentIndex(index);
    setting_ = false;
    return previous;
}

int TabControl::curSel() const { return bar_->currentIndex(); }

QRect TabControl::displayRect() const {
    const int top = bar_->sizeHint().height();
    QRect r(0, top, width(), std::max(0, height() - top));
    // Given in the parent's coordinates. A control at (10, 10) of size 200 by 150 with a bar 20
    // high gives (12, 32) and a size of 196 by 126.
    return r.adjusted(2, 2, -2, -2).translated(pos());
}

void TabControl::placeBar() {
    // fit() has to come first, since the size hint used for the geometry depends on the padding
    // and font it picks. The cast holds because the constructor makes bar_ a FittingTabBar.
    static_cast<FittingTabBar*>(bar_)->fit(width(), font());
    bar_->setGeometry(x(), y(), std::min(width(), bar_->sizeHint().width()), bar_->sizeHint().height());
    bar_->raise();
}

// The bar is a sibling and does not follow this widget by itself, so moves, resizes, visibility
// and the enabled state are passed on by hand.
bool TabControl::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::Move:
    case QEvent::Resize: placeBar(); break;
    case QEvent::Show: bar_->show(); placeBar(); break;
    case QEvent::Hide: bar_->hide(); break;
    case QEvent::EnabledChange: bar_->setEnabled(isEnabled()); break;
    default: break;
    }
    return QWidget::event(e);
}

void TabControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QStyleOptionTabWidgetFrame opt;
    opt.initFrom(this);
    const int top = bar_->sizeHint().height();
    // The frame begins one pixel under the bar so that the selected tab joins it, and its height
    // grows by that pixel to keep the bottom edge in place.
    opt.rect = QRect(0, top - 1, width(), height() - top + 1);
    opt.tabBarSize = bar_->size();
    opt.shape = QTabBar::RoundedNorth;
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &opt, &p, this);
}

// ---- Trackbar ---------------------------------------------------------------------

Trackbar::Trackbar(QWidget* parent, NotifySink* sink, int id, bool vertical, bool ticks)
    : QSlider(vertical ? Qt::Vertical : Qt::Horizontal, parent), ControlLink(this, sink, id) {
    if (ticks) setTickPosition(vertical ? QSlider::TicksRight : QSlider::TicksBelow);
    // Qt emits actionTriggered before the new value is applied, so the kind of move is noted here
    // and sent from valueChanged, where the value is final.
    connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) {
        switch (action) {
        case SliderSingleStepAdd: pendingCode_ = SB_LINEDOWN; break;
        case SliderSingleStepSub: pendingCode_ = SB_LINEUP; break;
        case SliderPageStepAdd: pendingCode_ = SB_PAGEDOWN; break;
        case SliderPageStepSub: pendingCode_ = SB_PAGEUP; break;
        case SliderToMinimum: pendingCode_ = SB_TOP; break;
        case SliderToMaximum: pendingCode_ = SB_BOTTOM; break;
        case SliderMove: pendingCode_ = SB_THUMBTRACK; break;
        default: pendingCode_ = -1; break;
        }
    });
    // user moves arrive as scroll codes once the value is applied
    connect(this, &QAbstractSlider::valueChanged, this, [this](int v) {
        const int code = pendingCode_;
        // Used up at once, so that a later change without a user action is not sent under this
        // code.
        pendingCode_ = -1;
        if (setting_ || code < 0) return;
        sendScroll(orientation() == Qt::Vertical, code, v);
    });
    connect(this, &QAbstractSlider::sliderReleased, this, [this] {
        // The end of a drag is two messages in this order: the final position, then the end of the
        // scroll.
        sendScroll(orientation() == Qt::Vertical, SB_THUMBPOSITION, value());
        sendScroll(orientation() == Qt::Vertical, SB_ENDSCROLL, value());
    });
}

void Trackbar::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) captured_ = true;
    QSlider::mousePressEvent(e);
}

void Trackbar::mouseReleaseEvent(QMouseEvent* e) {
    QSlider::mouseReleaseEvent(e);  // a dragged handle reports its end first
    // The button counts as captured from the press on, so a click on the groove also ends in
    // NM_RELEASEDCAPTURE, not just a drag.
    if (e->button() != Qt::LeftButton || !captured_) return;
    captured_ = false;
    notifyCode(Notification{0, 0, NM_RELEASEDCAPTURE});
}

void Trackbar::setPos(int pos) {
    setting_ = true;
    // A step at the end of the range changes no value and leaves its code waiting; it is dropped
    // here together with the program's own change.
    pendingCode_ = -1;
    setValue(pos);
    setting_ = false;
}

// ---- UpDown -----------------------------------------------------------------------

namespace {
constexpr std::uintptr_t kRepeatTimer = 1;
}

UpDown::UpDown(QWidget* parent, NotifySink* sink, int id, std::uint64_t flags)
    : QWidget(parent), ControlLink(this, sink, id), flags_(flags) {
    // Clicking an arrow leaves the keyboard focus where it is, normally in the buddy.
    setFocusPolicy(Qt::NoFocus);
    // auto-repeat while an arrow is held, on the layer's clock
    onMessage(this, os::WM_TIMER, [this](const os::WndMessage&) -> LRESULT {
        // Setting the same id again replaces its interval, so the first delay of 500 ms from
        // mousePressEvent is followed by ticks of 100: a held arrow steps at 0, 500, 600, 700 ms.
        // A tick that finds the button released neither steps nor re-arms.
        if (pressed_ != 0) {
            step(pressed_ > 0);
            nyx::qt::setTimer(handleOf(this), kRepeatTimer, 100);
        }
        return 0;
    });
}

void UpDown::setBuddy(Edit* buddy) {
    // The former buddy must stop sending its keys here before the pointer is replaced.
    if (buddy_) buddy_->removeEventFilter(this);
    buddy_ = buddy;
    if (!buddy_) return;
    if (flags_ & CF_ARROWKEYS) buddy_->installEventFilter(this);
    if (flags_ & (CF_ALIGNRIGHT | CF_ALIGNLEFT)) {
        // placed at the buddy's edge, the buddy giving up that width
        QRect b = buddy_->geometry();
        const int w = width();
        if (flags_ & CF_ALIGNRIGHT) {
            // QRect::right() is the last pixel inside, hence the + 1. A buddy at x 10, width 60,
            // with arrows 16 wide puts them at 54 and leaves the buddy 44, covering 10 to 53. The
            // geometry is read once, so the buddy should be in its final place by now.
            setGeometry(b.right() + 1 - w, b.top(), w, b.height());
            buddy_->setGeometry(b.left(), b.top(), std::max(0, b.width() - w), b.height());
        } else {
            setGeometry(b.left(), b.top(), w, b.height());
            buddy_->setGeometry(b.left() + w, b.top(), std::max(0, b.width() - w), b.height());
        }
    }
}

// lower may exceed upper; the range then counts the other way and the other methods sort the two
// bounds first. The position is not adjusted to the new range here.
void UpDown::setRange(int lower, int upper) {
    lower_ = lower;
    upper_ = upper;
}

void UpDown::setPos(int pos) {
    // std::clamp needs its bounds in order, which an inverted range does not provide.
    pos_ = std::clamp(pos, std::min(lower_, upper_), std::max(lower_, upper_));
    if (buddy_ && (flags_ & CF_SETBUDDYINT)) buddy_->setWindowText(QString::number(pos_));
}

int UpDown::pos(bool* ok) const {
    if (buddy_ && (flags_ & CF_SETBUDDYINT)) {
        bool parsed = false;
        // The buddy's text counts before the stored position, as the user may have typed since. In
        // a range of 0 to 10 the text "12" sets ok to false and the last stored position is
        // returned.
        const int v = buddy_->text().trimmed().toInt(&parsed);
        const bool inRange = parsed && v >= std::min(lower_, upper_) && v <= std::max(lower_, upper_);
        if (ok) *ok = inRange;
        return inRange ? v : pos_;
    }
    if (ok) *ok = true;
    return pos_;
}

void UpDown::step(bool up) {
    int current = pos();
    // Up moves towards upper_, whichever way the range runs: it is +1 in 0 to 100 and -1 in 100 to
    // 0.
    const int delta = (upper_ >= lower_) == up ? 1 : -1;
    Notification n;
    n.code = UDN_DELTAPOS;
    n.pos = current;
    n.delta = delta;
    // Asked before anything changes, with the present position and the proposed delta. The sink
    // gets a copy, so it can refuse the step but not alter its size; a refusal also skips the
    // scroll message.
    if (notifyCode(n) != 0) return;  // the dialog refused the change
    const int lo = std::min(lower_, upper_), hi = std::max(lower_, upper_);
    int next = current + delta;
    // In a range of 0 to 9, a step up from 9 gives 10, which becomes 0 with CF_WRAP and stays 9
    // without it.
    if (next < lo || next > hi) next = (flags_ & CF_WRAP) ? (next < lo ? hi : lo) : std::clamp(next, lo, hi);
    if (next != current) {
        pos_ = next;
        if (buddy_ && (flags_ & CF_SETBUDDYINT)) buddy_->setWindowText(QString::number(pos_));
    }
    sendScroll(!(flags_ & CF_HORZ), SB_THUMBPOSITION, pos_);
}

void UpDown::endScroll() { sendScroll(!(flags_ & CF_HORZ), SB_ENDSCROLL, pos_); }

void UpDown::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool horz = flags_ & CF_HORZ;
    const QRect a = horz ? QRect(0, 0, width() / 2, height()) : QRect(0, 0, width(), height() / 2);
    // The second half takes the odd pixel: a width of 17 splits into 8 and 9.
    const QRect b = horz ? QRect(width() / 2, 0, width() - width() / 2, height())
                         : QRect(0, height() / 2, width(), height() - height() / 2);
    for (int i = 0; i < 2; ++i) {
        QStyleOptionButton opt;
        opt.initFrom(this);
        opt.rect = i == 0 ? a : b;
        // The sign of pressed_ is the direction, not the place. Vertically the first half is up
        // (+1), horizontally the first half is left (-1), so the two layouts need opposite tests;
        // mousePressEvent assigns the signs to match.
        const bool down = (i == 0 && pressed_ > 0 && !horz) || (i == 1 && pressed_ < 0 && !horz) ||
                          (horz && ((i == 0 && pressed_ < 0) || (i == 1 && pressed_ > 0)));
        opt.state |= down ? QStyle::State_Sunken : QStyle::State_Raised;
        style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &opt, &p, this);
        QStyleOption arrow = opt;
        arrow.rect = opt.rect.adjusted(2, 2, -2, -2);
        const QStyle::PrimitiveElement pe = horz ? (i == 0 ? QStyle::PE_IndicatorArrowLeft : QStyle::PE_IndicatorArrowRight)
                                                 : (i == 0 ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowDown);
        style()->drawPrimitive(pe, &arrow, &p, this);
    }
}

void UpDown::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !isEnabled()) return;
    const bool horz = flags_ & CF_HORZ;
    const QPointF p = e->position();
    pressed_ = horz ? (p.x() >= width() / 2 ? 1 : -1) : (p.y() < height() / 2 ? 1 : -1);
    // The first step comes with the press itself; the timer below handles the repeats after a
    // longer pause.
    step(pressed_ > 0);
    nyx::qt::setTimer(handleOf(this), kRepeatTimer, 500);
    update();
}

void UpDown::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || pressed_ == 0) return;
    // Cleared before the timer is killed and the sink is told, so that a tick handled meanwhile
    // does nothing.
    pressed_ = 0;
    nyx::qt::killTimer(handleOf(this), kRepeatTimer);
    endScroll();
    update();
}

bool UpDown::eventFilter(QObject* o, QEvent* e) {
    if (o == buddy_ && isEnabled() && (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease)) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() != Qt::Key_Up && k->key() != Qt::Key_Down) return QWidget::eventFilter(o, e);
        // A buddy that steps itself (a time entry) keeps the keys; either
        // way the scroll ends once, when the held key is let go.
        const bool own = buddy_->ownsArrowKeys();
        // The release is kept from a buddy that does not handle the arrows itself. The end of the
        // scroll is not sent here but by the callback given to whenKeyHoldEnds.
        if (e->type() == QEvent::KeyRelease) return !own;
        const KeyPress kind = keyPressKind(k);
        if (own) {
            // The buddy does its own stepping and still gets the key; this merely arranges for the
            // scroll end to be reported.
            if (kind != KeyPress::Late) whenKeyHoldEnds(k, this, [this] { endScroll(); });
            return false;
        }
        // A Late press is swallowed without a step and without asking for another end of the hold.
        if (kind == KeyPress::Late) return true;
        whenKeyHoldEnds(k, this, [this] { endScroll(); });
        step(k->key() == Qt::Key_Up);
        return true;
    }
    return QWidget::eventFilter(o, e);
}

// ---- ListCtrl -------------------------------------------------------------------------

namespace {
constexpr int kDataRole = Qt::UserRole + 1;
}

ListCtrl::ListCtrl(QWidget* parent, NotifySink* sink, int id, std::uint64_t flags)
    : QTreeWidget(parent), ControlLink(this, sink, id), checkBoxes_(flags & CF_CHECKBOXES) {
    // These settings turn the tree into a flat report list: rows are top-level items without
    // expanders, and the columns start at none and come from insertColumn.
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setColumnCount(0);
    setSelectionMode((flags & CF_SINGLESEL) ? QAbstractItemView::SingleSelection : QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    // One user action can raise several of these signals. They share reportChanges(), which
    // compares states, so the first one reports the difference and the rest find nothing new.
    connect(this, &QTreeWidget::itemSelectionChanged, this, [this] { reportChanges(); });
    connect(this, &QTreeWidget::currentItemChanged, this, [this] { reportChanges(); });
    connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem*, int) { reportChanges(); });
    connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* it, int col) {
        Notification n{0, 0, NM_CLICK};
        n.item = indexOfTopLevelItem(it);
        n.subItem = col;
        notifyCode(n);
    });
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* it, int col) {
        Notification n{0, 0, NM_DBLCLK};
        n.item = indexOfTopLevelItem(it);
        n.subItem = col;
        notifyCode(n);
    });
    connect(header(), &QHeaderView::sectionClicked, this, [this](int col) {
        Notification n{0, 0, LVN_COLUMNCLICK};
        n.subItem = col;
        notifyCode(n);
    });
}

int ListCtrl::insertColumn(int col, const QString& heading, int widthPx) {
    const int n = columnCount();
    if (col < 0 || col > n) col = n;
    QStringList labels;
    // The headings are collected before the column count changes and written back as a whole with
    // the new one in place.
    for (int i = 0; i < n; ++i) labels << headerItem()->text(i);
    labels.insert(col, heading);
    setColumnCount(n + 1);
    // move existing cells right of the new column
    for (int r = 0; r < topLevelItemCount(); ++r) {
        QTreeWidgetItem* it = topLevelItem(r);
        // Runs from the right so that no text is overwritten before it is copied: with 3 columns
        // and col 1, cell 3 takes 2, then 2 takes 1, then 1 is cleared. Just texts move; the item
        // data and the check box remain in column 0.
        for (int c = n; c > col; --c) it->setText(c, it->text(c - 1));
        it->setText(col, QString());
    }
    setHeaderLabels(labels);
    setColumnWidth(col, widthPx);
    return col;
}

int ListCtrl::insertItem(int index, const QString& text) {
    if (index < 0 || index > topLevelItemCount()) index = topLevelItemCount();
    auto* it = new QTreeWidgetItem;
    it->setText(0, text);
    it->setFlags(it->flags() & ~Qt::ItemIsEditable);
    const QSignalBlocker block(this);
    // An item without a check state shows no box, so unchecked has to be set explicitly.
    if (checkBoxes_) it->setCheckState(0, Qt::Unchecked);
    insertTopLevelItem(index, it);
    // lastStates_ runs parallel to the rows. Inserting at the same index keeps later rows matched
    // to their own states, and recording the new row's state keeps it from being reported as a
    // change.
    lastStates_.insert(lastStates_.begin() + index, stateOf(it));
    return index;
}

bool ListCtrl::setItemText(int item, int sub, const QString& text) {
    QTreeWidgetItem* it = topLevelItem(item);
    // Column 0 is accepted even before a column has been added.
    if (!it || sub < 0 || sub >= std::max(1, columnCount())) return false;
    const QSignalBlocker block(this);
    it->setText(sub, text);
    return true;
}

QString ListCtrl::itemText(int item, int sub) const {
    QTreeWidgetItem* it = topLevelItem(item);
    return it ? it->text(sub) : QString();
}

bool ListCtrl::setItemDataValue(int item, quint64 data) {
    QTreeWidgetItem* it = topLevelItem(item);
    if (!it) return false;
    const QSignalBlocker block(this);
    // Kept in column 0 under a role of its own, where itemDataValue and sortItems look for it.
    it->setData(0, kDataRole, QVariant::fromValue(data));
    return true;
}

quint64 ListCtrl::itemDataValue(int item) const {
    QTreeWidgetItem* it = topLevelItem(item);
    return it ? it->data(0, kDataRole).value<quint64>() : 0;
}

bool ListCtrl::deleteItem(int item) {
    QTreeWidgetItem* it = topLevelItem(item);
    if (!it) return false;
    {
        const QSignalBlocker block(this);
        delete takeTopLevelItem(item);
    }
    // Removed in step with the row, or the rows below would be compared with their neighbours'
    // states. If the deletion moved the focus to another row, the next reportChanges() tells the
    // sink.
    lastStates_.erase(lastStates_.begin() + item);
    return true;
}

void ListCtrl::deleteAllItems() {
    const QSignalBlocker block(this);
    clear();
    lastStates_.clear();
}

bool ListCtrl::setCheck(int item, bool checked) {
    QTreeWidgetItem* it = topLevelItem(item);
    if (!it || !checkBoxes_) return false;
    it->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);  // itemChanged reports it
    return true;
}

bool ListCtrl::check(int item) const {
    QTreeWidgetItem* it = topLevelItem(item);
    return it && checkBoxes_ && it->checkState(0) == Qt::Checked;
}

bool ListCtrl::setItemState(int item, std::uint32_t state, std::uint32_t mask) {
    QTreeWidgetItem* it = topLevelItem(item);
    if (!it) return false;
    // With signals on, this can report the selection at once, so one call may lead to separate
    // notifications for selection, focus and check box.
    if (mask & LVIS_SELECTED) it->setSelected(state & LVIS_SELECTED);
    // Focus can be given to a row but not taken away: a mask with LVIS_FOCUSED and a state without
    // it changes nothing.
    if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED))
        setCurrentItem(it, 0, QItemSelectionModel::NoUpdate);
    if ((mask & LVIS_STATEIMAGEMASK) && checkBoxes_)
        it->setCheckState(0, (state & LVIS_STATEIMAGEMASK) == LVIS_CHECKED ? Qt::Checked : Qt::Unchecked);
    // Picks up whatever the signals above have not reported; if they covered it, the states are
    // equal and nothing is sent.
    reportChanges();
    return true;
}

std::uint32_t ListCtrl::itemState(int item, std::uint32_t mask) const {
    QTreeWidgetItem* it = topLevelItem(item);
    return it ? stateOf(it) & mask : 0;
}

std::uint32_t ListCtrl::stateOf(QTreeWidgetItem* it) const {
    std::uint32_t s = 0;
    if (it->isSelected()) s |= LVIS_SELECTED;
    if (currentItem() == it) s |= LVIS_FOCUSED;
    if (checkBoxes_) s |= it->checkState(0) == Qt::Checked ? LVIS_CHECKED : LVIS_UNCHECKED;
    return s;
}

void ListCtrl::reportChanges() {
    // Evens the lengths before the comparison; a row without a saved state starts from 0.
    lastStates_.resize(static_cast<std::size_t>(topLevelItemCount()), 0);
    for (int i = 0; i < topLevelItemCount(); ++i) {
        const std::uint32_t now = stateOf(topLevelItem(i));
        const std::uint32_t before = lastStates_[static_cast<std::size_t>(i)];
        if (now == before) continue;
        // Saved before the sink is called. A sink that changes the list can lead back into this
        // method, and the old state would then be reported a second time.
        lastStates_[static_cast<std::size_t>(i)] = now;
        Notification n{0, 0, LVN_ITEMCHANGED};
        n.item = i;
        n.oldState = before;
        n.newState = now;
        // The bits that differ: going from selected to selected and focused leaves just
        // LVIS_FOCUSED.
        n.changed = before ^ now;
        notifyCode(n);
    }
}

void ListCtrl::sortItems(const std::function<int(quint64, quint64)>& compare) {
    const QSignalBlocker block(this);
    std::vector<QTreeWidgetItem*> rows;
    while (topLevelItemCount() > 0) rows.push_back(takeTopLevelItem(0));
    // compare receives the two rows' data values, not their indexes or texts, and a negative
    // result puts the first one ahead. Rows that compare equal keep their order.
    std::stable_sort(rows.begin(), rows.end(), [&](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        return compare(a->data(0, kDataRole).value<quint64>(), b->data(0, kDataRole).value<quint64>()) < 0;
    });
    for (QTreeWidgetItem* it : rows) addTopLevelItem(it);
    // Rebuilt from the rows as they stand now, in the new order, so whatever taking them out did
    // to selection or focus is not reported as a change.
    lastStates_.clear();
    for (QTreeWidgetItem* it : rows) lastStates_.push_back(stateOf(it));
}

QRect ListCtrl::subItemRect(int item, int sub) const {
    QTreeWidgetItem* it = topLevelItem(item);
    if (!it || sub < 0 || sub >= columnCount()) return {};
    QRect r = visualItemRect(it);
    const QRect col(header()->sectionViewportPosition(sub), r.top(), header()->sectionSize(sub), r.height());
    // The row and the header section are in viewport coordinates; the shift makes them the list's
    // own. With the viewport at (1, 21), a section at 80 and a row at 16 give (81, 37).
    return col.translated(viewport()->pos());
}

// ---- radio groups --------------------------------------------------------------------

void clearRadioGroup(QButtonGroup* group) {
    if (!group) return;
    // an exclusive group keeps one button checked; clearing needs it lifted briefly
    const bool exclusive = group->exclusive();
    group->setExclusive(false);
    // Signals are not blocked, so a button that was checked still emits toggled.
    for (QAbstractButton* b : group->buttons()) b->setChecked(false);
    group->setExclusive(exclusive);
}

}  // namespace nyx::qt
