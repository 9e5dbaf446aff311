#include "options_dlg.h"

#include "translate_dialog.h"

#include "os/hwnd.h"
#include "qt/message.h"

#include <QCloseEvent>

namespace nyx::dlg {

CVQ4OptionsDlg::CVQ4OptionsDlg(Setup setup, QWidget* owner)
    : nyx::qt::Dialog("vq4_dlg", 145, owner), setup_(std::move(setup)) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    qt::onMessage(this, WM_DLG_ENABLE, [this](const os::WndMessage& m) { return onEnable(m.wParam != 0); });
    qt::onMessage(this, WM_DLG_REFRESH, [this](const os::WndMessage&) { return onRefresh(); });
    qt::onMessage(this, WM_DLG_GETSTATUS, [this](const os::WndMessage&) { return onGetStatus(); });
    qt::onMessage(this, os::WM_CLOSE, [this](const os::WndMessage&) {
        closeDialog();
        return LRESULT{0};
    });
    if (setup_.x >= 0 && setup_.y >= 0) move(setup_.x, setup_.y);
}

CVQ4OptionsDlg::~CVQ4OptionsDlg() = default;

bool CVQ4OptionsDlg::onInitDialog() {
    translateDialog(*this, u"Options", 1000, 1200);
    setWindowTitle(setup_.title);
    return nyx::qt::Dialog::onInitDialog();
}

void CVQ4OptionsDlg::reject() {}

void CVQ4OptionsDlg::closeEvent(QCloseEvent* e) {
    e->ignore();  // the window goes away through closeDialog, once
    closeDialog();
}

void CVQ4OptionsDlg::postToParent(std::uint32_t msg, LPARAM lParam) const {
    if (setup_.parent == nullptr || msg == 0) return;
    os::postMessage(setup_.parent, msg, static_cast<WPARAM>(setup_.handle & 0xFFFFFFFFu), lParam);
}

void CVQ4OptionsDlg::closeDialog() {
    if (closing_) return;
    closing_ = true;
    status_ &= ~kStatusOpen;
    postToParent(setup_.msgChange, static_cast<LPARAM>(0xFFFFFFFFu));
    if (onDialogClosed) onDialogClosed(setup_.handle);
    hide();
    deleteLater();
}

void CVQ4OptionsDlg::refreshFromCopy() { updateData(false); }

LRESULT CVQ4OptionsDlg::onEnable(bool enable) {
    setEnabled(enable);
    if (enable) status_ |= kStatusEnabled;
    else status_ &= ~kStatusEnabled;
    return 0;
}

LRESULT CVQ4OptionsDlg::onRefresh() {
    status_ |= kStatusRefreshing;
    refreshFromCopy();
    status_ &= ~kStatusRefreshing;
    return 1;
}

LRESULT CVQ4OptionsDlg::onGetStatus() {
    // the status travels back as the answer: a late answer writes nowhere
    const DWORD s = status_;
    status_ &= 0xFFFFu;
    return static_cast<LRESULT>(s);
}

}  // namespace nyx::dlg
