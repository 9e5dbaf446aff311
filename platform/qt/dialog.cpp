/*
 * Turns a dialog template into a live QDialog and decides what happens to everything its controls
 * report. Construction makes one widget per template entry, in template order, and indexes them by
 * id; the accessors by id, the radio groups and the data exchange all rest on that index. Clicks,
 * WM_COMMAND messages, closing requests and the reports of the notifying controls meet in
 * notify(), which tries reflect hooks, then registered handlers, then the built-in OK and Cancel.
 * Initialisation is separate from construction and runs once, before the dialog first appears: it
 * loads the controls, and OK saves them back before the dialog ends.
 */
#include "qt/dialog.h"

#include "os/hwnd.h"
#include "os/prompt.h"
#include "qt/exchange.h"
#include "qt/control_classes.h"
#include "qt/group_box.h"
#include "qt/gui_thread.h"
#include "qt/look.h"
#include "qt/message.h"
#include "qt/resources.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include <stdexcept>

namespace nyx::qt {

// Computes a * b / c rounded to nearest, halves away from zero, with a 64-bit product so that the
// multiplication cannot overflow. For 7 * 6 / 4 the quotient is 10 with remainder 2; twice 2
// reaches 4, so the result is 11, and -7 * 6 / 4 gives -11. A zero c yields -1.
int mulDiv(int a, int b, int c) {
    if (c == 0) return -1;
    const long long p = static_cast<long long>(a) * b;
    long long q = p / c;
    const long long rem = p % c;
    if (2 * (rem < 0 ? -rem : rem) >= (c < 0 ? -static_cast<long long>(c) : c)) q += ((p < 0) != (c < 0)) ? -1 : 1;
    return static_cast<int>(q);
}

// Horizontal units are quarters of the base width, vertical ones eighths of the base height. Width
// and height are rounded on their own instead of from the right and bottom edges, so controls of
// equal template size get equal pixel size wherever they stand.
QRect dluToPixels(const QRect& dlu) {
    const int left = mulDiv(dlu.x(), kBaseUnitX, 4), top = mulDiv(dlu.y(), kBaseUnitY, 8);
    return QRect(left, top, mulDiv(dlu.width(), kBaseUnitX, 4), mulDiv(dlu.height(), kBaseUnitY, 8));
}

QSize dluToPixels(const QSize& dlu) {
    return QSize(mulDiv(dlu.width(), kBaseUnitX, 4), mulDiv(dlu.height(), kBaseUnitY, 8));
}

namespace {

// Throws instead of returning null because the constructor needs a reference for tpl_ in its
// initialiser list; a missing template thus ends construction before build() runs.
const DialogTemplate& templateOrThrow(const std::string& module, int id) {
    const DialogTemplate* t = findTemplate(module, id);
    if (!t) throw std::runtime_error("no dialog template " + std::to_string(id) + " in " + module);
    return *t;
}

// A child page is a plain widget and ignores the other styles. DS_NOCAPTION returns early, so the
// system menu and help button flags have no effect without a caption. CustomizeWindowHint switches
// off Qt's default decorations, which leaves just the buttons named here.
Qt::WindowFlags windowFlagsOf(const DialogTemplate& t) {
    if (t.has(DS_CHILD)) return Qt::Widget;
    Qt::WindowFlags f = t.has(DS_TOOLWINDOW) ? Qt::Tool : Qt::Dialog;
    if (t.has(DS_NOCAPTION)) return f | Qt::FramelessWindowHint;
    f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (!t.has(DS_NOSYSMENU)) f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (t.has(DS_CONTEXTHELP)) f |= Qt::WindowContextHelpButtonHint;
    return f;
}

// Horizontal part only, the callers add the vertical one. CF_CENTER wins when CF_RIGHT is set too.
Qt::Alignment alignmentOf(const ControlTemplate& c) {
    if (c.has(CF_CENTER)) return Qt::AlignHCenter;
    if (c.has(CF_RIGHT)) return Qt::AlignRight;
    return Qt::AlignLeft;
}

// Text of a control of any class: our own controls take it through the
// widget kinds they are built on, or their "text" property.
bool setControlText(QWidget* w, const QString& text) {
    // A null widget fails every cast and ends in false, so callers may pass the result of item()
    // unchecked. An Edit that came here would be handled as a plain QLineEdit, which is why
    // setItemText() picks it out first.
    if (auto* l = qobject_cast<QLabel*>(w)) l->setText(text);
    else if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(text);
    else if (auto* g = qobject_cast<QGroupBox*>(w)) g->setTitle(text);
    else if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(text);
    else if (w && w->metaObject()->indexOfProperty("text") >= 0) w->setProperty("text", text);
    else return false;
    return true;
}

}  // namespace

// onInitDialog() is not called from the constructors: a virtual call made here would not reach a
// derived class's override. ensureInit() calls it later.
Dialog::Dialog(const DialogTemplate& tpl, QWidget* parent) : QDialog(parent), tpl_(tpl) { build(); }

Dialog::Dialog(const std::string& module, int templateId, QWidget* parent)
    : QDialog(parent), tpl_(templateOrThrow(module, templateId)) {
    build();
}

Dialog::~Dialog() {
    // controls notify while they go (focus leaving an edit): they die while the
    // dialog is still whole, and nothing reaches the handlers any more
    destroying_ = true;
    // The child is looked up afresh on each pass: deleting one can delete a sibling, and a list
    // taken beforehand would then hold a dangling pointer.
    for (;;) {
        QWidget* child = findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        if (!child) break;
        delete child;  // a tab control takes its tab bar along
    }
}

void Dialog::build() {
    NYX_GUI_THREAD_ONLY("Dialog");
    setWindowFlags(windowFlagsOf(tpl_));
    setFont(dialogFont());
    setWindowTitle(QString::fromStdString(tpl_.title));
    setProperty("nyxTemplateId", tpl_.id);
    setSizeGripEnabled(false);
    const QSize client = dluToPixels(QSize(tpl_.width, tpl_.height));
    // A child page keeps the fixed template size even when it is marked resizable.
    if (tpl_.has(DS_RESIZABLE) && !tpl_.has(DS_CHILD)) resize(client);
    else setFixedSize(client);

    // These four carry state from one template entry to the next, so the order of the entries
    // matters. With radios 10 (CF_GROUP), 11 and 12 followed by 20 (CF_GROUP), groups_[10] holds
    // the first three and groups_[20] starts with the last.
    QButtonGroup* group = nullptr;
    bool groupStart = true;
    QWidget* previous = nullptr;
    QLabel* pendingBuddy = nullptr;
    for (const ControlTemplate& c : tpl_.controls) {
        // The flag counts on a control of any kind: on a label or check box it makes the next
        // radio button start a new group. A control without the flag does not end the current
        // group.
        if (c.has(CF_GROUP)) groupStart = true;
        QWidget* w = makeControl(c, previous);
        if (c.kind == ControlKind::Radio) {
            if (groupStart || !group) {
                group = new QButtonGroup(this);
                group->setExclusive(true);
                // The key is the id of the group's first radio button; radioGroup() finds nothing
                // under the ids of the others.
                groups_[c.id] = group;
            }
            group->addButton(static_cast<QRadioButton*>(w));
            groupStart = false;
        }
        // a static text's mnemonic moves the focus to the control after it
        if (pendingBuddy && w->focusPolicy() != Qt::NoFocus) {
            pendingBuddy->setBuddy(w);
            pendingBuddy = nullptr;
        }
        // The label waits until a control that can take the focus turns up. Another static text
        // with a mnemonic before that takes its place.
        if (c.kind == ControlKind::Static && c.text.find('&') != std::string::npos) pendingBuddy = static_cast<QLabel*>(w);
        // Controls with IDC_STATIC cannot be reached by id, but stay in byIndex_. When an id is
        // repeated, the later control replaces the earlier one.
        if (c.id != IDC_STATIC) items_[c.id] = w;
        byIndex_.push_back(w);
        previous = w;
    }
    // group boxes are listed after their controls and would lie on top of them
    for (QWidget* w : byIndex_)
        if (qobject_cast<GroupBox*>(w)) w->lower();
    if (tpl_.has(DS_DISABLED)) setEnabled(false);

    // WM_COMMAND: a control's notification (lParam its handle) goes to the
    // notification table; a command (lParam 0) to a command router attached
    // to the dialog when it has a handler, else to the table as well (code 0
    // is BN_CLICKED: a posted WM_COMMAND(IDOK) ends the dialog)
    auto toTable = [this](const os::WndMessage& m) -> LRESULT {
        Notification n;
        n.msg = os::WM_COMMAND;
        // The low word is the id, the high word the code, read as signed: 0x00010002 is id 2 with
        // code 1, while 0xFFFF0002 is id 2 with code -1.
        n.id = static_cast<int>(m.wParam & 0xFFFF);
        n.code = static_cast<std::int16_t>((m.wParam >> 16) & 0xFFFF);
        n.control = m.lParam ? qobject_cast<QWidget*>(objectOf(reinterpret_cast<HWND>(m.lParam))) : nullptr;
        // Also covers a handle that belongs to no widget: the id decides then, and control stays
        // null if the id is unknown as well.
        if (!n.control) n.control = item(n.id);
        return notify(n);
    };
    onMessageRouted(this, os::WM_COMMAND, [toTable](const os::WndMessage& m, LRESULT* r) {
        if (m.lParam == 0) return false;
        *r = toTable(m);
        return true;
    });
    onMessageDefault(this, os::WM_COMMAND, toTable);
}

// Creates one widget as a child of the dialog, then applies the geometry and the flags shared by
// all kinds. The notifying controls receive the dialog twice, as parent and as sink, whereas plain
// Qt buttons are connected through the clicked lambda. previous is the entry before this one,
// needed only to find an up-down's buddy.
QWidget* Dialog::makeControl(const ControlTemplate& c, QWidget* previous) {
    const QString text = QString::fromStdString(c.text);
    QRect r = dluToPixels(QRect(c.x, c.y, c.width, c.height));
    QWidget* w = nullptr;
    bool minHeight = false;  // raised to the style's height, centred on the row
    const int id = c.id;
    // Qt emits clicked for the user's clicks and for click(), but not for setChecked(), so
    // checkButton() changes a button without raising BN_CLICKED.
    auto clicked = [this, id](QAbstractButton* b) {
        connect(b, &QAbstractButton::clicked, this, [this, id, b] {
            Notification n;
            n.msg = os::WM_COMMAND;
            n.id = id;
            n.code = BN_CLICKED;
            n.control = b;
            notify(n);
        });
    };
    switch (c.kind) {
    case ControlKind::Static: {
        auto* l = new QLabel(text, this);
        l->setWordWrap(!c.has(CF_NOWRAP));
        l->setAlignment(alignmentOf(c) | Qt::AlignTop);
        if (c.has(CF_SUNKEN)) l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        w = l;
        break;
    }
    case ControlKind::Group: w = new GroupBox(text, this); break;
    case ControlKind::Button: {
        auto* b = new QPushButton(text, this);
        b->setDefault(c.has(CF_DEFAULT));
        clicked(b);
        w = b;
        break;
    }
    case ControlKind::Check: {
        auto* b = new QCheckBox(text, this);
        b->setTristate(c.has(CF_3STATE));
        clicked(b);
        w = b;
        minHeight = true;
        break;
    }
    case ControlKind::Radio: {
        auto* b = new QRadioButton(text, this);
        b->setAutoExclusive(false);  // the template group decides, not the parent
        clicked(b);
        w = b;
        minHeight = true;
        break;
    }
    case ControlKind::Edit:
        if (c.has(CF_MULTILINE)) {
            auto* e = new MultiEdit(this, this, id);
            e->setReadOnly(c.has(CF_READONLY));
            e->setVerticalScrollBarPolicy(c.has(CF_VSCROLL) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
            e->setHorizontalScrollBarPolicy(c.has(CF_HSCROLL) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
            e->setLineWrapMode(c.has(CF_HSCROLL) ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
            if (!text.isEmpty()) e->setWindowText(text);
            w = e;
        } else {
            auto* e = new Edit(this, this, id);
            e->setReadOnly(c.has(CF_READONLY));
            e->setAlignment(alignmentOf(c) | Qt::AlignVCenter);
            if (c.has(CF_PASSWORD)) e->setEchoMode(QLineEdit::Password);
            if (!text.isEmpty()) {
                // setWindowText() would raise an EN_CHANGE for the template's initial text, so the
                // text goes in through setText() with the signals blocked.
                const QSignalBlocker block(e);
                e->setText(text);
            }
            w = e;
            minHeight = true;
        }
        break;
    case ControlKind::Combo: {
        auto* cb = new ComboBox(this, this, id, c.has(CF_DROPDOWN), c.has(CF_SORT));
        // The template height of a combo box is that of the opened list. If it comes to 100 pixels
        // and the size hint is 22, the box is made 22 high and 100 is kept as the dropped height.
        const int dropped = r.height();
        r.setHeight(cb->sizeHint().height());
        cb->setDroppedHeight(dropped);
        w = cb;
        break;
    }
    case ControlKind::List: w = new ListBox(this, this, id, c.has(CF_SORT)); break;
    case ControlKind::ListCtrl: w = new ListCtrl(this, this, id, c.flags); break;
    case ControlKind::Tab: w = new TabControl(this, this, id); break;
    case ControlKind::Trackbar: w = new Trackbar(this, this, id, c.has(CF_VERTICAL), c.has(CF_TICKS)); break;
    case ControlKind::UpDown: w = new UpDown(this, this, id, c.flags); break;
    case ControlKind::Progress: {
        auto* p = new QProgressBar(this);
        p->setTextVisible(false);
        p->setRange(0, 100);
        p->setValue(0);
        w = p;
        break;
    }
    case ControlKind::Picture: {
        auto* l = new QLabel(this);
        // Without a bitmap id, or when the bitmap cannot be loaded, the label stays empty and can
        // be filled later.
        const QImage img = c.bitmapId ? resourceBitmap(tpl_.module, c.bitmapId) : QImage();
        if (!img.isNull()) l->setPixmap(QPixmap::fromImage(img));
        if (c.has(CF_SUNKEN)) l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        w = l;
        break;
    }
    case ControlKind::Custom: {
        w = createControlOfClass(c.className, ControlClassContext{this, this, c});
        if (!w)
            throw std::runtime_error(tpl_.source + ":" + std::to_string(c.line) + ": dialog " + std::to_string(tpl_.id) +
                                     ": control class '" + c.className + "' is not registered");
        // The destructor, the template geometry and the lookup of buttons all count on the control
        // being inside this dialog, whatever parent its creator chose.
        if (w->parentWidget() != this) w->setParent(this);
        w->setProperty("nyxClass", QString::fromStdString(c.className));
        if (!text.isEmpty()) setControlText(w, text);
        break;
    }
    }
    // controlId() and through it radioGroupIds() read the id back from this property.
    w->setProperty("nyxCtrlId", id);
    if (minHeight) {
        // Grows downwards and upwards alike so that the row stays aligned: with top 50, height 16
        // and a needed 20, the control ends up at top 48 with height 20.
        const int need = w->sizeHint().height();
        if (r.height() < need) {
            r.moveTop(r.top() - (need - r.height()) / 2);
            r.setHeight(need);
        }
    }
    w->setGeometry(r);
    // Only a single-line Edit directly before the up-down in the template qualifies; with any
    // other predecessor, or none, the cast gives null.
    if (c.kind == ControlKind::UpDown && c.has(CF_AUTOBUDDY))
        static_cast<UpDown*>(w)->setBuddy(dynamic_cast<Edit*>(previous));
    // Click focus takes the control out of the Tab order but still lets the mouse focus it.
    // Controls that never take the focus are left alone, since this would make them focusable.
    if (c.has(CF_NOTABSTOP) && w->focusPolicy() != Qt::NoFocus) w->setFocusPolicy(Qt::ClickFocus);
    // Hidden explicitly, because Qt shows a child along with its parent unless it was hidden by
    // name.
    if (c.has(CF_HIDDEN)) w->setHidden(true);
    if (c.has(CF_DISABLED)) w->setEnabled(false);
    return w;
}

// ---- controls by id ------------------------------------------------------------

QWidget* Dialog::item(int id) const {
    auto it = items_.find(id);
    return it == items_.end() ? nullptr : it->second;
}

// Gives 0 for null and for widgets not made from a template entry.
int Dialog::controlId(const QWidget* w) {
    if (!w) return 0;
    const QVariant v = w->property("nyxCtrlId");
    return v.isValid() ? v.toInt() : 0;
}

bool Dialog::enableItem(int id, bool enable) {
    QWidget* w = item(id);
    if (!w) return false;
    w->setEnabled(enable);
    return true;
}

bool Dialog::showItem(int id, bool show) {
    QWidget* w = item(id);
    if (!w) return false;
    w->setHidden(!show);
    return true;
}

// The notifying controls come first, so that an Edit raises its EN_CHANGE and a MultiEdit stays
// silent; everything else goes to setControlText(). False means an unknown id or a control that
// takes no text.
bool Dialog::setItemText(int id, const QString& text) {
    QWidget* w = item(id);
    if (auto* e = qobject_cast<Edit*>(w)) e->setWindowText(text);
    else if (auto* m = qobject_cast<MultiEdit*>(w)) m->setWindowText(text);
    else if (auto* cb = qobject_cast<ComboBox*>(w)) {
        if (!cb->isEditable()) return false;  // a drop-down list has no text of its own
        cb->lineEdit()->setText(text);
    } else return setControlText(w, text);
    return true;
}

// Tests for Qt's base classes, so registered custom controls derived from them are read as well.
// An unknown id gives an empty string, just like an empty control.
QString Dialog::itemText(int id) const {
    QWidget* w = item(id);
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* m = qobject_cast<QPlainTextEdit*>(w)) return m->toPlainText();
    if (auto* cb = qobject_cast<QComboBox*>(w)) return cb->currentText();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
    if (w && w->metaObject()->indexOfProperty("text") >= 0) return w->property("text").toString();
    return {};
}

// State 2 means partially checked, but only on a three-state check box; elsewhere any nonzero
// state checks the button. False means there is no checkable button with this id.
bool Dialog::checkButton(int id, int state) {
    auto* b = qobject_cast<QAbstractButton*>(item(id));
    if (!b || !b->isCheckable()) return false;
    if (auto* cb = qobject_cast<QCheckBox*>(b); cb && cb->isTristate()) {
        cb->setCheckState(state == 2 ? Qt::PartiallyChecked : state ? Qt::Checked : Qt::Unchecked);
        return true;
    }
    QButtonGroup* g = b->group();
    // An exclusive QButtonGroup refuses to uncheck its checked button, so exclusivity is lifted
    // for the change and then put back as it was.
    if (g && !state) {
        const bool exclusive = g->exclusive();
        g->setExclusive(false);
        b->setChecked(false);
        g->setExclusive(exclusive);
    } else {
        b->setChecked(state != 0);
    }
    return true;
}

int Dialog::isButtonChecked(int id) const {
    auto* b = qobject_cast<QAbstractButton*>(item(id));
    if (!b) return 0;
    if (auto* cb = qobject_cast<QCheckBox*>(b)) return cb->checkState() == Qt::PartiallyChecked ? 2 : cb->isChecked() ? 1 : 0;
    return b->isChecked() ? 1 : 0;
}

// first and last are inclusive and may span several groups. With 10, 12 and id 11, the radios 10
// and 12 are cleared, then 11 is checked. The chosen id is checked even when it lies outside the
// range.
void Dialog::checkRadioButton(int first, int last, int id) {
    for (const ControlTemplate& c : tpl_.controls)
        if (c.kind == ControlKind::Radio && c.id >= first && c.id <= last && c.id != id) checkButton(c.id, 0);
    checkButton(id, 1);
}

QButtonGroup* Dialog::radioGroup(int firstId) const {
    auto it = groups_.find(firstId);
    return it == groups_.end() ? nullptr : it->second;
}

std::vector<int> Dialog::radioGroupIds(int firstId) const {
    std::vector<int> ids;
    if (QButtonGroup* g = radioGroup(firstId))
        for (QAbstractButton* b : g->buttons()) ids.push_back(controlId(b));
    return ids;
}

// Computed from the template, not from the widget: it keeps the full dropped height of a combo box
// and the original height of a control that makeControl() enlarged.
QRect Dialog::templateRect(int id) const {
    const ControlTemplate* c = tpl_.control(id);
    return c ? dluToPixels(QRect(c->x, c->y, c->width, c->height)) : QRect();
}

// ---- notifications ----------------------------------------------------------------

void Dialog::onCommand(int id, int code, Handler h) {
    // Registering the same id and code again replaces the earlier handler. The wrapper supplies
    // the result 0, as command handlers return none.
    handlers_[{os::WM_COMMAND, id, code}] = [h = std::move(h)](Notification& n) -> LRESULT {
        h(n);
        return 0;
    };
}

void Dialog::onNotify(int id, int code, ResultHandler h) { handlers_[{WM_NOTIFY, id, code}] = std::move(h); }

void Dialog::onScroll(int id, Handler h) {
    auto wrap = [h = std::move(h)](Notification& n) -> LRESULT {
        h(n);
        return 0;
    };
    // One handler serves both orientations and is stored under code 0, matching the lookup in
    // notify(); the actual scroll code is still in the notification it receives.
    handlers_[{os::WM_HSCROLL, id, 0}] = wrap;
    handlers_[{os::WM_VSCROLL, id, 0}] = wrap;
}

// The key holds no message, so one hook answers both WM_COMMAND and WM_NOTIFY with this id and
// code. Returning true consumes the notification.
void Dialog::onReflect(int id, int code, std::function<bool(Notification&)> h) { reflect_[{id, code}] = std::move(h); }

// The order of the steps is the contract: a dialog being destroyed drops everything, reflect hooks
// run even while the dialog is locked, and the spy sees only what gets past both the hooks and the
// lock.
LRESULT Dialog::notify(Notification& n) {
    if (destroying_) return 0;
    const bool isScroll = n.msg == os::WM_HSCROLL || n.msg == os::WM_VSCROLL;
    if (!isScroll) {
        auto r = reflect_.find({n.id, n.code});
        if (r != reflect_.end() && r->second && r->second(n)) return 0;
    }
    if (locked_) return 0;
    if (spy_) spy_(n);
    auto it = handlers_.find({n.msg, n.id, isScroll ? 0 : n.code});
    if (it != handlers_.end() && it->second) return it->second(n);
    // Reached only when no handler is registered: a handler for IDOK or IDCANCEL replaces the
    // default, and has to call onOK() or onCancel() itself if the dialog is to end.
    if (n.msg == os::WM_COMMAND && n.code == BN_CLICKED) {
        if (n.id == os::IDOK) onOK();
        else if (n.id == os::IDCANCEL) onCancel();
    }
    return 0;
}

// ---- data exchange and life ----------------------------------------------------------

bool Dialog::updateData(bool save) {
    // save is true from controls to data, false from data to controls. An ExchangeFailure stops
    // the exchange at that point and becomes false; other exceptions pass on to the caller.
    DataExchange dx(*this, save);
    try {
        doDataExchange(dx);
    } catch (const ExchangeFailure&) {
        return false;
    }
    return true;
}

void Dialog::doDataExchange(DataExchange& dx) {
    if (exchange) exchange(dx);
}

bool Dialog::onInitDialog() {
    updateData(false);
    return true;
}

void Dialog::onOK() {
    // A failed exchange leaves the dialog open.
    if (!updateData(true)) return;
    done(os::IDOK);
}

void Dialog::onCancel() { done(os::IDCANCEL); }

// Qt calls this for Esc and for the window's close button. Presenting it as a click on Cancel lets
// one handler cover all three, and that handler can keep the dialog open by not ending it.
// onCancel() calls done() rather than reject(), which would come back here.
void Dialog::reject() {
    Notification n;
    n.msg = os::WM_COMMAND;
    n.id = os::IDCANCEL;
    n.code = BN_CLICKED;
    n.control = item(os::IDCANCEL);
    notify(n);
}

void Dialog::done(int result) {
    // the body of a tool window: the window ends, through its own closing
    if (!isWindow() && !tpl_.has(DS_CHILD) && window() != this) {
        // QDialog::done() is skipped on this path, so the result has to be stored separately
        // before the outer window is asked to close.
        setResult(result);
        if (QWidget* top = window()) top->close();
        return;
    }
    QDialog::done(result);
}

void Dialog::keyPressEvent(QKeyEvent* e) {
    // Enter on the numeric keypad arrives with KeypadModifier set and must still count as
    // unmodified. With Ctrl, Shift or Alt held, the key goes to QDialog.
    const bool plain = (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    if (plain && (enter || e->key() == Qt::Key_Escape) && !isWindow() && tpl_.has(DS_CHILD)) {
        // a page takes its own Enter and Esc: its own default button, its OnCancel
        QDialog::keyPressEvent(e);
        return;
    }
    if (plain && enter) {
        // Accepted first so that Qt does not pass the key on to a parent widget, where it could
        // trigger a second dialog.
        e->accept();
        onEnterKey();
        return;
    }
    QDialog::keyPressEvent(e);
}

void Dialog::onEnterKey() {
    auto ownButton = [this](QPushButton* b) {
        // Climbs from the button to the nearest dialog that is either this one or no child page. A
        // button on a DS_CHILD page inside this dialog therefore counts as its own, while one
        // inside an embedded dialog without that style does not.
        for (QWidget* w = b; w; w = w->parentWidget()) {
            if (auto* d = qobject_cast<Dialog*>(w); d && (d == this || !d->tpl_.has(DS_CHILD))) return d == this;
        }
        return false;
    };
    // the focused push button, else the default one
    if (auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget()); focused && ownButton(focused)) {
        // A disabled button still uses up the key; it must not fall through to the default button.
        if (focused->isEnabled()) focused->click();
        return;
    }
    for (QPushButton* b : findChildren<QPushButton*>())
        if (b->isDefault() && b->isVisible() && ownButton(b)) {
            if (b->isEnabled()) b->click();
            return;
        }
    // no default button: IDOK, unless a disabled OK button stands for it
    QWidget* ok = item(os::IDOK);
    if (ok && !ok->isEnabled()) return;
    Notification n;
    n.msg = os::WM_COMMAND;
    n.id = os::IDOK;
    n.code = BN_CLICKED;
    n.control = ok;
    notify(n);
}

void Dialog::ensureInit() {
    if (initDone_) return;
    // Set before the call, so that a show() made inside onInitDialog() does not start the
    // initialisation again through showEvent().
    initDone_ = true;
    onInitDialog();
}

int Dialog::doModal() {
    ensureInit();
    // Returns the result passed to done(), such as IDOK or IDCANCEL.
    return exec();
}

void Dialog::createModeless() {
    ensureInit();
    show();
}

void Dialog::showEvent(QShowEvent* e) {
    // Covers dialogs shown without doModal() or createModeless(), such as a page that appears with
    // its parent. The controls are filled before QDialog handles the event.
    ensureInit();
    QDialog::showEvent(e);
}

}  // namespace nyx::qt
