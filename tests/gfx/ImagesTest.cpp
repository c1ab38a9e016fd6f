// The built-in packed RGB images: their headers and the calibrate icon's lit pixels.
#include "gfx/Images.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <utility>

namespace gfx {
namespace {

// Pins down the two built-in images byte by byte. Word reads the little-endian header words, and
// the first test ties them to the struct's width, height, size and pixel pointer. The other two
// tests lean on that layout, three bytes a pixel and row after row from byte 12: one turns the
// icon back into text, the other counts the logo's distinct colours.
uint32_t Word(const PackedImage& image, int i)
{
    const uint8_t* p = image.bytes + 4 * i;
    // The top byte is widened before its shift because a byte of 128 or more moved up 24 places
    // does not fit a signed int.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

TEST(Images, HeadersAreLittleEndianWidthHeightAndThree)
{
    const PackedImage* images[] = {&LogoImage(), &CalibrateIcon()};
    const std::pair<int, int> sizes[] = {{229, 47}, {16, 15}};
    for (int i = 0; i < 2; ++i) {
        const PackedImage& image = *images[i];
        EXPECT_EQ(image.width, sizes[i].first);
        EXPECT_EQ(image.height, sizes[i].second);
        EXPECT_EQ(Word(image, 0), static_cast<uint32_t>(image.width));
        EXPECT_EQ(Word(image, 1), static_cast<uint32_t>(image.height));
        EXPECT_EQ(Word(image, 2), 3u);
        // For the icon this is 12 + 3 * 16 * 15 = 732 bytes, for the logo 12 + 3 * 229 * 47 =
        // 32301.
        EXPECT_EQ(image.size, 12u + 3u * image.width * image.height);
        EXPECT_EQ(image.pixels, image.bytes + 12);
    }
}

TEST(Images, CalibrateIconIsTheHookedArrow)
{
    // Rows top to bottom, '#' = (254, 254, 79), '.' = black.
    const char* kIcon[15] = {
        "................", "................", "......#.........", ".....##.........",
        "....###.........", "...######.......", "..#########.....", "...########.....",
        "....###..###....", ".....##...##....", "......#....#....", "...........#....",
        "...........#....", "...........#....", "................",
    };
    const PackedImage& icon = CalibrateIcon();
    for (int y = 0; y < 15; ++y) {
        std::string row;
        for (int x = 0; x < 16; ++x) {
            const uint8_t* p = icon.pixels + 3 * (x + 16 * y);
            const bool lit = p[0] == 254 && p[1] == 254 && p[2] == 79;
            const bool black = p[0] == 0 && p[1] == 0 && p[2] == 0;
            // A third colour becomes '?', which no expected row holds, so it fails the comparison
            // and shows where it sits.
            row += lit ? '#' : black ? '.' : '?';
        }
        EXPECT_EQ(row, kIcon[y]) << "row " << y;
    }
}

TEST(Images, LogoIsAPicture)
{
    const PackedImage& logo = LogoImage();
    std::set<uint32_t> colours;
    for (int i = 0; i < logo.width * logo.height; ++i) {
        const uint8_t* p = logo.pixels + 3 * i;
        colours.insert(p[0] << 16 | p[1] << 8 | p[2]);
    }
    EXPECT_GT(colours.size(), 20u); // not blank: a wordmark on a gradient
}

} // namespace
} // namespace gfx
