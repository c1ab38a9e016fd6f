// The canvas's scaling and its copy of the painted pixels; see CanvasPresenter.h.
#include "platform/qt/CanvasPresenter.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// One logical row into the first of its s device rows; a fixed S lets the compiler unroll the
// block's width.
template <int S> void ScaleRow(const uint16_t* from, int count, uint32_t* to)
{
    // With S = 2 the pixels a, b, c become a, a, b, b, c, c; to needs room for count * S pixels.
    for (int i = 0; i < count; ++i) {
        const uint32_t c = Rgb565ToRgb32(from[i]);
        for (int k = 0; k < S; ++k) {
            to[k] = c;
        }
        to += S;
    }
}

// The same widening for a scale known only at run time; ScaleRgb16Into comes here for scales above
// 4.
void ScaleRowAny(const uint16_t* from, int count, int s, uint32_t* to)
{
    for (int i = 0; i < count; ++i) {
        const uint32_t c = Rgb565ToRgb32(from[i]);
        std::fill_n(to, s, c);
        to += s;
    }
}

// Valid for 16-bit surfaces only, so the callers check for Format_RGB16 first. constScanLine reads
// without detaching a shared image.
const uint16_t* SurfaceRow(const QImage& surface, int y)
{
    return reinterpret_cast<const uint16_t*>(surface.constScanLine(y));
}

} // namespace

void ScaleRgb16Into(const QImage& surface, const QRect& logical, int scale, QImage& target)
{
    // From here on r lies within the surface, so no row or column read below is out of range.
    const QRect r = logical & surface.rect();
    // The target must reach the scaled right and bottom edges, not just hold the rectangle's size:
    // x 10, width 5 and scale 3 need a width of at least 45. Anything unfit leaves the target
    // untouched.
    if (r.isEmpty() || scale < 1 || surface.format() != QImage::Format_RGB16 ||
        target.depth() != 32 || target.width() < (r.x() + r.width()) * scale ||
        target.height() < (r.y() + r.height()) * scale) {
        return;
    }
    const int s = scale;
    const size_t rowBytes = static_cast<size_t>(r.width()) * s * sizeof(uint32_t);
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const uint16_t* from = SurfaceRow(surface, y) + r.x();
        // The first scanLine call detaches the target if its pixels are shared; the later calls
        // then find it unshared, so this pointer stays good for the copies below.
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
        // Each colour is converted once per logical row; the other s - 1 device rows are plain
        // copies of the first. At scale 3, logical row 5 fills device row 15, which is copied to
        // 16 and 17.
        for (int k = 1; k < s; ++k) {
            std::memcpy(reinterpret_cast<uint32_t*>(target.scanLine(y * s + k)) + r.x() * s, first,
                        rowBytes);
        }
    }
}

// The copy is indexed by its own width, so comparing is only meaningful against a surface of the
// same size. An empty copy means nothing was painted yet.
bool PresentedPixels::sameSize(const QImage& surface) const
{
    return surface.width() == width_ && surface.height() == height_ && !pixels_.empty();
}

// Keeps the pixels and the size but trusts none of them: the next forChanges reports its whole
// rectangle without comparing.
void PresentedPixels::forget()
{
    known_ = QRegion();
    allKnown_ = false;
}

void PresentedPixels::forgetRect(const QRect& rect)
{
    // Nothing known means nothing to take away, which spares the region arithmetic.
    if (rect.isEmpty() || (!allKnown_ && known_.isEmpty())) {
        return;
    }
    // Works in the all-known state too, because painted then leaves known_ as the full surface
    // rectangle.
    known_ -= rect;
    allKnown_ = false;
}

void PresentedPixels::forChanges(const QImage& surface, const QRect& rect,
                                 const std::function<void(const QRect&)>& changed)
{
    if (surface.isNull() || surface.format() != QImage::Format_RGB16) {
        return;
    }
    const QRect r = rect & surface.rect();
    if (r.isEmpty()) {
        return;
    }
    if (!sameSize(surface)) {
        // Painted from another surface, or never: all of it differs.
        changed(r);
        return;
    }
    // 1. What was never painted differs as a whole; the rest is compared pixel by pixel. Once
    // all of it was painted (every frame but the first few) that is the rectangle itself, with no
    // region to build.
    if (allKnown_) {
        reportDifferences(surface, r, changed);
        return;
    }
    for (const QRect& unknown : QRegion(r) - known_) {
        changed(unknown);
    }
    for (const QRect& part : QRegion(r) & known_) {
        reportDifferences(surface, part, changed);
    }
}

// 2. Bands of consecutive rows that differ, each over the columns where its rows do.
void PresentedPixels::reportDifferences(const QImage& surface, const QRect& part,
                                        const std::function<void(const QRect&)>& changed) const
{
    int bandTop = -1;
    int bandLeft = 0;
    int bandRight = 0;
    // Runs one row past the bottom. That extra row counts as equal, so a band reaching the last
    // row is still closed and reported.
    for (int y = part.top(); y <= part.bottom() + 1; ++y) {
        int first = -1;
        int last = -1;
        if (y <= part.bottom()) {
            const uint16_t* now = SurfaceRow(surface, y);
            const uint16_t* was = pixels_.data() + static_cast<size_t>(y) * width_;
            const int left = part.left();
            const int right = part.right();
            if (std::memcmp(now + left, was + left, sizeof(uint16_t) * part.width()) != 0) {
                first = left;
                // Needs no bounds check: memcmp has just found a difference in this span, so both
                // searches stop inside it.
                while (now[first] == was[first]) {
                    ++first;
                }
                last = right;
                while (now[last] == was[last]) {
                    --last;
                }
            }
        }
        if (first >= 0) {
            if (bandTop < 0) {
                bandTop = y;
                bandLeft = first;
                bandRight = last;
            } else {
                // The band widens to cover every row in it. If row 10 differs in columns 4 to 6,
                // row 11 in 2 to 5 and row 12 not at all, one rectangle is reported, columns 2 to
                // 6 of rows 10 and 11.
                bandLeft = std::min(bandLeft, first);
                bandRight = std::max(bandRight, last);
            }
        } else if (bandTop >= 0) {
            // The two-point QRect includes both corners, so y - 1 is the last row that differed.
            changed(QRect(QPoint(bandLeft, bandTop), QPoint(bandRight, y - 1)));
            bandTop = -1;
        }
    }
}

void PresentedPixels::painted(const QImage& surface, const QRect& rect)
{
    if (surface.isNull() || surface.format() != QImage::Format_RGB16) {
        return;
    }
    if (!sameSize(surface)) {
        width_ = surface.width();
        height_ = surface.height();
        // The zeros are only filler; forget makes sure they are not compared as if they had been
        // painted.
        pixels_.assign(static_cast<size_t>(width_) * height_, 0);
        forget();
    }
    const QRect r = rect & surface.rect();
    if (r.isEmpty()) {
        return;
    }
    // Copied row by row because QImage pads its rows to four bytes, while pixels_ holds them
    // without gaps; the two differ when the width is odd.
    for (int y = r.top(); y <= r.bottom(); ++y) {
        std::memcpy(pixels_.data() + static_cast<size_t>(y) * width_ + r.x(),
                    SurfaceRow(surface, y) + r.x(), sizeof(uint16_t) * r.width());
    }
    if (!allKnown_) {
        known_ += r;
        // Once the painted parts together cover the surface, later calls skip the region work
        // until something is forgotten or the size changes.
        allKnown_ = (QRegion(surface.rect()) - known_).isEmpty();
        if (allKnown_) {
            // Replaces whatever pieces were gathered with one rectangle, from which forgetRect can
            // subtract.
            known_ = QRegion(surface.rect());
        }
    }
}

} // namespace platform
