// Any sequence of PixelLayer primitives with any arguments on a small layer of any size up to
// 63 x 39 that sits inside a larger guarded array: after every call the guard words on both sides
// are intact (AddressSanitizer watches the array's own ends).
//
// Input: width and height bytes, then operations, each an opcode byte and its arguments.
#include "gfx/PixelLayer.h"
#include "tests/fuzz/FuzzInput.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

// A stray write by fewer than 2048 words lands in a guard and is caught by comparison. At the
// largest size, 63 x 39, that is more than 32 rows above or below the layer. A write that jumps
// further leaves the array, where AddressSanitizer sees it.
constexpr int kGuard = 2048; // words on each side of the layer
constexpr uint16_t kGuardValue = 0xA5C3;
constexpr int kMaxOps = 64;
constexpr int kMaxText = 48;
constexpr int kMaxBlitSide = 80;

// Owns the guarded array and the layer drawn into its middle. The layer is handed a raw pointer
// into store, so the two have to live and die together.
struct GuardedLayer {
    // Must stay declared before store: members are initialised in declaration order, and the size
    // of the array is computed from this one.
    size_t pixels;
    std::unique_ptr<uint16_t[]> store;
    gfx::PixelLayer layer;

    GuardedLayer(int w, int h)
        : pixels(static_cast<size_t>(w) * static_cast<size_t>(h)),
          store(new uint16_t[pixels + 2 * kGuard])
    {
        // new leaves the words uninitialised, so the whole array gets the guard value first and
        // the middle is then cleared to black. For 63 x 39 that is 2457 pixels in 6553 words, with
        // the layer at words 2048 to 4504. With a zero width or height the two guards simply meet.
        std::fill(store.get(), store.get() + pixels + 2 * kGuard, kGuardValue);
        std::fill(store.get() + kGuard, store.get() + kGuard + pixels, uint16_t{0});
        layer.init(w, h, store.get() + kGuard);
    }

    void checkGuards(int op) const
    {
        const uint16_t* const before = store.get();
        const uint16_t* const after = store.get() + kGuard + pixels;
        const bool intact =
            std::all_of(before, before + kGuard, [](uint16_t v) { return v == kGuardValue; }) &&
            std::all_of(after, after + kGuard, [](uint16_t v) { return v == kGuardValue; });
        if (!intact) {
            // The opcode goes out first because the message given to Fail is the same for every
            // primitive.
            std::fprintf(stderr, "opcode %d\n", op);
            fuzz::Fail("a primitive wrote outside the layer");
        }
    }
};

// A NUL-terminated text of arbitrary bytes, at most kMaxText long.
struct Text {
    char chars[kMaxText + 1] = {};
    explicit Text(fuzz::FuzzInput& input)
    {
        // The remainder is 0 to 48, so the terminator lands at index 48 at the latest, the array's
        // last element. A zero among the bytes ends the text sooner, though all n bytes are still
        // consumed.
        const size_t n = input.byte() % (kMaxText + 1);
        for (size_t i = 0; i < n; ++i) {
            chars[i] = static_cast<char>(input.byte());
        }
        chars[n] = '\0';
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::FuzzInput input(data, size);
    // Zero is a possible width and height, so empty layers are covered too.
    const int w = input.byte() % 64;
    const int h = input.byte() % 40;
    GuardedLayer g(w, h);
    gfx::PixelLayer& layer = g.layer;
    std::vector<uint8_t> rgb;
    bool selfTested = false;

    for (int i = 0; i < kMaxOps && input.remaining() > 0; ++i) {
        // Gives 0 to 16; only 16 reaches the default branch.
        const int op = input.byte() % 17;
        switch (op) {
        case 0: {
            // Arguments are read into locals because declarators are evaluated left to right,
            // while the order of function arguments is unspecified. With at most one read inside
            // each call, the same input means the same operations under every compiler.
            const int x = input.coordinate(), y = input.coordinate();
            layer.putPixel(x, y, input.u16());
            break;
        }
        case 1: {
            // Both fade fields take raw 32-bit patterns, negative ones included, and are set
            // afresh before each fade so that it does not depend on earlier operations.
            layer.fadeRate = static_cast<int32_t>(input.u32());
            layer.fadeAccumulator = static_cast<int32_t>(input.u32());
            const int x = input.coordinate(), y = input.coordinate();
            const int rw = input.coordinate(), rh = input.coordinate();
            layer.fadeRect(x, y, rw, rh);
            break;
        }
        case 2: {
            layer.fadeRate = static_cast<int32_t>(input.u32());
            layer.fadeAccumulator = static_cast<int32_t>(input.u32());
            layer.fade();
            break;
        }
        case 3:
        case 4: {
            const Text text(input);
            const int x = input.coordinate(), y = input.coordinate();
            const gfx::Colour main = input.u16(), shade = input.u16();
            if (op == 3) {
                layer.drawText(text.chars, x, y, main, shade);
            } else {
                layer.drawTextLarge(text.chars, x, y, main, shade);
            }
            break;
        }
        case 5: {
            const int x0 = input.coordinate(), y0 = input.coordinate();
            const int x1 = input.coordinate(), y1 = input.coordinate();
            layer.drawLine(x0, y0, x1, y1, input.u16());
            break;
        }
        case 6: {
            const int cx = input.coordinate(), cy = input.coordinate();
            const int a = input.coordinate(), b = input.coordinate();
            layer.drawRing(cx, cy, a, b, input.u16());
            break;
        }
        case 7:
        case 8: {
            const int x = input.coordinate(), y = input.coordinate(), n = input.coordinate();
            if (op == 7) {
                layer.hRun(x, y, n, input.u16());
            } else {
                layer.vRun(x, y, n, input.u16());
            }
            break;
        }
        case 9:
        case 10: {
            const int x = input.coordinate(), y = input.coordinate();
            const int rw = input.coordinate(), rh = input.coordinate();
            if (op == 9) {
                layer.drawRect(x, y, rw, rh, input.u16());
            } else {
                layer.fillRect(x, y, rw, rh, input.u16());
            }
            break;
        }
        case 11:
        case 12: {
            const int x = input.coordinate(), y = input.coordinate(), n = input.coordinate();
            if (op == 11) {
                layer.fillArrow(x, y, n, input.u16());
            } else {
                layer.drawArrow(x, y, n, input.u16());
            }
            break;
        }
        case 13: {
            // The source holds exactly w x h pixels; the destination corner is never negative.
            const int bw = input.byte() % (kMaxBlitSide + 1);
            const int bh = input.byte() % (kMaxBlitSide + 1);
            // The remainder comes before abs, which keeps the value within 1048575 either way, so
            // negating it cannot overflow.
            const int x = std::abs(input.coordinate() % (1 << 20));
            const int y = std::abs(input.coordinate() % (1 << 20));
            // Sized to the exact source, but at least 3 bytes so that an empty blit still passes a
            // pointer to real storage. assign also clears what the previous blit left.
            rgb.assign(std::max(static_cast<size_t>(bw) * static_cast<size_t>(bh) * 3, size_t{3}),
                       0);
            // At most 64 bytes come from the input, about 21 pixels, and the rest stay zero. An 80
            // x 80 source needs 19200 bytes and would otherwise use up the input in one operation.
            input.bytes(rgb.data(), std::min(rgb.size(), size_t{64}));
            layer.blitRGB(rgb.data(), x, y, bw, bh);
            break;
        }
        case 14: {
            // The shaded calls take no colour argument, so the layer's field is varied here
            // instead.
            layer.colour = input.u16();
            const Text text(input);
            const int x = input.coordinate(), y = input.coordinate();
            if (input.byte() & 1) {
                layer.drawTextShaded(text.chars, x, y);
            } else {
                layer.drawTextLargeShaded(text.chars, x, y);
            }
            break;
        }
        case 15: {
            const int x = input.coordinate(), y = input.coordinate();
            (void)layer.getPixel(x, y);
            break;
        }
        default:
            // The whole test page is slow next to the figures: once per input is enough.
            if (!selfTested) {
                layer.selfTest();
                selfTested = true;
            }
            break;
        }
        // Checked after each operation rather than once at the end, so the opcode reported is the
        // one that did the damage.
        g.checkGuards(op);
    }
    return 0;
}
