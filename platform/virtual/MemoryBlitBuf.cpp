// The recording BlitBuf of the tests; see MemoryBlitBuf.h.
#include "platform/virtual/MemoryBlitBuf.h"

#include "common/ErrorCodes.h"
#include "resources/Bitmaps.h"

#include <algorithm>

namespace platform {

gfx::SurfaceMemory MemoryBlitBuf::createSurface(int width, int height)
{
    // The flag clears itself, so only one creation fails; memory_ and width_ stay as they were.
    if (failNextInit) {
        failNextInit = false;
        return gfx::SurfaceMemory{};
    }
    memory_.assign(static_cast<size_t>(width) * height, 0);
    width_ = width;
    ++surfacesCreated;
    return gfx::SurfaceMemory{memory_.data(), width};
}

void MemoryBlitBuf::destroySurface()
{
    // clear alone would keep the capacity. width_ keeps its value, but renderText then counts 0
    // rows and paints nothing.
    memory_.clear();
    memory_.shrink_to_fit();
}

void MemoryBlitBuf::presentRect(int x, int y, int w, int h)
{
    presented.push_back({x, y, w, h});
}

void MemoryBlitBuf::renderText(const char* text, int length, int x, int y, int w, int h,
                               gfx::TextAlign align, gfx::TextFont font,
                               const gfx::TextStyle& style)
{
    // Copies exactly length characters, so text needs no terminating zero.
    texts.push_back(
        TextCall{std::string(text, static_cast<size_t>(length)), x, y, w, h, align, font, style});
    if (textInk == 0 || width_ == 0)
        return;
    // The height is derived, not stored: 50 pixels at width 10 give 5 rows. The loops clip the box
    // to the surface, so x = -2 with w = 5 paints columns 0 to 2.
    const int rows = static_cast<int>(memory_.size()) / width_;
    for (int row = std::max(y, 0); row < std::min(y + h, rows); ++row)
        for (int col = std::max(x, 0); col < std::min(x + w, width_); ++col)
            memory_[static_cast<size_t>(row) * static_cast<size_t>(width_) +
                    static_cast<size_t>(col)] = textInk;
}

int MemoryBlitBuf::renderBitmap(int bitmap, int x, int y, int w, int h)
{
    resources::DecodedBitmap image;
    // A bitmap that does not load leaves the surface untouched.
    if (!resources::LoadBitmap(bitmap, image)) {
        return common::kErrNotFound;
    }
    copyToSurface(image.pixels.data(), image.width, image.height, x, y, w, h);
    return common::kOk;
}

} // namespace platform
