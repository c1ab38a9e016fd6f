// The built-in packed RGB images: three little-endian uint32 words (width, height, 3) and then
// width * height pixels of three bytes R, G, B, top row first. Constant data; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gfx {

struct PackedImage {
    const uint8_t* bytes = nullptr; // the whole packed image, header first
    size_t size = 0;                // bytes in it: 12 + 3 * width * height
    int width = 0;                  // read from the header
    int height = 0;
    const uint8_t* pixels = nullptr; // bytes + 12: the RGB triplets, ready for blitRGB
};

// The 229 x 47 picture of the self-test page.
const PackedImage& LogoImage();

// The 16 x 15 calibrate icon of the header's A4 button: a hooked arrow pointing left, colour
// (254, 254, 79) on black.
const PackedImage& CalibrateIcon();

inline constexpr int kLogoWidth = 229;
inline constexpr int kLogoHeight = 47;
inline constexpr int kIconWidth = 16;
inline constexpr int kIconHeight = 15;

} // namespace gfx
