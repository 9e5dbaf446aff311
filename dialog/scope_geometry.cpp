/*
 * Maps between values, pixel rows and the marker for one chart. A Range and a Plot are passed into
 * plain functions that hold no state, so a caller has to pass the same pair for the trace, grid
 * and marker to line up. markerOffset and markerValueAt are inverses of each other, apart from the
 * rounding to int.
 */
#include "scope_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace nyx::dlg::scope {

Range normalisedRange(double lower, double upper) {
    // Written as a negation so that a NaN limit also ends in the fallback.
    if (!(upper > lower + 1)) return {20, 70};
    return {lower, upper};
}

Plot plotFor(int clientWidth, int clientHeight) { return {20, 3, clientWidth - 5, clientHeight - 20}; }

int plotLeft(const Range& r, int decimals) {
    char a[64], b[64];
    std::snprintf(a, sizeof a, "%.0f", std::fabs(r.upper));
    std::snprintf(b, sizeof b, "%.0f", std::fabs(r.lower));
    const int n = std::max<int>({1, int(std::strlen(a)), int(std::strlen(b))});
    return 5 * (decimals + 3 + n);
}

int plotLeftWithUnits(const Range& r, int decimals, int unitsWidth) {
    return std::max(plotLeft(r, decimals), unitsWidth + 2 * kLabelGap + 1);
}

int timeUnitsCentre(const Plot& p, int unitsWidth, int zeroWidth) {
    const int zeroLeft = p.right + 3 - zeroWidth;
    return std::min(p.right - 15, zeroLeft - kLabelGap - (unitsWidth + 1) / 2);
}

std::vector<int> gridRows(const Plot& p, const Range& r) {
    // distance from the upper limit down to the next multiple of 5 below it
    int c = static_cast<int>(r.upper) % 5;
    // An upper limit of -3 gives -3 % 5 = -3, then 2, the distance down to -5.
    if (c < 0) c += 5;
    if (c == 0) c = 5;
    const double span = r.upper - r.lower;
    std::vector<int> rows;
    // For -10 to 20, c is 5 and l runs from 0 to 4: rows for 15, 10, 5, 0 and -5, none on the
    // lower limit.
    for (int l = 0; l < (span - c) / 5; ++l)
        rows.push_back(p.top + static_cast<int>((p.bottom - p.top) * (c + 5.0 * l) / span));
    return rows;
}

int traceRow(double value, const Plot& p, const Range& r, int plotHeight) {
    const double perValue = plotHeight / (r.upper - r.lower);
    const double d = (value - r.lower) * perValue;
    // far outside values stay far outside, without overflowing the int
    return p.bottom - static_cast<int>(std::clamp(d, -1e6, 1e6));
}

int markerOffset(int markerValue, const Plot& p, const Range& r) {
    const double y = (r.upper - markerValue) * (p.bottom - p.top) / (r.upper - r.lower);
    return static_cast<int>(std::clamp(y, -1e6, 1e6));
}

std::optional<int> markerValueAt(int y, const Plot& p, const Range& r) {
    if (y < p.top || y > p.bottom || p.bottom == p.top) return std::nullopt;
    return static_cast<int>(r.upper - (r.upper - r.lower) * (y - p.top) / double(p.bottom - p.top));
}

bool onHandle(int x, int y, int hx, int hy) { return x >= hx && x <= hx + 7 && y >= hy && y <= hy + 8; }

}  // namespace nyx::dlg::scope
