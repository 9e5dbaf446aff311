// The arithmetic of the analysis window's tools, without widgets: client and
// image pixels, the pixel read-out under rotation, the crosshair and line
// geometry, the rectangle tool and region rectangles, the colour check's hue,
// panning, and the auto-exposure rules. The window paints and forwards input;
// every number it acts on comes from here.
#pragma once

#include <optional>
#include <string>

namespace anz {

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// Where the window stands: zoom factor, scroll offset (zoomed pixels) and the
// size of the zoomed image.
struct ViewGeometry {
    double zoom = 1.0;
    int scrollX = 0;
    int scrollY = 0;
    int zoomedWidth = 0;
    int zoomedHeight = 0;
};

// Client point to image pixel: (client + scroll) / zoom, truncated.
Point ToImage(const ViewGeometry& v, int clientX, int clientY);
// Image pixel to client point: (int)(pixel x zoom) - scroll.
Point ToClient(const ViewGeometry& v, Point image);

// ---- pixel read-out ----------------------------------------------------------------------

// The camera pixel under a read-out point (zoomed-image pixels incl. scroll):
// limited to the zoomed image, divided by the zoom, then turned back through
// a left or right rotation of the display (camera image width and height).
Point ReadoutPixel(const ViewGeometry& v, int readoutX, int readoutY, bool rotLeft, bool rotRight, int cameraWidth,
                   int cameraHeight);
std::string ReadoutTextBW(Point p, int value);
std::string ReadoutTextColor(Point p, int red, int green, int blue);

// ---- crosshair and line ------------------------------------------------------------------

inline constexpr int kNearCrosshair = 20;  // image pixels, exclusive
inline constexpr int kShortLine = 5;       // image pixels, inclusive

struct Crosshair {
    int cx = 0;
    int cy = 0;
    int arm = 0;              // half length in client pixels
    bool backToCentre = false;  // the set position fell outside the image
};
// Centre and arm of the crosshair; position (-1, -1) is the image centre.
Crosshair PlaceCrosshair(const ViewGeometry& v, Point position, int markerLength);
// A click within 20 image pixels (exclusive) of the crosshair in both directions.
bool NearCrosshair(Point click, Point crosshair);
// A line whose end lies within 5 pixels of its start in both directions.
bool LineTooShort(Point start, Point end);
// "Length: %4.1f pixel."
std::string LineLengthText(Point start, Point end);

// ---- rectangle tool and region of interest ---------------------------------------------

struct ClientRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};
ClientRect Normalised(ClientRect r);

// 1-based image pixels of the rectangle tool.
struct RangeRect {
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    friend bool operator==(const RangeRect&, const RangeRect&) = default;
};
// The rubber band (normalised here) as the rectangle the display range or the
// white balance is taken from; it always spans more than 5 pixels.
RangeRect RangeToolRect(const ViewGeometry& v, ClientRect band);
// The white balance wants an even origin.
RangeRect EvenOrigin(RangeRect r);

// The camera's region origin and binning as the first selection after an image read them.
struct RoiOrigin {
    int x = 0, y = 0, binH = 1, binV = 1;
};
struct SensorRect {
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    friend bool operator==(const SensorRect&, const SensorRect&) = default;
};
SensorRect SensorRoi(const ViewGeometry& v, ClientRect band, RoiOrigin origin);

// ---- panning ------------------------------------------------------------------------------

// Scroll-bar steps (0..10000 range) for a drag from `from` to `to` over an image extent.
int PanDelta(int from, int to, int imageExtent);

// ---- colour check -------------------------------------------------------------------------

// Hue of the HSL model as a fraction of the circle (0 for grey).
double Hue(int red, int green, int blue);
// Distance of two hues on the circle (0..0.5).
double HueDistance(double h1, double h2);
// A change of the watched pixel that asks whether to stop checking.
bool IsColorError(double h1, double h2);

// ---- auto exposure ------------------------------------------------------------------------

// The cameras that expose themselves: VQ4 (3), Brevisto (2), Lorvanta (1) of model 2, 7 or 8.
bool AutoExposureAllowed(int kamType, int model);
struct Notice {
    std::string text;
    unsigned flags = 0;
};
// What a result of the camera's auto exposure shows; nothing for success.
std::optional<Notice> AutoExposureNotice(int code);

}  // namespace anz
