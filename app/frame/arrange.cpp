// Keeping the image windows in step and arranging them: synchronous
// scrolling, the pixel read-out's owner, the multi-camera window, Close All
// and the automatic rows of black-and-white or colour windows.
#include "frame/mainframe.h"
#include "frame/frametrace.h"
#include "frame/multiorder.h"
#include "commands/viewwindow.h"

#include "camera/memdistribution.h"
#include "drivers/board/kamslot.h"
#include "qt/balloon.h"
#include "qt/busy.h"
#include "qt/mdi.h"
#include "qt/status_bar.h"
#include "services/gui/extmsgbox.h"
#include "windows/camwinanz.h"
#include "windows/camwinmulti.h"
#include "windows/camwinrec.h"
#include "windows/histwindow.h"

#include <QCursor>
#include <QMdiSubWindow>
#include <QMenuBar>

#include <algorithm>
#include <climits>
#include <memory>

namespace {
constexpr int kPixelPane = 4;
}  // namespace

// Passes one window's scroll position on to the other open image windows, black-and-white and
// colour alike. The source is left out, so a position it reports is not sent back to it.
void CMainFrame::SyncScroll(CCamWinBase* source, int position, bool horizontal) {
    if (!scrollSync) return;
    for (int c = 0; c < numSlots && c < kSlots; ++c)
        for (int ch = 0; ch < 2; ++ch)
            for (bool color : {false, true}) {
                CCamWinAnz* w = (color ? colorWindows : bwWindows)[c][ch];
                if (!(color ? colorWindowOpen : bwWindowOpen)[c][ch] || w == source || !IsLiveChild(w)) continue;
                w->SetScrollPosition(position, horizontal);
            }
}

// Gives the pixel read-out to one window at most. The open, live windows are all stopped first and
// then the matching one is started, so ownership moves without asking who had it. A null window
// leaves no owner, but the text is still shown.
void CMainFrame::ShowPixelInfo(const std::string& text, CCamWinBase* window) {
    for (int c = 0; c < numSlots && c < kSlots; ++c)
        for (int ch = 0; ch < 2; ++ch)
            for (bool color : {false, true}) {
                CCamWinAnz* w = (color ? colorWindows : bwWindows)[c][ch];
                if ((color ? colorWindowOpen : bwWindowOpen)[c][ch] && IsLiveChild(w)) w->StopPixelReadout();
            }
    // The pointer serves only for its camera, channel and colour flag; the window started is the
    // one the tables hold there, and only if it is open and live. Indices out of range start
    // nothing.
    if (window && window->iCamIndex >= 0 && window->iCamIndex < kSlots && window->iChannel >= 0 && window->iChannel < 2) {
        const int c = window->iCamIndex, ch = window->iChannel;
        const bool color = window->bColorWindow;
        CCamWinAnz* w = (color ? colorWindows : bwWindows)[c][ch];
        if ((color ? colorWindowOpen : bwWindowOpen)[c][ch] && IsLiveChild(w)) w->StartPixelReadout();
    }
    const QString shown = QString::fromStdString(text);
    if (statusBar_) statusBar_->setPaneText(kPixelPane, shown);
    if (displayBar && displayBar->pixelValueEdit) displayBar->pixelValueEdit->setText(shown);
}

void CMainFrame::OnSynchrScrolling() {
    FRAME_TRACE();
    scrollSync = scrollSync ? 0 : 1;
}

// ---- the multi-camera window ----------------------------------------------------------------

int CMainFrame::CheckMultiWindow() {
    // Collects only cameras that are present, enabled and have a slot object. c.slot keeps the
    // original index because positions in this vector shift: with slot 1 disabled, slot 2 sits at
    // position 1.
    std::vector<multiwin::Camera> cameras;
    for (int i = 0; i < numSlots && i < kSlots; ++i) {
        if (!camPresent[i] || !camEnabled[i] || !camSlots[i]) continue;
        CKamSlot* slot = camSlots[i];
        multiwin::Camera c;
        c.slot = i;
        c.width = slot->GetWidth();
        c.height = slot->GetHeight();
        c.first = memDistribution ? memDistribution->iCamFirst[i] : 0;
        c.last = memDistribution ? memDistribution->iCamLast[i] : 0;
        c.vq4 = camType[i] == KAM_VQ4;
        c.imageNumber = [slot](int entry) { return slot->GetImageNumber(entry); };
        cameras.push_back(std::move(c));
    }
    multiwin::Order built = multiwin::BuildOrder(cameras);
    // A refusal returns before multiOrder is touched, so a failed check leaves the previous order
    // and its length as they were. OnMultiWindow sees the non-zero code and opens no window.
    if (built.result != 0) {
        ExtMessageBox(multiwin::RefusalText(built.result), EMB_OK | EMB_ICONEXCLAMATION, 0, this);
        return built.result;
    }
    delete[] multiOrder;
    multiOrderLength = static_cast<std::int32_t>(built.order.size());
    // The extra byte lies outside multiOrderLength and is not filled in, so readers have to go by
    // the length. The frame owns the array, and OnMultiWindow releases it on closing.
    multiOrder = new byte[built.order.size() + 1];
    std::copy(built.order.begin(), built.order.end(), multiOrder);
    return 0;
}

// Works as a toggle. A set pointer means close, even if the window behind it is already gone; then
// only the state is cleared, and the next command opens a new window.
void CMainFrame::OnMultiWindow() {
    FRAME_TRACE();
    if (multiWindow) {
        if (IsLiveChild(multiWindow)) DestroyChild(multiWindow);
        multiWindow = nullptr;
        multiWindowOpen = 0;
        delete[] multiOrder;
        multiOrder = nullptr;
        multiOrderLength = 0;
        return;
    }
    if (CheckMultiWindow() != 0) return;
    auto* w = new CCamWinMulti(this, 0, 0, IDI_CAMWIN_MULTI, 1);
    multiWindow = w;
    w->Create(QStringLiteral("Multi Window"), true, QRect(), mdiClient_);
    multiWindowBalloon = nyx::qt::Balloon::show(
        QStringLiteral("Multi Window info!"), QStringLiteral("Press play to view\r\n all recorded images."),
        nyx::qt::BalloonIcon::Information, QCursor::pos(),
        nyx::qt::BALLOON_CLOSE_ON_MOUSEMOVE | nyx::qt::BALLOON_CLOSE_ON_KEY | nyx::qt::BALLOON_NO_FADE,
        nyx::qt::kBalloonNoticeMs);
    for (int i = 0; i < numSlots && i < kSlots; ++i) multiWinDoubleList[i] = -1;
    multiWinDoubleCount = 0;
    multiWinDoublePos = 0;
    multiWinSecondPass = 0;
    multiWindowOpen = 1;
}

// ---- Close All ------------------------------------------------------------------------------

void CMainFrame::OnCloseAll() {
    FRAME_TRACE();
    for (int c = 0; c < numSlots && c < kSlots; ++c) {
        for (int ch = 0; ch < 2; ++ch) {
            // Destroying comes before clearing, since DestroyChild needs the pointer. The entry is
            // cleared even when the histogram was no longer live, so no stale pointer stays in the
            // table.
            if (IsLiveHistogram(histWindows[c][ch])) DestroyChild(histWindows[c][ch]);
            histWindows[c][ch] = nullptr;
            for (bool color : {false, true}) {
                CCamWinAnz*& w = (color ? colorWindows : bwWindows)[c][ch];
                auto& open = (color ? colorWindowOpen : bwWindowOpen)[c][ch];
                if (!open || !IsLiveChild(w)) continue;
                DestroyChild(w);
                w = nullptr;
                open = 0;
                (color ? colorWindowCreated : bwWindowCreated)[c][ch] = 1;
            }
        }
    }
    if (imageSetShown) {
        // the comment window comes with the image sets, and goes with them
        if (commentWindow)
            if (QMdiSubWindow* sub = commentWindow->subWindow()) sub->close();
        commentWindow = nullptr;
        imageSetShown = 0;
        for (auto& f : camShowsFile) f = 0;
    }
    // The control panel was created with the browser window as its owner, so its pointer is only
    // forgotten here and the panel is not destroyed separately.
    if (browserRecWindow && IsLiveChild(browserRecWindow)) DestroyChild(browserRecWindow);
    browserRecWindow = nullptr;
    browserControl = nullptr;
    if (multiWindow && IsLiveChild(multiWindow)) DestroyChild(multiWindow);
    multiWindow = nullptr;
}

// ---- automatic arrangement ------------------------------------------------------------------

void CMainFrame::AutoOpenWindows(int color) {
    // 1
    int n = 0;
    bool split = false;
    for (int i = 0; i < numSlots && i < kSlots; ++i)
        if (camEnabled[i]) {
            ++n;
            split = split || camDoubleImage[i];
        }
    // 2: the docked bars' band and the status bar
    int top = INT_MAX, bottom = INT_MIN;
    // The extremes start reversed, so without a docked, visible bar top stays greater than bottom
    // and the band is 0. The band is a span, not a sum: two bars side by side, both from 0 to 30,
    // count 30, while two stacked ones count 60.
    for (QToolBar* bar : {static_cast<QToolBar*>(displayBar), static_cast<QToolBar*>(cameraToolsBar),
                          static_cast<QToolBar*>(mathBar), static_cast<QToolBar*>(recorderBar)}) {
        if (!bar || bar->isFloating() || !bar->isVisible()) continue;
        top = std::min(top, bar->geometry().top());
        // QRect::bottom() is top + height - 1, hence the + 1: a bar at top 20 with height 30 has
        // bottom 49 and ends at 50.
        bottom = std::max(bottom, bar->geometry().bottom() + 1);
    }
    int band = top <= bottom ? bottom - top : 0;
    if (statusBar_ && statusBar_->isVisible()) band += statusBar_->height();
    // 3: the client area (the menu bar is not part of it)
    const int menuHeight = menuBar() && menuBar()->isVisible() ? menuBar()->height() : 0;
    const multiwin::Cell cell = multiwin::ArrangeCell(width(), height() - menuHeight, band, n, split);
    const int w = cell.width, h = cell.height;
    // 4
    OnCloseAll();
    // The windows open one after the other, and the frame answers between
    // them: paint and the user's clicks go on; a command given meanwhile
    // (Live, for one) runs once every window is open.
    openingWindows = 1;
    std::unique_ptr<nyx::qt::BusyScope> phase = BeginAnsweringPhase();
    // 5
    const int command = color ? ID_VIEW_COLOR_WINDOW : ID_VIEW_BW_WINDOW;
    // Takes edges, not a size. The placement is read first and only its normal rectangle replaced,
    // so its other fields are handed back as they were read. A window that did not open or is no
    // longer live is passed over.
    const auto place = [this](CCamWinAnz* window, int left, int top, int right, int bottom) {
        QMdiSubWindow* sub = window && IsLiveChild(window) ? window->subWindow() : nullptr;
        if (!sub) return;
        nyx::qt::WindowPlacement wp = mdiClient_->placement(sub);
        wp.rcNormalPosition = {left, top, right, bottom};
        mdiClient_->setPlacement(sub, wp);
    };
    // Rows count enabled cameras, not slots: with cameras 0 and 2 enabled, camera 2 goes into row
    // 1 and no gap is left.
    int r = 0;
    for (int c = 0; c < numSlots && c < kSlots; ++c) {
        if (!camEnabled[c]) continue;
        // Points into the frame's table instead of copying the entries, because each one is read
        // only after the command below has had its chance to fill it.
        CCamWinAnz* const* windows = color ? colorWindows[c] : bwWindows[c];
        if (camDoubleImage[c]) {
            currentCamera = c;
            for (int part = 0; part < 2; ++part) {
                pendingCommand = command;
                selectedCamera = c;
                cameraChoiceCheckedA[c] = cameraChoiceCheckedB[c] = 0;  // both open whatever a pop-up left
                ShowDoubleImageWindows(part, 1);
                // Part 0 goes left and part 1 right: with cells of 300 by 200, part 1 in row 1
                // gets the edges 300, 200, 600, 400.
                place(windows[part], part * w, r * h, (part + 1) * w, (r + 1) * h);
                PumpMessages();
            }
        } else {
            pendingCommand = command;
            DoCameraCommand(c, 1);
            place(windows[0], 0, r * h, w, (r + 1) * h);
            PumpMessages();
        }
        ++r;
    }
    openingWindows = 0;
}

void CMainFrame::RegisterArrangeCommands() {
    commands_.add(ID_WINDOW_CLOSE_ALL, [this](int) { OnCloseAll(); });
    commands_.add(ID_VIEW_BW_AUTO, [this](int) {
        FRAME_TRACE();
        AutoOpenWindows(0);
    });
    commands_.add(ID_VIEW_COLOR_AUTO, [this](int) {
        FRAME_TRACE();
        AutoOpenWindows(1);
    });
    commands_.add(
        ID_SYNCHR_SCROLLING, [this](int) { OnSynchrScrolling(); },
        [this](nyx::qt::CmdUI& ui) { ui.setCheck(scrollSync ? 1 : 0); });
    commands_.add(
        ID_VIEW_MULTI_WINDOW, [this](int) { OnMultiWindow(); },
        [this](nyx::qt::CmdUI& ui) {
            // Only bit 0 of iState is tested, so the values 1 and 3 pass while 0 and 2 do not.
            const bool allocated = memDistribution && (memDistribution->iState & 1);
            ui.enable(camerasInitialised && allocated && numSlots > 1 && !previewRunning && !recording && !singleRunning);
            ui.setCheck(multiWindow && IsLiveChild(multiWindow) ? 1 : 0);
        });
}
