// The arithmetic of the histogram control without a window: counting pixel
// values (grey, or the four phases of a 2 x 2 colour filter), turning counts
// into the 512 bar columns of the plot, the scale labels, where markers and
// lines fall, and what mouse, wheel, scroll bar and buttons do to the view.
// CHistBase holds one, paints what it computes and forwards its input.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hist {

// Fixed geometry of the control (client pixels).
inline constexpr int kWidth = 577;
inline constexpr int kHeight = 158;
inline constexpr int kPlotLeft = 26;     // column c is drawn at x = 26 + c
inline constexpr int kColumns = 512;
inline constexpr int kBaseline = 141;    // a bar of height h covers y = 141 - h + 1 .. 141
inline constexpr int kFullBar = 128;
inline constexpr int kCounterSize = 65537;  // one past the largest value, read as empty

enum Mode : int { kModeHistogram = 0, kModeProfile = 2, kModeGraph = 3 };
enum Drag : int { kDragNone = 0, kDragMin = 1, kDragMax = 2, kDragPan = 3 };

// One text of the scale or the read-outs, right-aligned with its top at y.
struct Label {
    int x = 0;
    int y = 0;
    std::string text;
};

// One plot column: a grey bar (height, pen) or three colour heights.
struct Bar {
    int height = 0;
    bool red = false;
    int r = 0, g = 0, b = 0;
};

// A vertical line of the overlay from y0 to y1 (inclusive) at x.
struct VLine {
    int x = 0;
    int y0 = 0;
    int y1 = 0;
    bool red = false;  // red (mean, sigma, tolerance) or green (marker)
};

// The bar heights of one drawing.
struct Plot {
    bool color = false;
    int columns = 0;  // columns drawn, from x = 26
    std::array<Bar, kColumns> bars{};
};

// What a mouse move asks of the control.
struct MoveResult {
    bool invalidatePlot = false;  // a marker moved
    bool redrawAll = false;       // a read-out changed
};

class HistModel {
public:
    // bits -1: the values are no pixel values (profiles, graphs); pattern -1:
    // grey, 0..3: which corner of the 2 x 2 colour cell is red.
    HistModel(int bits, int alignUpper, int pattern);

    // ---- data and view ---------------------------------------------------
    void SetMode(int mode, int value);
    // The data are 16-bit pixels to count (raw) or a ready array of 32-bit
    // values; stored, not read.
    void SetData(int count, int width, int height, const void* data, int vertExp, int zoomExp, int offset,
                 bool raw);
    void SetMarkers(int minimum, int maximum, int mean);
    void StoreMarkers(int minimum, int maximum, int mean);
    void SetLines(double sigma, double tolerance) {
        sigma_ = sigma;
        tolerance_ = tolerance;
    }

    // The value range: 2^bits with a bit depth, else the count.
    int RangeSize() const;
    bool Colour() const { return raw_ && pattern_ >= 0; }

    // ---- drawing -----------------------------------------------------------
    // Counts the data into the reused counters and computes the columns and
    // read-outs; sets the drawn flag.
    const Plot& Compute();
    // Counters of the last Compute (array 0 red or grey, 1 and 2 green, 3 blue).
    const std::int64_t* Counters(int array) const { return counters_.data() + array * kCounterSize; }
    // Bar height of a value (64-bit arithmetic, capped at 128).
    std::int64_t Height(std::int64_t value, int scale) const;
    std::vector<Label> ScaleLabels();  // also sets the axis ends in modes 2 and 3
    std::optional<Label> ReadoutLabel() const;
    // The plot column of a value on the horizontal axis.
    int ValueToColumn(int value) const;
    // Places the markers (columns, -1 outside the view) and lists the
    // overlay's lines; empty without markers.
    std::vector<VLine> MarkerLines();
    std::optional<Label> MeanLabel() const;
    bool ScaleValid() const { return scaleValid_; }
    void ScaleDrawn() { scaleValid_ = true; }
    void DropScale() { scaleValid_ = false; }

    // ---- input ----------------------------------------------------------------
    void Press(int x, int y);
    MoveResult Move(int x, int y);
    // 1: send WM_HIST_MARKERS; 2: the view was panned; 0: nothing.
    int Release(int x);
    // true when the control must redraw.
    bool Wheel(bool ctrl, int delta);
    // Scroll-bar actions.
    enum ScrollAction { kLineUp, kLineDown, kPageUp, kPageDown, kTrack, kTop, kBottom };
    void Scroll(ScrollAction action, int trackPos);
    // Buttons; the result is the new check state of button 103, if it changes.
    std::optional<bool> ZoomIn();
    std::optional<bool> ZoomOut();
    void FullView(bool checkedNow);
    std::optional<bool> ZoomToMarkers();
    bool MarkersSet() const { return minimum_ >= 0 && maximum_ >= 0; }

    // ---- state the hosts and the widget read ----------------------------------
    int mode() const { return mode_; }
    int modeValue() const { return modeValue_; }
    int count() const { return count_; }
    int width() const { return width_; }
    int height() const { return height_; }
    const void* data() const { return data_; }
    bool raw() const { return raw_; }
    int bits() const { return bits_; }
    int pattern() const { return pattern_; }
    int vertExp() const { return vertExp_; }
    int zoomExp() const { return zoomExp_; }
    int vertOffset() const { return vertOffset_; }
    int horzOffset() const { return horzOffset_; }
    int initialZoom() const { return initialZoom_; }
    int rememberedZoom() const { return rememberedZoom_; }
    int rememberedOffset() const { return rememberedOffset_; }
    int drag() const { return drag_; }
    int minimum() const { return minimum_; }
    int maximum() const { return maximum_; }
    int mean() const { return mean_; }
    int minColumn() const { return minColumn_; }
    int maxColumn() const { return maxColumn_; }
    bool cursorHot() const { return cursorHot_; }
    bool drawn() const { return drawn_; }
    int profileReadout() const { return profileReadout_; }
    int graphIndex() const { return graphIndex_; }
    int graphValue() const { return graphValue_; }
    int axisStart() const { return axisStart_; }
    int axisEnd() const { return axisEnd_; }
    double sigma() const { return sigma_; }
    double tolerance() const { return tolerance_; }

    // A live update replaces the data without touching the view.
    void ReplaceData(int count, int width, int height, const void* data) {
        count_ = count;
        width_ = width;
        height_ = height;
        data_ = data;
    }
    void SetVertExp(int e) { vertExp_ = e; }

private:
    void Count();
    void CountGrey(const std::uint16_t* p, std::size_t n, int shift);
    void CountColour(const std::uint16_t* p, int shift);
    void ComputeColumns();
    int ReadyValue(std::int64_t index) const;

    int bits_, alignUpper_, pattern_;
    int mode_ = kModeHistogram;
    int modeValue_ = 0;
    int count_ = 1;
    int width_ = 1, height_ = 1;
    const void* data_ = nullptr;
    bool raw_ = false;
    int vertExp_ = 10;
    int zoomExp_ = 1;
    int vertOffset_ = 0;
    int horzOffset_ = 0;
    int initialZoom_ = -1;
    int rememberedZoom_ = 1;
    int rememberedOffset_ = 0;
    int accumulator_ = 0;
    int drag_ = kDragNone;
    int pressX_ = 0, pressY_ = 0;
    int mean_ = -1, minimum_ = -1, maximum_ = -1;
    int minColumn_ = -1, maxColumn_ = -1;
    bool cursorHot_ = false;
    bool drawn_ = true;
    bool scaleValid_ = false;
    int axisStart_ = 0, axisEnd_ = 10;
    int profileReadout_ = -1;
    int graphIndex_ = -1, graphValue_ = -1;
    double sigma_ = 0.0, tolerance_ = 0.0;

    std::vector<std::int64_t> counters_;  // reused between drawings
    Plot plot_;
};

// The measurement graph as text: "index;value;\r\n" for the non-zero values.
std::string GraphText(const std::int32_t* values, int count);

// Colour columns: the table colour of a code (bit 0 red, 1 green, 2 blue),
// shading, and a whole column drawn into 24-bit RGB rows (top row first).
struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};
Rgb CodeColour(int code);
Rgb Shade(Rgb c, int factor);
// Draws one colour column at x into an RGB888 picture of kWidth x kHeight
// (stride bytes per row); the neighbours x - 1 and x + 1 are blended.
void DrawColourColumn(std::uint8_t* rgb, int stride, int x, int red, int green, int blue);

}  // namespace hist
