// The two built-in bitmap fonts: glyphs for the character codes 35 to 128, in code order.
// A glyph is one 32-bit row word per row, top row first, one 4-bit cell per column with the
// leftmost column in the most significant digit. Cell 0 leaves the pixel, 1 is the shade colour,
// any other value the main colour. Strokes (2) carry a one-pixel border of shade (1).
#pragma once

#include <cstdint>

namespace gfx {

inline constexpr int kFirstGlyph = 35;
inline constexpr int kGlyphCount = 94;

// Small font: 7 x 9 cells in hex digits 1..7 of each row word (the last digit is always 0).
inline constexpr int kSmallRows = 9;
extern const uint32_t kSmallFont[kGlyphCount][kSmallRows];

// Large font: 8 x 12 cells, all eight digits.
inline constexpr int kLargeRows = 12;
extern const uint32_t kLargeFont[kGlyphCount][kLargeRows];

} // namespace gfx
