// Resource lookup and the small BMP decoder; see Bitmaps.h.
#include "resources/Bitmaps.h"

#include "resources/EmbeddedFiles.h"

#include <cstring>

namespace resources {

namespace {

// Maps resource numbers and icon sizes to embedded file names, finds the bytes by name, and turns
// BMP bytes into RGB565 pixels. LoadBitmap chains these steps, and a failed lookup travels on as a
// null pointer that DecodeBmp refuses. The decoder checks the palette and pixel extents against
// the file size before it reads them, so its pixel loops need no bounds check on the file.
uint32_t Le16(const uint8_t* p)
{
    return p[0] | uint32_t{p[1]} << 8;
}
uint32_t Le32(const uint8_t* p)
{
    return Le16(p) | Le16(p + 2) << 16;
}

// Red 0xFF, green 0x80, blue 0x08 pack to 0xF800 | 0x0400 | 0x0001 = 0xFC01.
uint16_t ToRgb565(uint32_t r, uint32_t g, uint32_t b)
{
    return static_cast<uint16_t>(((r & 0xF8u) << 8) | ((g & 0xFCu) << 3) | (b >> 3));
}

ResourceFile Find(const char* name)
{
    for (const EmbeddedFile& f : EmbeddedFiles()) {
        if (std::strcmp(f.name, name) == 0) {
            return ResourceFile{f.data, f.size};
        }
    }
    return ResourceFile{};
}

} // namespace

ResourceFile BitmapFile(int number)
{
    switch (number) {
    case kSpiralBitmap:
        return Find("bitmap109.bmp");
    case kCentScaleBitmap:
        return Find("bitmap110.bmp");
    case kButtonsBitmap:
        return Find("bitmap114.bmp");
    default:
        return ResourceFile{};
    }
}

ResourceFile IconFile(int size)
{
    switch (size) {
    case 16:
        return Find("icon130_16.bmp");
    case 32:
        return Find("icon130_32.bmp");
    case 256:
        // A PNG, which DecodeBmp refuses at its signature check.
        return Find("icon130_256.png");
    default:
        return ResourceFile{};
    }
}

bool DecodeBmp(const uint8_t* data, size_t size, DecodedBitmap& out)
{
    // Cleared first, so that each early return leaves it empty.
    out = DecodedBitmap{};
    // 54 bytes are the 14-byte file header and a 40-byte info header, enough for every fixed field
    // read below.
    if (!data || size < 54 || data[0] != 'B' || data[1] != 'M') {
        return false;
    }
    const uint32_t pixelOffset = Le32(data + 10);
    const uint32_t headerSize = Le32(data + 14);
    const int32_t width = static_cast<int32_t>(Le32(data + 18));
    const int32_t rawHeight = static_cast<int32_t>(Le32(data + 22));
    const uint32_t bits = Le16(data + 28);
    const uint32_t compression = Le32(data + 30);
    uint32_t paletteCount = Le32(data + 46);
    // The height limits also keep the negation below from overflowing.
    if (headerSize < 40 || compression != 0 || width <= 0 || width > 4096 || rawHeight == 0 ||
        rawHeight < -4096 || rawHeight > 4096) {
        return false;
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) {
        return false;
    }
    const bool topDown = rawHeight < 0;
    const int height = topDown ? -rawHeight : rawHeight;
    // A count of zero means the full palette: 16 entries at 4 bits.
    if (bits <= 8 && paletteCount == 0) {
        paletteCount = 1u << bits;
    }
    // A palette count in a 24-bit file is ignored, as its pixels hold their colours directly.
    if (bits > 8) {
        paletteCount = 0;
    }
    const size_t paletteOffset = 14 + size_t{headerSize};
    if (paletteCount > 256 || paletteOffset + 4 * size_t{paletteCount} > size) {
        return false;
    }
    // Rows are padded to whole 4-byte words: 17 pixels at 4 bits are 68 bits, so 12 bytes.
    const size_t stride = ((size_t{bits} * width + 31) / 32) * 4;
    // The offset is tested first, so the subtraction cannot wrap.
    if (pixelOffset > size || stride * height > size - pixelOffset) {
        return false;
    }
    uint16_t palette[256] = {};
    for (uint32_t i = 0; i < paletteCount; ++i) {
        const uint8_t* e = data + paletteOffset + 4 * i; // blue, green, red, reserved
        palette[i] = ToRgb565(e[2], e[1], e[0]);
    }
    out.width = width;
    out.height = height;
    out.pixels.assign(static_cast<size_t>(width) * height, 0);
    for (int y = 0; y < height; ++y) {
        const int fileRow = topDown ? y : height - 1 - y;
        const uint8_t* row = data + pixelOffset + stride * fileRow;
        uint16_t* to = out.pixels.data() + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            uint32_t index = 0;
            switch (bits) {
            case 1:
                // The leftmost pixel is the highest bit: x = 10 reads bit 5 of byte 1.
                index = (row[x >> 3] >> (7 - (x & 7))) & 1u;
                break;
            case 4:
                index = (x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4);
                break;
            case 8:
                index = row[x];
                break;
            default: {
                const uint8_t* p = row + 3 * x;
                to[x] = ToRgb565(p[2], p[1], p[0]);
                // Goes on to the next x, past the palette lookup.
                continue;
            }
            }
            // An index past the palette is black rather than a read past it.
            to[x] = index < paletteCount ? palette[index] : 0;
        }
    }
    return true;
}

bool LoadBitmap(int number, DecodedBitmap& out)
{
    const ResourceFile f = BitmapFile(number);
    return DecodeBmp(f.data, f.size, out);
}

} // namespace resources
