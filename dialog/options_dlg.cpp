/*
 * Runs the camera control dialog: it builds the chosen pages over one settings copy and turns
 * keys, clicks and window messages into posts to the caller or calls to the camera. The flags in
 * status_ are shared with the pages by pushing them, since each page holds its own value. Accepted
 * settings take one of two ways: with an accept message set, the caller is told; without one, the
 * dialog arms the camera itself. Window close requests end in closeDialog, which drops the pages
 * first and leaves the dialog's own deletion to the event loop.
 */
#include "options_dlg.h"
#include "timing_page.h"

#include "dlg_registry.h"
#include "medit1.h"
#include "option_page.h"
#include "translate_dialog.h"

#include "vq4_cam.h"

#include "controls/monitorrect.h"
#include "os/hwnd.h"
#include "qt/clock.h"
#include "qt/keys.h"
#include "qt/message.h"
#include "qt/resources.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMoveEvent>
#include <QPushButton>
#include <QTabBar>

// Declared at global scope because the same declaration inside nyx::dlg would name a different
// function.
void nyxRegisterResources_vq4_dlg();

namespace nyx::dlg {
namespace {

// The library's templates and bitmaps, and the control classes they name.
const char* dialogModule() {
    // The static runs the registrations once, on the first call. The constructor calls this
    // function in its base initializer, so they are done before the base dialog receives its
    // template number.
    static const bool done = (nyxRegisterResources_vq4_dlg(), CMEdit1::registerClass(), COptionsDlgTiming::registerClasses(), true);
    (void)done;
    return "vq4_dlg";
}

constexpr int kTab = 1002, kStatusBox = 1003, kIndicatorRecording = 1004, kIndicatorChanges = 1005, kAccept = 1006;
constexpr std::uintptr_t kTimerId = 1;
constexpr std::uint32_t kTimerMs = 1000;
constexpr int kAcceptWidth = 56;
constexpr int kClampSize = 200;

}  // namespace

CVQ4OptionsDlg::CVQ4OptionsDlg(Setup setup, QWidget* owner)
    : nyx::qt::Dialog(dialogModule(), 145, owner), setup_(std::move(setup)),
      alive_(std::make_shared<bool>(true)) {
    // closeDialog ends the object's life with deleteLater, so Qt must not delete it on close as
    // well.
    setAttribute(Qt::WA_DeleteOnClose, false);
    qt::onMessage(this, WM_DLG_ENABLE, [this](const os::WndMessage& m) { return onEnable(m.wParam != 0); });
    qt::onMessage(this, WM_DLG_REFRESH, [this](const os::WndMessage&) { return onRefresh(); });
    qt::onMessage(this, WM_DLG_GETSTATUS, [this](const os::WndMessage&) { return onGetStatus(); });
    qt::onMessage(this, WM_DLG_NEXT_LINE, [this](const os::WndMessage&) {
        OnNextStatusLine();
        return LRESULT{0};
    });
    qt::onMessage(this, os::WM_TIMER, [this](const os::WndMessage& m) {
        if (m.wParam == kTimerId) OnTimer();
        return LRESULT{0};
    });
    qt::onMessage(this, os::WM_CLOSE, [this](const os::WndMessage&) {
        closeDialog();
        return LRESULT{0};
    });
    onCommand(kAccept, qt::BN_CLICKED, [this](qt::Notification&) { OnAccept(); });
    onNotify(kTab, qt::TCN_SELCHANGE, [this](qt::Notification&) {
        OnTabChanged();
        return LRESULT{0};
    });
    // A QPushButton with either flag on clicks itself when it has the focus and Enter is pressed.
    // With both off, the key is left to keyPressEvent and so to onOK.
    if (auto* b = itemAs<QPushButton>(kAccept)) b->setAutoDefault(false), b->setDefault(false);

    choice_ = choosePages(copy());
    serial_ = copy().strGeneral.strCamType.dwSerialNumber;
    x_ = setup_.x, y_ = setup_.y;
    // A negative x or y from the setup means the position is looked up under the camera's serial
    // number, where the destructor stores it.
    if (x_ < 0 || y_ < 0) readDialogPosition(serial_, &x_, &y_);
    // The clamp uses a nominal 200 x 200 area; onInitDialog places the window again with its real
    // size.
    g_DesktopRect.Clamp(x_, y_, kClampSize, kClampSize);
    lines_[0] = QStringLiteral("nyx.Camera");
}

CVQ4OptionsDlg::~CVQ4OptionsDlg() {
    *alive_ = false;
    writeDialogPosition(serial_, x_, y_);
}

bool CVQ4OptionsDlg::onInitDialog() {
    hide();
    serial_ = copy().strGeneral.strCamType.dwSerialNumber;
    LoadCamInfoNames();
    if (!setup_.title.isEmpty()) setWindowTitle(setup_.title);
    // with its real size, off the host's menu and tool bars when the host has
    // them (the desktop rule above stays the one that keeps it reachable)
    const QPoint at = PlaceOffBars(QRect(QPoint(x_, y_), size()), MainWindowBars(), QRect());
    x_ = at.x(), y_ = at.y();
    move(at);
    createPages();
    loadIndicators();
    qt::setTimer(qt::handleOf(this), kTimerId, kTimerMs);
    // Has to be found before showAccept is called, which does nothing while statusBox_ is null.
    statusBox_ = itemAs<CMEdit1>(kStatusBox);
    showAccept(false);
    // the first reading comes at once, on this thread
    CameraReadings r;
    r.temperatureResult = NYX_GetTemperature(setup_.camera, &r.sensor, &r.electronics, &r.power);
    sensorTemp_ = r.sensor, electronicsTemp_ = r.electronics, powerTemp_ = r.power;
    WORD maxW = 0, maxH = 0;
    // Both calls must succeed. If the first fails, the sizes are not asked for and r keeps its
    // initial width and height.
    r.runtimeOk = NYX_GetCOCRuntime(setup_.camera, &r.seconds, &r.nanoseconds) == 0 &&
                  NYX_GetSizes(setup_.camera, &r.width, &r.height, &maxW, &maxH) == 0;
    readings_ = r;
    UpdateStatusLines();
    if (statusBox_) statusBox_->SetClickMessage(WM_DLG_NEXT_LINE);
    translateDialog(*this, u"Options", 1000, 1200);
    return true;
}

void CVQ4OptionsDlg::createPages() {
    auto* tab = itemAs<qt::TabControl>(kTab);
    // seven tabs share the width of the control: tight tabs, as the system's own tab control draws them
    if (tab)
        tab->tabBar()->setStyleSheet(
            QStringLiteral("QTabBar::tab { padding: 3px %1px; border: %2px solid palette(mid); border-bottom: none;"
                           " border-top-left-radius: 2px; border-top-right-radius: 2px; background: palette(button); }"
                           "QTabBar::tab:selected { background: palette(window); }"
                           "QTabBar::tab:!selected { margin-top: 2px; }")
                .arg(kTabPaddingX)
                .arg(kTabBorder));
    for (const PageChoice& c : choice_) {
        auto page = makePage(c, this);
        // Handle, context and status are given before createModeless, so that the page's
        // onInitDialog finds a copy to load from.
        page->SetDialog(this);
        page->SetDialogHandle(setup_.handle);
        page->SetContext(&copy(), setup_.parent, setup_.camera, setup_.msgAccept, setup_.msgChange);
        page->SetStatus(status_);
        const int index = tab ? tab->insertItem(tab->itemCount(), translate(QString::fromLatin1(tabText(c.slot)), u"Options")) : 0;
        page->SetTabIndex(index);
        page->createModeless();
        // The timing page starts visible; after that OnTabChanged chooses the page by its tab
        // index.
        page->setVisible(c.slot == PageSlot::Timing);
        // Stored by slot, not by tab order. Slots without a chosen page stay null, hence the null
        // tests in the loops over pages_.
        pages_[static_cast<int>(c.slot)] = std::move(page);
    }
    placePages();
}

void CVQ4OptionsDlg::placePages() {
    QWidget* tab = item(kTab);
    if (!tab) return;
    const QRect r = tab->geometry();
    // The offsets 3 and 23 belong to a tab control of 407 x 221 and scale with its actual size: at
    // 814 x 442 both factors are 2, so the pages start 6 to the right and 46 down.
    const double w = r.width() / 407.0, h = r.height() / 221.0;
    const int left = r.left() + static_cast<int>(3 * w), top = r.top() + static_cast<int>(23 * h);
    for (auto& p : pages_) {
        if (!p) continue;
        p->move(left, top);
        p->raise();  // over the tab control's face
    }
    if (auto* t = page(PageSlot::Timing)) t->update();
}

QImage CVQ4OptionsDlg::ReplaceGreyBackground(const QImage& image, QColor face) {
    // The conversion gives four bytes per pixel, which the cast to QRgb below relies on, and
    // leaves the caller's image unchanged.
    QImage out = image.convertToFormat(QImage::Format_RGB32);
    const QRgb faceRgb = face.rgb();
    for (int yy = 0; yy < out.height(); ++yy) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(yy));
        for (int xx = 0; xx < out.width(); ++xx) {
            // the colour as the number 0x00BBGGRR
            const QRgb p = line[xx];
            const std::uint32_t v = (static_cast<std::uint32_t>(qBlue(p)) << 16) |
                                    (static_cast<std::uint32_t>(qGreen(p)) << 8) | qRed(p);
            // The range is tested on the packed number, not channel by channel, so blue weighs
            // most: 0xC0C0C0 is replaced and 0xD0D0D0 is kept, while a blue of 0xC5 is replaced
            // whatever its green and red are.
            if (v >= 0xC0C0C0u && v <= 0xCFCFCFu) line[xx] = faceRgb;
        }
    }
    return out;
}

void CVQ4OptionsDlg::loadIndicators() {
    const QColor face = palette().color(QPalette::Button);
    bmpNotRecording_ = ReplaceGreyBackground(qt::resourceBitmap("vq4_dlg", 141), face);
    bmpRecording_ = ReplaceGreyBackground(qt::resourceBitmap("vq4_dlg", 142), face);
    bmpPending_ = ReplaceGreyBackground(qt::resourceBitmap("vq4_dlg", 143), face);
    bmpIdle_ = ReplaceGreyBackground(qt::resourceBitmap("vq4_dlg", 144), face);
    if (auto* l = itemAs<QLabel>(kIndicatorRecording)) l->setPixmap(QPixmap::fromImage(bmpRecording_));
    if (auto* l = itemAs<QLabel>(kIndicatorChanges)) l->setPixmap(QPixmap::fromImage(bmpIdle_));
}

bool CVQ4OptionsDlg::acceptShown() const {
    const QWidget* b = item(kAccept);
    // isHidden reports the button's own state, so the answer is also right while the dialog itself
    // is not on the screen yet; isVisible would say false then.
    return b && !b->isHidden();
}

void CVQ4OptionsDlg::showAccept(bool show) {
    QWidget* b = item(kAccept);
    if (!b || !statusBox_) return;
    // Without this test a repeated call would move the edge of the status box again, by another 56
    // pixels each time.
    if (show == !b->isHidden()) return;
    b->setVisible(show);
    QRect r = statusBox_->geometry();
    // The box gives up the button's width and takes it back: a right edge at 300 goes to 244 when
    // the button appears and returns to 300 when it goes.
    r.setRight(r.right() + (show ? -kAcceptWidth : kAcceptWidth));
    statusBox_->setGeometry(r);
}

// Needed after a flag changes that pages act on: NotifyChange tests the page's own status, not the
// dialog's.
void CVQ4OptionsDlg::PushStatusToPages() {
    for (auto& p : pages_)
        if (p) p->SetStatus(status_);
}

// Escape does not close this dialog. It is passed to the caller's window as a key press and
// release, and dropped once closing has begun.
void CVQ4OptionsDlg::onCancel() {
    if (closing_) return;
    if (setup_.parent) {
        os::postMessage(setup_.parent, os::WM_KEYDOWN, qt::VK_ESCAPE, 0);
        os::postMessage(setup_.parent, os::WM_KEYUP, qt::VK_ESCAPE, 0);
    }
}

// Overridden because the standard reject would hide the dialog.
void CVQ4OptionsDlg::reject() { onCancel(); }

void CVQ4OptionsDlg::onOK() {
    if (acceptShown()) {
        // Remembered before the focus moves to the button, so that the user can go on in the same
        // control afterwards.
        QWidget* focused = focusWidget();
        if (QWidget* b = item(kAccept)) b->setFocus();  // an edit being typed in takes its value
        postToParent(setup_.msgAccept, 0);
        showAccept(false);
        // Cleared after the focus change above, because an edit that takes its value there can
        // still report a change.
        status_ &= ~kStatusPending;
        PushStatusToPages();
        if (setup_.parent && setup_.msgAccept == 0) NYX_ArmCamera(setup_.camera);
        if (focused) focused->setFocus();
    } else if (setup_.parent) {
        os::postMessage(setup_.parent, os::WM_KEYDOWN, qt::VK_RETURN, 0);
        os::postMessage(setup_.parent, os::WM_KEYUP, qt::VK_RETURN, 0);
    }
    UpdateStatusLines();
}

void CVQ4OptionsDlg::OnAccept() {
    // During a refresh nothing is posted, yet the button is still hidden and the pending flag
    // still cleared.
    if (setup_.parent && setup_.msgAccept != 0 && !(status_ & kStatusRefreshing)) postToParent(setup_.msgAccept, 0);
    showAccept(false);
    status_ &= ~kStatusPending;
    PushStatusToPages();
    tempCountdown_ = 10;
    if (setup_.parent && setup_.msgAccept == 0) {
        NYX_ArmCamera(setup_.camera);
        if (isFrameRateCamera(copy())) {
            WORD st = 0;
            DWORD rate = 0, exposure = 0;
            // a failed read leaves the copy's frame-rate values as they were
            if (NYX_GetFrameRate(setup_.camera, &st, &rate, &exposure) == 0) {
                NYX_Timing& t = copy().strTiming;
                // In control mode 1 the copy takes over the camera's rate and exposure, and the
                // timing page is reloaded if either differs. The status below is stored in any
                // mode.
                if (t.wTimingControlMode == 1) {
                    if (rate != t.dwFrameRate || exposure != t.dwFrameRateExposure) {
                        t.dwFrameRate = rate;
                        t.dwFrameRateExposure = exposure;
                        if (auto* p = page(PageSlot::Timing)) p->RefreshFromCopy();
                    }
                }
                t.wFrameRateStatus = st;
            }
        }
    }
}

void CVQ4OptionsDlg::OnTabChanged() {
    auto* tab = itemAs<qt::TabControl>(kTab);
    const int sel = tab ? tab->curSel() : -1;
    // All pages are hidden before one is shown, so two never overlap. Without a selection sel is
    // -1, which matches no inserted tab, and the area stays empty.
    for (auto& p : pages_)
        if (p) p->hide();
    for (auto& p : pages_)
        if (p && p->GetTabIndex() == sel) p->show();
}

void CVQ4OptionsDlg::keyPressEvent(QKeyEvent* e) {
    // The Enter key of the number pad carries KeypadModifier, so it is let through too;
    // combinations with Ctrl, Shift or Alt go to the base class.
    if (e->modifiers() == Qt::NoModifier || e->modifiers() == Qt::KeypadModifier) {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            onOK();
            return;
        }
        if (e->key() == Qt::Key_Escape) {
            onCancel();
            return;
        }
    }
    nyx::qt::Dialog::keyPressEvent(e);
}

void CVQ4OptionsDlg::closeEvent(QCloseEvent* e) {
    e->ignore();  // the window goes away through closeDialog, once
    closeDialog();
}

void CVQ4OptionsDlg::moveEvent(QMoveEvent* e) {
    nyx::qt::Dialog::moveEvent(e);
    // Moves made by the program itself, such as the one in onInitDialog, are not spontaneous and
    // leave the remembered corner alone.
    if (!e->spontaneous()) return;
    // the user moved the window: keep its corner, pulled so the whole window is on the screen
    int nx = pos().x(), ny = pos().y();
    g_DesktopRect.Clamp(nx, ny, frameGeometry().width(), frameGeometry().height());
    // The corner is only kept for storing; the window is not moved back here.
    x_ = nx, y_ = ny;
    update();
}

void CVQ4OptionsDlg::postToParent(std::uint32_t msg, LPARAM lParam) const {
    if (setup_.parent == nullptr || msg == 0) return;
    // The message carries the low 32 bits of the handle: 0x100000005 arrives as 5.
    os::postMessage(setup_.parent, msg, static_cast<WPARAM>(setup_.handle & 0xFFFFFFFFu), lParam);
}

void CVQ4OptionsDlg::closeDialog() {
    if (closing_) return;
    // Set first, so that a second close request or an Escape arriving during the steps below
    // returns at once.
    closing_ = true;
    status_ &= ~kStatusOpen;
    PushStatusToPages();
    // An edit report fits in 16 bits, at most 0xFFFF, so the caller can tell this value from any
    // of them.
    postToParent(setup_.msgChange, static_cast<LPARAM>(0xFFFFFFFFu));
    for (auto& p : pages_) {
        if (!p) continue;
        p->hide();
        p.reset();
    }
    qt::killTimer(qt::handleOf(this), kTimerId);
    if (onDialogClosed) onDialogClosed(setup_.handle);
    hide();
    // Deletion waits for the event loop, because this can run inside one of the dialog's own
    // message or event handlers.
    deleteLater();
}

// Sets no flag itself, so a caller that wants the parent window left in peace has to raise
// kStatusRefreshing around it, as onRefresh does.
void CVQ4OptionsDlg::refreshFromCopy() {
    for (auto& p : pages_)
        if (p) p->RefreshFromCopy();
}

LRESULT CVQ4OptionsDlg::onEnable(bool enable) {
    // the pages lock their own controls; the tabs, the status box and the
    // dialog's own buttons stay usable (the user may browse and read)
    for (auto& p : pages_)
        if (p) p->EnablePage(enable);
    if (enable) status_ |= kStatusEnabled;
    else status_ &= ~kStatusEnabled;
    PushStatusToPages();
    return 0;
}

LRESULT CVQ4OptionsDlg::onRefresh() {
    status_ |= kStatusRefreshing;
    // The flag must reach the pages before they reload; otherwise their NotifyChange would post
    // control changes made by loading to the caller as edits.
    PushStatusToPages();
    refreshFromCopy();
    status_ &= ~kStatusRefreshing;
    PushStatusToPages();
    return 1;
}

LRESULT CVQ4OptionsDlg::onGetStatus() {
    // the status travels back as the answer: a late answer writes nowhere
    const DWORD s = status_;
    // The upper 16 bits are reported once and then dropped: a status of 0x00030001 is answered in
    // full, and the next query gets 0x0001 if nothing changed in between.
    status_ &= 0xFFFFu;
    return static_cast<LRESULT>(s);
}

}  // namespace nyx::dlg
