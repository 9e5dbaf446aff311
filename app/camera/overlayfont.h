// The two bitmap fonts of the overlay burn-in: 91 glyphs each for the
// character codes 32 to 122 (glyph index = code - 32), glyph 0 the blank.
//   7 x 10: 10 bytes a glyph, one byte per row from the top, pixels in bits
//           6 (leftmost) to 0 (rightmost);
//   8 x 16: 16 bytes a glyph, pixels in bits 7 (leftmost) to 0.
#pragma once

#include <array>
#include <cstdint>

namespace nyx::overlay {

constexpr int kGlyphCount = 91;
constexpr int kFirstCode = 32;
constexpr int kLastCode = 122;

extern const std::array<std::uint8_t, kGlyphCount * 10> kFont7x10;
extern const std::array<std::uint8_t, kGlyphCount * 16> kFont8x16;

// Glyph index of a character code; codes outside 32..122 give the blank.
constexpr int GlyphIndex(char code) {
    const int c = static_cast<unsigned char>(code);
    return (c >= kFirstCode && c <= kLastCode) ? c - kFirstCode : 0;
}

}  // namespace nyx::overlay
