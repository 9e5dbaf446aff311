/*
 * Works out in integer arithmetic where a splash picture goes, its rounded outline, its opacity
 * over time and its shadow. MonitorRect turns the stored window record into a rectangle, and
 * CentredPosition places a window in it. ShadowWeights does the costly blur without regard to
 * opacity; ShadowAlphas scales that result for one opacity and needs the same w, h, dx and dy.
 * Fade carries its state from tick to tick, while the other functions depend on their arguments
 * and the constant kernel alone.
 */
#include "frame/splashgeometry.h"

namespace velmora_splash {

namespace {
// Larger than any desktop: a stored number beyond it is not a window or screen.
constexpr std::int64_t kMaxCoordinate = 1 << 24;
bool plausible(std::int64_t v) { return v > -kMaxCoordinate && v < kMaxCoordinate; }
}  // namespace

QRect MonitorRect(const WorkspaceRecord* record, const QRect& primary) {
    if (!record) return primary;
    // Widened to 64 bits so that right - left cannot overflow, whatever 32-bit numbers were
    // stored.
    const std::int64_t left = record->left, top = record->top, right = record->right, bottom = record->bottom;
    if (record->flags & kWorkspaceMaximized) {
        QRect m = primary;
        // The neighbouring screen is taken to be as large as the primary one: with a primary
        // screen from 0 to 1920, a normal rectangle from 2000 to 3000 has its centre at 2500 and
        // yields the screen starting at 1920.
        const std::int64_t centre = left + (right - left) / 2;
        // "left of the primary screen": the desktop's origin is the primary screen's corner
        if (centre >= std::int64_t{primary.left()} + primary.width()) m.translate(primary.width(), 0);
        else if (left < primary.left()) m.translate(-primary.width(), 0);
        return m;
    }
    const bool sane = plausible(left) && plausible(top) && plausible(right) && plausible(bottom);
    if (sane && right - left >= 100 && bottom - top >= 100)
        return QRect(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                     static_cast<int>(bottom - top));
    if (record->screenWidth > 0 && record->screenHeight > 0 && plausible(record->screenWidth) &&
        plausible(record->screenHeight))
        return QRect(primary.topLeft(), QSize(record->screenWidth, record->screenHeight));
    return primary;  // nothing usable was stored
}

QPoint CentredPosition(const QRect& m, const QSize& window) {
    // A 399 x 166 window on a 1920 x 1080 monitor at 0, 0 lands at 960 - 199 = 761 and 540 - 83 =
    // 457.
    return {m.left() + m.width() / 2 - window.width() / 2, m.top() + m.height() / 2 - window.height() / 2};
}

std::array<QRect, 9> ShapeRows(int w, int h) {
    // from left, top to right, bottom with the right and bottom edge excluded
    auto r = [](int l, int t, int rr, int b) { return QRect(QPoint(l, t), QPoint(rr - 1, b - 1)); };
    // The insets 5, 3, 2, 1 and 0 mirror from top to bottom, and the row heights 1, 1, 1, 2, h -
    // 10, 2, 1, 1, 1 add up to h. The middle row needs h above 10.
    return {r(5, 0, w - 5, 1),         r(3, 1, w - 3, 2),         r(2, 2, w - 2, 3),
            r(1, 3, w - 1, 5),         r(0, 5, w, h - 5),         r(1, h - 5, w - 1, h - 3),
            r(2, h - 3, w - 2, h - 2), r(3, h - 2, w - 3, h - 1), r(5, h - 1, w - 5, h)};
}

const std::uint8_t kShadowKernel[9][9] = {
    {0, 0, 1, 1, 1, 1, 1, 0, 0}, {0, 1, 1, 1, 1, 1, 1, 1, 0}, {1, 1, 1, 2, 2, 2, 1, 1, 1},
    {1, 1, 2, 2, 3, 2, 2, 1, 1}, {1, 1, 2, 3, 5, 3, 2, 1, 1}, {1, 1, 2, 2, 3, 2, 2, 1, 1},
    {1, 1, 1, 2, 2, 2, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1, 1, 0}, {0, 0, 1, 1, 1, 1, 1, 0, 0},
};

int KernelTotal() {
    int total = 0;
    for (const auto& row : kShadowKernel)
        for (std::uint8_t v : row) total += v;
    return total;
}

namespace {
// Buffer rows run bottom-up, so a small r is the lower strip.
bool inStrips(int x, int r, int w, int dx, int dy) { return r < dy + 11 || x > w - dx - 11; }
}  // namespace

std::vector<std::uint8_t> ShadowWeights(int w, int h, int dx, int dy,
                                        const std::function<bool(int, int)>& insideMask) {
    if (w <= 0 || h <= 0) return {};
    std::vector<std::uint8_t> weight(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    auto at = [&](int x, int r) -> std::uint8_t& { return weight[static_cast<std::size_t>(r) * w + x]; };
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) at(x, r) = insideMask(x, h - 1 - r) ? 0xFF : 0;
    // the blocks land right of and below their pixel, on pixels this order has passed already
    for (int x = w - 1; x >= 1; --x) {
        for (int r = h - 1; r >= 0; --r) {
            if (!inStrips(x, r, w, dx, dy) || at(x, r) == 0) continue;
            for (int k = 0; k < 9; ++k) {
                const int column = x + dx - 8 + k;
                if (column < 0 || column >= w) continue;
                for (int j = 0; j < 9; ++j) {
                    const int row = r - dy + 8 - j;
                    if (row < 0 || row >= h) continue;
                    // The kernel adds up to 97, so a pixel that started at 0 never wraps at 128.
                    // One that started at 0xFF counts as 127 and loses its mask value: after the
                    // whole kernel it holds (127 + 97) & 0x7F = 96.
                    at(column, row) = static_cast<std::uint8_t>((at(column, row) + kShadowKernel[k][j]) & 0x7F);
                }
            }
        }
    }
    return weight;
}

std::vector<std::uint8_t> ShadowAlphas(const std::vector<std::uint8_t>& weights, int w, int h, int dx, int dy,
                                       int a) {
    std::vector<std::uint8_t> alpha(weights.size(), 0);
    if (weights.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h)) return alpha;
    for (int x = w - 1; x >= 1; --x)
        for (int r = h - 1; r >= 0; --r) {
            const std::size_t i = static_cast<std::size_t>(r) * w + x;
            // Weight 97 at opacity 128 gives 12416 / 255 = 48; a mask pixel still at 0xFF gets the
            // opacity itself.
            if (inStrips(x, r, w, dx, dy) && weights[i] > 0) alpha[i] = static_cast<std::uint8_t>(a * weights[i] / 255);
        }
    return alpha;
}

bool Fade::tick(std::uint64_t now, bool cursorInside, bool* alphaChanged) {
    const auto e = static_cast<std::int64_t>(now - startTick);
    if (alphaChanged) *alphaChanged = false;
    // A held picture at full opacity is left alone even when closeRequest has set fadingOut; the
    // fade-out then waits until hold is dropped.
    if ((alpha < 255 || fadingOut) && !(hold && alpha == 255)) {
        if (fadingOut) {
            // never brighter than now: a fade-in cut short fades out from where it was
            std::int64_t a = 255 - e / 5;
            if (a > alpha) a = alpha;
            if (a <= 0) {
                fadeDone = true;
                alpha = 0;
            } else {
                alpha = static_cast<int>(a);
            }
        } else {
            alpha = static_cast<int>(e / 5 > 255 ? 255 : e / 5);
        }
        if (alphaChanged) *alphaChanged = true;
    }
    if (fadeDone) return true;
    // While held, the time-out only restarts the clock. Hold is dropped after this test, so a
    // cursor that leaves on this very tick still gives the picture another full time-out.
    if (e > timeoutMs) {
        if (!hold) fadingOut = true;
        startTick = now;  // a fade-out starts from full opacity
    }
    if (hold && !cursorInside) hold = false;  // for good
    return false;
}

}  // namespace velmora_splash
