// A pixel layer with its own pixels: gfx::PixelLayer leaves its array to whoever makes it, and a
// test's layer lives as long as the test's fixture. Tests that guard the memory around a layer
// (to see a write past its ends) keep their own guarded array instead.
#pragma once

#include "gfx/PixelLayer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace support {

struct OwnedLayer {
    std::vector<uint16_t> pixels; // width * height, row-major, bound to layer
    gfx::PixelLayer layer;

    OwnedLayer(int width, int height, uint16_t fill = 0)
        : pixels(static_cast<size_t>(width) * height, fill)
    {
        (void)layer.init(width, height, pixels.data());
    }
    OwnedLayer(const OwnedLayer&) = delete;
    OwnedLayer& operator=(const OwnedLayer&) = delete;

    // Outside the layer, at reads 0 and set writes nothing (as PixelLayer's own pixel access).
    uint16_t at(int x, int y) const { return layer.getPixel(x, y); }
    void set(int x, int y, uint16_t value) { layer.putPixel(x, y, value); }
    void clear(uint16_t value = 0) { std::fill(pixels.begin(), pixels.end(), value); }
};

} // namespace support
