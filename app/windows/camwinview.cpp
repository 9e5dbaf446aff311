/*
 * Computes zoom, scroll offsets, bar positions and window fitting for a bitmap, and leaves
 * measuring, resizing and repainting to host_. Offsets and image sizes are in zoomed pixels, while
 * bar positions run from 0 to kScrollRange whatever the image size. The zoom commands end in
 * ApplyZoom, which moves the offsets and then has UpdateImageSize and UpdateScrollBars fit bars
 * and window. PlanPaint turns the resulting state into black areas and bitmap copies. SetZoom only
 * stores the factor, so UpdateImageSize has to follow it.
 */
#include "windows/camwinview.h"

#include "os/bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace camwin {

namespace {

// Resizing a window inside UpdateScrollBars comes back through its resize
// handling: one flag for all image windows keeps that from running again.
bool g_inUpdateScrollBars = false;

// 2^steps - 1: how many anchor distances the offset moves for `steps` factor-2 steps.
constexpr std::array<int, 7> kAnchorFactor = {0, 1, 3, 7, 15, 31, 63};

// The inner max keeps the upper limit at 0 or more, as std::clamp requires, when the image is
// smaller than the visible part.
int clampOffset(int offset, int extent, int visible) { return std::clamp(offset, 0, std::max(0, extent - visible)); }

}  // namespace

// A NaN fails the comparisons and so becomes 1.0 as well.
double CheckedZoom(double zoom) { return zoom >= 0.125 && zoom <= 8.0 ? zoom : 1.0; }

int ZoomIndexOf(double zoom) {
    for (std::size_t i = 0; i < kZoomTable.size(); ++i)
        if (kZoomTable[i] == zoom) return static_cast<int>(i);
    return -1;
}

int CamWinView::SetBitmap(const nyx::Bitmap* bitmap) {
    int result = 0;
    if (bitmap) {
        bitmap_ = bitmap;
        hasImage_ = true;
        result = UpdateImageSize();
    }
    host_->Invalidate();
    return result;
}

// Offsets and sizes stay as they are; with hasImage_ false the bars are no longer updated and the
// paint plan is one black area.
void CamWinView::ForgetBitmap() {
    bitmap_ = nullptr;
    hasImage_ = false;
}

int CamWinView::UpdateImageSize() {
    zoom_ = CheckedZoom(zoom_);
    const int bw = bitmap_ ? bitmap_->width() : 0, bh = bitmap_ ? bitmap_->height() : 0;
    imageWidth_ = static_cast<int>(bw * zoom_);
    imageHeight_ = static_cast<int>(bh * zoom_);
    const Size now{imageWidth_, imageHeight_};
    if (now == lastImage_) return 0;
    // The first size after an empty one gives 0; a change from a non-empty size gives 1.
    const int result = lastImage_ == Size{} ? 0 : 1;
    lastImage_ = now;
    UpdateScrollBars();
    return result;
}

int CamWinView::SetZoom(double zoom) {
    const int index = ZoomIndexOf(zoom);
    // A factor outside the table leaves the index where it was, though the zoom is stored.
    if (index >= 0) zoomIndex_ = index;
    zoom_ = zoom;
    return zoomIndex_;
}

void CamWinView::ZoomTo(int index) {
    index = std::clamp(index, 0, static_cast<int>(kZoomTable.size()) - 1);
    previousZoom_ = zoom_;
    zoom_ = kZoomTable[static_cast<std::size_t>(index)];
    zoomSteps_ = std::abs(zoomIndex_ - index);
    zoomIndex_ = index;
    ApplyZoom();
}

void CamWinView::ZoomIn() {
    // Taken from the table, not from zoom_, so the step starts at the index even when the zoom was
    // set to a value outside the table.
    previousZoom_ = kZoomTable[static_cast<std::size_t>(zoomIndex_)];
    if (zoomIndex_ < 6) {
        ++zoomIndex_;
        zoomSteps_ = 1;
    } else {
        zoomSteps_ = 0;
    }
    zoom_ = kZoomTable[static_cast<std::size_t>(zoomIndex_)];
    ApplyZoom();
}

void CamWinView::ZoomOut() {
    previousZoom_ = kZoomTable[static_cast<std::size_t>(zoomIndex_)];
    if (zoomIndex_ > 0) {
        --zoomIndex_;
        zoomSteps_ = 1;
    } else {
        zoomSteps_ = 0;
    }
    zoom_ = kZoomTable[static_cast<std::size_t>(zoomIndex_)];
    ApplyZoom();
}

bool CamWinView::UpdateZoomCheck(int index) {
    if (index < 0 || index >= static_cast<int>(kZoomTable.size())) return false;
    if (zoom_ != kZoomTable[static_cast<std::size_t>(index)]) return false;
    zoomIndex_ = index;
    return true;
}

int CamWinView::Snap(int offset) const {
    // Rounds down to a whole source pixel: at zoom 4, offset 7 becomes 4.
    return zoom_ > 1.0 ? static_cast<int>(static_cast<int>(offset / zoom_) * zoom_) : offset;
}

int CamWinView::BarPosition(int offset, int extent) const {
    if (extent <= 0) return 0;
    // Offset 250 in an extent of 1000 gives 2500 of 10000.
    return static_cast<int>(static_cast<float>(offset) / static_cast<float>(extent) * kScrollRange);
}

void CamWinView::SetBar(bool horizontal, int position, int page) {
    position = std::clamp(position, 0, kScrollRange);
    (horizontal ? hBarPos_ : vBarPos_) = position;
    host_->SetBar(horizontal, position, page);
}

void CamWinView::ApplyZoom() {
    zoom_ = CheckedZoom(zoom_);
    previousZoom_ = CheckedZoom(previousZoom_);
    const int k = kAnchorFactor[static_cast<std::size_t>(std::clamp(zoomSteps_, 0, 6))];
    // The image point under the anchor stays under it: zooming out moves the
    // offset back by k anchor distances and scales it; zooming in scales the
    // offset and moves it on by k anchor distances.
    auto rescale = [&](int offset, int anchor) {
        // With anchor 100, going from zoom 1 to 2 takes offset 50 to 50 * 2 + 100 = 200: image
        // point 150 lay at 150 - 50 = 100 and now lies at 300 - 200 = 100. Going back gives (200 -
        // 100) / 2 = 50. Over two steps k is 3.
        if (zoom_ < previousZoom_) {
            offset = std::max(0, offset - k * anchor);
            return static_cast<int>(offset / previousZoom_ * zoom_);
        }
        if (zoom_ > previousZoom_) return static_cast<int>(offset / previousZoom_ * zoom_) + k * anchor;
        return offset;
    };
    scrollX_ = rescale(scrollX_, anchorX_);
    scrollY_ = rescale(scrollY_, anchorY_);
    UpdateImageSize();
    if (scrollX_ > imageWidth_ - visibleWidth_) {
        scrollX_ = Snap(std::max(0, imageWidth_ - visibleWidth_));
        SetBar(true, BarPosition(scrollX_, imageWidth_), -1);
    }
    if (scrollY_ > imageHeight_ - visibleHeight_) {
        scrollY_ = Snap(std::max(0, imageHeight_ - visibleHeight_));
        SetBar(false, BarPosition(scrollY_, imageHeight_), -1);
    }
    // UpdateImageSize skips the bars when the size is unchanged, and it ran before the offsets
    // were limited, so the bars are fitted once more.
    UpdateScrollBars();
    host_->Invalidate();
}

void CamWinView::SetScrollPosition(int position, bool horizontal) {
    zoom_ = CheckedZoom(zoom_);
    const int extent = horizontal ? imageWidth_ : imageHeight_;
    const int visible = horizontal ? visibleWidth_ : visibleHeight_;
    int offset = static_cast<int>(static_cast<float>(position) * extent / kScrollRange);
    offset = Snap(clampOffset(offset, extent, visible));
    (horizontal ? scrollX_ : scrollY_) = offset;
    // The bar keeps the requested position, not one derived from the snapped offset, so small
    // wheel steps add up instead of being rounded away.
    SetBar(horizontal, position, -1);
    host_->Invalidate();
}

void CamWinView::OnScroll(bool horizontal, int code, int thumb) {
    zoom_ = CheckedZoom(zoom_);
    const int extent = horizontal ? imageWidth_ : imageHeight_;
    const int visible = horizontal ? visibleWidth_ : visibleHeight_;
    int& offset = horizontal ? scrollX_ : scrollY_;
    int next = offset;
    switch (code) {
    case SB_LINEUP: next = offset - kLineStep; break;
    case SB_LINEDOWN: next = offset + kLineStep; break;
    case SB_PAGEUP: next = offset - visible; break;
    case SB_PAGEDOWN: next = offset + visible; break;
    case SB_THUMBTRACK: next = static_cast<int>(static_cast<float>(thumb) * extent / kScrollRange); break;
    case SB_TOP: next = 0; break;
    case SB_BOTTOM: next = extent - visible; break;
    default: break;
    }
    next = clampOffset(next, extent, visible);
    // Only the vertical offset is snapped; a horizontal one that falls inside a source pixel is
    // met by the negative dx in PlanPaint.
    if (!horizontal) next = Snap(next);
    offset = next;
    SetBar(horizontal, BarPosition(offset, extent), -1);
    host_->Invalidate();
    lastScrollPos_ = barPosition(horizontal);
}

void CamWinView::OnWheel(int delta, bool control) {
    if (control) {
        if (delta < 0)
            ZoomOut();
        else
            ZoomIn();
        return;
    }
    // A positive delta scrolls up: 120 at position 5000 gives 4880, which is offset 488 in an
    // image 1000 pixels high at zoom 1.
    SetScrollPosition(vBarPos_ - delta, false);
    lastScrollPos_ = vBarPos_;
}

void CamWinView::UpdateScrollBars() {
    // ResizeWindow can lead back here through the resize event; the flag ends that nested call,
    // and Guard clears it however the outer call leaves.
    if (g_inUpdateScrollBars || !hasImage_) return;
    struct Guard {
        Guard() { g_inUpdateScrollBars = true; }
        ~Guard() { g_inUpdateScrollBars = false; }
    } guard;
    zoom_ = CheckedZoom(zoom_);
    const bool maximized = host_->IsMaximized();
    const int barHeight = host_->HScrollHeight(), barWidth = host_->VScrollWidth();
    client_ = host_->ClientSize();
    // A maximised window cannot grow, so a vertical bar about to appear takes its width from the
    // image: with client 1000 x 800, bar 16 and image 990 x 900, only 984 remain and the
    // horizontal bar is needed too.
    const int reserve = maximized && imageHeight_ > client_.height && !vBarShown_ ? barWidth : 0;

    // horizontal
    if (imageWidth_ > client_.width - reserve) {
        host_->ShowBar(true, true);
        Size window = host_->WindowSize();
        window.height += barHeight;
        // Only a newly shown bar enlarges the window, which keeps the visible image height;
        // without the hBarShown_ test each update would add another bar height.
        if (!hBarShown_ && !maximized) host_->ResizeWindow(window);
        hBarShown_ = true;
        client_ = host_->ClientSize();
        visibleWidth_ = client_.width - reserve;
        scrollX_ = Snap(std::min(scrollX_, std::max(0, imageWidth_ - visibleWidth_)));
        const int page = imageWidth_ > 0 ? static_cast<int>(double(visibleWidth_) / imageWidth_ * kScrollRange) : 0;
        SetBar(true, BarPosition(scrollX_, imageWidth_), page);
    } else {
        host_->ShowBar(true, false);
        Size window = host_->WindowSize();
        const Size client = host_->ClientSize();
        if (hBarShown_ || client.width > imageWidth_) {
            if (hBarShown_) window.height -= barHeight;
            hBarShown_ = false;
            // The window shrinks to the image: a client 800 wide over an image of 640 takes 160
            // off the width.
            if (client.width > imageWidth_) window.width -= client.width - imageWidth_;
            if (!maximized) host_->ResizeWindow(window);
        }
        visibleWidth_ = imageWidth_;
        scrollX_ = 0;
    }

    // vertical
    client_ = host_->ClientSize();
    // The vertical axis comes second because a horizontal bar can take height from the client,
    // which decides whether this bar is needed.
    if (imageHeight_ > client_.height) {
        host_->ShowBar(false, true);
        Size window = host_->WindowSize();
        window.width += barWidth;
        if (!vBarShown_ && !maximized) host_->ResizeWindow(window);
        vBarShown_ = true;
        client_ = host_->ClientSize();
        visibleHeight_ = client_.height;
        scrollY_ = Snap(std::min(scrollY_, std::max(0, imageHeight_ - visibleHeight_)));
        const int page = imageHeight_ > 0 ? static_cast<int>(double(visibleHeight_) / imageHeight_ * kScrollRange) : 0;
        SetBar(false, BarPosition(scrollY_, imageHeight_), page);
    } else {
        host_->ShowBar(false, false);
        Size window = host_->WindowSize();
        const Size client = host_->ClientSize();
        if (vBarShown_ || client.height > imageHeight_) {
            if (vBarShown_) window.width -= barWidth;
            vBarShown_ = false;
            if (client.height > imageHeight_) window.height -= client.height - imageHeight_;
            if (!maximized) host_->ResizeWindow(window);
        }
        visibleHeight_ = imageHeight_;
        scrollY_ = 0;
    }
    client_ = host_->ClientSize();
}

PaintPlan CamWinView::PlanPaint() {
    PaintPlan plan;
    const int W = client_.width, H = client_.height;
    if (!hasImage_ || !bitmap_) {
        plan.black.push_back({0, 0, W, H});
        return plan;
    }
    zoom_ = CheckedZoom(zoom_);
    int dw = std::min(visibleWidth_, W), dh = std::min(visibleHeight_, H);
    if (imageWidth_ < W) {
        plan.hideHorizontalBar = true;
        visibleWidth_ = imageWidth_;
        scrollX_ = 0;
        plan.black.push_back({visibleWidth_, 0, W - visibleWidth_, H});
    }
    if (imageHeight_ < H) {
        plan.hideVerticalBar = true;
        visibleHeight_ = imageHeight_;
        scrollY_ = 0;
        plan.black.push_back({0, visibleHeight_, W, H - visibleHeight_});
    }
    if (zoom_ == 1.0) {
        const int h1 = dh / 2;
        plan.copies.push_back({{0, 0, dw, h1}, scrollX_, scrollY_, 1.0});
        // The second half takes the odd row: a height of 301 splits into 150 and 151.
        plan.copies.push_back({{0, h1, dw, dh - h1}, scrollX_, scrollY_ + h1, 1.0});
        return plan;
    }
    int sw = static_cast<int>(dw / zoom_), sh = static_cast<int>(dh / zoom_);
    int dx = 0, dy = 0;
    double scale = zoom_;
    if (zoom_ > 1.0) {
        const int whole = static_cast<int>(zoom_);
        // Two extra source pixels cover the partly visible ones at the edges: at zoom 4 a width of
        // 101 gives 25 + 2 = 27 pixels, drawn 108 wide.
        sw += 2;
        sh += 2;
        dw = sw * whole;
        dh = sh * whole;
        double ip = 0;
        // Offset 10 at zoom 4 is source position 2.5: the copy starts at source pixel 2 and the
        // target at -2.
        dx = -static_cast<int>(std::modf(scrollX_ / zoom_, &ip) * zoom_);
        dy = -static_cast<int>(std::modf(scrollY_ / zoom_, &ip) * zoom_);
        scale = whole;
    }
    if (sw == 0) sw = 1;
    if (sh == 0) sh = 1;
    plan.copies.push_back(
        {{dx, dy, dw, dh}, static_cast<int>(scrollX_ / zoom_), static_cast<int>(scrollY_ / zoom_), scale});
    return plan;
}

}  // namespace camwin
