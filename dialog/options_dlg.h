// The camera control dialog (template 145): the window each open dialog of
// the library shows. It holds the dialog's copy of the camera structure and
// its status, answers the library's three messages, and closes one way
// whether the user closes it or the caller does.
#pragma once

#include "nyx_types.h"
#include "qt/dialog.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace nyx::dlg {

constexpr std::uint32_t WM_DLG_ENABLE = 0x80C8;     // WM_APP+200, wParam 1 enable / 0 disable; answers 0
constexpr std::uint32_t WM_DLG_REFRESH = 0x80C9;    // WM_APP+201; answers 1
constexpr std::uint32_t WM_DLG_GETSTATUS = 0x80CA;  // WM_APP+202; answers the status

constexpr DWORD kStatusOpen = 0x1, kStatusEnabled = 0x2, kStatusPending = 0x4, kStatusRefreshing = 0x10000;

class CVQ4OptionsDlg : public nyx::qt::Dialog {
    Q_OBJECT

public:
    struct Setup {
        std::uint64_t handle = 0;  // the dialog handle the caller got
        HANDLE camera = nullptr;
        HWND parent = nullptr;
        DWORD flags = 0, msgAccept = 0, msgChange = 0;
        int x = -1, y = -1;
        QString title;
        std::vector<std::uint8_t> settings;  // the whole camera structure
    };

    // `owner`: the parent window when it is a widget of this process.
    CVQ4OptionsDlg(Setup setup, QWidget* owner);
    ~CVQ4OptionsDlg() override;

    DWORD status() const { return status_; }
    std::vector<std::uint8_t>& settings() { return setup_.settings; }
    const Setup& setup() const { return setup_; }
    // Runs once when the dialog starts to close (it is unregistered there).
    std::function<void(std::uint64_t handle)> onDialogClosed;

    // The one close path: the close box and NYX_CloseDialogCam.
    void closeDialog();
    // Every page reloads from the copy.
    void refreshFromCopy();

protected:
    bool onInitDialog() override;
    void reject() override;  // Escape does not close the camera dialog
    void closeEvent(QCloseEvent* e) override;

private:
    LRESULT onEnable(bool enable);
    LRESULT onRefresh();
    LRESULT onGetStatus();
    void postToParent(std::uint32_t msg, LPARAM lParam) const;

    Setup setup_;
    DWORD status_ = kStatusOpen | kStatusEnabled;
    bool closing_ = false;
};

}  // namespace nyx::dlg
