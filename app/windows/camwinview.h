// The zoom and scroll arithmetic of an image window, without widgets: seven
// zoom factors (1/8 to 8), scroll offsets in zoomed-image pixels, scroll bars
// whose range is always 0..10000 (windows of different image sizes scroll in
// step), the frame fitted to the image, and what a paint draws where.
//
// The view talks to its window through CamViewHost (sizes, bars, resizing,
// repaint); the widget implements it, tests use a simulated window.
#pragma once

#include <array>
#include <vector>

namespace nyx {
class Bitmap;
}

namespace camwin {

inline constexpr std::array<double, 7> kZoomTable = {0.125, 0.25, 0.5, 1.0, 2.0, 4.0, 8.0};
inline constexpr int kDefaultZoomIndex = 3;
// The fixed zoom commands in table order.
inline constexpr std::array<int, 7> kZoomCommands = {41113, 41040, 41027, 41028, 41029, 41108, 41109};
inline constexpr int ID_ZOOM_IN = 41110;
inline constexpr int ID_ZOOM_OUT = 41111;
inline constexpr int ID_COPY_TO_CLIPBOARD = 41116;
inline constexpr int kScrollRange = 10000;
inline constexpr int kLineStep = 10;
inline constexpr int kMinWindowHeight = 100;

enum ScrollCode : int {
    SB_LINEUP = 0, SB_LINELEFT = 0, SB_LINEDOWN = 1, SB_LINERIGHT = 1, SB_PAGEUP = 2, SB_PAGELEFT = 2,
    SB_PAGEDOWN = 3, SB_PAGERIGHT = 3, SB_THUMBPOSITION = 4, SB_THUMBTRACK = 5, SB_TOP = 6, SB_LEFT = 6,
    SB_BOTTOM = 7, SB_RIGHT = 7, SB_ENDSCROLL = 8,
};

// A zoom outside 0.125..8 (or not a number) becomes 1.
double CheckedZoom(double zoom);
// The table index of a factor, -1 when it is not exactly an entry.
int ZoomIndexOf(double zoom);

struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};
struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// What the view needs of its window.
class CamViewHost {
public:
    virtual ~CamViewHost() = default;
    virtual bool IsMaximized() const = 0;
    virtual int HScrollHeight() const = 0;  // height of a horizontal bar
    virtual int VScrollWidth() const = 0;   // width of a vertical bar
    virtual Size WindowSize() const = 0;    // the whole frame window
    virtual Size ClientSize() const = 0;    // the image area now (without shown bars)
    virtual void ResizeWindow(Size size) = 0;
    virtual void ShowBar(bool horizontal, bool show) = 0;
    // Bar position in 0..10000 with redraw; page < 0 keeps the page.
    virtual void SetBar(bool horizontal, int position, int page) = 0;
    virtual void Invalidate() = 0;
};

// One stretch of the picture: picture pixel (sourceX, sourceY) lands on the
// target's top-left corner, each picture pixel `scale` client pixels wide.
struct PaintCopy {
    Rect target;
    int sourceX = 0;
    int sourceY = 0;
    double scale = 1.0;
};
struct PaintPlan {
    std::vector<Rect> black;  // filled black first
    std::vector<PaintCopy> copies;
    bool hideHorizontalBar = false;
    bool hideVerticalBar = false;
};

class CamWinView {
public:
    explicit CamWinView(CamViewHost* host) : host_(host) {}

    // ---- image ----
    // Null: nothing changes but a repaint, 0. Otherwise the result of UpdateImageSize.
    int SetBitmap(const nyx::Bitmap* bitmap);
    void ForgetBitmap();
    const nyx::Bitmap* bitmap() const { return bitmap_; }
    bool hasImage() const { return hasImage_; }
    // 0 for an unchanged size and for the first image, 1 for another size.
    int UpdateImageSize();

    // ---- zoom ----
    // The index becomes that of an exact table entry, else stays; the zoom is
    // the factor in any case. Returns the index.
    int SetZoom(double zoom);
    void ZoomTo(int index);  // the fixed zoom commands
    void ZoomIn();
    void ZoomOut();
    // Check-mark rule of a fixed zoom command: true when the zoom is exactly
    // its factor, which also makes that the zoom index.
    bool UpdateZoomCheck(int index);
    void SetAnchor(int x, int y) { anchorX_ = x, anchorY_ = y; }

    // ---- scrolling ----
    void SetScrollPosition(int position, bool horizontal);
    void OnScroll(bool horizontal, int code, int thumb);
    // Ctrl + wheel zooms; a plain wheel scrolls vertically by delta/10000 of the height.
    void OnWheel(int delta, bool control);

    // ---- window ----
    void SetClientSize(Size client) { client_ = client; }
    void UpdateScrollBars();
    // The paint of the current state; hides bars the image does not need.
    PaintPlan PlanPaint();

    // ---- state ----
    double zoom() const { return zoom_; }
    double previousZoom() const { return previousZoom_; }
    int zoomIndex() const { return zoomIndex_; }
    int zoomSteps() const { return zoomSteps_; }
    int scrollX() const { return scrollX_; }
    int scrollY() const { return scrollY_; }
    void SetScroll(int x, int y) { scrollX_ = x, scrollY_ = y; }
    int visibleWidth() const { return visibleWidth_; }
    int visibleHeight() const { return visibleHeight_; }
    int imageWidth() const { return imageWidth_; }
    int imageHeight() const { return imageHeight_; }
    Size lastImageSize() const { return lastImage_; }
    bool horizontalBarShown() const { return hBarShown_; }
    bool verticalBarShown() const { return vBarShown_; }
    int barPosition(bool horizontal) const { return horizontal ? hBarPos_ : vBarPos_; }
    int lastScrollPosition() const { return lastScrollPos_; }
    Size client() const { return client_; }

private:
    void ApplyZoom();
    int Snap(int offset) const;
    int BarPosition(int offset, int extent) const;
    void SetBar(bool horizontal, int position, int page);

    CamViewHost* host_;
    const nyx::Bitmap* bitmap_ = nullptr;
    bool hasImage_ = false;
    double zoom_ = 1.0;
    double previousZoom_ = 0.0;
    int zoomIndex_ = kDefaultZoomIndex;
    int zoomSteps_ = 1;
    int anchorX_ = 0, anchorY_ = 0;
    int scrollX_ = 0, scrollY_ = 0;
    int visibleWidth_ = 0, visibleHeight_ = 0;
    int imageWidth_ = 641, imageHeight_ = 481;
    Size lastImage_;
    Size client_;
    bool hBarShown_ = false, vBarShown_ = false;
    int hBarPos_ = 0, vBarPos_ = 0;
    int lastScrollPos_ = 0;
};

}  // namespace camwin
