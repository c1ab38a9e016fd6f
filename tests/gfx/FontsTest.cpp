// Checks the built-in glyph tables: three golden glyphs (small 0 and A, large 0) bit for bit, and
// for every glyph of both fonts the cell rules the text renderer and the outlined look depend on.
#include "gfx/Fonts.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct FontView {
    const char* name;
    const uint32_t* words; // kGlyphCount glyphs of `rows` words each
    int rows;
    int columns; // drawn columns, leftmost in the top hex digit
};

const FontView kFonts[] = {
    {"small", &gfx::kSmallFont[0][0], gfx::kSmallRows, 7},
    {"large", &gfx::kLargeFont[0][0], gfx::kLargeRows, 8},
};

const uint32_t* Glyph(const FontView& font, int code)
{
    return font.words + (code - gfx::kFirstGlyph) * font.rows;
}

// Cell value at (row, column); columns 0..7 address all eight digits of the word.
uint32_t Cell(const uint32_t* glyph, int row, int column)
{
    return (glyph[row] >> (4 * (7 - column))) & 0xFu;
}

bool Blank(const FontView& font, int code)
{
    const uint32_t* glyph = Glyph(font, code);
    for (int r = 0; r < font.rows; ++r) {
        if (glyph[r] != 0) {
            return false;
        }
    }
    return true;
}

std::string Where(const FontView& font, int code, int row, int column)
{
    return std::string(font.name) + " glyph " + std::to_string(code) + " row " +
           std::to_string(row) + " column " + std::to_string(column);
}

TEST(Fonts, ReferenceGlyphsAreExact)
{
    const std::vector<uint32_t> smallZero{0x00111000, 0x01222100, 0x12111210,
                                          0x12112210, 0x12121210, 0x12211210,
                                          0x12111210, 0x01222100, 0x00111000};
    const std::vector<uint32_t> smallA{0x00010000, 0x00121000, 0x01212100, 0x12101210, 0x12111210,
                                       0x12222210, 0x12111210, 0x12101210, 0x01000100};
    const std::vector<uint32_t> largeZero{0x00111100, 0x01222210, 0x12211221, 0x12212221,
                                          0x12212221, 0x12222221, 0x12221221, 0x12221221,
                                          0x12211221, 0x01222210, 0x00111100, 0x00000000};
    const auto rowsOf = [](const FontView& font, int code) {
        const uint32_t* glyph = Glyph(font, code);
        return std::vector<uint32_t>(glyph, glyph + font.rows);
    };
    EXPECT_EQ(rowsOf(kFonts[0], '0'), smallZero);
    EXPECT_EQ(rowsOf(kFonts[0], 'A'), smallA);
    EXPECT_EQ(rowsOf(kFonts[1], '0'), largeZero);
}

// Cell values are 0, 1 or 2; every stroke has all four orthogonal neighbours inside the cell and
// shaded or stroked; every shade pixel borders a stroke. Small rows leave the last digit empty.
TEST(Fonts, EveryGlyphIsOutlinedInsideItsCell)
{
    for (const FontView& font : kFonts) {
        for (int code = gfx::kFirstGlyph; code < gfx::kFirstGlyph + gfx::kGlyphCount; ++code) {
            const uint32_t* glyph = Glyph(font, code);
            const auto stroke = [&](int r, int k) {
                return r >= 0 && r < font.rows && k >= 0 && k < font.columns &&
                       Cell(glyph, r, k) == 2;
            };
            for (int r = 0; r < font.rows; ++r) {
                if (font.columns == 7) {
                    EXPECT_EQ(glyph[r] & 0xFu, 0u) << Where(font, code, r, 7);
                }
                for (int k = 0; k < font.columns; ++k) {
                    const uint32_t value = Cell(glyph, r, k);
                    ASSERT_LE(value, 2u) << Where(font, code, r, k);
                    if (value == 2) {
                        const bool inside =
                            r > 0 && r < font.rows - 1 && k > 0 && k < font.columns - 1;
                        ASSERT_TRUE(inside) << "stroke on the edge: " << Where(font, code, r, k);
                        EXPECT_NE(Cell(glyph, r - 1, k), 0u) << Where(font, code, r, k);
                        EXPECT_NE(Cell(glyph, r + 1, k), 0u) << Where(font, code, r, k);
                        EXPECT_NE(Cell(glyph, r, k - 1), 0u) << Where(font, code, r, k);
                        EXPECT_NE(Cell(glyph, r, k + 1), 0u) << Where(font, code, r, k);
                    } else if (value == 1) {
                        const bool touches = stroke(r - 1, k) || stroke(r + 1, k) ||
                                             stroke(r, k - 1) || stroke(r, k + 1);
                        EXPECT_TRUE(touches) << "stray shade: " << Where(font, code, r, k);
                    }
                }
            }
        }
    }
}

TEST(Fonts, RealGlyphsAreDrawnAndCode127IsBlank)
{
    for (const FontView& font : kFonts) {
        // '.' through '~' are all real characters; 128 is the hash sign.
        for (int code = '.'; code <= '~'; ++code) {
            EXPECT_FALSE(Blank(font, code)) << font.name << " glyph " << code;
        }
        EXPECT_FALSE(Blank(font, 128)) << font.name;
        EXPECT_TRUE(Blank(font, 127)) << font.name;
    }
}

TEST(Fonts, GlyphsOfOneFontAreDistinct)
{
    // Catches a drawing pasted over the wrong code.
    for (const FontView& font : kFonts) {
        for (int a = gfx::kFirstGlyph; a < gfx::kFirstGlyph + gfx::kGlyphCount; ++a) {
            for (int b = a + 1; b < gfx::kFirstGlyph + gfx::kGlyphCount; ++b) {
                const std::vector<uint32_t> rowsA(Glyph(font, a), Glyph(font, a) + font.rows);
                const std::vector<uint32_t> rowsB(Glyph(font, b), Glyph(font, b) + font.rows);
                EXPECT_NE(rowsA, rowsB) << font.name << " glyphs " << a << " and " << b;
            }
        }
    }
}

} // namespace
