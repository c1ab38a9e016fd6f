// The raster primitives of PixelLayer. Figures are clipped or rejected with one bounds test per
// run or figure, so the per-pixel loops stay free of checks; only glyph cells that are not wholly
// inside the buffer are drawn pixel by pixel with a test each.
//
// Sections: ---- helpers ---- binding and pixels ---- fade ---- text ---- lines and rings
//           ---- runs, rectangles, arrows ---- image copy and self-test
#include "gfx/PixelLayer.h"

#include "common/CpuFeatures.h"
#include "gfx/Fonts.h"
#include "gfx/Images.h"

#include <algorithm>
#include <cstddef>
#include <limits>

#if TUNER_X86
#include <immintrin.h>
#endif

namespace gfx {

namespace {

// ---- helpers -------------------------------------------------------------------------------

// The accumulator half of fade: true when a darkening step is due. Saturates rather than
// overflowing when a rate of 100 or more lets the accumulator grow without bound.
bool FadeDue(PixelLayer& layer)
{
    int64_t sum = int64_t{layer.fadeAccumulator} + layer.fadeRate;
    sum = std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(),
                              std::numeric_limits<int32_t>::max());
    if (sum < 100) {
        layer.fadeAccumulator = static_cast<int32_t>(sum);
        return false;
    }
    layer.fadeAccumulator = static_cast<int32_t>(sum - 100); // once, however large the sum
    return true;
}

bool InsideBuffer(const PixelLayer& layer, int64_t x, int64_t y)
{
    return x >= 0 && x < layer.width && y >= 0 && y < layer.height;
}

// hRun / vRun on 64-bit arguments, clipped to the buffer, so that callers may compute figure
// coordinates without overflow.
void HRunClipped(PixelLayer& layer, int64_t x, int64_t y, int64_t n, Colour c)
{
    if (n <= 0 || y < 0 || y >= layer.height) {
        return;
    }
    const int64_t x0 = std::max<int64_t>(x, 0);
    const int64_t x1 = std::min<int64_t>(x + n, layer.width);
    if (x0 >= x1) {
        return;
    }
    uint16_t* row = layer.pixels + y * layer.width;
    std::fill(row + x0, row + x1, c);
}

void VRunClipped(PixelLayer& layer, int64_t x, int64_t y, int64_t n, Colour c)
{
    if (n <= 0 || x < 0 || x >= layer.width) {
        return;
    }
    const int64_t y0 = std::max<int64_t>(y, 0);
    const int64_t y1 = std::min<int64_t>(y + n, layer.height);
    if (y0 >= y1) {
        return;
    }
    const int64_t stride = layer.width;
    uint16_t* p = layer.pixels + y0 * stride + x;
    for (int64_t row = y0; row < y1; ++row, p += stride) {
        *p = c;
    }
}

// drawLine for arrow edges whose coordinates may not fit in an int; such an edge cannot be
// inside the buffer and is dropped like any other that leaves it.
void LineWide(PixelLayer& layer, int64_t x0, int64_t y0, int64_t x1, int64_t y1, Colour c)
{
    if (!InsideBuffer(layer, x0, y0) || !InsideBuffer(layer, x1, y1)) {
        return;
    }
    layer.drawLine(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1),
                   static_cast<int>(y1), c);
}

// One glyph cell with its top-left at (penX, penY). Cell digit k of a row word is the k-th
// hexadecimal digit from the most significant end: 0 leaves the pixel, 1 is shade, else main.
template <int Rows, int Columns>
void DrawGlyph(PixelLayer& layer, const uint32_t (&glyph)[Rows], int64_t penX, int64_t penY,
               Colour main, Colour shade)
{
    const int64_t stride = layer.width;
    const bool wholeCell =
        penX >= 0 && penX + Columns <= layer.width && penY >= 0 && penY + Rows <= layer.height;
    if (wholeCell) {
        uint16_t* row = layer.pixels + penY * stride + penX;
        for (int r = 0; r < Rows; ++r, row += stride) {
            const uint32_t bits = glyph[r];
            for (int k = 0; k < Columns; ++k) {
                const uint32_t cell = (bits >> (28 - 4 * k)) & 0xFu;
                if (cell != 0) {
                    row[k] = cell == 1 ? shade : main;
                }
            }
        }
        return;
    }
    for (int r = 0; r < Rows; ++r) {
        const uint32_t bits = glyph[r];
        for (int k = 0; k < Columns; ++k) {
            const uint32_t cell = (bits >> (28 - 4 * k)) & 0xFu;
            if (cell != 0 && InsideBuffer(layer, penX + k, penY + r)) {
                layer.pixels[(penY + r) * stride + penX + k] = cell == 1 ? shade : main;
            }
        }
    }
}

// The text loop of both fonts. The pen is kept in 64 bits: a start far outside the buffer
// must not overflow while it advances.
template <int Rows, int Columns, int Advance, int LinePitch, bool EndsAtMissingGlyph>
void DrawFontText(PixelLayer& layer, const uint32_t (&font)[kGlyphCount][Rows], const char* text,
                  int x, int y, Colour main, Colour shade)
{
    if (text == nullptr || layer.pixels == nullptr) {
        return;
    }
    const int64_t width = layer.width;
    const int64_t height = layer.height;
    int64_t penX = x;
    int64_t penY = y;
    for (const char* p = text; *p != 0; ++p) {
        const int c = static_cast<signed char>(*p);
        if (c == 10 || c == 13) {
            penX = 0; // the pen does not move down
        } else if (c == 32) {
            penX += Advance;
        } else if (c == 8) {
            if (penX >= Advance) {
                penX -= Advance;
            }
        } else {
            // Codes 35..127 and 128 (-128 as a signed byte) have glyphs 0..93.
            const uint32_t g = static_cast<uint32_t>(c - kFirstGlyph) & 0xFFu;
            if (g >= static_cast<uint32_t>(kGlyphCount)) {
                if (EndsAtMissingGlyph) {
                    return;
                }
                continue; // skipped: no advance and no wrap check
            }
            DrawGlyph<Rows, Columns>(layer, font[g], penX, penY, main, shade);
            penX += Advance;
        }
        if (penX > width - (Advance + 1)) {
            penX = 0;
            if (penY < height - Rows) { // on the last line the pen stays on it
                penY += LinePitch;
            }
        }
    }
}

} // namespace

// ---- binding and pixels ------------------------------------------------------------------

int PixelLayer::init(int32_t w, int32_t h, uint16_t* p)
{
    const bool usable =
        p != nullptr && w >= 0 && h >= 0 && int64_t{w} * h <= std::numeric_limits<int32_t>::max();
    pixels = p;
    width = usable ? w : 0;
    height = usable ? h : 0;
    pixelCount = width * height;
    return 0;
}

uint16_t PixelLayer::getPixel(int x, int y) const
{
    if (!InsideBuffer(*this, x, y)) {
        return 0;
    }
    return pixels[static_cast<ptrdiff_t>(y) * width + x];
}

void PixelLayer::putPixel(int x, int y, Colour c)
{
    if (!InsideBuffer(*this, x, y)) {
        return;
    }
    pixels[static_cast<ptrdiff_t>(y) * width + x] = c;
}

// ---- fade --------------------------------------------------------------------------------

// One darkening step on a run of pixels; FadeStep maps 0 to 0, so black pixels need no test.
// The step darkens each channel on its own (none borrows from the next: each channel is at least
// what is taken off it), so it is also the OR of three per-channel tables, which is what the
// AVX-512 path looks up: blue and red in 32-entry word permutes, green in a 64-entry one. That is
// six instructions per 32 pixels in place of eleven shifts, masks and differences, which kept the
// frame's pass bound by arithmetic rather than by memory. Its stores are aligned to 64 bytes after
// a masked head, and a masked tail ends the run. Where the processor has only AVX2, the step
// runs on sixteen 16-bit lanes at once: every shift, mask and difference of FadeStep fits in 16
// bits (the input has 16, the shifts go right, and the final cut to 16 bits is the lanes' own
// wrap), so each lane gives FadeStep's pixel. Otherwise blocks of a fixed 16 pixels let gcc's -O2
// cost model vectorise with SSE2 (it vectorises only loops that need no scalar remainder). All are
// reachable for the tests.
namespace detail {

void FadePixelsPortable(uint16_t* p, int64_t n)
{
    constexpr int64_t kBlock = 16;
    int64_t i = 0;
    for (; i + kBlock <= n; i += kBlock) {
        for (int64_t k = 0; k < kBlock; ++k) {
            p[i + k] = FadeStep(p[i + k]);
        }
    }
    for (; i < n; ++i) {
        p[i] = FadeStep(p[i]);
    }
}

#if TUNER_X86
[[gnu::target("avx2")]] static void FadePixels16(uint16_t* p, int64_t n)
{
    const __m256i low = _mm256_set1_epi16(0x0821);
    const __m256i mid = _mm256_set1_epi16(0x18E3);
    const __m256i high = _mm256_set1_epi16(0x2104);
    int64_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m256i* at = reinterpret_cast<__m256i*>(p + i);
        const __m256i v = _mm256_loadu_si256(at);
        const __m256i v2 = _mm256_srli_epi16(v, 2);
        const __m256i notMultipleOf8 =
            _mm256_and_si256(_mm256_or_si256(_mm256_or_si256(v2, _mm256_srli_epi16(v, 1)), v), low);
        __m256i r = _mm256_sub_epi16(v, notMultipleOf8);
        r = _mm256_sub_epi16(r, _mm256_and_si256(_mm256_srli_epi16(v, 3), mid));
        r = _mm256_sub_epi16(r, _mm256_and_si256(v2, high));
        _mm256_storeu_si256(at, r);
    }
    for (; i < n; ++i) {
        p[i] = FadeStep(p[i]);
    }
}

// FadeStep of every value of one channel, in the channel's place.
template <int Entries, int Shift> struct ChannelFadeTable {
    alignas(64) uint16_t step[Entries];
    constexpr ChannelFadeTable() : step()
    {
        for (int c = 0; c < Entries; ++c) {
            step[c] = FadeStep(static_cast<uint16_t>(c << Shift));
        }
    }
};
constexpr ChannelFadeTable<32, 0> kBlueFade;
constexpr ChannelFadeTable<64, 5> kGreenFade;
constexpr ChannelFadeTable<32, 11> kRedFade;

struct FadeTables512 {
    __m512i blue, red, greenLow, greenHigh;
};

// vpermw takes the low 5 bits of each lane as its index and vpermt2w the low 6, so blue needs no
// mask and green only the shift.
[[gnu::target("avx512f,avx512bw"), gnu::always_inline]] inline __m512i
FadeStep32(__m512i v, const FadeTables512& t)
{
    const __m512i blue = _mm512_permutexvar_epi16(v, t.blue);
    const __m512i green =
        _mm512_permutex2var_epi16(t.greenLow, _mm512_srli_epi16(v, 5), t.greenHigh);
    const __m512i red = _mm512_permutexvar_epi16(_mm512_srli_epi16(v, 11), t.red);
    return _mm512_ternarylogic_epi32(blue, green, red, 0xFE); // blue | green | red
}

// The first count (0 to 32) pixels at p, and nothing after them.
[[gnu::target("avx512f,avx512bw"), gnu::always_inline]] inline void
FadeMasked32(uint16_t* p, int64_t count, const FadeTables512& t)
{
    const __mmask32 m = _cvtu32_mask32(static_cast<uint32_t>((uint64_t{1} << count) - 1));
    _mm512_mask_storeu_epi16(p, m, FadeStep32(_mm512_maskz_loadu_epi16(m, p), t));
}

[[gnu::target("avx512f,avx512bw")]] static void FadePixels32(uint16_t* p, int64_t n)
{
    const FadeTables512 t{_mm512_load_si512(kBlueFade.step), _mm512_load_si512(kRedFade.step),
                          _mm512_load_si512(kGreenFade.step),
                          _mm512_load_si512(kGreenFade.step + 32)};
    // Up to the first 64-byte boundary, so that no load or store below splits a cache line.
    const int64_t head =
        std::min<int64_t>(n, ((64 - (reinterpret_cast<uintptr_t>(p) & 63)) & 63) / 2);
    if (head > 0) {
        FadeMasked32(p, head, t);
    }
    int64_t i = head;
    for (; i + 64 <= n; i += 64) {
        const __m512i a = _mm512_load_si512(p + i);
        const __m512i b = _mm512_load_si512(p + i + 32);
        _mm512_store_si512(p + i, FadeStep32(a, t));
        _mm512_store_si512(p + i + 32, FadeStep32(b, t));
    }
    if (i + 32 <= n) {
        _mm512_store_si512(p + i, FadeStep32(_mm512_load_si512(p + i), t));
        i += 32;
    }
    if (i < n) {
        FadeMasked32(p + i, n - i, t);
    }
}
#endif

// False, doing nothing, where the processor has no AVX2.
bool FadePixelsAvx2(uint16_t* p, int64_t n)
{
#if TUNER_X86
    if (common::HasAvx2()) {
        FadePixels16(p, n);
        return true;
    }
#else
    static_cast<void>(p);
    static_cast<void>(n);
#endif
    return false;
}

// False, doing nothing, where the processor has no AVX-512 (F and BW).
bool FadePixelsAvx512(uint16_t* p, int64_t n)
{
#if TUNER_X86
    if (common::HasAvx512()) {
        FadePixels32(p, n);
        return true;
    }
#else
    static_cast<void>(p);
    static_cast<void>(n);
#endif
    return false;
}

} // namespace detail

namespace {

void FadePixels(uint16_t* p, int64_t n)
{
    if (!detail::FadePixelsAvx512(p, n) && !detail::FadePixelsAvx2(p, n)) {
        detail::FadePixelsPortable(p, n);
    }
}

} // namespace

void PixelLayer::fade()
{
    if (!FadeDue(*this) || pixels == nullptr) {
        return;
    }
    FadePixels(pixels, std::min<int64_t>(pixelCount, int64_t{width} * height));
}

void PixelLayer::fadeRect(int x, int y, int w, int h)
{
    if (!FadeDue(*this) || pixels == nullptr || w <= 0 || h <= 0) {
        return;
    }
    const int64_t x0 = std::max<int64_t>(x, 0);
    const int64_t x1 = std::min<int64_t>(int64_t{x} + w, width);
    const int64_t y0 = std::max<int64_t>(y, 0);
    const int64_t y1 = std::min<int64_t>(int64_t{y} + h, height);
    for (int64_t row = y0; row < y1 && x0 < x1; ++row) {
        FadePixels(pixels + row * width + x0, x1 - x0);
    }
}

// ---- text --------------------------------------------------------------------------------

void PixelLayer::drawText(const char* text, int x, int y, Colour main, Colour shade)
{
    DrawFontText<kSmallRows, 7, 7, 11, false>(*this, kSmallFont, text, x, y, main, shade);
}

void PixelLayer::drawTextShaded(const char* text, int x, int y)
{
    drawText(text, x, y, colour, HalfBrightness(colour));
}

void PixelLayer::drawTextLarge(const char* text, int x, int y, Colour main, Colour shade)
{
    DrawFontText<kLargeRows, 8, 8, 14, true>(*this, kLargeFont, text, x, y, main, shade);
}

void PixelLayer::drawTextLargeShaded(const char* text, int x, int y)
{
    drawTextLarge(text, x, y, colour, HalfBrightness(colour));
}

// ---- lines and rings ----------------------------------------------------------------------

// Integer Bresenham; both ends lie in the buffer, so every point between does too.
void PixelLayer::drawLine(int x0, int y0, int x1, int y1, Colour c)
{
    if (x0 < 0 || y0 < 0 || x1 < 0 || y1 < 0 || x0 >= width || x1 >= width || y0 >= height ||
        y1 >= height || pixels == nullptr) {
        return;
    }
    const int dx = x1 - x0;
    const int dy = y1 - y0;
    const int sx = (dx > 0) - (dx < 0);
    const int sy = (dy > 0) - (dy < 0);
    const int ax = dx < 0 ? -dx : dx;
    const int ay = dy < 0 ? -dy : dy;
    const ptrdiff_t stride = width;
    int x = x0;
    int y = y0;
    if (ax >= ay) { // x-major, and the single point
        int err = ay - (ax >> 1);
        for (;;) {
            pixels[y * stride + x] = c;
            if (x == x1) {
                break;
            }
            if (err >= 0) { // a tie steps the minor axis
                y += sy;
                err -= ax;
            }
            x += sx;
            err += ay;
        }
        return;
    }
    int err = ax - (ay >> 1);
    pixels[y * stride + x] = c;
    while (y != y1) {
        if (err >= 0) {
            x += sx;
            err -= ay;
        }
        y += sy;
        pixels[y * stride + x] = c;
        err += ax;
    }
}

void PixelLayer::drawRing(int cx, int cy, int innerRadius, int outerRadius, Colour c)
{
    const int64_t a = innerRadius;
    const int64_t b = outerRadius;
    // Row 0 is never reached: the top of the square must lie at row 1 or below.
    if (b < 0 || cx - b < 0 || cx + b > int64_t{width} - 1 || cy - b < 1 ||
        cy + b > int64_t{height} - 1 || pixels == nullptr) {
        return;
    }
    const int64_t low = a * (a - 1);
    const int64_t high = b * (b + 1);
    const ptrdiff_t stride = width;
    for (int64_t i = 0; i <= b; ++i) {
        for (int64_t j = 0; j <= b; ++j) {
            const int64_t d = i * i + j * j;
            if (low <= d && d <= high) {
                pixels[(cy + j) * stride + cx + i] = c;
                pixels[(cy - j) * stride + cx + i] = c;
                pixels[(cy + j) * stride + cx - i] = c;
                pixels[(cy - j) * stride + cx - i] = c;
            }
        }
    }
}

// ---- runs, rectangles, arrows -------------------------------------------------------------

void PixelLayer::hRun(int x, int y, int n, Colour c)
{
    if (pixels != nullptr) {
        HRunClipped(*this, x, y, n, c);
    }
}

void PixelLayer::vRun(int x, int y, int n, Colour c)
{
    if (pixels != nullptr) {
        VRunClipped(*this, x, y, n, c);
    }
}

void PixelLayer::drawRect(int x, int y, int w, int h, Colour c)
{
    if (pixels == nullptr) {
        return;
    }
    HRunClipped(*this, x, y, w, c);
    VRunClipped(*this, x, y, h, c);
    HRunClipped(*this, x, int64_t{y} + h - 1, w, c);
    VRunClipped(*this, int64_t{x} + w - 1, y, h, c);
}

void PixelLayer::fillRect(int x, int y, int w, int h, Colour c)
{
    if (pixels == nullptr || w <= 0 || h <= 0) {
        return;
    }
    const int64_t y0 = std::max<int64_t>(y, 0);
    const int64_t y1 = std::min<int64_t>(int64_t{y} + h, height);
    for (int64_t row = y0; row < y1; ++row) {
        HRunClipped(*this, x, row, w, c);
    }
}

void PixelLayer::fillArrow(int x, int y, int n, Colour c)
{
    if (pixels == nullptr || n == 0 || width == 0) {
        return;
    }
    const int64_t m = n < 0 ? -int64_t{n} : int64_t{n};
    const int64_t s = n > 0 ? 1 : -1;
    // Step i draws the short column x + s*i and the long column x - s*i in one colour, so the
    // two sets of columns may be drawn apart, each over only the steps whose column is inside.
    const int64_t w = width;
    const int64_t rightFirst = -int64_t{x}; // steps i with x + i in 0 .. width-1
    const int64_t rightLast = w - 1 - x;
    const int64_t leftFirst = x - w + 1; // steps i with x - i in 0 .. width-1
    const int64_t leftLast = x;
    const int64_t shortFirst = std::max<int64_t>(0, s > 0 ? rightFirst : leftFirst);
    const int64_t shortLast = std::min<int64_t>(m - 1, s > 0 ? rightLast : leftLast);
    for (int64_t i = shortFirst; i <= shortLast; ++i) {
        VRunClipped(*this, x + s * i, y - (m - 1 - i), 2 * (m - 1 - i) + 1, c);
    }
    const int64_t longFirst = std::max<int64_t>(0, s > 0 ? leftFirst : rightFirst);
    const int64_t longLast = std::min<int64_t>(m - 1, s > 0 ? leftLast : rightLast);
    for (int64_t i = longFirst; i <= longLast; ++i) {
        VRunClipped(*this, x - s * i, y - (m - 1 + i), 2 * (m - 1 + i) + 1, c);
    }
}

void PixelLayer::drawArrow(int x, int y, int n, Colour c)
{
    const int64_t k = n >= 0 ? int64_t{n} - 1 : int64_t{n} + 1;
    LineWide(*this, x + k, y, x - k, y - 2 * k, c);
    LineWide(*this, x + k, y, x - k, y + 2 * k, c);
    LineWide(*this, x - k, y + 2 * k, x - k, y - 2 * k, c);
}

// ---- image copy and self-test --------------------------------------------------------------

void PixelLayer::blitRGB(const uint8_t* rgb, int x, int y, int w, int h)
{
    if (rgb == nullptr || pixels == nullptr || w <= 0 || h <= 0) {
        return;
    }
    // Copy columns first..cw-1 and rows top..ch-1 of the source, relative to its corner.
    const int64_t cw = std::min<int64_t>(w, int64_t{width} - x);
    const int64_t ch = std::min<int64_t>(h, int64_t{height} - y);
    const int64_t first = std::max<int64_t>(0, -int64_t{x});
    const int64_t top = std::max<int64_t>(0, -int64_t{y});
    if (first >= cw || top >= ch) {
        return;
    }
    for (int64_t i = top; i < ch; ++i) {
        const uint8_t* src = rgb + 3 * (i * w + first); // source rows stay 3 * w bytes apart
        uint16_t* dst = pixels + (y + i) * width + x + first;
        for (int64_t j = first; j < cw; ++j, src += 3) {
            *dst++ = static_cast<uint16_t>(((src[0] & 0xF8u) << 8) | ((src[1] & 0xFCu) << 3) |
                                           (src[2] >> 3));
        }
    }
}

void PixelLayer::selfTest()
{
    if (pixels == nullptr) {
        return;
    }
    fade();
    fade();
    fade();
    const PackedImage& logo = LogoImage();
    blitRGB(logo.pixels, 0, 60, logo.width, logo.height);
    colour = palette::kLavenderWhite;
    drawTextLargeShaded("Char testing. ok?", 0, 0);
    drawRect(0, 10, 10, 10);
    drawTextLargeShaded("./0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ", 0,
                        10);
    colour = palette::kMintWhite;
    drawRect(0, 120, 10, 10);
    drawTextShaded("./0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ backs\bpace",
                   0, 120);
}

} // namespace gfx
