/*
 * Converts between client points, image pixels and sensor pixels, and holds the decisions the
 * analysis window's tools make from them. The functions keep no state: the caller passes in the
 * current ViewGeometry, whose zoom must not be zero because most conversions divide by it.
 * Rectangles from a rubber band are put in order first and then scaled, with different rounding
 * and origin for the display range and the sensor region. The hue and auto-exposure functions
 * stand apart from the geometry and work on plain numbers.
 */
#include "windows/anztools.h"

#include "services/kamtype.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace anz {

namespace {

std::string format(const char* fmt, auto... args) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, fmt, args...);
    return buffer;
}

}  // namespace

// The cast truncates toward zero: at zoom 2, a sum of client and scroll of 41 gives pixel 20, and
// -1 gives pixel 0, not -1.
Point ToImage(const ViewGeometry& v, int clientX, int clientY) {
    return {static_cast<int>((clientX + v.scrollX) / v.zoom), static_cast<int>((clientY + v.scrollY) / v.zoom)};
}

// Not an exact inverse of ToImage when zoomed out: at zoom 0.5 without scroll, pixel 41 lands on
// client 20, which maps back to pixel 40.
Point ToClient(const ViewGeometry& v, Point image) {
    return {static_cast<int>(image.x * v.zoom) - v.scrollX, static_cast<int>(image.y * v.zoom) - v.scrollY};
}

Point ReadoutPixel(const ViewGeometry& v, int readoutX, int readoutY, bool rotLeft, bool rotRight, int cameraWidth,
                   int cameraHeight) {
    // The inner max keeps the upper bound from falling below 0 when there is no image, since
    // std::clamp needs its bounds in order.
    readoutX = std::clamp(readoutX, 0, std::max(0, v.zoomedWidth - 1));
    readoutY = std::clamp(readoutY, 0, std::max(0, v.zoomedHeight - 1));
    Point p{std::max(0, static_cast<int>(readoutX / v.zoom)), std::max(0, static_cast<int>(readoutY / v.zoom))};
    // The display turned a quarter: its pixel (x, y) shows camera pixel
    // (W - 1 - y, x) turned left and (y, H - 1 - x) turned right.
    if (rotLeft) p = {cameraWidth - 1 - p.y, p.x};
    // The braced point is built before p is overwritten, so both coordinates use the old p. For a
    // 640 x 480 camera, display pixel (10, 20) is camera pixel (619, 10) turned left and (20, 469)
    // turned right.
    if (rotRight) p = {p.y, cameraHeight - 1 - p.x};
    return p;
}

std::string ReadoutTextBW(Point p, int value) { return format("B/W x:%4d y:%4d Value:%4d", p.x, p.y, value); }

std::string ReadoutTextColor(Point p, int red, int green, int blue) {
    return format("Col x:%4d y:%4d R:%3d G:%3d B:%3d", p.x, p.y, red, green, blue);
}

Crosshair PlaceCrosshair(const ViewGeometry& v, Point position, int markerLength) {
    Crosshair c;
    c.arm = static_cast<int>(markerLength * v.zoom);
    // Only both coordinates at -1 stand for the centre; a single -1 is still taken as a position.
    if (position.x != -1 || position.y != -1) {
        const Point p = ToClient(v, position);
        if (p.x <= v.zoomedWidth && p.y <= v.zoomedHeight) {
            c.cx = p.x;
            c.cy = p.y;
            return c;
        }
        c.backToCentre = true;
    }
    c.cx = v.zoomedWidth / 2 - v.scrollX;
    c.cy = v.zoomedHeight / 2 - v.scrollY;
    return c;
}

bool NearCrosshair(Point click, Point crosshair) {
    return std::abs(click.x - crosshair.x) < kNearCrosshair && std::abs(click.y - crosshair.y) < kNearCrosshair;
}

bool LineTooShort(Point start, Point end) {
    return std::abs(end.x - start.x) <= kShortLine && std::abs(end.y - start.y) <= kShortLine;
}

std::string LineLengthText(Point start, Point end) {
    const double dx = end.x - start.x, dy = end.y - start.y;
    return format("Length: %4.1f pixel.", std::sqrt(dx * dx + dy * dy));
}

ClientRect Normalised(ClientRect r) {
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    return r;
}

RangeRect RangeToolRect(const ViewGeometry& v, ClientRect band) {
    band = Normalised(band);
    RangeRect r;
    r.x0 = static_cast<int>((band.left + v.scrollX) / v.zoom) + 1;
    r.x1 = static_cast<int>((band.right + v.scrollX) / v.zoom) + 1;
    r.y0 = static_cast<int>((band.top + v.scrollY) / v.zoom) + 1;
    r.y1 = static_cast<int>((band.bottom + v.scrollY) / v.zoom) + 1;
    r.x1 = std::min(r.x1, static_cast<int>(v.zoomedWidth / v.zoom));
    r.y1 = std::min(r.y1, static_cast<int>(v.zoomedHeight / v.zoom));
    // A band wholly beyond the image leaves the start past the limited end, so the start is pulled
    // back. With 100 columns at zoom 1, a band from 120 to 130 gives 121 and 100, and ends as 95
    // to 100.
    if (r.x1 < r.x0) r.x0 = r.x1 - kShortLine;
    if (r.y1 < r.y0) r.y0 = r.y1 - kShortLine;
    // Widens a narrow band to the right: 11 to 13 becomes 11 to 16, six pixels counting both ends.
    if (r.x0 + kShortLine >= r.x1) r.x1 = r.x0 + kShortLine;
    if (r.y0 + kShortLine >= r.y1) r.y1 = r.y0 + kShortLine;
    return r;
}

RangeRect EvenOrigin(RangeRect r) {
    // Clearing the lowest bit rounds down, 11 to 10. The far corner stays, so the rectangle can
    // grow by one pixel but never shrinks.
    r.x0 &= ~1;
    r.y0 &= ~1;
    return r;
}

SensorRect SensorRoi(const ViewGeometry& v, ClientRect band, RoiOrigin o) {
    band = Normalised(band);
    SensorRect s;
    // Truncated once, after binning, zoom and origin. At zoom 2, binning 2 and origin 100, client
    // 51 gives 151; going through whole image pixels first would give 150. Unlike RangeToolRect,
    // this counts from 0 and applies no limits.
    s.x0 = static_cast<int>((band.left + v.scrollX) * o.binH / v.zoom + o.x);
    s.x1 = static_cast<int>((band.right + v.scrollX) * o.binH / v.zoom + o.x);
    s.y0 = static_cast<int>((band.top + v.scrollY) * o.binV / v.zoom + o.y);
    s.y1 = static_cast<int>((band.bottom + v.scrollY) * o.binV / v.zoom + o.y);
    return s;
}

int PanDelta(int from, int to, int imageExtent) {
    // Dragging toward smaller coordinates scrolls forward: from 300 to 200 over 1000 pixels is
    // 1000 steps. An extent of 0 or less gives no movement.
    return imageExtent > 0 ? (from - to) * 10000 / imageExtent : 0;
}

double Hue(int red, int green, int blue) {
    const double r = red / 255.0, g = green / 255.0, b = blue / 255.0;
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    const double delta = mx - mn;
    // Grey has no hue, and going on would divide by zero.
    if (delta == 0) return 0;
    const double dr = ((mx - r) / 6 + delta / 2) / delta;
    const double dg = ((mx - g) / 6 + delta / 2) / delta;
    const double db = ((mx - b) / 6 + delta / 2) / delta;
    double h = 0;
    if (r == mx)
        h = db - dg;
    else if (g == mx)
        h = 1.0 / 3 + dr - db;
    else
        h = 2.0 / 3 + dg - dr;
    // Reds leaning toward blue come out negative and are wrapped round the circle: (255, 0, 128)
    // gives about -0.084, which becomes 0.916.
    if (h < 0) h += 1;
    if (h > 1) h -= 1;
    return h;
}

double HueDistance(double h1, double h2) {
    double d = std::abs(h1 - h2);
    // The shorter way round: 0.95 and 0.05 differ by 0.9 directly, but are only 0.1 apart across
    // the red point.
    if (d > 0.5) d = 1 - d;
    return d;
}

bool IsColorError(double h1, double h2) { return HueDistance(h1, h2) > 0.1; }

bool AutoExposureAllowed(int kamType, int model) {
    if (kamType == KAM_VQ4 || kamType == KAM_QORUM) return true;
    return kamType == KAM_LORVA && (model == 2 || model == 7 || model == 8);
}

std::optional<Notice> AutoExposureNotice(int code) {
    switch (code) {
    case 101: return Notice{"Picture too dark!", 0x30};
    case 102: return Notice{"Picture too bright!", 0x30};
    case -2: return Notice{"Timeout in Autoexposure!\r\nExposure time possibly very long.\r\nPlease set by hand.", 0x30};
    default: break;
    }
    // Comes after the switch so that -2 keeps its own text. Positive codes other than 101 and 102
    // show nothing.
    if (code < 0) return Notice{format("Error %d in 'AutoExp'", code), 0x10};
    return std::nullopt;
}

}  // namespace anz
