// The strip chart's arithmetic, free of widgets: plot rectangle, value range,
// grid rows, value-to-row mapping and the marker's hit box and drag values.
#pragma once

#include <optional>
#include <vector>

namespace nyx::dlg::scope {

struct Range {
    double lower = -10, upper = 10;
};
struct Plot {
    int left = 20, top = 3, right = 0, bottom = 0;
};

// A range whose upper limit is not above lower + 1 is replaced by 20 to 70.
Range normalisedRange(double lower, double upper);
// left 20, top 3, right = width - 5, bottom = height - 20.
Plot plotFor(int clientWidth, int clientHeight);
// Left side of the plot, room for the wider of the two limit labels.
int plotLeft(const Range& r, int decimals);
// Clear pixels between a label and the plot's frame or another label.
constexpr int kLabelGap = 3;
// The plot's left side with room also for the value units label, which is
// centred between the control's left edge and the plot: it stays clear of the frame.
int plotLeftWithUnits(const Range& r, int decimals, int unitsWidth);
// Centre of the time units label below the plot's right end: as far right as
// it goes while it stays clear of the "0" right-aligned at plot right + 3.
int timeUnitsCentre(const Plot& p, int unitsWidth, int zeroWidth);
// Rows of the dotted grid lines: every multiple of 5 below the upper limit.
std::vector<int> gridRows(const Plot& p, const Range& r);
// The row of a value on the trace (plotHeight / span pixels per value).
int traceRow(double value, const Plot& p, const Range& r, int plotHeight);
// Offset of the marker line below the plot's top.
int markerOffset(int markerValue, const Plot& p, const Range& r);
// The marker value at row y while dragging; none outside the plot's height.
std::optional<int> markerValueAt(int y, const Plot& p, const Range& r);
// Whether (x, y) lies on the handle whose hit box starts at (hx, hy).
bool onHandle(int x, int y, int hx, int hy);

}  // namespace nyx::dlg::scope
