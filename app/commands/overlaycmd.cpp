// The channel overlay: command 41138 (reached only as WM_COMMAND) opens the
// overlay panel with the cameras that take part and their common image size,
// beside the "Overlay" image window; closing either of the two closes both.
#include "frame/frametrace.h"
#include "frame/mainframe.h"

#include "drivers/board/kamslot.h"
#include "os/bitmap.h"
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
    window->Create(QStringLiteral("Overlay"), true, QRect(), mdiClient_);
    ShowOverlayPicture();
}

LRESULT CMainFrame::OnOverlayChanged(WPARAM wParam, LPARAM) {
    FRAME_TRACE();
    if (wParam == static_cast<WPARAM>(-1)) CloseOverlay();
    else ShowOverlayPicture();  // another pair of cameras
    return 0;
}

// The two cameras laid over one another: the first in green, the second in
// magenta, so what both show alike is grey and where they differ shows in
// colour. A camera that takes no part leaves its colours dark.
void CMainFrame::ShowOverlayPicture() {
    auto* dialog = static_cast<COverlay*>(overlayDialog);
    if (!overlayOpen || !dialog || !overlayWindow || !IsLiveChild(overlayWindow)) return;
    const int width = dialog->m_iWidth, height = dialog->m_iHeight;
    if (width <= 0 || height <= 0) return;
    const nyx::Bitmap* parts[2] = {};
    const int cameras[2] = {dialog->m_iFirstCamera, dialog->m_iSecondCamera};
    for (int k = 0; k < 2; ++k) {
        const int c = cameras[k];
        if (c < 0 || c >= kSlots || !dialog->m_bPresent[c] || !camSlots[c]) continue;
        const nyx::Bitmap* b = DisplayBitmap(c, false, 0, true);
        if (b && !b->isNull() && b->bitsPerPixel() == 8 && b->width() == width && b->height() == height) parts[k] = b;
    }
    if (!overlayPicture_) overlayPicture_ = std::make_shared<nyx::Bitmap>();
    nyx::Bitmap& picture = *overlayPicture_;
    if (picture.width() != width || picture.height() != height || picture.bitsPerPixel() != 24)
        if (!picture.create(width, height, 24)) return;
    // the grey a display bitmap's index stands for (its palette, or the index itself)
    auto grey = [](const nyx::Bitmap* b, std::uint8_t index) -> std::uint8_t {
        const auto& palette = b->palette();
        return index < palette.size() ? palette[index].rgbGreen : index;
    };
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* a = parts[0] ? parts[0]->scanLine(y) : nullptr;
        const std::uint8_t* b = parts[1] ? parts[1]->scanLine(y) : nullptr;
        std::uint8_t* out = picture.scanLine(y);
        for (int x = 0; x < width; ++x, out += 3) {
            const std::uint8_t g = a ? grey(parts[0], a[x]) : 0;
            const std::uint8_t m = b ? grey(parts[1], b[x]) : 0;
            out[0] = m;  // blue
            out[1] = g;  // green
            out[2] = m;  // red
        }
    }
    overlayWindow->SetBitmap(&picture);
    overlayWindow->update();
}

void CMainFrame::RegisterOverlayCommands() {
    commands_.add(ID_OVERLAY, [this](int) { OnOverlay(); });
    nyx::qt::onMessage(this, WM_OVERLAY_CHANGED, [this](const nyx::os::WndMessage& m) -> LRESULT {
        return OnOverlayChanged(m.wParam, m.lParam);
    });
}
