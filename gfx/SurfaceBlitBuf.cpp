// The BlitBuf's operations over a platform surface; see SurfaceBlitBuf.h.
//
// Sections:
//   ---- Rectangles and rows
//   ---- Lifecycle
//   ---- Copies between layers and the surface
//   ---- Composition
//   ---- Text
//   ---- The text cache
//   ---- Bitmaps
//   ---- Self-test
#include "gfx/SurfaceBlitBuf.h"

#include "common/CpuFeatures.h"
#include "common/ErrorCodes.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if TUNER_X86
#include <immintrin.h>
#endif

namespace gfx {

// ---- Rectangles and rows ------------------------------------------------------------------------

namespace {

// A rectangle as half-open column and row ranges.
struct Span {
    int left, top, right, bottom;
    bool empty() const { return left >= right || top >= bottom; }
};

// (x, y, w, h) clipped to [0, width) x [0, height); 64-bit so that x + w cannot overflow.
Span ClipRect(int x, int y, int w, int h, int width, int height)
{
    const int64_t right = std::min<int64_t>(int64_t{x} + w, width);
    const int64_t bottom = std::min<int64_t>(int64_t{y} + h, height);
    return Span{std::max(x, 0), std::max(y, 0), static_cast<int>(std::max<int64_t>(right, 0)),
                static_cast<int>(std::max<int64_t>(bottom, 0))};
}

// A layer without pixels counts as empty, whatever its width and height say.
int LayerWidth(const PixelLayer& layer)
{
    return layer.pixels ? layer.width : 0;
}
int LayerHeight(const PixelLayer& layer)
{
    return layer.pixels ? layer.height : 0;
}

} // namespace

// One run of the composition: a row of upper over lower into the surface, writing only the pixels
// whose value changes and returning the columns from the first to the last of them, which is the
// record of what the window must be told. Where the processor has AVX-512, thirty-two pixels go
// per step: a lane test for 0 makes a mask and a masked blend the select, a lane compare with the
// surface the changed mask, and a masked store writes the changed lanes only, with the stores
// aligned to 64 bytes after a masked head and a masked tail at the end; with AVX2 only, sixteen:
// a lane compare with 0 and a byte blend, a compare with the surface, and a store of the
// sixteen where any changed. All are reachable for the tests.
namespace detail {

ChangedColumns ComposeRowPortable(const uint16_t* __restrict upper,
                                  const uint16_t* __restrict lower, uint16_t* __restrict to, int n)
{
    int first = -1;
    int end = 0;
    for (int i = 0; i < n; ++i) {
        const uint16_t v = upper[i];
        const uint16_t composed = v != 0 ? v : lower[i];
        if (composed != to[i]) {
            if (first < 0) {
                first = i;
            }
            end = i + 1;
            to[i] = composed;
        }
    }
    return first < 0 ? ChangedColumns{} : ChangedColumns{first, end};
}

#if TUNER_X86
// Notes that the lanes of mask (bit k: pixel at + k) changed.
inline void NoteChanged(int at, uint32_t mask, int& first, int& end)
{
    if (first < 0) {
        first = at + std::countr_zero(mask);
    }
    end = at + 32 - std::countl_zero(mask);
}

[[gnu::target("avx2")]] static ChangedColumns ComposeRow16(const uint16_t* __restrict upper,
                                                           const uint16_t* __restrict lower,
                                                           uint16_t* __restrict to, int n)
{
    const __m256i zero = _mm256_setzero_si256();
    int first = -1;
    int end = 0;
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(upper + i));
        const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lower + i));
        const __m256i composed = _mm256_blendv_epi8(u, l, _mm256_cmpeq_epi16(u, zero));
        const __m256i was = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(to + i));
        // Two bits per pixel, one per byte: the pixel's changed when either byte is.
        const auto same =
            static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(composed, was)));
        if (same != 0xFFFFFFFFu) {
            const uint32_t changedBytes = ~same;
            if (first < 0) {
                first = i + std::countr_zero(changedBytes) / 2;
            }
            end = i + (32 - std::countl_zero(changedBytes) + 1) / 2;
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i), composed);
        }
    }
    for (; i < n; ++i) {
        const uint16_t composed = upper[i] != 0 ? upper[i] : lower[i];
        if (composed != to[i]) {
            if (first < 0) {
                first = i;
            }
            end = i + 1;
            to[i] = composed;
        }
    }
    return first < 0 ? ChangedColumns{} : ChangedColumns{first, end};
}

// The first count (0 to 32) pixels of a run, and nothing after them; returns the changed lanes.
[[gnu::target("avx512f,avx512bw"), gnu::always_inline]] inline uint32_t
ComposeMasked32(const uint16_t* upper, const uint16_t* lower, uint16_t* to, int count)
{
    const __mmask32 m = _cvtu32_mask32(static_cast<uint32_t>((uint64_t{1} << count) - 1));
    const __m512i u = _mm512_maskz_loadu_epi16(m, upper);
    const __m512i l = _mm512_maskz_loadu_epi16(m, lower);
    const __m512i composed = _mm512_mask_blend_epi16(_mm512_test_epi16_mask(u, u), l, u);
    const __mmask32 changed =
        _mm512_mask_cmpneq_epi16_mask(m, composed, _mm512_maskz_loadu_epi16(m, to));
    _mm512_mask_storeu_epi16(to, changed, composed);
    return _cvtmask32_u32(changed);
}

[[gnu::target("avx512f,avx512bw")]] static ChangedColumns
ComposeRow32(const uint16_t* __restrict upper, const uint16_t* __restrict lower,
             uint16_t* __restrict to, int n)
{
    int first = -1;
    int end = 0;
    // Up to the surface's first 64-byte boundary, so that no store below splits a cache line.
    const int head =
        std::min(n, static_cast<int>((64 - (reinterpret_cast<uintptr_t>(to) & 63)) & 63) / 2);
    if (head > 0) {
        if (const uint32_t changed = ComposeMasked32(upper, lower, to, head)) {
            NoteChanged(0, changed, first, end);
        }
    }
    int i = std::max(head, 0);
    for (; i + 32 <= n; i += 32) {
        const __m512i u = _mm512_loadu_si512(upper + i);
        const __m512i l = _mm512_loadu_si512(lower + i);
        const __m512i composed = _mm512_mask_blend_epi16(_mm512_test_epi16_mask(u, u), l, u);
        const uint32_t changed =
            _cvtmask32_u32(_mm512_cmpneq_epi16_mask(composed, _mm512_load_si512(to + i)));
        if (changed != 0) {
            _mm512_store_si512(to + i, composed);
            NoteChanged(i, changed, first, end);
        }
    }
    if (i < n) {
        if (const uint32_t changed = ComposeMasked32(upper + i, lower + i, to + i, n - i)) {
            NoteChanged(i, changed, first, end);
        }
    }
    return first < 0 ? ChangedColumns{} : ChangedColumns{first, end};
}
#endif

// False, doing nothing, where the processor has no AVX2.
bool ComposeRowAvx2(const uint16_t* upper, const uint16_t* lower, uint16_t* to, int n,
                    ChangedColumns& changed)
{
#if TUNER_X86
    if (common::HasAvx2()) {
        changed = ComposeRow16(upper, lower, to, n);
        return true;
    }
#else
    static_cast<void>(upper);
    static_cast<void>(lower);
    static_cast<void>(to);
    static_cast<void>(n);
    static_cast<void>(changed);
#endif
    return false;
}

// False, doing nothing, where the processor has no AVX-512 (F and BW).
bool ComposeRowAvx512(const uint16_t* upper, const uint16_t* lower, uint16_t* to, int n,
                      ChangedColumns& changed)
{
#if TUNER_X86
    if (common::HasAvx512()) {
        changed = ComposeRow32(upper, lower, to, n);
        return true;
    }
#else
    static_cast<void>(upper);
    static_cast<void>(lower);
    static_cast<void>(to);
    static_cast<void>(n);
    static_cast<void>(changed);
#endif
    return false;
}

} // namespace detail

namespace {

detail::ChangedColumns ComposeRow(const uint16_t* upper, const uint16_t* lower, uint16_t* to, int n)
{
    detail::ChangedColumns changed;
    if (!detail::ComposeRowAvx512(upper, lower, to, n, changed) &&
        !detail::ComposeRowAvx2(upper, lower, to, n, changed)) {
        changed = detail::ComposeRowPortable(upper, lower, to, n);
    }
    return changed;
}

Span Intersect(Span a, Span b)
{
    return Span{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

// Columns s.left .. s.right - 1 of one row, from one buffer to the other (layer and surface never
// share memory); with Keying::SkipKeyColour, the pixels of the key colour are left as they are.
void CopyRow(const uint16_t* from, uint16_t* to, Span s, Keying keying, Colour key)
{
    if (s.right <= s.left) {
        return;
    }
    if (keying == Keying::Opaque) {
        std::memcpy(to + s.left, from + s.left, sizeof(uint16_t) * (s.right - s.left));
        return;
    }
    for (int col = s.left; col < s.right; ++col) {
        if (from[col] != key) {
            to[col] = from[col];
        }
    }
}

} // namespace

// ---- Lifecycle --------------------------------------------------------------------------------

int SurfaceBlitBuf::Init(int width, int height)
{
    if (initialised_) {
        return 0;
    }
    if (width <= 0 || height <= 0) {
        return common::kErrNoSurface;
    }
    const SurfaceMemory memory = createSurface(width, height);
    if (!memory.pixels || memory.stride < width) {
        return common::kErrNoSurface;
    }
    surface_ = memory;
    width_ = width;
    height_ = height;
    kept_ = std::make_unique_for_overwrite<uint16_t[]>(static_cast<size_t>(width) * height);
    changes_.reset(width, height); // the window has shown nothing of this surface
    textStyle_ = TextStyle{};      // a new surface starts with the default colours
    clearTextCache();              // results of the last surface's fonts
    cacheHits_ = 0;
    initialised_ = true;
    return 0;
}

int SurfaceBlitBuf::Release()
{
    if (initialised_) {
        destroySurface();
    }
    surface_ = SurfaceMemory{};
    kept_.reset();
    changes_.release();
    clearTextCache();
    initialised_ = false;
    return 0;
}

void SurfaceBlitBuf::Present(int x, int y, int w, int h)
{
    if (initialised_) {
        presentRect(x, y, w, h);
    }
}

// ---- Copies between layers and the surface -----------------------------------------------------

void SurfaceBlitBuf::PutBuffer(const PixelLayer& buffer, int x, int y, int w, int h, Keying keying,
                               Colour key)
{
    if (!initialised_) {
        return;
    }
    const Span s = Intersect(ClipRect(x, y, w, h, LayerWidth(buffer), LayerHeight(buffer)),
                             ClipRect(x, y, w, h, width_, height_));
    for (int row = s.top; row < s.bottom; ++row) {
        CopyRow(buffer.pixels + static_cast<std::ptrdiff_t>(row) * buffer.width, surfaceRow(row), s,
                keying, key);
    }
    changes_.add(s.left, s.top, s.right - s.left, s.bottom - s.top);
}

void SurfaceBlitBuf::GetBuffer(PixelLayer& buffer, int x, int y, int w, int h, Keying keying,
                               Colour key)
{
    if (!initialised_) {
        return;
    }
    const Span s = Intersect(ClipRect(x, y, w, h, LayerWidth(buffer), LayerHeight(buffer)),
                             ClipRect(x, y, w, h, width_, height_));
    for (int row = s.top; row < s.bottom; ++row) {
        CopyRow(surfaceRow(row), buffer.pixels + static_cast<std::ptrdiff_t>(row) * buffer.width, s,
                keying, key);
    }
}

Colour SurfaceBlitBuf::surfacePixel(int x, int y) const
{
    if (!initialised_ || x < 0 || y < 0 || x >= width_ || y >= height_) {
        return 0;
    }
    return surface_.pixels[static_cast<std::ptrdiff_t>(y) * surface_.stride + x];
}

void SurfaceBlitBuf::copyToSurface(const uint16_t* image, int imageWidth, int imageHeight, int x,
                                   int y, int w, int h)
{
    if (!initialised_ || !image || imageWidth <= 0 || imageHeight <= 0) {
        return;
    }
    // Source (0, 0) lands on (x, y): clip to the surface, then to the image's extent from there.
    const int64_t right = std::min({int64_t{x} + w, int64_t{x} + imageWidth, int64_t{width_}});
    const int64_t bottom = std::min({int64_t{y} + h, int64_t{y} + imageHeight, int64_t{height_}});
    const int left = std::max(x, 0);
    const int top = std::max(y, 0);
    for (int row = top; row < bottom; ++row) {
        // Image column col - x: the row pointer is never formed before the image's start.
        const uint16_t* from = image + static_cast<std::ptrdiff_t>(row - y) * imageWidth;
        uint16_t* to = surfaceRow(row);
        for (int col = left; col < right; ++col) {
            to[col] = from[col - x];
        }
    }
}

// ---- Composition ------------------------------------------------------------------------------

void SurfaceBlitBuf::MergePaint(const PixelLayer& traceLayer, const PixelLayer& staticLayer)
{
    MergePaintRect(traceLayer, staticLayer, 0, 0, traceLayer.width, traceLayer.height);
}

void SurfaceBlitBuf::MergePaintRect(const PixelLayer& lower, const PixelLayer& upper, int x, int y,
                                    int w, int h)
{
    // 1. Right and bottom: the smallest of the rectangle's, both layers' and the surface's.
    //    The left and top edges are kept at 0 or more so that nothing is read before a row.
    const int64_t right = std::min(
        {int64_t{x} + w, int64_t{LayerWidth(lower)}, int64_t{LayerWidth(upper)}, int64_t{width_}});
    const int64_t bottom = std::min({int64_t{y} + h, int64_t{LayerHeight(lower)},
                                     int64_t{LayerHeight(upper)}, int64_t{height_}});
    if (!initialised_) {
        return;
    }
    // 2. Upper over lower, a row at a time; only an upper pixel of exactly 0 lets the lower one
    //    through. Only the pixels whose value changes are written, and the columns they span are
    //    the record of what changed: the window is told exactly that and compares nothing.
    const int left = std::max(x, 0);
    const int top = std::max(y, 0);
    const int n = static_cast<int>(right) - left;
    for (int row = top; row < bottom && n > 0; ++row) {
        const uint16_t* u = upper.pixels + static_cast<std::ptrdiff_t>(row) * upper.width + left;
        const uint16_t* l = lower.pixels + static_cast<std::ptrdiff_t>(row) * lower.width + left;
        const detail::ChangedColumns changed = ComposeRow(u, l, surfaceRow(row) + left, n);
        changes_.addRow(row, left + changed.first, left + changed.end);
    }
    // 3. The rectangle as requested, not as clipped.
    presentRect(x, y, w, h);
}

// ---- Text -------------------------------------------------------------------------------------

void SurfaceBlitBuf::SetTextColours(int, Colour text, Colour background)
{
    textStyle_.foreground = text;
    textStyle_.background = background;
}

void SurfaceBlitBuf::SetTextColour(int, Colour text)
{
    // Transparent from now on, for every later text, SetTextColours text included.
    textStyle_.foreground = text;
    textStyle_.transparent = true;
}

void SurfaceBlitBuf::DrawFontText(PixelLayer& buffer, int, const char* text, int x, int y, int w,
                                  int h)
{
    drawText(buffer, text, x, y, w, h, TextAlign::Left, TextFont::Program);
}

void SurfaceBlitBuf::DrawTextBox(PixelLayer& buffer, const char* text, int x, int y, int w, int h,
                                 int alignment, int)
{
    // The program font is selected only around DrawFontText; here the default one is current.
    drawText(buffer, text, x, y, w, h, alignment == -1 ? TextAlign::Left : TextAlign::Right,
             TextFont::Default);
}

void SurfaceBlitBuf::DrawPlainText(PixelLayer& buffer, const char* text, int x, int y, int w, int h)
{
    drawText(buffer, text, x, y, w, h, TextAlign::Left, TextFont::Default);
}

void SurfaceBlitBuf::drawText(PixelLayer& buffer, const char* text, int x, int y, int w, int h,
                              TextAlign align, TextFont font)
{
    if (!initialised_) {
        return;
    }
    // 1. The box, narrowed so that it ends inside both the layer and the surface.
    const int boxW =
        static_cast<int>(std::min({int64_t{w}, int64_t{buffer.width} - x, int64_t{width_} - x}));
    const int boxH =
        static_cast<int>(std::min({int64_t{h}, int64_t{buffer.height} - y, int64_t{height_} - y}));
    // 2. At most the first 80 characters.
    const int length = text ? static_cast<int>(strnlen(text, kMaxTextLength)) : 0;
    // A box that a cache entry can hold goes through the cache (same result, see setTextCache).
    if (cacheOn_ && buffer.pixels && boxW > 0 && boxH > 0 && x >= 0 && y >= 0 &&
        int64_t{boxW} * boxH <= kTextCacheMaxPixels) {
        drawCachedText(buffer, text ? text : "", length, x, y, boxW, boxH, align, font);
        return;
    }
    // A box that starts outside the surface or has no pixels shows nothing in the layer, so
    // nothing is rendered for it (the round trip would leave the layer as it is).
    if (boxW > 0 && boxH > 0 && x >= 0 && y >= 0) {
        renderTextBox(buffer, text ? text : "", length, x, y, boxW, boxH, align, font);
    }
}

void SurfaceBlitBuf::renderTextBox(PixelLayer& buffer, const char* text, int length, int x, int y,
                                   int w, int h, TextAlign align, TextFont font)
{
    // 3. The layer's pixels become the text's background. The surface's own pixels there (the
    //    last composition, which the window shows) are kept aside for 6.
    const Span box = Intersect(ClipRect(x, y, w, h, LayerWidth(buffer), LayerHeight(buffer)),
                               ClipRect(x, y, w, h, width_, height_));
    keepSurface(box.left, box.top, box.right, box.bottom);
    for (int row = box.top; row < box.bottom; ++row) {
        CopyRow(buffer.pixels + static_cast<std::ptrdiff_t>(row) * buffer.width, surfaceRow(row),
                box, Keying::Opaque, 0);
    }
    // 4. The text, unclipped on the surface; the platform notes what it wrote past the box.
    renderText(text, length, x, y, w, h, align, font, textStyle_);
    // 5. Back into the layer, clipped to the box.
    GetBuffer(buffer, x, y, w, h, Keying::Opaque, 0);
    // 6. The surface's pixels back in the box, so that it still holds what the window shows and
    //    the next composition finds exactly what changed. What spilled past the box stays until
    //    that composition paints over it.
    restoreSurface(box.left, box.top, box.right, box.bottom);
}

void SurfaceBlitBuf::keepSurface(int left, int top, int right, int bottom)
{
    const Span s{left, top, right, bottom};
    for (int row = top; row < bottom; ++row) {
        CopyRow(surfaceRow(row), kept_.get() + static_cast<std::ptrdiff_t>(row) * width_, s,
                Keying::Opaque, 0);
    }
}

void SurfaceBlitBuf::restoreSurface(int left, int top, int right, int bottom)
{
    const Span s{left, top, right, bottom};
    for (int row = top; row < bottom; ++row) {
        CopyRow(kept_.get() + static_cast<std::ptrdiff_t>(row) * width_, surfaceRow(row), s,
                Keying::Opaque, 0);
    }
}

// ---- The text cache -------------------------------------------------------------------------
//
// Why a hit may leave the spill of a text outside its box undrawn on the surface: the engine draws
// texts into the layers (the readout inside a frame's analysis, a command or a tap between
// ticks) and composes the whole frame over the surface (MergePaint) before the window's events
// get their next turn: at the end of the tick, and after the command or the tap. The window
// shows the surface only from its events, so it does not show a spill. BlitTest copies its layer
// over the box and a margin before presenting. Only the exit snapshot copies the surface as it
// is: after a text drawn since the last composition (a tap while paused), it holds that text's
// spill on a miss and not on a hit. Inside the box the surface is the same either way: the round
// trip puts the surface's pixels back, and a hit leaves them alone.

void SurfaceBlitBuf::setTextCache(bool on)
{
    cacheOn_ = on;
    if (!on) {
        cache_.reset();
        cachePixels_.reset();
        return;
    }
    if (!cache_) {
        cache_ = std::make_unique<CachedText[]>(kTextCacheEntries);
        // Not filled: an entry's pixels are written before they are ever compared.
        cachePixels_ = std::make_unique_for_overwrite<uint16_t[]>(
            static_cast<size_t>(2 * kTextCacheMaxPixels) * kTextCacheEntries);
    }
}

void SurfaceBlitBuf::clearTextCache()
{
    if (!cache_) {
        return;
    }
    for (int i = 0; i < kTextCacheEntries; ++i) {
        cache_[i].lastUse = 0;
    }
}

void SurfaceBlitBuf::drawCachedText(PixelLayer& buffer, const char* text, int length, int x, int y,
                                    int w, int h, TextAlign align, TextFont font)
{
    const size_t rowBytes = sizeof(uint16_t) * static_cast<size_t>(w);
    const auto layerRow = [&](int row) {
        return buffer.pixels + static_cast<std::ptrdiff_t>(y + row) * buffer.width + x;
    };
    // 1. Look for the same text over the same pixels; remember the least recently used entry
    //    (an empty one first) on the way.
    int victim = 0;
    for (int i = 0; i < kTextCacheEntries; ++i) {
        const CachedText& e = cache_[i];
        if (e.lastUse < cache_[victim].lastUse) {
            victim = i;
        }
        if (e.lastUse == 0 || e.x != x || e.y != y || e.w != w || e.h != h || e.length != length ||
            e.align != align || e.font != font || !(e.style == textStyle_) ||
            std::memcmp(e.text, text, static_cast<size_t>(length)) != 0) {
            continue;
        }
        const uint16_t* before = cacheBefore(i);
        bool same = true;
        for (int row = 0; row < h && same; ++row) {
            same = std::memcmp(layerRow(row), before + static_cast<std::ptrdiff_t>(row) * w,
                               rowBytes) == 0;
        }
        if (!same) {
            continue;
        }
        // 2. A hit: the stored box into the layer and the surface, as the render would leave them.
        const uint16_t* after = cacheAfter(i);
        for (int row = 0; row < h; ++row) {
            std::memcpy(layerRow(row), after + static_cast<std::ptrdiff_t>(row) * w, rowBytes);
        }
        cache_[i].lastUse = ++cacheClock_;
        ++cacheHits_;
        return;
    }
    // 3. A miss: render as without the cache, keeping the box before and after in the victim.
    CachedText& e = cache_[victim];
    uint16_t* before = cacheBefore(victim);
    for (int row = 0; row < h; ++row) {
        std::memcpy(before + static_cast<std::ptrdiff_t>(row) * w, layerRow(row), rowBytes);
    }
    renderTextBox(buffer, text, length, x, y, w, h, align, font);
    uint16_t* after = cacheAfter(victim);
    for (int row = 0; row < h; ++row) {
        std::memcpy(after + static_cast<std::ptrdiff_t>(row) * w, layerRow(row), rowBytes);
    }
    e.x = x;
    e.y = y;
    e.w = w;
    e.h = h;
    e.length = length;
    e.align = align;
    e.font = font;
    e.style = textStyle_;
    std::memcpy(e.text, text, static_cast<size_t>(length));
    e.lastUse = ++cacheClock_;
}

// ---- Bitmaps ----------------------------------------------------------------------------------

void SurfaceBlitBuf::DrawBitmap(PixelLayer& buffer, int bitmap, int x, int y, int w, int h,
                                Keying keying, Colour key)
{
    if (!initialised_) {
        return;
    }
    // A bitmap that cannot be found leaves the layer as it was rather than copying back
    // whatever the surface held there. The surface's own pixels are put back after, as after a
    // text: the bitmap reaches the screen through the layer's composition.
    const Span rect = ClipRect(x, y, w, h, width_, height_);
    keepSurface(rect.left, rect.top, rect.right, rect.bottom);
    if (renderBitmap(bitmap, x, y, w, h) == common::kOk) {
        GetBuffer(buffer, x, y, w, h, keying, key);
    }
    restoreSurface(rect.left, rect.top, rect.right, rect.bottom);
}

void SurfaceBlitBuf::DrawBitmapOpaque(PixelLayer& buffer, int bitmap, int x, int y, int w, int h)
{
    DrawBitmap(buffer, bitmap, x, y, w, h, Keying::Opaque, 0);
}

// ---- Self-test --------------------------------------------------------------------------------

void SurfaceBlitBuf::BlitTest(PixelLayer& buffer)
{
    if (!initialised_) {
        return;
    }
    SetTextColours(2, palette::kBlue, palette::kWhite);
    DrawPlainText(buffer, "BlitTest: Blue on White, Overlay", 10, 40, 220, 40);
    buffer.selfTest();
    PutBuffer(buffer, 7, 37, 223, 43, Keying::Opaque, 0);
    Present(7, 37, 223, 43);
}

} // namespace gfx
