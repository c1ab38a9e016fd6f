// The embedded bitmaps: the spiral against the spiral view's slot geometry, the cent scale pixel
// for pixel, the icon sizes, and the decoder's refusal of damaged files.
#include "gfx/Palette.h"
#include "resources/Bitmaps.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace {

using resources::DecodedBitmap;

// The view's notePoint at extra radius 0 for slot i, with a slow reference of the Q31 tables
// (entry k: cos or sin of k * 2pi / 1024 in double, times 2^31 - 1, truncated).
void SlotPoint(int slot, int cx, int cy, int& x, int& y)
{
    auto table = [](bool sine, uint32_t phase) {
        const double a = ((phase >> 20) * 6.283185307179586) * 0.0009765625;
        return static_cast<int32_t>((sine ? std::sin(a) : std::cos(a)) * 2147483647.0);
    };
    const int32_t t = static_cast<int32_t>(static_cast<float>(slot) * 65536.0f);
    const int32_t q = t / 12;
    const int32_t r = 39 + ((66 * q / 3) >> 16);
    const uint32_t a =
        ((1u << 28) - (static_cast<uint32_t>(q) & 0xFFFFu) * (1u << 14)) & 0x3FFFFFFFu;
    x = cx + (((table(false, a) >> 16) * r) >> 15);
    y = cy - (((table(true, a) >> 16) * r) >> 15);
}

using gfx::palette::kOrange; // the bitmaps' (206, 99, 0) on the 16-bit surface
using gfx::palette::kWhite;

TEST(BitmapResources, SpiralLinePassesWithinAPixelOfEverySlot)
{
    DecodedBitmap bmp;
    ASSERT_TRUE(resources::LoadBitmap(resources::kSpiralBitmap, bmp));
    ASSERT_EQ(bmp.width, 218);
    ASSERT_EQ(bmp.height, 232);
    const resources::ResourceFile file = resources::BitmapFile(resources::kSpiralBitmap);
    EXPECT_EQ(file.data[28], 4); // 16 colours
    // The view draws the image at (centre x - 121, centre y - 128).
    for (int slot = 0; slot <= 36; ++slot) {
        SCOPED_TRACE(slot);
        int x = 0, y = 0;
        SlotPoint(slot, 121, 128, x, y);
        bool found = false;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                found = found || bmp.pixels[(y + dy) * bmp.width + x + dx] == kOrange;
            }
        }
        EXPECT_TRUE(found) << "slot point " << x << "," << y;
    }
    int x = 0, y = 0;
    SlotPoint(0, 121, 128, x, y);
    EXPECT_EQ(x, 121);
    EXPECT_EQ(y, 128 - 38); // the table's 32767 / 32768 loses a pixel
    EXPECT_EQ(bmp.pixels[128 * bmp.width + 120], kOrange); // the centre dot
    EXPECT_EQ(bmp.pixels[120 * bmp.width + 120], 0);
    EXPECT_EQ(bmp.pixels[0], 0);
    // Nothing but black and oranges (red channel the largest, no blue).
    for (uint16_t p : bmp.pixels) {
        ASSERT_EQ(p & 0x1F, 0);
        ASSERT_GE(p >> 11, ((p >> 5) & 0x3F) >> 1);
    }
}

TEST(BitmapResources, CentScaleHasExactlyItsBarShadowAndTicks)
{
    DecodedBitmap bmp;
    ASSERT_TRUE(resources::LoadBitmap(resources::kCentScaleBitmap, bmp));
    ASSERT_EQ(bmp.width, 17);
    ASSERT_EQ(bmp.height, 207);
    EXPECT_EQ(resources::BitmapFile(resources::kCentScaleBitmap).data[28], 4);
    constexpr uint16_t kGrey = 0x8410; // (128, 128, 128)
    for (int y = 0; y < 207; ++y) {
        for (int x = 0; x < 17; ++x) {
            uint16_t expected = 0;
            const bool onBar = y >= 3 && y <= 204;
            const bool longTick =
                (y == 3 || y == 4 || y == 103 || y == 104 || y == 203 || y == 204) && x >= 5 &&
                x <= 14;
            const bool shortTick =
                y >= 13 && y <= 193 && y % 10 == 3 && y != 103 && x >= 10 && x <= 14;
            if ((onBar && (x == 13 || x == 14)) || longTick || shortTick) {
                expected = kWhite;
            } else if (onBar && x == 15) {
                expected = kGrey;
            }
            ASSERT_EQ(bmp.pixels[y * 17 + x], expected) << x << "," << y;
        }
    }
}

TEST(BitmapResources, ButtonsAndIconsHaveTheirSizes)
{
    DecodedBitmap bmp;
    ASSERT_TRUE(resources::LoadBitmap(resources::kButtonsBitmap, bmp));
    EXPECT_EQ(bmp.width, 64);
    EXPECT_EQ(bmp.height, 16);
    constexpr uint16_t kTeal = 0x0410;              // (0, 128, 128)
    EXPECT_EQ(bmp.pixels[7 * 64 + 4], kTeal);       // the pause bar
    EXPECT_EQ(bmp.pixels[3 * 64 + 16 + 3], kWhite); // the cross
    const int sizes[] = {16, 32};
    const int bits[] = {8, 4};
    for (int i = 0; i < 2; ++i) {
        const resources::ResourceFile f = resources::IconFile(sizes[i]);
        ASSERT_TRUE(resources::DecodeBmp(f.data, f.size, bmp));
        EXPECT_EQ(bmp.width, sizes[i]);
        EXPECT_EQ(bmp.height, sizes[i]);
        EXPECT_EQ(f.data[28], bits[i]);
    }
    const resources::ResourceFile png = resources::IconFile(256);
    ASSERT_GT(png.size, 33u);
    EXPECT_EQ(png.data[1], 'P');
    EXPECT_EQ(png.data[18], 1); // IHDR width 256, big-endian
    EXPECT_EQ(png.data[22], 1); // height 256
    EXPECT_EQ(resources::IconFile(48).data, nullptr);
    EXPECT_FALSE(resources::LoadBitmap(111, bmp));
    EXPECT_TRUE(bmp.pixels.empty());
}

TEST(BitmapResources, DecoderRefusesDamagedFiles)
{
    const resources::ResourceFile f = resources::BitmapFile(resources::kSpiralBitmap);
    std::vector<uint8_t> bytes(f.data, f.data + f.size);
    DecodedBitmap bmp;
    EXPECT_FALSE(resources::DecodeBmp(bytes.data(), bytes.size() - 1, bmp)); // truncated
    EXPECT_FALSE(resources::DecodeBmp(bytes.data(), 20, bmp));
    EXPECT_FALSE(resources::DecodeBmp(nullptr, 0, bmp));
    std::vector<uint8_t> bad = bytes;
    bad[30] = 2; // RLE4: not supported
    EXPECT_FALSE(resources::DecodeBmp(bad.data(), bad.size(), bmp));
    bad = bytes;
    bad[22] = 0xFF; // a height the data cannot hold
    bad[23] = 0x0F;
    EXPECT_FALSE(resources::DecodeBmp(bad.data(), bad.size(), bmp));
    bad = bytes;
    bad[46] = 200; // a palette running past the pixel data is still inside the file
    EXPECT_TRUE(resources::DecodeBmp(bad.data(), bad.size(), bmp));
    EXPECT_TRUE(resources::DecodeBmp(bytes.data(), bytes.size(), bmp));
    EXPECT_EQ(bmp.width, 218);
}

} // namespace
