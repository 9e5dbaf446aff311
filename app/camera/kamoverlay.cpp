// Overlay burn-in: the user text and a line of date, time and camera number,
// written into the 16-bit image in its own darkest and brightest values,
// right-aligned in 30 cells at the bottom (at the top with flip, from the
// left with mirror, so that they read correctly on screen).
#include "camera/kambase.h"
#include "camera/overlayfont.h"
#include "formats/textmodule.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kCells = 30;
constexpr int kMaxText = 31;

// Swaps nibbles, then pairs, then single bits: 0x13 becomes 0x31, then 0xC4, then 0xC8.
std::uint8_t reverseBits(std::uint8_t b) {
    b = static_cast<std::uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<std::uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return static_cast<std::uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

}  // namespace

void CKamBase::SetOverlay(int on, int largeFont, int darkChars, int date, int time, int camNumber,
                          const char* text) {
    bOverlayOn = static_cast<std::uint8_t>(on);
    bOverlayLargeFont = static_cast<std::uint8_t>(largeFont);
    bOverlayDark = static_cast<std::uint8_t>(darkChars);
    bOverlayDate = static_cast<std::uint8_t>(date);
    bOverlayTime = static_cast<std::uint8_t>(time);
    bOverlayCamNumber = static_cast<std::uint8_t>(camNumber);
    // Clearing first means a null text leaves an empty line, and a text of more than 31 characters
    // is cut but stays terminated.
    std::memset(strOverlay, 0, sizeof(strOverlay));
    if (text) std::strncpy(strOverlay, text, kMaxText);
}

bool CKamBase::DrawChar(int cell, int line, char code, std::uint16_t dark, std::uint16_t bright,
                        std::uint8_t flipped, std::uint8_t mirrored) {
    const bool colour = iColor != 0;
    // Colour images have no small font; the member itself is changed, so the setting stays large
    // afterwards.
    if (colour) bOverlayLargeFont = 1;
    const int m = colour ? 2 : 1;
    const bool large = bOverlayLargeFont != 0;
    const int gw = large ? 8 : 7;
    const int gh = large ? 16 : 10;
    const int W = iActWidth;
    const int H = iActHeight;
    std::uint16_t* pixels = stActImage.pixels;

    cell = std::min(cell, kCells - 1);
    const int L = line + 1;
    const int glyph = nyx::overlay::GlyphIndex(code);
    // Distance of the cell from the right edge. In the 7-wide font cell 29 gives 0 and cell 0
    // gives 203, so an image 200 pixels wide refuses cell 0 but takes cell 1 at 196, partly
    // clipped.
    const long long off = static_cast<long long>(m) * (kCells - 1 - cell) * gw;
    if (off > W) return false;
    if (!pixels || W <= 0 || H <= 0) return true;

    // Every pixel is clipped to the image: short images and cells at the left
    // edge would otherwise be written outside it.
    auto put = [&](long long row, long long col, std::uint16_t value) {
        if (row >= 0 && row < H && col >= 0 && col < W) pixels[row * W + col] = value;
    };
    const long long startRow = flipped ? static_cast<long long>(gh) * L - 1 : H - static_cast<long long>(gh) * L;
    // This is the column of bit 0; the loop below walks left from here, so bit 0 is the rightmost
    // pixel of the cell.
    const long long startCol = mirrored ? off + m * gw - 1 : W - 3 - off;
    const int rowStep = flipped ? -1 : 1;
    const std::uint16_t setValue = bOverlayDark ? dark : bright;
    const std::uint16_t clearValue = bOverlayDark ? bright : dark;
    const std::uint8_t* rows =
        large ? &nyx::overlay::kFont8x16[glyph * 16] : &nyx::overlay::kFont7x10[glyph * 10];

    for (int i = 0; i < gh; ++i) {
        std::uint8_t bits = rows[i];
        if (mirrored) bits = reverseBits(bits);
        const long long row = startRow + static_cast<long long>(i) * rowStep;
        long long col = startCol;
        if (colour) {
            // In colour a glyph pixel takes two columns. Odd rows shift by one, so glyph values
            // lie on one diagonal of each 2x2 block and the other pixels become dark.
            if (i & 1) ++col;
            // Unmirrored, the last cell starts at W - 3; this fills the columns that remain up to
            // the right edge with dark.
            if (cell == kCells - 1) {
                put(row, col + 1, dark);
                if (!(i & 1)) put(row, col + 2, dark);
            }
        }
        for (int b = 0; b < gw; ++b) {
            const std::uint16_t value = (bits >> b) & 1 ? setValue : clearValue;
            put(row, col, value);
            if (colour) {
                put(row, flipped ? col + 1 : col - 1, dark);
                col -= 2;
            } else {
                col -= 1;
            }
        }
    }
    return true;
}

void CKamBase::DrawOverlay(std::uint8_t flipped, std::uint8_t mirrored) {
    if (!bOverlayOn) return;
    strOverlay[kMaxText] = 0;

    int mn[2] = {0, 0};
    int mx[2] = {0, 0};
    MinMaxSampled(mn, mx, 0);
    int dark = std::min(mn[0], mn[1]);
    int bright = std::max(mx[0], mx[1]);
    // A double image takes its contrast from the second pair alone: with minima 100 and 120 it
    // uses 120, where a single image uses 100.
    if (bDoubleImage) {
        dark = mn[1];
        bright = mx[1];
    }
    const auto d = static_cast<std::uint16_t>(std::clamp(dark, 0, 65535));
    const auto b = static_cast<std::uint16_t>(std::clamp(bright, 0, 65535));

    // A character that does not fit ends the overlay, except on the labels
    // of the halves, which are drawn without checking.
    auto drawLine = [&](const char* text, int line, bool check = true) {
        const int n = static_cast<int>(std::strlen(text));
        // The leftmost character is drawn first and needs the most room, so a text that is too
        // long fails before it has written anything.
        for (int k = 0; k < n; ++k)
            if (!DrawChar(kCells - n + k, line, text[k], d, b, flipped, mirrored) && check) return false;
        return true;
    };
    if (!drawLine(strOverlay, 0)) return;

    char dateTime[64] = {};
    const ImageTime& t = stActImage.info.stCaptureTime;
    if (bOverlayDate && bOverlayTime) {
        std::snprintf(dateTime, sizeof dateTime, "%02d.%02d.%4d %02d:%02d:%02d", t.wDay, t.wMonth, t.wYear,
                      t.wHour, t.wMinute, t.wSecond);
    } else if (bOverlayDate) {
        std::snprintf(dateTime, sizeof dateTime, "%02d.%02d.%4d", t.wDay, t.wMonth, t.wYear);
    } else if (bOverlayTime) {
        std::snprintf(dateTime, sizeof dateTime, "%02d:%02d:%02d", t.wHour, t.wMinute, t.wSecond);
    }
    dateTime[kMaxText] = 0;

    char line1[96] = {};
    const bool haveLine1 = bOverlayDate || bOverlayTime || bOverlayCamNumber;
    if (haveLine1) {
        if (bOverlayCamNumber) {
            const char* word = g_TextModule.pszChannelShort ? g_TextModule.pszChannelShort : "";
            const int number = bUseCamNumber ? iCamNumber + 1 : iCamIndex + 1;
            if (bOverlayDate || bOverlayTime) {
                std::snprintf(line1, sizeof line1, "%s%d %s", word, number, dateTime);
            } else {
                std::snprintf(line1, sizeof line1, "%s%d", word, number);
            }
        } else {
            std::snprintf(line1, sizeof line1, "%s", dateTime);
        }
        line1[39] = 0;  // the line is formatted into 40 bytes
        if (!drawLine(line1, 1)) return;
    }

    if (bDoubleImage && bOverlayCamNumber) {
        // Must match the glyph height DrawChar picks, or the lines of the upper half land at the
        // wrong rows.
        const int gh = (bOverlayLargeFont || iColor != 0) ? 16 : 10;
        const int a = (iActHeight / 2) / gh + (haveLine1 ? 1 : 0);
        if (haveLine1) drawLine(line1, a, false);
        drawLine("Img A", a + 1, false);
        drawLine("Img B", haveLine1 ? 2 : 1, false);
    }
}
