// The region-of-interest rules of the sensor size page, without widgets:
// limits from format, binning and step; the clamp of a loaded ROI; the
// evaluation of one edited edge; rebinning; and the mapping between the ROI
// and its picture, including the grid and minimum-size rules of a drag.
// Every division guards its divisor: steps and binnings below 1 count as 1,
// and a limit of 1 or less maps onto the picture as if it were 2.
#pragma once

namespace nyx::dlg::roi {

struct Rect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const Rect&) const = default;
};

// A step or binning that means something as a divisor (at least 1).
inline int atLeastOne(int v) { return v < 1 ? 1 : v; }
// v cut down to a multiple of step when step is above 1.
int cutToStep(int v, int step);
// The largest edge of an axis: format extent / binning, cut down to the step.
int limitOf(int extent, int binning, int step);
// The mirror of an edge about the centre of 1 ... limit.
inline int mirror(int v, int limit) { return limit - v + 1; }

// The clamp of a ROI loaded from the settings (refresh): edges inside
// 1 ... limit, left/top not beyond right/bottom, symmetry applied.
Rect clampLoaded(Rect r, int limitX, int limitY, bool symH, bool symV);

// ---- one edited edge ----------------------------------------------------------

enum class Edge { X0, Y0, X1, Y1 };

struct EdgeInput {
    Edge edge = Edge::X0;
    int old = 0;            // the field's number as last read
    int value = 0;          // the number now in the field
    bool typed = false;     // the field was typed into and has not lost the focus
    bool committing = false;
    bool buttonHeld = false;  // a slider button is held (a popup is open)
    bool focusLoss = false;   // the field just lost the focus (puts a typed x0 on the grid)
    int step = 1;           // step in force on the edge's axis
    int limit = 1;          // limit.x1 or limit.y1
    int minExtent = 0;      // minimum width or height - 1
    Rect roi;               // current ROI (the other edges)
    bool sym = false;       // symmetry on the edge's axis
};

struct EdgeResult {
    int text = 0;           // the field's text (a number)
    bool textSet = false;   // the field got a new text
    bool partnerSet = false;  // the mirrored edge got a new text
    int partnerText = 0;
    bool symmetryRan = false;
};

EdgeResult commitEdge(const EdgeInput& in);

// ---- binning -------------------------------------------------------------------

struct RebinResult {
    int e0 = 0, e1 = 0, limit = 0;
};
// Rescales the edges of an axis from oldBin to newBin (in binned pixels).
RebinResult rebinAxis(int e0, int e1, int oldBin, int newBin, int step, int hwStep, int extent, bool sym);

// ---- popup slider ----------------------------------------------------------------

struct SliderBounds {
    int lower = 0, upper = 0;
};
SliderBounds sliderBounds(Edge edge, const Rect& roi, int limit, int minExtent, bool sym);
// The slider position 0 ... 10000 of a value; 0 for an empty range.
int sliderPosition(int value, SliderBounds b);
// The edge's value at a slider position, on the grid of step.
int sliderValue(Edge edge, int position, SliderBounds b, int step);

// ---- the picture -----------------------------------------------------------------

struct PicRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const PicRect&) const = default;
};

// The ROI in a picture of w x h pixels.
PicRect pictureFromRoi(const Rect& r, int limitX, int limitY, int w, int h);
// The whole picture.
inline PicRect wholePicture(int w, int h) { return {0, 0, w + 1, h + 1}; }
// The ROI of a (normalised) picture rectangle.
Rect roiFromPicture(const PicRect& p, int limitX, int limitY, int w, int h);
// A dragged rectangle ordered, clipped to the picture and at least 1 pixel.
PicRect normaliseDrag(PicRect p, int w, int h);
// The grid and minimum-size rule of a drag on one axis; true when the edges changed.
// The edges end inside 1 ... limit (shifted back and put on the grid again).
bool gridDragAxis(int& e0, int& e1, int step, int minExtent, int limit);
// The symmetry rule of a drag on one axis.
void symmetriseDragAxis(int& e0, int& e1, int limit);
// Degenerate rectangles widened to one pixel for drawing.
PicRect drawable(PicRect p, int w, int h);
// A picture ROI small enough to be marked with a circle.
bool needsMarker(const PicRect& p);

}  // namespace nyx::dlg::roi
