/*
 * Computes region edges as plain integers and keeps no state between calls; results come back by
 * value or through reference parameters. Edges are 1-based and inclusive, so on a grid of step S a
 * leading edge sits at k*S + 1 and a trailing edge at k*S. roiFromPicture expects corners already
 * ordered by normaliseDrag, and its result is what the drag rules for grid and symmetry work on,
 * one axis at a time.
 */
#include "roi_math.h"

#include <algorithm>
#include <utility>

namespace nyx::dlg::roi {
namespace {

// Down onto the grid of step (negative values count as 0).
int gridDown(int v, int step) {
    if (v < 0) v = 0;
    return step * (v / step);
}
// Nearest grid point of step.
int gridNear(int v, int step) { return step * ((v + step / 2) / step); }

// An edge outside the axis goes to its own end, but crossed edges lose both values: with limit
// 100, 0 and 60 become 1 and 60, while 70 and 40 become 1 and 100.
void clampAxis(int& e0, int& e1, int limit) {
    if (e0 < 1 || e0 > limit) e0 = 1;
    if (e1 > limit || e1 < 1) e1 = limit;
    if (e1 < e0) e0 = 1, e1 = limit;
}

void symmetriseLoaded(int& e0, int& e1, int limit) {
    if (e0 < limit / 2) e1 = mirror(e0, limit);
    else e0 = mirror(e1, limit);
}

}  // namespace

int cutToStep(int v, int step) { return step > 1 ? step * (v / step) : v; }

int limitOf(int extent, int binning, int step) { return cutToStep(extent / atLeastOne(binning), step); }

// x is clamped before mirroring, so only crossed edges can remain afterwards. With symH and limitX
// 100, edges 50 and 50 give x0 = mirror(50) = 51, beyond x1, and the second clamp returns 1 and
// 100.
Rect clampLoaded(Rect r, int limitX, int limitY, bool symH, bool symV) {
    clampAxis(r.x0, r.x1, limitX);
    if (symH) symmetriseLoaded(r.x0, r.x1, limitX);
    if (symV) symmetriseLoaded(r.y0, r.y1, limitY);
    clampAxis(r.y0, r.y1, limitY);
    // the mirror can put x0 beyond x1: such an ROI becomes the whole width, as y does
    if (r.x1 < r.x0) clampAxis(r.x0, r.x1, limitX);
    return r;
}

EdgeResult commitEdge(const EdgeInput& in) {
    EdgeResult r;
    r.text = in.value;
    const auto setText = [&r](int t) {
        r.text = t;
        r.textSet = true;
    };
    const int S = in.step, M = in.minExtent, L = in.limit, old = in.old;
    const bool leading = in.edge == Edge::X0 || in.edge == Edge::Y0;
    int v = in.value;

    if (S > 1 && !in.typed) {
        const auto stepped = [&] {
            // Outside a commit only the direction of the change counts: with S 32, a trailing edge
            // going from 320 to 321 becomes 352, and to 319 becomes 288. A commit just cuts the
            // entered number to the grid.
            if (!in.committing) v = old < v ? old + S : old - S;
            v = gridDown(v, S);
        };
        if (in.edge != Edge::X0) {
            stepped();
            if (v != old && !in.buttonHeld) setText(in.edge == Edge::Y0 ? v + 1 : v);
        } else if (v != old && !in.buttonHeld) {
            stepped();
            setText(v + 1);
        } else if (in.focusLoss && !in.buttonHeld && gridDown(v, S) + 1 != v) {
            // a typed left edge reaches the grid when the field is left
            v = gridDown(v, S);
            setText(v + 1);
        }
    }
    // Limits and symmetry wait until typing ends; applied here, they could replace the first
    // digits of a longer number.
    if (in.typed) return r;

    const int h = (L + 1) / 2;
    switch (in.edge) {
    case Edge::X0:
        if (v < 1) setText(1);
        if (v >= in.roi.x1 - M) {
            v = std::max(in.roi.x1 - M, 0);
            if (S > 1) v = S * (v / S) + 1;
            setText(std::max(v, 1));  // an edge is never left of the first pixel
        }
        break;
    case Edge::X1:
        if (v > L) setText(L);
        if (v <= in.roi.x0 + M) {
            v = in.roi.x0 + M;
            if (S > 1) v = S * (v / S);
            setText(v);
        }
        break;
    case Edge::Y0:
        if (v <= 1) setText(1);
        if (v >= in.roi.y1 - M) setText(std::max(in.roi.y1 - M, 1));
        break;
    case Edge::Y1:
        if (v >= L) setText(L);
        if (v <= in.roi.y0 + M) setText(in.roi.y0 + M);
        break;
    }
    if (in.sym) {
        r.symmetryRan = true;
        // The edge stops short of the centre so that the mirrored pair keeps its minimum extent.
        // With L 100 and M 15, h is 50: x0 stops at 43, its partner is 58, and the pair spans 16
        // pixels.
        if (leading && v >= h - M / 2 + 1) setText(h - M / 2);
        if (!leading && v <= h + M / 2 + 1) setText(h + M / 2 + 1);
        r.partnerSet = true;
        r.partnerText = mirror(r.text, L);
    }
    return r;
}

// Goes through unbinned pixels: multiply by the old binning, snap to the grid, divide by the new
// one. A leading edge of 1 skips each stage and stays on the first pixel. From binning 1 to 2
// without steps or symmetry, 33 and 64 become 16 and 32.
RebinResult rebinAxis(int e0, int e1, int oldBin, int newBin, int step, int hwStep, int extent, bool sym) {
    const int S = atLeastOne(step);
    const int nb = atLeastOne(newBin);
    if (e0 > 1) {
        e0 *= atLeastOne(oldBin);
        if (S > 1) e0 = gridNear(e0, S) + 1;
    }
    if (e1 > 1) {
        e1 *= atLeastOne(oldBin);
        if (S > 1) e1 = gridNear(e1, S);
    }
    RebinResult r;
    r.limit = limitOf(extent, nb, hwStep);
    if (e0 > 1) e0 /= nb;
    if (e1 > 1) e1 /= nb;
    if (sym) e1 = r.limit - e0;  // one short of the mirror: the edge's evaluation mirrors it
    if (hwStep > 1) {
        if (e0 > 1) e0 = gridNear(e0, S) + 1;
        if (e1 > 1) e1 = gridNear(e1, hwStep);
    }
    r.e0 = e0;
    r.e1 = e1;
    return r;
}

SliderBounds sliderBounds(Edge edge, const Rect& roi, int limit, int M, bool sym) {
    SliderBounds b;
    switch (edge) {
    case Edge::X0: b = {1, sym ? limit / 2 - 3 : roi.x1 - M}; break;
    case Edge::Y0: b = {1, sym ? limit / 2 - 3 : roi.y1 - M}; break;
    case Edge::X1: b = {sym ? limit / 2 + 3 : roi.x0 + M, limit}; break;
    case Edge::Y1: b = {sym ? limit / 2 + 3 : roi.y0 + M, limit}; break;
    }
    return b;
}

int sliderPosition(int value, SliderBounds b) {
    if (b.upper == b.lower) return 0;
    // The product needs 64 bits: a difference above 214748 times 10000 overflows int. With bounds
    // 1 and 101, value 26 gives 2500.
    const long long p = static_cast<long long>(value - b.lower) * 10000 / (b.upper - b.lower);
    return static_cast<int>(std::clamp<long long>(p, 0, 10000));
}

int sliderValue(Edge edge, int position, SliderBounds b, int step) {
    int v = static_cast<int>(static_cast<double>(b.upper - b.lower) * position / 10000.0 + 0.5 + b.lower);
    if (step > 1) {
        const bool leading = edge == Edge::X0 || edge == Edge::Y0;
        v = gridDown(v, step) + (leading ? 1 : 0);
    }
    return v;
}

// With limitX 1001 and w 200, edges 1 and 1001 land on 0 and 200. Division truncates, so the way
// back is not exact: x0 = 8 maps to 1, which roiFromPicture returns as 6.
PicRect pictureFromRoi(const Rect& r, int limitX, int limitY, int w, int h) {
    const long long dx = std::max(limitX - 1, 1), dy = std::max(limitY - 1, 1);
    return {static_cast<int>(w * static_cast<long long>(r.x0) / dx), static_cast<int>(h * static_cast<long long>(r.y0) / dy),
            static_cast<int>(w * static_cast<long long>(r.x1) / dx), static_cast<int>(h * static_cast<long long>(r.y1) / dy)};
}

Rect roiFromPicture(const PicRect& p, int limitX, int limitY, int w, int h) {
    const long long sx = limitX - 1, sy = limitY - 1, ww = std::max(w, 1), hh = std::max(h, 1);
    return {static_cast<int>(sx * p.left / ww + 1), static_cast<int>(sy * p.top / hh + 1),
            static_cast<int>(sx * p.right / ww + 1), static_cast<int>(sy * p.bottom / hh + 1)};
}

PicRect normaliseDrag(PicRect p, int w, int h) {
    if (p.left > p.right) std::swap(p.left, p.right);
    if (p.top > p.bottom) std::swap(p.top, p.bottom);
    p.left = std::clamp(p.left, 0, std::max(w - 1, 0));
    p.top = std::clamp(p.top, 0, std::max(h - 1, 0));
    if (p.right <= p.left) p.right = p.left + 1;
    if (p.bottom <= p.top) p.bottom = p.top + 1;
    p.right = std::min(p.right, w);
    p.bottom = std::min(p.bottom, h);
    if (p.right <= p.left) p.left = p.right - 1;
    if (p.bottom <= p.top) p.top = p.bottom - 1;
    return p;
}

bool gridDragAxis(int& e0, int& e1, int S, int M, int limit) {
    if (S > 1) {
        int q0 = e0 / S, q1 = e1 / S;
        // Equal quotients would put e1 below e0, so one of them moves towards the middle of the
        // axis. With S 32 and limit 320, 40 and 60 become 33 and 64, while 290 and 310 become 257
        // and 288.
        if (q0 == q1) {
            if (S * q1 > (limit - 1) / 2) --q0;
            else ++q1;
        }
        e0 = S * std::max(q0, 0) + 1;
        e1 = S * q1;
        while (e1 - e0 < M) {
            if (e0 > S + 1) e0 -= S;
            else e1 += S;
        }
    } else if (e1 - e0 < M) {
        // With M 15, 50 and 55 become 43 and 58. Near the left side 5 and 8 become 0 and 15, which
        // the shift below turns into 1 and 16.
        if (e0 > M + 1) {
            e0 -= M / 2;
            e1 = e0 + M;
        } else {
            e1 += M / 2;
            e0 = e1 - M;
        }
    } else {
        return false;
    }
    // The widening may have left the sensor: shift the ROI back inside
    // 1 ... limit and put it on the grid again.
    if (e0 < 1) e1 += 1 - e0, e0 = 1;
    if (e1 > limit) e0 -= e1 - limit, e1 = limit;
    e0 = std::max(e0, 1);
    if (S > 1) {
        // e0 - 1 is divided because leading edges are k*S + 1: with S 32, 64 belongs to the cell
        // starting at 33.
        e0 = S * ((e0 - 1) / S) + 1;
        e1 = std::max(S * (e1 / S), e0);
    }
    return true;
}

// The edge nearer its end of the axis decides: with limit 100, 11 and 70 become 11 and 90, while
// 30 and 95 become 6 and 95.
void symmetriseDragAxis(int& e0, int& e1, int limit) {
    if (e0 < limit - e1) e1 = mirror(e0, limit);
    else e0 = mirror(e1, limit);
}

PicRect drawable(PicRect p, int w, int h) {
    if (p.right == p.left) {
        if (p.right == w) p.left = p.right - 1;
        else p.right = p.left + 1;
    }
    if (p.bottom == p.top) {
        if (p.bottom == h) p.top = p.bottom - 1;
        else p.bottom = p.top + 1;
    }
    return p;
}

bool needsMarker(const PicRect& p) {
    const int w = p.right - p.left, h = p.bottom - p.top;
    return (w < 4 && h < 8) || (w < 8 && h < 4);
}

}  // namespace nyx::dlg::roi
