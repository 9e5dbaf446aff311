// The arithmetic of the splash picture, without widgets: the monitor it is
// centred on (from the main window's record of the last close), its rounded
// shape, its fade and the drop shadow's weights and alphas.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace velmora_splash {

// The main window as it was last closed; the frame stores it beside its
// geometry and bar layout, so the splash finds it without a main window.
struct WorkspaceRecord {
    std::int32_t flags = 0;  // 2: maximised
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;  // the normal rectangle
    std::int32_t screenWidth = 0, screenHeight = 0;         // the primary screen's size then
};
static_assert(sizeof(WorkspaceRecord) == 28);
inline constexpr std::int32_t kWorkspaceMaximized = 2;

// The rectangle the splash is centred on; primary is the primary screen's
// rectangle now. Without a record: the primary screen.
QRect MonitorRect(const WorkspaceRecord* record, const QRect& primary);
// Top-left corner of a window of the given size centred on m (integer halves).
QPoint CentredPosition(const QRect& m, const QSize& window);

// The nine rectangles (right and bottom edges excluded) of the rounded shape
// of a W x H window, top row first.
std::array<QRect, 9> ShapeRows(int width, int height);

// The 9 x 9 weights of the shadow's blur.
extern const std::uint8_t kShadowKernel[9][9];
int KernelTotal();

// Shadow weights of a W x H buffer whose rows run bottom-up (buffer row r is
// window row H-1-r): a pixel starts at 0xFF inside the mask (insideMask takes
// window coordinates), else 0; the pixels of the lower and right strips that
// carry a weight spread the kernel dx - 8 .. dx columns right and dy - 8 .. dy
// rows down, adding in 7 bits. Index: r * W + x.
std::vector<std::uint8_t> ShadowWeights(int width, int height, int dx, int dy,
                                        const std::function<bool(int x, int y)>& insideMask);
// The per-pixel alpha of the shadow at splash opacity a (0..255), same layout.
std::vector<std::uint8_t> ShadowAlphas(const std::vector<std::uint8_t>& weights, int width, int height, int dx,
                                       int dy, int a);

// The fade of the picture: alpha rises by one step per 5 ms, stays at 255 until
// the time-out (or while held), then falls the same way.
class Fade {
public:
    int timeoutMs = 4000;
    bool hold = false;
    bool fadingOut = false;
    bool fadeDone = false;
    int alpha = 0;
    std::uint64_t startTick = 0;

    void start(std::uint64_t now, bool modal) {
        startTick = now;
        fadingOut = false;
        hold = modal;
    }
    // One 40 ms tick. cursorInside: the cursor is in the window or the hot
    // rectangle. alphaChanged tells whether the opacity was recomputed.
    // Returns true when the picture has faded out (the window ends).
    bool tick(std::uint64_t now, bool cursorInside, bool* alphaChanged = nullptr);
    void click() {
        fadingOut = true;
        hold = false;
    }
    void closeRequest() { fadingOut = true; }
};

}  // namespace velmora_splash
