/*
 * Computes the time axis without keeping state: the unit, the pixel positions of times, the drag
 * steps and the texts. A unit spans 30 / k pixels and the axis labels stand at 0, 10 and 20 units,
 * so chooseUnit sets the scale that timeX, markX and axisLabels then work with. The divisor k must
 * not be zero. The vq4Dlg flag exchanges the meaning of timebases 1 and 2.
 */
#include "controls/timeaxis.h"

#include <algorithm>
#include <cmath>

namespace nyx::controls::timeaxis {

std::int64_t chooseUnit(std::int64_t total, std::int64_t unit, std::int64_t maxTime) {
    // The current unit stays while the total fills between 2.5 and 20 units, so the scale does not
    // jump at small changes: unit 10 serves totals from 25 to 200.
    if (unit > 0 && total * 8 >= unit * 20 && total <= unit * 20) return unit;
    // Tries 10, 20, 50, 100 and so on until one holds the total: 300 stops at 500 and gives unit
    // 50. The first decade is tried even when maxTime is 0.
    for (std::int64_t v = 10; v < 4 * maxTime || v == 10; v *= 10) {
        for (std::int64_t c : {v, 2 * v, 5 * v}) {
            if (c >= total) return c >= 50 ? c / 10 : 5;
        }
        // Stops before the next decade and its fivefold could overflow.
        if (v > INT64_MAX / 100) break;
    }
    return unit > 0 ? unit : 5;
}

int timeX(std::int64_t sum, std::int64_t unit, int k) {
    if (unit <= 0) unit = 1;
    const double x = static_cast<double>(sum) / static_cast<double>(unit) * 30.0 / k;
    // With unit 10 and k = 1, a sum of 200 lands at 600, and 250 would be 750 but stops at 620.
    const double capped = std::min(x, static_cast<double>(620 / k));
    return static_cast<int>(capped);
}

int markX(std::int64_t sum, std::int64_t unit, int k, bool delayA) {
    if (unit <= 0) unit = 1;
    const double x = static_cast<double>(sum) / static_cast<double>(unit) * 30.0 / k;
    // No right border applies here; 1e9 only keeps the conversion to int in range. A sum of 250 at
    // unit 10 and k = 1 gives 756, where the other case stops at 626.
    if (delayA) return x < 0 ? 6 : 6 + static_cast<int>(std::min(x, 1e9));
    return std::min(626, 6 + static_cast<int>(std::max(0.0, std::min(x, 1e9))));
}

double accumulate(double acc, int px, int refX, double scaleX) {
    if (scaleX <= 0) scaleX = 1;
    // Each pixel counts half: 0.5 and 3 pixels to the right at scale 1 give 2.0. A result beyond
    // 40 either way is dropped to 0, so a jump of the pointer causes no step.
    const double a = (acc + (px - refX) / 2.0) / scaleX;
    return (a < -40 || a > 40) ? 0.0 : a;
}

bool stepDue(double acc, bool delayA) {
    const double upper = delayA ? 1.0 : 0.8;
    // The limits themselves count as due. An accumulated 0.9 is due without delayA, but not with
    // it.
    return !(acc > -1.0 && acc < upper);
}

std::int64_t dragStep(std::int64_t time, int n, std::int64_t unit, bool delay, std::int64_t maxTime) {
    std::int64_t t = time + (unit >= 50 ? n * (unit / 20) : n);
    const std::int64_t q = std::max<std::int64_t>(1, unit / 20);
    // Rounds down to the grid of a twentieth of a unit: time 103, n = 2 and unit 100 give 113,
    // then 110.
    t = t / q * q;
    if (delay && t < 1) t = 0;
    if (!delay && t <= 1) t = 1;
    if (t > maxTime) t = maxTime;
    return t;
}

namespace {

QString fmtInt(const char* f, std::int64_t v) { return QString::asprintf(f, static_cast<int>(v)); }
QString fmtDbl(const char* f, double v) { return QString::asprintf(f, v); }

// One row family: small units "%4d<small>" at 10, 320/k, 620/k - lastFine;
// above the bound "%4d<big> " with the middle as %4.1f when 5u is not a
// multiple of `per`.
AxisLabels twoRow(std::int64_t u, int k, std::int64_t bound, bool boundInclusive, const char* smallFmt,
                  const char* bigFmt, const char* bigMidFmt, std::int64_t per, int lastFine, int lastCoarse) {
    AxisLabels a;
    a.shown = true;
    // With boundInclusive the bound itself already takes the larger unit.
    const bool small = boundInclusive ? u < bound : u <= bound;
    if (small) {
        a.text = {fmtInt(smallFmt, 0), fmtInt(smallFmt, 10 * u), fmtInt(smallFmt, 20 * u)};
        a.x = {10, 320 / k, 620 / k - lastFine};
    } else {
        // The test uses 5u, so some whole values keep a decimal: with per = 1000, u = 500 shows
        // 5.0 in the middle, while u = 1000 shows 10.
        const QString mid = (5 * u) % per != 0 ? fmtDbl(bigMidFmt, 10.0 * u / per) : fmtInt(bigFmt, 10 * u / per);
        a.text = {fmtInt(bigFmt, 0), mid, fmtInt(bigFmt, 20 * u / per)};
        a.x = {10, 312 / k, 612 / k - lastCoarse};
    }
    return a;
}

AxisLabels nanoseconds(std::int64_t u, int k, bool vq4Dlg) {
    AxisLabels a;
    a.shown = true;
    if (u < 50) {
        a.text = {fmtInt("%4dns", 0), fmtInt("%4dns", 10 * u), fmtInt("%4dns", 20 * u)};
        a.x = {10, 320 / k, 620 / k};
    } else if (u <= 25000) {
        const QString mid =
            (5 * u) % 1000 != 0 ? fmtDbl("%4.1fus ", 10.0 * u / 1000) : fmtInt("%4dus ", 10 * u / 1000);
        a.text = {fmtInt("%4dus ", 0), mid, fmtInt("%4dus ", 20 * u / 1000)};
        a.x = {10, 312 / k, 612 / k};
    } else {
        // For u = 50000 the middle reads 0.5ms and the end 1.0ms, or 1ms with vq4Dlg.
        const bool frac = (5 * u) % 1000000 != 0;
        a.text = {fmtInt("%4dms ", 0),
                  frac ? fmtDbl("%4.1fms ", 10.0 * u / 1e6) : fmtInt("%4dms ", 10 * u / 1000000),
                  frac && !vq4Dlg ? fmtDbl("%4.1fms ", 20.0 * u / 1e6) : fmtInt("%4dms ", 20 * u / 1000000)};
        a.x = {10, 312 / k, 612 / k};
    }
    return a;
}

}  // namespace

AxisLabels axisLabels(int timebase, std::int64_t u, int k, bool vq4Dlg) {
    if (timebase == 0) return nanoseconds(u, k, vq4Dlg);
    // the rows of the program's milliseconds (1) and microseconds (2)
    const bool msRows = vq4Dlg ? timebase == 2 : timebase == 1;
    const bool usRows = vq4Dlg ? timebase == 1 : timebase == 2;
    if (msRows) return twoRow(u, k, 500, true, "%4dms", "%4ds ", "%4.1fs ", 1000, 5, vq4Dlg ? 0 : 10);
    if (usRows) return twoRow(u, k, 250, true, "%4dus", "%4dms ", "%4.1fms ", 1000, 5, vq4Dlg ? 10 : 0);
    // Other timebases get a default AxisLabels, in which nothing here sets shown.
    return {};
}

QString legendText(const QString& word, const QString& suffix, std::int64_t time, int timebase, bool two,
                   bool vq4Dlg) {
    // The blank goes in only with a suffix. Time 1500 at timebase 1 then reads 1.500s, or 1.500ms
    // with vq4Dlg.
    const QString head = suffix.isEmpty() ? word : word + u' ' + suffix;
    auto f = [&head](const char* numFmt, double v) { return head + u':' + u' ' + QString::asprintf(numFmt, v); };
    const double t = static_cast<double>(time);
    if (two) {
        if (timebase == 0) return f("%4.6fms    ", t / 1e6);
        if (timebase == 1) return vq4Dlg ? f("%4.6fms    ", t / 1e3) : f("%4.6fs    ", t / 1e3);
        return {};
    }
    switch (timebase) {
    case 0: return f("%4.6fms    ", t / 1e6);
    case 1: return vq4Dlg ? f("%4.3fms    ", t / 1e3) : f("%4.3fs    ", t / 1e3);
    case 2: return vq4Dlg ? f("%4.3fs    ", t / 1e3) : f("%4.3fms    ", t / 1e3);
    default: return {};
    }
}

}  // namespace nyx::controls::timeaxis
