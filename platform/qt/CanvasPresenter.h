// What the window's canvas needs to show the RGB565 surface cheaply at a whole-number scale:
// the scaling itself (each logical pixel an s x s block of its 32-bit colour, the same pixels as
// an unsmoothed QPainter::drawImage of the surface, which on Qt 6 hands every frame to its thread
// pool), and the copy of what the canvas last painted, so that a presented rectangle repaints
// only the pixels that differ from what is on the screen. GUI thread only.
#pragma once

#include <QImage>
#include <QRect>
#include <QRegion>
#include <cstdint>
#include <functional>
#include <vector>

namespace platform {

// An RGB565 colour as Qt converts it to RGB32: each channel's high bits repeated into the low
// ones, opaque.
constexpr uint32_t Rgb565ToRgb32(uint16_t c)
{
    const uint32_t v = c;
    return 0xff000000u | (((v << 3) & 0xf8u) | ((v >> 2) & 0x07u)) |
           (((v << 5) & 0xfc00u) | ((v >> 1) & 0x0300u)) |
           (((v << 8) & 0xf80000u) | ((v << 3) & 0x070000u));
}

// Writes the logical rectangle of surface (Format_RGB16; clipped to it) scaled by scale (>= 1)
// into target (Format_RGB32 or Format_ARGB32_Premultiplied, at least surface size x scale) at
// the rectangle's scaled position.
void ScaleRgb16Into(const QImage& surface, const QRect& logical, int scale, QImage& target);

// The surface's pixels as the canvas last painted them, per logical pixel. A pixel that was
// never painted, or that was painted from a surface of another size, counts as differing.
class PresentedPixels {
public:
    // Calls changed(rect) for the parts of rect (logical; clipped to the surface) where the
    // surface differs from what was painted: bands of whole rows, each as narrow as its rows'
    // differences allow. A null surface reports nothing.
    void forChanges(const QImage& surface, const QRect& rect,
                    const std::function<void(const QRect&)>& changed);
    // The canvas has painted rect (logical) from surface as it is now.
    void painted(const QImage& surface, const QRect& rect);
    // The canvas has painted part of rect's pixels (logical): they differ until painted whole.
    void forgetRect(const QRect& rect);
    // Forgets what was painted: every pixel differs from now on.
    void forget();

private:
    bool sameSize(const QImage& surface) const;
    // forChanges over part, all of whose pixels were painted.
    void reportDifferences(const QImage& surface, const QRect& part,
                           const std::function<void(const QRect&)>& changed) const;

    int width_ = 0;
    int height_ = 0;
    std::vector<uint16_t> pixels_; // width_ x height_, rows packed
    QRegion known_;                // where pixels_ holds what was painted
    bool allKnown_ = false;        // known_ is the whole surface (the usual case, checked fast)
};

} // namespace platform
