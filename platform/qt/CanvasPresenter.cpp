// The canvas's scaling; see CanvasPresenter.h.
#include "platform/qt/CanvasPresenter.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// One logical row into the first of its s device rows; a fixed S lets the compiler unroll the
// block's width.
template <int S> void ScaleRow(const uint16_t* from, int count, uint32_t* to)
{
    for (int i = 0; i < count; ++i) {
        const uint32_t c = Rgb565ToRgb32(from[i]);
        for (int k = 0; k < S; ++k) {
            to[k] = c;
        }
        to += S;
    }
}

// Serves the scales without a fixed instantiation, 5 and up as called here; s is a run-time value,
// so the fill length is too.
void ScaleRowAny(const uint16_t* from, int count, int s, uint32_t* to)
{
    for (int i = 0; i < count; ++i) {
        const uint32_t c = Rgb565ToRgb32(from[i]);
        std::fill_n(to, s, c);
        to += s;
    }
}

// Rows are found through QImage because its scan lines are padded to 32 bits: an odd width makes
// the stride longer than width * 2 bytes.
const uint16_t* SurfaceRow(const QImage& surface, int y)
{
    return reinterpret_cast<const uint16_t*>(surface.constScanLine(y));
}

} // namespace

void ScaleRgb16Into(const QImage& surface, const QRect& logical, int scale, QImage& target)
{
    const QRect r = logical & surface.rect();
    // Nothing is drawn on a mismatch. The size test covers only the clipped rectangle's far edges,
    // which bound every write below.
    if (r.isEmpty() || scale < 1 || surface.format() != QImage::Format_RGB16 ||
        target.depth() != 32 || target.width() < (r.x() + r.width()) * scale ||
        target.height() < (r.y() + r.height()) * scale) {
        return;
    }
    const int s = scale;
    const size_t rowBytes = static_cast<size_t>(r.width()) * s * sizeof(uint32_t);
    // QRect's bottom() is the last row inside the rectangle, hence <=.
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const uint16_t* from = SurfaceRow(surface, y) + r.x();
        // With scale 3, logical x 10 and y 4 start at device pixel 30 of row 12.
        auto* first = reinterpret_cast<uint32_t*>(target.scanLine(y * s)) + r.x() * s;
        switch (s) {
        case 1:
            ScaleRow<1>(from, r.width(), first);
            break;
        case 2:
            ScaleRow<2>(from, r.width(), first);
            break;
        case 3:
            ScaleRow<3>(from, r.width(), first);
            break;
        case 4:
            ScaleRow<4>(from, r.width(), first);
            break;
        default:
            ScaleRowAny(from, r.width(), s, first);
            break;
        }
        // Colours are converted once per logical row; the other s - 1 device rows are copies, 13
        // and 14 in that example. Only rowBytes are copied, so pixels beside the rectangle stay.
        for (int k = 1; k < s; ++k) {
            std::memcpy(reinterpret_cast<uint32_t*>(target.scanLine(y * s + k)) + r.x() * s, first,
                        rowBytes);
        }
    }
}

} // namespace platform
