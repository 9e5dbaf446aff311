// Dialogs built from templates, addressed by control id.
//
// Geometry: dialog units map at fixed base units of 6 x 13 logical pixels
// (x * 6 / 4, y * 13 / 8, rounded), the unit the program's pixel constants
// assume; every dialog renders with the pinned dialog font. Edits, check boxes
// and radio buttons get at least the style's height, centred on their template
// row; a combo box's template height is the height of its dropped list.
//
// Notifications (notify.h) go to handlers registered by id and code; WM_COMMAND
// messages posted or sent to the dialog take the same way. Button 1 (OK) and 2
// (Cancel) without a handler end the dialog through onOK/onCancel.
//
// Dialog keys: Enter clicks the focused push button, else the default push
// button (nothing when that one is disabled), else sends IDOK; Esc sends
// IDCANCEL; Space, Tab and the arrows work on the focused control. A page
// inside another dialog leaves Enter and Esc to that dialog. A dialog that is
// the body of a tool window ends by closing that window.
//
// Group boxes only frame: they lie below the other controls and never take
// a click, whatever their place in the template.
#pragma once

#include "qt/controls.h"
#include "qt/dialog_template.h"
#include "qt/export.h"
#include "qt/notify.h"

#include <QDialog>
#include <QRect>

#include <functional>
#include <map>
#include <tuple>
#include <vector>

class QButtonGroup;

namespace nyx::qt {

class DataExchange;

constexpr int kBaseUnitX = 6;
constexpr int kBaseUnitY = 13;

// MulDiv: a * b / c rounded half away from zero.
NYXQT_API int mulDiv(int a, int b, int c);
NYXQT_API QRect dluToPixels(const QRect& dlu);
NYXQT_API QSize dluToPixels(const QSize& dlu);

class NYXQT_API Dialog : public QDialog, public NotifySink {
    Q_OBJECT

public:
    using Handler = std::function<void(Notification&)>;
    using ResultHandler = std::function<LRESULT(Notification&)>;

    // Builds the template's controls. A template with the child style makes a
    // page or panel inside parent; others make a window owned by parent.
    explicit Dialog(const DialogTemplate& tpl, QWidget* parent = nullptr);
    // By module and id; throws std::runtime_error when there is no such template.
    Dialog(const std::string& module, int templateId, QWidget* parent = nullptr);
    ~Dialog() override;

    const DialogTemplate& dialogTemplate() const { return tpl_; }
    int templateId() const { return tpl_.id; }

    // ---- controls by id (null / no effect for an unknown id) ----
    QWidget* item(int id) const;
    template <class T>
    T* itemAs(int id) const {
        return qobject_cast<T*>(item(id));
    }
    static int controlId(const QWidget* w);
    bool enableItem(int id, bool enable);
    bool showItem(int id, bool show);
    // SetDlgItemText: edits notify as their rules say (notify.h).
    bool setItemText(int id, const QString& text);
    QString itemText(int id) const;
    // Check boxes and radios: 0 unchecked, 1 checked, 2 indeterminate; silent.
    bool checkButton(int id, int state);
    int isButtonChecked(int id) const;
    // CheckRadioButton: checks id and clears the others in first..last.
    void checkRadioButton(int first, int last, int id);
    // The radio group that starts at firstId, in template order.
    QButtonGroup* radioGroup(int firstId) const;
    std::vector<int> radioGroupIds(int firstId) const;
    // The widget of the template's index-th control (statics without an id too).
    QWidget* templateControl(std::size_t index) const {
        return index < byIndex_.size() ? byIndex_[index] : nullptr;
    }
    // The control's rectangle as the template gives it, in pixels.
    QRect templateRect(int id) const;

    // ---- notifications ----
    void onCommand(int id, int code, Handler h);       // WM_COMMAND codes (BN_CLICKED, EN_CHANGE, ...)
    void onNotify(int id, int code, ResultHandler h);  // WM_NOTIFY codes (TCN_SELCHANGE, UDN_DELTAPOS, ...)
    void onScroll(int id, Handler h);                  // WM_HSCROLL / WM_VSCROLL of one control
    // A control's own handler, run before the dialog's; returning true stops it there.
    void onReflect(int id, int code, std::function<bool(Notification&)> h);
    // While locked, notifications reach no handler (the pages' "exchanging" lock-out).
    void setNotifyLocked(bool locked) { locked_ = locked; }
    bool notifyLocked() const { return locked_; }
    // Sees every notification that reaches the handlers.
    void setNotifySpy(std::function<void(const Notification&)> spy) { spy_ = std::move(spy); }
    LRESULT notify(Notification& n) override;

    // ---- data exchange ----
    // Runs doDataExchange; false when a validation failed (its message was
    // shown, the focus and selection set on the control).
    bool updateData(bool save);
    std::function<void(DataExchange&)> exchange;  // used when doDataExchange is not overridden

    // ---- life ----
    int doModal();                    // onInitDialog, then the modal loop
    void createModeless();            // onInitDialog, then shown
    void endDialog(int result) { done(result); }
    void reject() override;           // Esc and the close box go through IDCANCEL
    void done(int result) override;

protected:
    virtual bool onInitDialog();      // default: updateData(false)
    virtual void doDataExchange(DataExchange& dx);
    virtual void onOK();              // default: updateData(true), then end with IDOK
    virtual void onCancel();          // default: end with IDCANCEL
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void onEnterKey();
    void build();
    QWidget* makeControl(const ControlTemplate& c, QWidget* previous);
    void ensureInit();

    DialogTemplate tpl_;
    std::map<int, QWidget*> items_;
    std::vector<QWidget*> byIndex_;
    std::map<int, QButtonGroup*> groups_;  // by the first id of the group
    std::map<std::tuple<std::uint32_t, int, int>, ResultHandler> handlers_;
    std::map<std::pair<int, int>, std::function<bool(Notification&)>> reflect_;
    std::function<void(const Notification&)> spy_;
    bool locked_ = false;
    bool destroying_ = false;
    bool initDone_ = false;
};

}  // namespace nyx::qt
