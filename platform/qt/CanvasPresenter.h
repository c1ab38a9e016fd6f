// What the window's canvas needs to show the RGB565 surface cheaply at a whole-number scale: the
// scaling itself (each logical pixel an s x s block of its 32-bit colour, the same pixels as an
// unsmoothed QPainter::drawImage of the surface, which on Qt 6 hands every frame to its thread
// pool). Which parts to show is the BlitBuf's to say (what its composition changed). GUI thread
// only.
#pragma once

#include <QImage>
#include <QRect>
#include <cstdint>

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

} // namespace platform
