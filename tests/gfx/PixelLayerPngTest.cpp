// Layers to PNG (tools/PngWriter.h): the checksums against their standard check values, and a
// stored-block PNG read back by a small reader here, chunk by chunk and pixel by pixel.
#include "gfx/PixelLayer.h"
#include "tools/PngWriter.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Takes a PNG apart again to prove what the encoder wrote. Read walks the chunks with Big32,
// checks each CRC, gathers the IDAT data and unpacks its stored blocks into Decoded, whose raw
// bytes the tests compare with the layer's pixels. The checksum functions Read relies on are
// themselves held to known values in the first test.
uint32_t Big32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t{b[at]} << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

struct Decoded {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> raw; // filter byte + RGB per row
    int storedBlocks = 0;
};

// Reads the PNG as EncodePngRgb writes it; any fault in its framing fails the test.
Decoded Read(const std::vector<uint8_t>& png)
{
    Decoded d;
    const std::vector<uint8_t> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_EQ(std::vector<uint8_t>(png.begin(), png.begin() + 8), signature);
    std::vector<std::string> types;
    std::vector<uint8_t> z;
    // A chunk takes at least 12 bytes: length, type and CRC of four bytes each around n bytes of
    // data.
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t n = Big32(png, at);
        const std::string type(png.begin() + at + 4, png.begin() + at + 8);
        types.push_back(type);
        // The CRC covers the type and the data but not the length, hence 4 + n bytes starting at
        // the type.
        EXPECT_EQ(Big32(png, at + 8 + n), tools::Crc32(png.data() + at + 4, 4 + n)) << type;
        if (type == "IHDR") {
            d.width = Big32(png, at + 8);
            d.height = Big32(png, at + 12);
            // Bit depth 8, colour type 2 (RGB), then zero for compression, filter method and
            // interlace.
            EXPECT_EQ(std::vector<uint8_t>(png.begin() + at + 16, png.begin() + at + 21),
                      (std::vector<uint8_t>{8, 2, 0, 0, 0}));
        } else if (type == "IDAT") {
            z.insert(z.end(), png.begin() + at + 8, png.begin() + at + 8 + n);
        }
        at += 12 + n;
    }
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    EXPECT_EQ(z[0], 0x78);
    // The first two zlib bytes, read as one big-endian number, must divide by 31: 0x7801 is 30721
    // = 31 * 991.
    EXPECT_EQ((z[0] << 8 | z[1]) % 31, 0);
    size_t at = 2;
    for (bool last = false; !last;) {
        last = z[at] & 1;
        EXPECT_EQ(z[at] >> 1, 0); // stored
        const uint32_t len = z[at + 1] | z[at + 2] << 8;
        const uint32_t nlen = z[at + 3] | z[at + 4] << 8;
        // A stored block carries its length twice, the second time with all bits inverted.
        EXPECT_EQ(len ^ nlen, 0xFFFFu);
        d.raw.insert(d.raw.end(), z.begin() + at + 5, z.begin() + at + 5 + len);
        at += 5 + len;
        ++d.storedBlocks;
    }
    // Only the four Adler-32 bytes may follow the last block. They are big-endian and cover the
    // unpacked data, not the blocks.
    EXPECT_EQ(at + 4, z.size());
    EXPECT_EQ(Big32(z, at), tools::Adler32(d.raw.data(), d.raw.size()));
    return d;
}

TEST(PixelLayerPng, ChecksumsMatchTheirCheckValues)
{
    const std::string digits = "123456789";
    const auto* p = reinterpret_cast<const uint8_t*>(digits.data());
    EXPECT_EQ(tools::Crc32(p, 9), 0xCBF43926u);
    // Passing the CRC of "1234" as the third argument carries on from it, so a buffer can be
    // summed in pieces.
    EXPECT_EQ(tools::Crc32(p + 4, 5, tools::Crc32(p, 4)), 0xCBF43926u); // continued
    const std::string word = "Wikipedia";
    EXPECT_EQ(tools::Adler32(reinterpret_cast<const uint8_t*>(word.data()), word.size()),
              0x11E60398u);
}

TEST(PixelLayerPng, SmallLayerRoundTrips)
{
    std::vector<uint16_t> pixels = {0xFFFF, 0xF800, 0x07E0, 0x001F, 0x0000, 0x0821};
    gfx::PixelLayer layer;
    layer.init(3, 2, pixels.data());
    const Decoded d = Read(tools::LayerToPng(layer));
    EXPECT_EQ(d.width, 3u);
    EXPECT_EQ(d.height, 2u);
    // Full channels widen to 255, not 248, while a lowest step gives 8 in five bits and 4 in six.
    EXPECT_EQ(d.raw, (std::vector<uint8_t>{
                         0, 255, 255, 255, 255, 0, 0, 0, 255, 0, // filter 0, white, red, green
                         0, 0,   0,   255, 0,   0, 0, 8, 4,   8, // filter 0, blue, black, 0x0821
                     }));
    EXPECT_EQ(d.storedBlocks, 1);
}

TEST(PixelLayerPng, LargeLayerSpansSeveralStoredBlocks)
{
    std::vector<uint16_t> pixels(240 * 268);
    gfx::PixelLayer layer;
    layer.init(240, 268, pixels.data());
    layer.selfTest();
    const Decoded d = Read(tools::LayerToPng(layer));
    ASSERT_EQ(d.raw.size(), 268u * (1 + 3 * 240));
    // 268 rows of 721 bytes make 193228, and a stored block holds at most 65535, so two blocks
    // (131070) are too few and three suffice.
    EXPECT_EQ(d.storedBlocks, 3);
    const std::vector<uint8_t> rgb = tools::LayerToRgb(layer);
    for (int y = 0; y < 268; ++y) {
        ASSERT_EQ(d.raw[y * 721], 0);
        ASSERT_TRUE(std::equal(rgb.begin() + y * 720, rgb.begin() + (y + 1) * 720,
                               d.raw.begin() + y * 721 + 1))
            << "row " << y;
    }
    gfx::PixelLayer unbound;
    EXPECT_TRUE(tools::LayerToPng(unbound).empty());
}

} // namespace
