// PngWriter: RGB888 PNG files from memory, for looking at what a PixelLayer holds. Header-only and
// standard library only: the image data goes into stored (uncompressed) deflate blocks, with the
// CRC-32 and Adler-32 checksums computed here, so no image library is needed.
#pragma once

#include "gfx/PixelLayer.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace tools {

// CRC-32 as PNG chunks use it (reflected polynomial 0xEDB88320); continue from a previous value.
inline uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0)
{
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) {
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}

// Adler-32 of zlib streams.
inline uint32_t Adler32(const uint8_t* data, size_t size)
{
    uint32_t a = 1;
    uint32_t b = 0;
    for (size_t i = 0; i < size; ++i) {
        a = (a + data[i]) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

namespace png_detail {

inline void PutBig32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(v >> shift));
    }
}

inline void PutChunk(std::vector<uint8_t>& out, const char type[4],
                     const std::vector<uint8_t>& data)
{
    PutBig32(out, static_cast<uint32_t>(data.size()));
    const size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBig32(out, Crc32(out.data() + typeAt, 4 + data.size()));
}

} // namespace png_detail

// A PNG of width x height RGB pixels (3 bytes each, rows 3 * width bytes apart, top row first);
// empty when there are no pixels.
inline std::vector<uint8_t> EncodePngRgb(int width, int height, const uint8_t* rgb)
{
    using png_detail::PutBig32;
    if (width <= 0 || height <= 0 || rgb == nullptr) {
        return {}; // a PNG has at least one pixel
    }
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    PutBig32(header, static_cast<uint32_t>(width));
    PutBig32(header, static_cast<uint32_t>(height));
    header.insert(header.end(),
                  {8, 2, 0, 0, 0}); // 8 bits, truecolour, deflate, no filter, no interlace
    png_detail::PutChunk(out, "IHDR", header);

    // The filtered image: each row starts with filter type 0 (none).
    const size_t rowBytes = 3 * static_cast<size_t>(width);
    std::vector<uint8_t> raw;
    raw.reserve((rowBytes + 1) * height);
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        const uint8_t* row = rgb + rowBytes * y;
        raw.insert(raw.end(), row, row + rowBytes);
    }
    // zlib: header 78 01, stored blocks of at most 65535 bytes, Adler-32 big-endian.
    std::vector<uint8_t> z = {0x78, 0x01};
    size_t at = 0;
    do {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        const bool last = at + n == raw.size();
        z.push_back(last ? 1 : 0); // BFINAL, BTYPE 00
        z.push_back(static_cast<uint8_t>(n));
        z.push_back(static_cast<uint8_t>(n >> 8));
        z.push_back(static_cast<uint8_t>(~n));
        z.push_back(static_cast<uint8_t>(~n >> 8));
        z.insert(z.end(), raw.begin() + at, raw.begin() + at + n);
        at += n;
    } while (at < raw.size());
    PutBig32(z, Adler32(raw.data(), raw.size()));
    png_detail::PutChunk(out, "IDAT", z);
    png_detail::PutChunk(out, "IEND", {});
    return out;
}

// The layer's RGB565 pixels widened to 8 bits per channel (v << 3 | v >> 2 for red and blue,
// v << 2 | v >> 4 for green, so full scale stays full scale).
inline std::vector<uint8_t> LayerToRgb(const gfx::PixelLayer& layer)
{
    std::vector<uint8_t> rgb;
    if (layer.pixels == nullptr) {
        return rgb;
    }
    rgb.reserve(3 * static_cast<size_t>(layer.width) * layer.height);
    for (int y = 0; y < layer.height; ++y) {
        for (int x = 0; x < layer.width; ++x) {
            const uint32_t p = layer.pixels[static_cast<size_t>(y) * layer.width + x];
            const uint32_t r = p >> 11;
            const uint32_t g = (p >> 5) & 63;
            const uint32_t b = p & 31;
            rgb.push_back(static_cast<uint8_t>(r << 3 | r >> 2));
            rgb.push_back(static_cast<uint8_t>(g << 2 | g >> 4));
            rgb.push_back(static_cast<uint8_t>(b << 3 | b >> 2));
        }
    }
    return rgb;
}

// The layer as a PNG; empty for a layer without pixels.
inline std::vector<uint8_t> LayerToPng(const gfx::PixelLayer& layer)
{
    const std::vector<uint8_t> rgb = LayerToRgb(layer);
    return rgb.empty() ? std::vector<uint8_t>{}
                       : EncodePngRgb(layer.width, layer.height, rgb.data());
}

// Writes the bytes to path; false if the file cannot be written.
inline bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file.flush());
}

} // namespace tools
