// The frame's image windows: opening and closing a camera's analysis windows
// and its histogram or line-profile windows, the bookkeeping when a child
// window closes, the topmost camera window, and the windows' titles.
#include "frame/imagewindows.h"
#include "frame/mainframe.h"
#include "frame/scanwindows.h"
#include "frame/frametrace.h"

#include "camera/memdistribution.h"
#include "drivers/board/kamslot.h"
#include "os/prompt.h"
#include "qt/mdi.h"
#include "services/gui/extmsgbox.h"
#include "windows/anzslot.h"
#include "windows/camwinanz.h"
#include "windows/camwinmulti.h"
#include "windows/camwinrec.h"
#include "windows/histwindow.h"
#include "windows/propview.h"

#include <QApplication>
#include <QMdiSubWindow>

#include <cstdio>

namespace frame_windows {

// The letter appears only with double images. Camera 0, channel 1 gives "Histogram Camera 1B" when
// numbered and "Histogram Image B" when not; the unnumbered profile is "Line Diagram B". The
// camera index is ignored when not numbered.
std::string HistogramTitle(bool profile, int camera, int channel, bool numbered, bool doubleImage) {
    const char* letter = !doubleImage ? "" : channel == 1 ? "B" : "A";
    char text[64];
    if (numbered)
        std::snprintf(text, sizeof text, "%s Camera %d%s", profile ? "Line Diagram" : "Histogram", camera + 1, letter);
    else if (!doubleImage)
        std::snprintf(text, sizeof text, "%s", profile ? "Line Diagram" : "Histogram");
    else
        std::snprintf(text, sizeof text, profile ? "Line Diagram %s" : "Histogram Image %s", letter);
    return text;
}

int HistogramShift(int bits) { return bits >= 10 && bits <= 16 ? 16 - bits : bits; }

}  // namespace frame_windows

namespace {

// Given to SetLinePoints to take a window's line away.
constexpr CamWinPoint kNoPoint{-1, -1};

}  // namespace

// Compares addresses only and does not dereference content, so it can be asked about a pointer
// whose window may already be gone.
bool CMainFrame::IsLiveChild(const QWidget* content) const {
    if (!content || !mdiClient_) return false;
    for (QMdiSubWindow* sub : mdiClient_->subWindowList())
        if (sub->widget() == content) return true;
    return false;
}

// Histogram windows are top-level windows, not children of the MDI area, so they are looked up in
// the application's list. As in IsLiveChild, only the address is compared.
bool CMainFrame::IsLiveHistogram(const CHistWindow* window) const {
    if (!window) return false;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w == window) return true;
    return false;
}

// The subwindow is looked up before close(), while the content is still in it. Deleting the
// subwindow takes the content along. For a histogram window sub stays null and the delete does
// nothing, so close() alone acts.
void CMainFrame::DestroyChild(QWidget* content) {
    if (!content) return;
    QMdiSubWindow* sub = nullptr;
    if (mdiClient_)
        for (QMdiSubWindow* s : mdiClient_->subWindowList())
            if (s->widget() == content) sub = s;
    content->close();  // the window reports its closing while it is whole
    delete sub;
}

// Hands the line of the open profile with the same camera and channel to the window. With no
// profile open, or a plain histogram, the window's line is left alone.
void CMainFrame::InvalidateProfileLine(CCamWinAnz* window, int c, int ch) {
    if (!window || c < 0 || c >= kSlots || ch < 0 || ch > 1) return;
    CHistWindow* h = histWindows[c][ch];
    if (IsLiveHistogram(h) && h->IsProfile()) window->SetLinePoints(h->lineStart(), h->lineEnd());
}

// start.x selects the action: 0 or more opens a line profile if the other coordinates are not
// negative either, -1 opens a plain histogram, and -2 only closes what is open. With a line, type
// 1 passes it to the black-and-white window and other types to the color window. An unusable or
// disabled camera is ignored.
void CMainFrame::ShowHistogramWindow(int c, int ch, int type, CamWinPoint start, CamWinPoint end) {
    if (c < 0 || c >= kSlots || ch < 0 || ch > 1) return;
    if (!SlotUsable(c) || !camEnabled[c] || !camSlots[c]) return;
    const auto clearLine = [this, c, ch](bool color) {
        CCamWinAnz* w = color ? colorWindows[c][ch] : bwWindows[c][ch];
        if ((color ? colorWindowOpen : bwWindowOpen)[c][ch] && IsLiveChild(w)) w->SetLinePoints(kNoPoint, kNoPoint);
    };
    // 1: an existing window is replaced, or only closed
    if (CHistWindow* old = histWindows[c][ch]; old && IsLiveHistogram(old)) {
        // Asking for a plain histogram while one is open closes it, so the command works as a
        // switch. An open profile is replaced by the histogram instead.
        const bool closeOnly = (start.x == -1 && !old->IsProfile()) || start.x == -2;
        if (type == 1 || type == -1) clearLine(false);
        if (type == -1) clearLine(true);
        // the old window's goodbye would clear the lines of the windows, the
        // one just drawn in among them: only the lines cleared above go
        replacingHistogram_ = true;
        // OtherWindowClosed reads the flag while the old window closes, so the flag must be set
        // around exactly this call.
        DestroyChild(old);
        replacingHistogram_ = false;
        histWindows[c][ch] = nullptr;
        if (closeOnly) return;
    }
    // 2
    if (start.x == -2) return;
    // 3: the line goes to the twin of the window that drew it
    const auto giveLine = [this, c, ch, start, end](bool color) {
        CCamWinAnz* w = color ? colorWindows[c][ch] : bwWindows[c][ch];
        if ((color ? colorWindowOpen : bwWindowOpen)[c][ch] && IsLiveChild(w)) w->SetLinePoints(start, end);
    };
    if (start.x >= 0 && type == 1)
        giveLine(false);
    else if (start.x >= 0)
        giveLine(true);
    else {
        // Without a line start.x is negative, so both windows are given the points as they came
        // in.
        giveLine(false);
        giveLine(true);
    }
    // 4
    const bool profile = start.x >= 0 && start.y >= 0 && end.x >= 0 && end.y >= 0;
    CKamSlot* slot = camSlots[c];
    auto* h = new CHistWindow(this, slot, c, ch, type, numSlots, start, end, profile ? IDD_PROFILE : IDD_HISTOGRAM, this);
    // 5
    std::uint8_t doubleImage = 0;
    slot->GetDoubleImage(&doubleImage);
    const std::string title =
        frame_windows::HistogramTitle(profile, c, ch, slot->GetNumCameras() != 1, doubleImage != 0);
    // The window is entered in histWindows only after Create succeeded; on failure it is deleted
    // here and the table never points to it.
    if (!h->Create(title)) {
        delete h;
        return;
    }
    // 6
    h->UpdateHistogram(FrameWindow(), ch, 10, frame_windows::HistogramShift(slot->GetBitDepth()), 0);
    h->show();
    h->update();
    histWindows[c][ch] = h;
    histWindowOpened[c][ch] = 1;
    SetActiveCamera(c, ch);
}

// Bookkeeping for a window that is closing; the window itself is not deleted here. The browser,
// multi and overlay windows are recognised by pointer, the others by iWindowKind, and those only
// with a valid camera and channel because both index the tables.
void CMainFrame::OtherWindowClosed(CCamWinBase* window) {
    const int c = window->iCamIndex, ch = window->iChannel;
    const bool cameraOk = c >= 0 && c < kSlots && ch >= 0 && ch < 2;
    if (window == browserRecWindow) {
        browserRecWindow = nullptr;
        browserControl = nullptr;  // a child of the browser window, gone with it
    } else if (window == multiWindow) {
        multiWindow = nullptr;
        multiWindowOpen = 0;
        // The frame owns this array; pointer and length are reset together.
        delete[] multiOrder;
        multiOrder = nullptr;
        multiOrderLength = 0;
    } else if (window == overlayWindow) {
        overlayWindow = nullptr;
        overlayOpen = 0;
        CloseOverlayDialog();  // the panel goes with its window
    } else if (cameraOk) {
        switch (window->iWindowKind) {
        case kCamWinHistogram:
            for (bool color : {false, true}) {
                CCamWinAnz* w = color ? colorWindows[c][ch] : bwWindows[c][ch];
                if (!replacingHistogram_ && (color ? colorWindowOpen : bwWindowOpen)[c][ch] && IsLiveChild(w))
                    w->SetLinePoints(kNoPoint, kNoPoint);
            }
            histWindows[c][ch] = nullptr;
            break;
        case kCamWinComment:
            // Only a yes lets go of the recorder files and redraws the camera's images.
            // commentWindow is cleared after either answer, since the window is closing anyway.
            if (camSlots[c] && ExtMessageBox("Close recorder file?", EMB_NOYES | EMB_ICONQUESTION, 0, this) ==
                                   nyx::os::IDYES) {
                camSlots[c]->SetRecorderFiles(nullptr, 0, 0, 0);
                UpdateStatusBar(true);
                camSlots[c]->SetActImage(0, 0);
                ShowCameraImages(c);
                windowFileTitle[c].clear();
            }
            commentWindow = nullptr;
            break;
        case kCamWinPropView: {
            // Runs while settingsView is still set; keep this order.
            ApplyOverviewNames();
            settingsView = nullptr;
            if (activeCamera >= 0 && activeCamera < kSlots && activeChannel >= 0 && activeChannel < 2) {
                // Brings the active camera's window to the front again, provided it is marked open
                // and still in the MDI area.
                CCamWinAnz* w = (activeIsColor ? colorWindows : bwWindows)[activeCamera][activeChannel];
                if ((activeIsColor ? colorWindowOpen : bwWindowOpen)[activeCamera][activeChannel] && IsLiveChild(w))
                    mdiClient_->activate(w->subWindow());
            }
            break;
        }
        default: break;
        }
    }
}

// Brings titles and windows in line with camDoubleImage. With single images channel 1 has nothing
// to show, so its window is closed and its entries are reset; with double images the channel 0
// window is marked as image A.
void CMainFrame::SetHistogramTitles(int c) {
    if (c < 0 || c >= kSlots) return;
    const bool found = camerasFound >= 2;
    if (!camDoubleImage[c]) {
        if (histWindowOpened[c][0] && IsLiveHistogram(histWindows[c][0]))
            histWindows[c][0]->setWindowTitle(
                QString::fromStdString(frame_windows::HistogramTitle(false, c, 0, found, false)));
        if (IsLiveHistogram(histWindows[c][1])) DestroyChild(histWindows[c][1]);
        histWindows[c][1] = nullptr;
        histWindowOpened[c][1] = 0;
        return;
    }
    if (histWindowOpened[c][0] && IsLiveHistogram(histWindows[c][0])) {
        char title[48];
        // For c = 1 this gives "Histogram Camera 2 Image A".
        if (found)
            std::snprintf(title, sizeof title, "Histogram Camera %d Image A", c + 1);
        else
            std::snprintf(title, sizeof title, "Histogram Image A");
        histWindows[c][0]->setWindowTitle(QString::fromLatin1(title));
    }
}

// Closes the histogram and profile windows only. Each pointer is checked first, as its window may
// be gone already, and then cleared so that nothing uses it later.
void CMainFrame::ReleaseImageWindowsAtClose() {
    for (int c = 0; c < kSlots; ++c)
        for (int ch = 0; ch < 2; ++ch) {
            if (IsLiveHistogram(histWindows[c][ch])) DestroyChild(histWindows[c][ch]);
            histWindows[c][ch] = nullptr;
        }
}
