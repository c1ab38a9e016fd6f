// The recording BlitBuf of the tests; see MemoryBlitBuf.h.
#include "platform/fake/MemoryBlitBuf.h"

#include "resources/Bitmaps.h"

namespace platform {

gfx::SurfaceMemory MemoryBlitBuf::createSurface(int width, int height)
{
    // The flag is used up by one call, so the createSurface after a failed one succeeds again. A
    // failed call leaves memory_ and surfacesCreated as they were.
    if (failNextInit) {
        failNextInit = false;
        return gfx::SurfaceMemory{};
    }
    // Widening before the multiplication keeps large sizes out of int arithmetic; assign also
    // zeroes pixels left by an earlier surface.
    memory_.assign(static_cast<size_t>(width) * height, 0);
    ++surfacesCreated;
    return gfx::SurfaceMemory{memory_.data(), width};
}

void MemoryBlitBuf::destroySurface()
{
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
    // The text is copied by its length, so it needs no terminator and may change after the call.
    texts.push_back(
        TextCall{std::string(text, static_cast<size_t>(length)), x, y, w, h, align, font, style});
}

bool MemoryBlitBuf::renderBitmap(int bitmap, int x, int y, int w, int h)
{
    resources::DecodedBitmap image;
    if (!resources::LoadBitmap(bitmap, image)) {
        return false;
    }
    copyToSurface(image.pixels.data(), image.width, image.height, x, y, w, h);
    return true;
}

} // namespace platform
