/*
 * Turns a block of pixels or a ready array of values into bar columns, labels and overlay lines,
 * and turns mouse, wheel and button input into changes of the view. SetData stores a pointer,
 * Compute counts into the shared counters and then derives the columns from them, and the label
 * and line methods read the same zoom and offset fields. The zoom is a power of two: at exponent e
 * the 512 columns span 65536 / 2^e values. Some results feed later input, so order matters:
 * MarkerLines leaves the marker columns that Press and Move test against, and ScaleLabels leaves
 * the axis ends that Move interpolates between. The free functions at the end paint shaded colour
 * columns straight into an RGB picture.
 */
#include "windows/histmodel.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace hist {

namespace {

// The text is cut at 63 characters, because snprintf stops at the buffer size and still writes the
// terminator.
std::string format(const char* fmt, auto... args) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

// Number of bits needed to write d, so 210 gives 8 and 256 gives 9. Zero and negative values give
// 0.
int bitLength(std::int64_t d) {
    int n = 0;
    while (d > 0) {
        d >>= 1;
        ++n;
    }
    return n;
}

}  // namespace

HistModel::HistModel(int bits, int alignUpper, int pattern)
    : bits_(bits), alignUpper_(alignUpper), pattern_(pattern) {}

void HistModel::SetMode(int mode, int value) {
    mode_ = mode;
    modeValue_ = value;
    DropScale();
}

// The data pointer is stored as it is and read again at each Compute, so the caller has to keep
// the buffer alive until it hands over another one.
void HistModel::SetData(int count, int width, int height, const void* data, int vertExp, int zoomExp, int offset,
                        bool raw) {
    // Has to come before zoomExp_ is overwritten, or the change would go unnoticed and the old
    // axis labels would stay valid.
    if (zoomExp != zoomExp_) DropScale();
    // The first call fixes the zoom that FullView returns to; later calls leave it alone.
    if (initialZoom_ == -1) {
        initialZoom_ = zoomExp;
        rememberedZoom_ = zoomExp;
        rememberedOffset_ = 0;
    }
    count_ = count;
    width_ = width;
    height_ = height;
    data_ = data;
    vertExp_ = vertExp;
    zoomExp_ = zoomExp;
    horzOffset_ = offset;
    raw_ = raw;
}

// A negative argument leaves that value as it was, and a marker being dragged blocks the whole
// update, so live data cannot pull the marker from under the mouse. StoreMarkers has neither rule
// and can therefore set -1 again.
void HistModel::SetMarkers(int minimum, int maximum, int mean) {
    if (drag_ == kDragMin || drag_ == kDragMax) return;
    if (minimum >= 0) minimum_ = minimum;
    if (maximum >= 0) maximum_ = maximum;
    if (mean >= 0) mean_ = mean;
}

void HistModel::StoreMarkers(int minimum, int maximum, int mean) {
    minimum_ = minimum;
    maximum_ = maximum;
    mean_ = mean;
}

// The result is at most 65536, which is still a valid counter index because each array has 65537
// entries.
int HistModel::RangeSize() const {
    if (bits_ > 0 && bits_ <= 16) return 1 << bits_;
    return std::clamp(count_, 0, 65536);
}

// Scales so that a count of 2^vertExp above the offset fills the bar when scale is 128: with
// exponent 10 and offset 0, a count of 512 gives 512 * 128 / 1024 = 64. Values below the offset
// come out negative, and the callers apply the lower limit.
std::int64_t HistModel::Height(std::int64_t value, int scale) const {
    const std::int64_t v = (value - vertOffset_) * scale / (std::int64_t{1} << vertExp_);
    return std::min<std::int64_t>(v, kFullBar);
}

// ---- counting -------------------------------------------------------------------

void HistModel::CountGrey(const std::uint16_t* p, std::size_t n, int shift) {
    std::int64_t* a = counters_.data();
    if (shift == 0) {
        for (std::size_t i = 0; i < n; ++i) ++a[p[i]];
    } else {
        // The shift brings pixels stored in the upper bits down to their value, so a 12-bit sample
        // is moved by 4.
        for (std::size_t i = 0; i < n; ++i) ++a[p[i] >> shift];
    }
}

void HistModel::CountColour(const std::uint16_t* p, int shift) {
    // The column phase runs through the whole buffer (it is not reset at a
    // row's start), the row phase alternates with every row.
    std::int64_t* a[4];
    // The four arrays lie one after another in counters_, indexed by 2 * row phase + column phase
    // until the swap at the end.
    for (int k = 0; k < 4; ++k) a[k] = counters_.data() + k * kCounterSize;
    const std::size_t total = static_cast<std::size_t>(std::max(count_, 0));
    std::size_t done = 0;
    for (int row = 0; row < height_ && done < total; ++row) {
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(width_, 0)), total - done);
        // Since the column phase follows the position in the buffer, an odd width flips it from
        // row to row. With width 5 the second row starts at done = 5, so its first pixel has phase
        // 1 and goes to array 3.
        const int colPhase = static_cast<int>(done & 1);
        std::int64_t* even = a[2 * (row & 1) + colPhase];
        std::int64_t* odd = a[2 * (row & 1) + (colPhase ^ 1)];
        const std::uint16_t* q = p + done;
        std::size_t i = 0;
        for (; i + 1 < n; i += 2) {
            ++even[q[i] >> shift];
            ++odd[q[i + 1] >> shift];
        }
        // An odd row length leaves one pixel over, which has the phase of the row's first pixel.
        if (i < n) ++even[q[i] >> shift];
        done += n;
    }
    // reorder so that array 0 is red, 1 and 2 green, 3 blue
    auto swapArrays = [&](int x, int y) { std::swap_ranges(a[x], a[x] + kCounterSize, a[y]); };
    // The pattern number is the index of the array that holds red before the swap. For pattern 1,
    // red sits in array 1 and blue in array 2, so exchanging 0 with 1 and 2 with 3 puts red first
    // and blue last. Pattern 0 is already in order.
    switch (pattern_) {
    case 1: swapArrays(0, 1); swapArrays(2, 3); break;
    case 2: swapArrays(0, 2); swapArrays(1, 3); break;
    case 3: swapArrays(0, 3); break;
    default: break;
    }
}

void HistModel::Count() {
    const bool colour = Colour();
    counters_.resize(4 * kCounterSize);
    // Grey data clear just the first array; the other three may keep older counts, so they must
    // not be read unless Colour() holds.
    std::fill(counters_.begin(), counters_.begin() + (colour ? 4 : 1) * kCounterSize, 0);
    if (!data_) return;
    // Samples are shifted only when they are aligned to the top of the 16-bit word and the depth
    // is known; otherwise the raw word is the index.
    const int shift = alignUpper_ == 1 && bits_ > 0 && bits_ <= 16 ? 16 - bits_ : 0;
    if (!raw_) {
        const auto* v = static_cast<const std::int32_t*>(data_);
        const int n = std::clamp(count_, 0, 65536);
        // Ready values are not counted: they take the place of the counters, so the column code
        // below treats both kinds of data alike.
        std::copy(v, v + n, counters_.begin());
    } else if (colour) {
        CountColour(static_cast<const std::uint16_t*>(data_), shift);
    } else {
        CountGrey(static_cast<const std::uint16_t*>(data_), static_cast<std::size_t>(std::max(count_, 0)), shift);
    }
    // Empties the slot just past the range. ComputeColumns sends indices beyond the range there
    // when several values may share a column.
    counters_[RangeSize()] = 0;
}

// ---- columns --------------------------------------------------------------------

void HistModel::ComputeColumns() {
    const bool colour = Colour();
    const std::int64_t* a0 = Counters(0);
    const std::int64_t* a1 = Counters(1);
    const std::int64_t* a2 = Counters(2);
    const std::int64_t* a3 = Counters(3);
    const int S = RangeSize();
    const int Z = 1 << zoomExp_;
    const int c = horzOffset_;
    plot_.color = colour;
    plot_.columns = 0;
    int col = 0;
    if (Z > 128) {
        // At factor 512 a value is 4 columns wide, so 128 values fill the plot.
        const int per = Z / 128;
        for (std::int64_t p = c; p < std::int64_t{c} + kColumns && col < kColumns; ++p) {
            const std::int64_t idx = std::min<std::int64_t>(p, 65535);
            Bar bar;
            if (colour) {
                bar.r = static_cast<int>(std::clamp<std::int64_t>(Height(a0[idx], 128), 1, kFullBar));
                // Green adds two counter arrays, so it is scaled by 64 instead of 128 to stay
                // comparable with red and blue.
                bar.g = static_cast<int>(std::clamp<std::int64_t>(Height(a1[idx] + a2[idx], 64), 1, kFullBar));
                bar.b = static_cast<int>(std::clamp<std::int64_t>(Height(a3[idx], 128), 1, kFullBar));
            } else {
                std::int64_t h = Height(a0[idx], 128);
                // Tested before the height is raised to 1, so the first and last value of the
                // range turn red only if they really have a bar.
                bar.red = mode_ == kModeHistogram && (idx == 0 || idx == S - 1) && h > 0;
                bar.height = static_cast<int>(std::max<std::int64_t>(h, 1));
            }
            for (int k = 0; k < per && col < kColumns; ++k) plot_.bars[col++] = bar;
        }
    } else {
        // Number of values per column: 4 at factor 32, and 1 at factor 128.
        const int m = std::max(1, 128 / Z);
        bool penRed = false;
        for (; col < kColumns; ++col) {
            const std::int64_t p = std::int64_t{c} + col;
            bool end = false;
            std::int64_t last = 0, top = LLONG_MIN, s0 = 0, sg = 0, s3 = 0;
            for (int k = 0; k < m; ++k) {
                std::int64_t idx = std::int64_t{c} + std::int64_t{col} * m + k;
                // Values past the range read the emptied slot S, and end records that the column
                // reaches beyond it.
                if (idx > S) {
                    idx = S;
                    end = true;
                }
                last = idx;
                // A grey column shows the highest of its values, so a single narrow peak stays
                // visible when zoomed out. Colour columns use the sums instead.
                top = std::max(top, a0[idx]);
                if (colour) {
                    s0 += a0[idx];
                    sg += a1[idx] + a2[idx];
                    s3 += a3[idx];
                }
            }
            Bar bar;
            if (colour) {
                const std::int64_t V = std::int64_t{1} << vertExp_;
                // The sum is divided by the number of values, giving an average. With m = 4,
                // exponent 10, offset 0 and a sum of 2048 the height is 2048 * 128 / 1024 / 4 =
                // 64.
                bar.r = static_cast<int>(std::clamp<std::int64_t>((s0 - vertOffset_) * 128 / V / m, 0, kFullBar));
                bar.g = static_cast<int>(std::clamp<std::int64_t>((sg - vertOffset_) * 64 / V / m, 0, kFullBar));
                bar.b = static_cast<int>(std::clamp<std::int64_t>((s3 - vertOffset_) * 128 / V / m, 0, kFullBar));
            } else {
                const std::int64_t h = std::max<std::int64_t>(Height(top, 128), 1);
                bar.height = static_cast<int>(h);
                // the pen stays as the previous column left it unless a rule switches it
                if (mode_ == kModeHistogram && h > 0 && (p == 0 || last == S - 1 || end)) penRed = true;
                // The pen state outlives the column. With 256 values, m = 2 and offset 0, column 0
                // is red and switches the pen off again; column 127 ends at value 255 and turns it
                // on, and the columns after it are red because they reach past the range.
                bar.red = penRed;
                if (p == 0 || last == S) penRed = false;
            }
            plot_.bars[col] = bar;
        }
    }
    plot_.columns = col;
}

// Reads the caller's array directly, not the counters. The result is -1 for raw data, missing data
// or an index outside the array, which the read-out takes as nothing to show.
int HistModel::ReadyValue(std::int64_t index) const {
    if (raw_ || !data_ || index < 0 || index >= count_) return -1;
    return static_cast<const std::int32_t*>(data_)[index];
}

const Plot& HistModel::Compute() {
    Count();
    ComputeColumns();
    // The value under the cursor is fetched again after counting, so the read-out follows new data
    // even if the mouse has not moved.
    if (mode_ == kModeGraph && graphIndex_ > 0 && graphIndex_ < std::min(count_, kCounterSize))
        graphValue_ = static_cast<int>(Counters(0)[graphIndex_]);
    // Lets Wheel accept the next offset step.
    drawn_ = true;
    return plot_;
}

std::optional<Label> HistModel::ReadoutLabel() const {
    // A value of 0 or below yields no label, which covers the -1 of ReadyValue.
    if (mode_ == kModeProfile && profileReadout_ > 0)
        return Label{500, 33, format("Val.: %d Length: %d", profileReadout_, count_)};
    if (mode_ == kModeGraph && graphIndex_ > 0 && graphIndex_ < std::min(count_, kCounterSize))
        return Label{500, 33, format("%d / %d", graphIndex_, graphValue_)};
    return std::nullopt;
}

// ---- scale ------------------------------------------------------------------------

std::vector<Label> HistModel::ScaleLabels() {
    std::vector<Label> out;
    const std::int64_t F = std::int64_t{1} << vertExp_;
    // The top label is the count that fills a bar. Below 1024 the offset is added into it, so
    // exponent 9 and offset 100 print 612; from 1024 on the rounded unit would hide the offset, so
    // it gets a line of its own with a plus sign.
    if (F >= 1048576) out.push_back({21, 8, format("%3dM", static_cast<int>(F / 1048576))});
    else if (F >= 1024) out.push_back({21, 8, format("%3dk", static_cast<int>(F / 1024))});
    else out.push_back({21, 8, format("%4d", static_cast<int>(F + vertOffset_))});
    if (F >= 1024 && vertOffset_ > 0) {
        out.push_back({21, 18, "+"});
        out.push_back({21, 28, format("%4d", vertOffset_)});
    }
    out.push_back({21, 136, format("%4d", vertOffset_)});
    const int Z = 1 << zoomExp_;
    const int c = horzOffset_;
    out.push_back({29, 146, format("%d", c)});
    // Middle and right end of the axis: at zoom exponent 1 and offset 0 these are 16384 and 32768.
    out.push_back({293, 146, format("%d", c + 32768 / Z)});
    out.push_back({545, 146, format("%d", c + 65536 / Z)});
    if (mode_ == kModeProfile || mode_ == kModeGraph) {
        // Move converts the mouse position with these ends, so it reads positions on the axis last
        // labelled.
        axisStart_ = c;
        axisEnd_ = c + 65536 / Z;
    }
    return out;
}

// ---- markers and lines ---------------------------------------------------------------

int HistModel::ValueToColumn(int value) const {
    const int Z = 1 << zoomExp_;
    const int q = Z <= 128 ? 128 / Z : Z / 128;
    const std::int64_t d = std::int64_t{value} - horzOffset_;
    const std::int64_t col = Z < 128 ? d / q : d * q;
    // Half the int range leaves room for callers to add the plot's left edge without overflow.
    return static_cast<int>(std::clamp<std::int64_t>(col, INT_MIN / 2, INT_MAX / 2));
}

std::vector<VLine> HistModel::MarkerLines() {
    std::vector<VLine> out;
    if (minimum_ == -1 || maximum_ == -1) return out;
    const int c = horzOffset_;
    const int E = c + 65536 / (1 << zoomExp_);
    // Stores the column besides adding the line, because the mouse code finds the grips through
    // it; -1 makes a marker outside the view impossible to grab.
    auto place = [&](int v, int& column) {
        if (c <= v && v <= E) {
            column = ValueToColumn(v);
            out.push_back({kPlotLeft + column, 44, 106, false});
        } else {
            column = -1;
        }
    };
    place(minimum_, minColumn_);
    place(maximum_, maxColumn_);
    auto redLine = [&](double v, int y0, int y1) {
        // The fraction of the value is cut off before it is turned into a column.
        out.push_back({kPlotLeft + ValueToColumn(static_cast<int>(v)), y0, y1, true});
    };
    if (sigma_ > 0) {
        redLine(mean_, 28, 128);
        redLine(mean_ + 6 * sigma_, 44, 106);
        redLine(mean_ - 6 * sigma_, 44, 106);
    }
    if (tolerance_ > 0) {
        redLine(mean_, 28, 128);
        redLine(mean_ + tolerance_, 38, 112);
        redLine(mean_ - tolerance_, 38, 112);
        redLine(mean_ + 1.5 * tolerance_, 38, 112);
        redLine(mean_ - 1.5 * tolerance_, 38, 112);
    }
    return out;
}

std::optional<Label> HistModel::MeanLabel() const {
    if (minimum_ == -1 || maximum_ == -1 || mean_ < 0) return std::nullopt;
    if (sigma_ > 0) return Label{460, 23, format("Mean: %d / Sigma: %4.2f", mean_, sigma_)};
    return Label{460, 23, format("Mean: %d", mean_)};
}

// ---- input --------------------------------------------------------------------------

namespace {
// Mouse positions are in client pixels while the column starts at x = 26. For column 100 the line
// is at x = 126, the minimum grip covers 117 to 127 and the maximum grip 125 to 135, so they lie
// on opposite sides of their lines.
bool inMinGrip(int x, int column) { return column >= 0 && x > column + 16 && x < column + 28; }
bool inMaxGrip(int x, int column) { return column >= 0 && x > column + 24 && x < column + 36; }
}  // namespace

void HistModel::Press(int x, int y) {
    if (mode_ == kModeHistogram && y > 65 && y < 87) {
        if (inMinGrip(x, minColumn_)) drag_ = kDragMin;
        // Tested second, so where both grips overlap the maximum marker wins.
        if (inMaxGrip(x, maxColumn_)) drag_ = kDragMax;
    }
    if (x > 24 && y > 115 && y < 138) drag_ = kDragPan;
    // A marker drag moves this point along with the mouse, whereas a pan keeps it until Release,
    // which needs the whole distance.
    pressX_ = x;
    pressY_ = y;
}

// Handles three cases: a marker drag, which returns early, the hot cursor while nothing is
// dragged, and the read-outs of graphs and profiles. A pan changes nothing in the view here;
// Release applies it.
MoveResult HistModel::Move(int x, int y) {
    MoveResult r;
    const int Z = 1 << zoomExp_;
    // Four times the number of values per pixel, or its inverse above factor 512; hence the
    // division by 4 further down. At factor 16, b is 32 and one pixel stands for 8 values.
    const int b = Z < 512 ? 512 / Z : Z / 512;
    if (drag_ == kDragMin || drag_ == kDragMax) {
        const int dx = x - pressX_;
        pressX_ = x;
        pressY_ = y;
        int g = Z > 512 ? dx / b : dx * b;
        // Such small steps would mostly vanish in the division by 4, so the pixels are collected.
        // At factor 512, b is 1: moving pixel by pixel, the fifth step brings the sum to 5, and 5
        // / 4 moves the marker by one.
        if (g > -5 && g < 5) {
            accumulator_ += dx;
            if (std::abs(accumulator_) > 4 * b) {
                g = accumulator_;
                accumulator_ = 0;
            }
        } else {
            accumulator_ = 0;
        }
        const int top = bits_ > 0 && bits_ <= 16 ? 1 << bits_ : 65536;
        if (drag_ == kDragMin) {
            // The minimum stops one below the maximum and not under 0; the maximum in turn is held
            // above the minimum, so a drag cannot make the markers meet or cross.
            minimum_ = std::clamp(minimum_ + g / 4, 0, std::max(maximum_ - 1, 0));
        } else {
            maximum_ = std::min(maximum_ + g / 4, top);
            maximum_ = std::max(maximum_, minimum_ + 1);
        }
        r.invalidatePlot = true;
        return r;
    }
    if (drag_ == kDragNone) {
        const bool grip = mode_ == kModeHistogram && y > 55 && y < 85 &&
                          (inMinGrip(x, minColumn_) || inMaxGrip(x, maxColumn_));
        const bool axis = x > 24 && x < 538 && y > 115 && y < 138;
        cursorHot_ = grip || axis;
    }
    if (mode_ == kModeGraph) {
        int t = std::clamp(x - kPlotLeft, 0, 512);
        t = Z > 512 ? t / b : t * b;
        // The same quarter units as for markers: at factor 16, 10 pixels give 10 * 32 / 4 = 80
        // values past the remembered offset.
        graphIndex_ = t / 4 + rememberedOffset_;
    }
    if (bits_ < 0) {
        if (x > 24 && x < 538 && y > 25 && y < 138) {
            // Linear interpolation over the 512 columns: with an axis from 0 to 1024, x = 282
            // gives 256 * 1024 / 512 = 512. At x = 25 the index is slightly negative, which
            // ReadyValue answers with -1.
            const std::int64_t idx =
                std::int64_t{axisEnd_ - axisStart_} * (x - kPlotLeft) / 512 + axisStart_;
            if (mode_ == kModeProfile) profileReadout_ = ReadyValue(idx);
            r.redrawAll = true;
        } else {
            profileReadout_ = -1;
        }
    }
    return r;
}

int HistModel::Release(int x) {
    int result = 0;
    if (drag_ == kDragMin || drag_ == kDragMax) {
        result = 1;
    } else if (drag_ == kDragPan) {
        // Converts pixels to values, 128 / factor for each pixel: 10 pixels to the right at factor
        // 2 lower the offset by 640.
        const std::int64_t d = std::int64_t{x - pressX_} * 128 / (1 << zoomExp_);
        horzOffset_ = static_cast<int>(std::clamp<std::int64_t>(horzOffset_ - d, 0, 65535));
        rememberedOffset_ = horzOffset_;
        DropScale();
        result = 2;
    }
    drag_ = kDragNone;
    accumulator_ = 0;
    return result;
}

bool HistModel::Wheel(bool ctrl, int delta) {
    // Takes the low 16 bits as a signed number, so a step passed as 65416 becomes -120.
    delta = static_cast<std::int16_t>(delta);
    if (ctrl) {
        // one offset step per drawing: a fast wheel must not run ahead of the picture
        if (drawn_) {
            // One notch of 120 changes the offset by 12. A step that is skipped because no drawing
            // has happened yet is dropped, not saved up.
            vertOffset_ = std::clamp(vertOffset_ - delta / 10, 0, 9999);
            DropScale();
            drawn_ = false;
        }
        return true;
    }
    // Turning the wheel up lowers the exponent and makes the bars taller. The limits 3 and 21 let
    // a full bar stand for 8 up to 2097152 counts.
    const int e = std::clamp(vertExp_ - delta / 120, 3, 21);
    if (e == vertExp_) return false;
    vertExp_ = e;
    DropScale();
    return true;
}

void HistModel::Scroll(ScrollAction action, int trackPos) {
    int v = vertExp_;
    switch (action) {
    case kLineUp: v -= 1; break;
    case kLineDown: v += 1; break;
    case kPageUp: v -= 2; break;
    case kPageDown: v += 2; break;
    case kTrack: v = trackPos; break;
    case kTop: v = 21; break;
    case kBottom: v = 3; break;
    }
    // The limit also covers a track position from outside.
    vertExp_ = std::clamp(v, 3, 21);
    DropScale();
}

// Exponent 10 is the limit, where 64 values fill the plot. An empty result tells the caller to
// leave the button's check state alone.
std::optional<bool> HistModel::ZoomIn() {
    if (zoomExp_ <= 9) ++zoomExp_;
    rememberedZoom_ = zoomExp_;
    DropScale();
    if (zoomExp_ != initialZoom_) return true;
    return std::nullopt;
}

std::optional<bool> HistModel::ZoomOut() {
    if (zoomExp_ > 0) --zoomExp_;
    rememberedZoom_ = zoomExp_;
    DropScale();
    if (zoomExp_ == initialZoom_) return false;
    return std::nullopt;
}

// Switches between the remembered view and the whole range. Going to full view saves the current
// zoom and offset first, so the next call can bring them back.
void HistModel::FullView(bool checkedNow) {
    if (checkedNow) {
        zoomExp_ = rememberedZoom_;
        horzOffset_ = rememberedOffset_;
    } else {
        rememberedZoom_ = zoomExp_;
        rememberedOffset_ = horzOffset_;
        // Before the first SetData there is no initial zoom, so the current one stays.
        zoomExp_ = initialZoom_ < 0 ? zoomExp_ : initialZoom_;
        horzOffset_ = 0;
    }
    DropScale();
}

// Chooses a power-of-two range that holds both markers with 10 values to spare and centres it
// between them. For markers 100 and 300 the span is 210, which needs 8 bits, so the zoom exponent
// is 8 with 256 values visible, and the offset is 200 - 128 = 72.
std::optional<bool> HistModel::ZoomToMarkers() {
    if (!MarkersSet()) return std::nullopt;
    const int top = bits_ > 0 && bits_ <= 16 ? 1 << bits_ : 65536;
    const int lo = std::max(minimum_, 0);
    const int hi = std::min(maximum_, top);
    const int n = bitLength(std::int64_t{hi} - lo + 10);
    // A span of 17 bits is wider than the full axis, so the zoom stays as it is.
    if (n < 17) zoomExp_ = 16 - n;
    const std::int64_t off = (std::int64_t{lo} + hi) / 2 - 65536 / (std::int64_t{1} << (zoomExp_ + 1));
    horzOffset_ = static_cast<int>(std::clamp<std::int64_t>(off, 0, 65535));
    rememberedOffset_ = horzOffset_;
    zoomExp_ = std::min(zoomExp_, 10);
    rememberedZoom_ = zoomExp_;
    DropScale();
    if (zoomExp_ != initialZoom_) return true;
    return std::nullopt;
}

// Null data or no non-zero value gives an empty text.
std::string GraphText(const std::int32_t* values, int count) {
    std::string text;
    if (!values) return text;
    for (int i = 0; i < count; ++i)
        if (values[i] != 0) text += format("%d;%d;\r\n", i, values[i]);
    return text;
}

// ---- colour columns --------------------------------------------------------------

Rgb CodeColour(int code) {
    static constexpr Rgb kTable[8] = {{0, 0, 0},      {223, 32, 48},  {96, 207, 64},  {223, 218, 69},
                                      {80, 96, 239},  {216, 64, 184}, {64, 207, 223}, {176, 176, 176}};
    // The mask keeps the index inside the table for other codes too.
    return kTable[code & 7];
}

// Scales the brightness and keeps each channel's distance from the mean, so darkening strengthens
// the colour. {223, 32, 48} at 50 has mean 101, which becomes 50, giving {172, 0, 0} once negative
// channels are raised to 0.
Rgb Shade(Rgb c, int factor) {
    const int d = (c.r + c.g + c.b) / 3;
    auto ch = [&](int v) { return std::max(0, d * factor / 100 + (v - d)); };
    return {ch(c.r), ch(c.g), ch(c.b)};
}

namespace {

// There is no bounds check here or in setPixel; DrawColourColumn keeps x and y inside the picture.
Rgb getPixel(const std::uint8_t* rgb, int stride, int x, int y) {
    const std::uint8_t* p = rgb + y * stride + 3 * x;
    return {p[0], p[1], p[2]};
}

void setPixel(std::uint8_t* rgb, int stride, int x, int y, Rgb c) {
    std::uint8_t* p = rgb + y * stride + 3 * x;
    p[0] = static_cast<std::uint8_t>(std::min(c.r, 255));
    p[1] = static_cast<std::uint8_t>(std::min(c.g, 255));
    p[2] = static_cast<std::uint8_t>(std::min(c.b, 255));
}

// A colour change starts with a half-bright pixel and a slightly dimmed one; later counter values
// leave the pixel unchanged.
int shadeFactor(int counter) { return counter == 1 ? 50 : counter == 2 ? 88 : 100; }

}  // namespace

// Climbs from the baseline and draws in place, reading back what is already there. The result
// therefore depends on the order in which neighbouring columns are drawn, and on drawing a column
// just once.
void DrawColourColumn(std::uint8_t* rgb, int stride, int x, int red, int green, int blue) {
    if (x < 0 || x >= kWidth) return;
    Rgb previous;
    int counter = 0;
    for (int i = 0; i < kFullBar; ++i) {
        const int y = kBaseline - i;
        // The colour tells which bars reach this row. With red 10, green 5 and blue 0, rows 0 to 4
        // have code 3 and rows 5 to 9 code 1.
        const int code = 4 * (i < blue) + 2 * (i < green) + (i < red);
        const Rgb table = CodeColour(code);
        // The first row needs its own test because previous starts out black, the same as code 0.
        // Bars begin unshaded at the baseline, while an empty column begins with the dimmed step.
        if (i == 0 || !(table == previous)) counter = i > 0 ? 1 : (code == 0 ? 2 : 0);
        previous = table;
        Rgb pixel = code ? table : getPixel(rgb, stride, x, y);
        if (counter > 0) {
            pixel = Shade(pixel, shadeFactor(counter));
            ++counter;
        }
        if (code != 0 || counter > 0) setPixel(rgb, stride, x, y, pixel);
        if (code != 0) {
            // soften the edges towards the neighbours
            if (x > 0) {
                const Rgb left = getPixel(rgb, stride, x - 1, y);
                // A neighbour that already has exactly this colour is part of the same area and
                // needs no softening.
                if (!(left == table)) {
                    const Rgb s = Shade(left, 88);
                    const int grey = (pixel.r + pixel.g + pixel.b) / 3;
                    setPixel(rgb, stride, x - 1, y, {(grey + s.r) / 2, (grey + s.g) / 2, (grey + s.b) / 2});
                }
            }
            if (x + 1 < kWidth) {
                const Rgb right = getPixel(rgb, stride, x + 1, y);
                if (!(right == table)) {
                    const Rgb s = Shade(right, 88);
                    setPixel(rgb, stride, x + 1, y, {(pixel.r + s.r) / 2, (pixel.g + s.g) / 2, (pixel.b + s.b) / 2});
                }
            }
        }
        if (counter > 4) {
            // Once the code is 0 it stays 0 further up, so the column can end after the short
            // shadow above its bars.
            if (code == 0) break;  // the background above the bars needs no further work
            counter = 0;
        }
    }
}

}  // namespace hist
