// The arithmetic of a caption with bitmap buttons, without any window: where
// the system buttons and the extra buttons stand, the owner's minimum width,
// the nine-grid of a button background, the slicing of glyph strips, the
// monochrome glyphs and the sampling of glyph colours from a strip.
//
// Rectangles are in the owner's window coordinates (its top-left corner is
// 0,0) and follow the system's convention: right and bottom are exclusive,
// so a button of width w at x covers x .. x + w - 1.
#pragma once

#include "nyx_types.h"

#include <QImage>
#include <QRect>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace caption {

// Window style words the layout reads.
enum : DWORD {
    WS_MAXIMIZEBOX = 0x00010000, WS_MINIMIZEBOX = 0x00020000, WS_THICKFRAME = 0x00040000,
    WS_SYSMENU = 0x00080000, WS_DLGFRAME = 0x00400000, WS_BORDER = 0x00800000, WS_CAPTION = 0x00C00000,
    WS_MAXIMIZE = 0x01000000, WS_MINIMIZE = 0x20000000, WS_POPUP = 0x80000000,
};
enum : DWORD { WS_EX_TOOLWINDOW = 0x00000080, WS_EX_CONTEXTHELP = 0x00000400, WS_EX_RIGHT = 0x00001000 };

enum ButtonState : int { kNormal = 1, kHot = 2, kPressed = 3, kDisabled = 4 };
enum ButtonIndex : int { kClose = 0, kMaximize = 1, kMinimize = 2, kHelp = 3, kFirstExtra = 4 };

// The system metrics the layout needs (filled from the style by the widgets).
struct Metrics {
    int dlgFrameX = 3, dlgFrameY = 3;  // SM_CXDLGFRAME / SM_CYDLGFRAME
    int frameX = 4, frameY = 4;        // SM_CXFRAME / SM_CYFRAME (resizable frame)
    int captionHeight = 19;            // SM_CYCAPTION
    int smCaptionHeight = 15;          // SM_CYSMCAPTION
    int sizeX = 18, sizeY = 18;        // SM_CXSIZE / SM_CYSIZE
    int smSizeX = 15, smSizeY = 15;    // SM_CXSMSIZE / SM_CYSMSIZE
    int smIconX = 16;                  // SM_CXSMICON
};

// One button as the layout sees it.
struct Slot {
    QRect rect;           // in: the rectangle given when added (own width); out: its place
    int state = kNormal;  // in/out: the layout disables and re-enables maximise and minimise
    bool ownWidth = false;
};

struct LayoutInput {
    DWORD style = 0, exStyle = 0;
    int windowWidth = 0;
    bool themed = false, aero = false;
    Metrics metrics;
    int minTextWidth = 0;  // the width of "W..." in the caption font
};

struct Layout {
    int frameX = 0, frameY = 0;
    int captionHeight = 0;
    int captionPart = 1;  // 1 caption, 2 small caption
    bool smallFont = false;
    int buttonSizeX = 0, buttonSizeY = 0;
    int buttonWidth = 0;  // bw: the running width the buttons take from the right
    QRect area;           // the caption area in window coordinates
    int minWidth = 0;
};

// Places the buttons (btns 0..3 the system buttons, 4.. the extra ones) and
// returns the geometry. In the classic style the rectangles come out relative
// to the caption area; `toWindow` moves them into window coordinates.
Layout layoutCaption(const LayoutInput& in, std::vector<Slot>& btns);
void toWindow(const Layout& l, std::vector<Slot>& btns, bool themed);

// The hit test: the first button whose rectangle holds the point, else -1.
int hitButton(const std::vector<Slot>& btns, QPoint p);

// ---- button background: the nine-grid ------------------------------------------------

struct Margins {
    int left = 0, right = 0, top = 0, bottom = 0;
};
// Piece of a nine-grid: copy (unscaled for the corners) or stretch source to target.
struct GridPiece {
    QRect source, target;
};
// The pieces that draw image `source` into `target` with the sizing margins;
// empty when the target is smaller than the margins together. Pieces of zero
// size are left out.
std::vector<GridPiece> nineGrid(const QRect& source, const QSize& target, Margins m);
// Image i of a strip of n images (side by side or stacked).
QRect stripImage(const QSize& strip, int count, int index, bool horizontal);

// ---- glyphs ---------------------------------------------------------------------------

// Glyph `index` of a glyph image of eight glyphs stacked with 4 empty rows between them.
QRect glyphSource(const QSize& image, int index);
// Where a glyph of size `glyph` stands centred in `target` (integer halves, as drawn).
QPoint glyphOrigin(const QRect& target, const QSize& glyph);

// A monochrome glyph from rows of 16-bit words, most significant bit leftmost,
// 0 = ink (Format_Mono: colour 0 is ink, 1 is paper).
QImage monoGlyph(const std::uint16_t* rows, int rowCount, int width);
// The glyph drawn onto `target` at `origin` in `ink`: ink pixels take the
// colour, every other pixel of the target stays as it was.
void inkGlyph(QImage& target, const QImage& mono, QPoint origin, QRgb ink);

// The most frequent colour other than `transparent` in lines [from, to) of
// the image (columns when `columns`, else rows), counting at most four
// colours (a fifth is dropped); ties go to the earliest. None when the range
// holds only the transparent colour.
std::optional<QRgb> sampleGlyphColors(const QImage& glyphs, int from, int to, bool columns, QRgb transparent);
// The eight glyph colours of a strip, as a look loads them: looks 0 and 1
// take eight ranges of L/8 lines, the others four ranges of L/imageCount
// from the state offset. None when a range fails (the load fails).
std::optional<std::array<QRgb, 8>> loadGlyphColors(const QImage& glyphs, int look, int imageCount, int stateOffset,
                                                    bool horizontal, QRgb transparent);

}  // namespace caption
