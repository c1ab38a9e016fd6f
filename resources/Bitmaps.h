// The program's bitmap resources, embedded in the executable at build time from the generated
// files in resources/bitmaps/ and looked up by resource number. Constant data and a decoder with
// no state: any thread.
//
//   109  the pitch spiral, 218 x 232, 4-bit BMP
//   110  the cent-meter scale, 17 x 207, 4-bit BMP
//   114  four 16 x 16 button images side by side, 64 x 16, 4-bit BMP
//   130  the program icon: 16 x 16 8-bit BMP, 32 x 32 4-bit BMP, 256 x 256 4-bit PNG
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace resources {

inline constexpr int kSpiralBitmap = 109;
inline constexpr int kCentScaleBitmap = 110;
inline constexpr int kButtonsBitmap = 114;
inline constexpr int kProgramIcon = 130;

// An embedded file's bytes; data is null and size 0 when there is no such resource.
struct ResourceFile {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// The BMP file of bitmap 109, 110 or 114.
ResourceFile BitmapFile(int number);
// The program icon's file at 16, 32 (BMP) or 256 (PNG) pixels square.
ResourceFile IconFile(int size);

// A decoded image: RGB565 pixels, top row first, width per row.
struct DecodedBitmap {
    int width = 0;
    int height = 0;
    std::vector<uint16_t> pixels;
};

// Decodes an uncompressed BMP of 1, 4, 8 or 24 bits per pixel (bottom-up or top-down rows).
// Colours become RGB565 by keeping the top 5, 6 and 5 bits of red, green and blue. Returns false
// for anything else or for a file too short for what its header claims; out is then empty.
bool DecodeBmp(const uint8_t* data, size_t size, DecodedBitmap& out);

// DecodeBmp of BitmapFile(number); false if there is no such bitmap.
bool LoadBitmap(int number, DecodedBitmap& out);

} // namespace resources
