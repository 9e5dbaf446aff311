// The channel overlay: command 41138 (reached only as WM_COMMAND) opens the
// overlay panel with the cameras that take part and their common image size,
// beside the "Overlay" image window; closing either of the two closes both.
#include "frame/frametrace.h"
#include "frame/mainframe.h"

#include "drivers/board/kamslot.h"
#include "qt/mdi.h"
#include "qt/message.h"
#include "services/gui/extmsgbox.h"
#include "windows/camwinmulti.h"
#include "windows/overlay.h"

#include <QMdiSubWindow>

#include <algorithm>

void CMainFrame::CloseOverlayDialog() {
    auto* dialog = static_cast<COverlay*>(overlayDialog);
    overlayDialog = nullptr;
    delete dialog;
}

void CMainFrame::CloseOverlay() {
    CloseOverlayDialog();
    if (overlayWindow && IsLiveChild(overlayWindow)) DestroyChild(overlayWindow);  // clears overlayWindow, overlayOpen
    overlayWindow = nullptr;
    overlayOpen = 0;
}

void CMainFrame::OnOverlay() {
    FRAME_TRACE();
    std::uint8_t use[kSlots] = {};
    for (int i = 0; i < numSlots && i < kSlots; ++i) use[i] = camPresent[i] && camEnabled[i] && camSlots[i] ? 1 : 0;
    int width = 0, height = 0;
    bool haveReference = false;
    for (int i = 0; i < kSlots; ++i) {
        if (!use[i]) continue;
        const int w = camSlots[i]->GetWidth(), h = camSlots[i]->GetHeight();
        if (!haveReference) {
            if (w == 0 && h == 0) continue;
            width = w;
            height = h;
            haveReference = true;
        } else if (w != width || h != height) {
            ExtMessageBox("Different x-y-Resolution!\r\nCannot continue.", EMB_OK | EMB_ICONEXCLAMATION, 0, this);
            return;
        }
    }
    if (overlayDialog) CloseOverlay();

    auto* dialog = new COverlay(this, use);
    dialog->m_iWidth = width;
    dialog->m_iHeight = height;
    dialog->createModeless();
    overlayDialog = dialog;
    overlayOpen = 1;

    auto* window = new CCamWinMulti(this, 0, 0, IDI_CAMWIN_MULTI, 1);
    overlayWindow = window;
    // the system's default size for a child: half of the client area, so the title shows whole
    if (QMdiSubWindow* sub = window->Create(QStringLiteral("Overlay"), true, QRect(), mdiClient_))
        sub->resize(std::max(320, mdiClient_->width() / 2), std::max(240, mdiClient_->height() / 2));
}

LRESULT CMainFrame::OnOverlayChanged(WPARAM wParam, LPARAM) {
    FRAME_TRACE();
    if (wParam == static_cast<WPARAM>(-1)) CloseOverlay();
    return 0;
}

void CMainFrame::RegisterOverlayCommands() {
    commands_.add(ID_OVERLAY, [this](int) { OnOverlay(); });
    nyx::qt::onMessage(this, WM_OVERLAY_CHANGED, [this](const nyx::os::WndMessage& m) -> LRESULT {
        return OnOverlayChanged(m.wParam, m.lParam);
    });
}
