// The arithmetic of the exposure timing diagram, without a widget: the axis
// unit, the positions of bars and marks, the drag steps, and the legend and
// axis texts of each build's time bases. Logical coordinates: 660 / k units
// across (k = 2 in the wide layout) and 50 down; the axis origin is at x 6.
#pragma once

#include <QString>

#include <array>
#include <cstdint>

namespace nyx::controls::timeaxis {

// The unit kept while 2.5 <= total / unit <= 20, else chosen anew: the first
// of v, 2v, 5v (v = 10, 100, ... below 4 x maxTime) that holds the total,
// tenfold smaller, at least 5.
std::int64_t chooseUnit(std::int64_t total, std::int64_t unit, std::int64_t maxTime);

// Logical x of a time sum on the axis (before the origin offset of 6).
int timeX(std::int64_t sum, std::int64_t unit, int k);
// Logical x of a mark for hit testing (origin included): delay A has no upper
// bound, the other marks stop at 626.
int markX(std::int64_t sum, std::int64_t unit, int k, bool delayA);

// The drag accumulator after a move, in logical units (beyond +-40: 0).
double accumulate(double acc, int px, int refX, double scaleX);
// Whether the accumulated movement makes a step: a full unit either way for
// delay A, 0.8 to the right for the other marks.
bool stepDue(double acc, bool delayA);
// The time after a step of n accumulated units.
std::int64_t dragStep(std::int64_t time, int n, std::int64_t unit, bool delay, std::int64_t maxTime);

// The three axis labels (at 0, 10 and 20 units) and their logical x.
struct AxisLabels {
    std::array<QString, 3> text;
    std::array<int, 3> x{};
    bool shown = false;
};
// vq4Dlg: the library's meaning of the time bases (0 ns, 1 us, 2 ms) instead
// of the program's (0 ns, 1 ms, 2 us).
AxisLabels axisLabels(int timebase, std::int64_t unit, int k, bool vq4Dlg);

// Legend item: `word` is "Delay" or "Exposure" (the library passes the
// translated word); suffix "A"/"B" for two exposures, empty for one.
// Empty when the time base has no legend.
QString legendText(const QString& word, const QString& suffix, std::int64_t time, int timebase, bool twoExposures,
                   bool vq4Dlg);

}  // namespace nyx::controls::timeaxis
