#include "analysis/DblFft.h"

#include "analysis/Trig.h"

#include <cassert>
#include <utility>

namespace analysis {
namespace {

// The transform's sums wrap modulo 2^32 by design, so they are done unsigned.
inline int32_t WrapAdd(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

inline int32_t WrapSub(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// |x| as unsigned, without a branch: the mask is all ones for a negative x.
inline uint32_t Magnitude(int32_t x)
{
    const uint32_t mask = static_cast<uint32_t>(x >> 31);
    return (static_cast<uint32_t>(x) ^ mask) - mask;
}

// FixMul, inlined into the butterflies.
inline int32_t MulHigh(int32_t a, int32_t b)
{
    const uint32_t ua = Magnitude(a);
    const uint32_t ub = Magnitude(b);
    const uint32_t ah = ua >> 16, al = ua & 0xFFFF;
    const uint32_t bh = ub >> 16, bl = ub & 0xFFFF;
    // The low-by-low product is never formed (the cross sum stays below 2^32): this is the
    // arithmetic the spectra are defined by, not an exact high word.
    const uint32_t cross = al * bh + ah * bl;
    const uint32_t d = ah * bh + (cross >> 16);
    // Negate when exactly one operand is negative (mask all ones), without a branch: the signs of
    // transform words are unpredictable.
    const uint32_t mask = static_cast<uint32_t>((a ^ b) >> 31);
    return static_cast<int32_t>((d ^ mask) - mask);
}

int BitReverse(int index, int bits)
{
    int reversed = 0;
    for (int b = 0; b < bits; ++b) {
        reversed = (reversed << 1) | (index & 1);
        index >>= 1;
    }
    return reversed;
}

} // namespace

int16_t GaussWindow::Coef(int index, int log2n) const
{
    return WindowCoef(index, log2n);
}

int32_t FixMul(int32_t a, int32_t b)
{
    return MulHigh(a, b);
}

int ApplyWindow(int log2n, int divisor, const int16_t* src, const FftWindow& window, int32_t* out)
{
    assert(log2n >= kMinFftLog2 && log2n <= kMaxFftLog2 && divisor != 0);
    const int n = 1 << log2n;
    for (int i = 0; i < n; ++i) {
        // Q0 x Q15 fits in 31 bits; the divisor scales it into the transform's headroom.
        const int32_t product = int32_t{src[i]} * int32_t{window.Coef(i, log2n)};
        out[i] = product / divisor;
    }
    return 0;
}

int Fft(int log2n, int32_t* re, int32_t* im)
{
    const int n = 1 << log2n;

    // 1. Bit-reversal permutation; each pair is swapped once, from its lower index.
    for (int i = 0; i < n; ++i) {
        const int r = BitReverse(i, log2n);
        if (r > i) {
            std::swap(re[i], re[r]);
            std::swap(im[i], im[r]);
        }
    }

    // 2. Stages of butterflies; both terms are halved, so each stage gives (x +- w*y) / 2.
    for (int l = 1; l <= log2n; ++l) {
        const int le = 1 << l;
        const int half = le / 2;
        const Phase30 dphase = -536870912 / half; // -2 pi / le in 2^30 units per turn
        Phase30 phase = 0;
        int32_t ur = kQ31One;
        int32_t ui = 0;
        for (int j = 0; j < half; ++j) {
            for (int i = j; i < n; i += le) {
                const int ip = i + half;
                // FixMul by a Q31 twiddle halves the product.
                const int32_t tr = WrapSub(MulHigh(re[ip], ur), MulHigh(im[ip], ui));
                const int32_t ti = WrapAdd(MulHigh(im[ip], ur), MulHigh(re[ip], ui));
                const int32_t xr = re[i] >> 1;
                const int32_t xi = im[i] >> 1;
                re[ip] = WrapSub(xr, tr);
                im[ip] = WrapSub(xi, ti);
                re[i] = WrapAdd(xr, tr);
                im[i] = WrapAdd(xi, ti);
            }
            phase = (phase + dphase) & kPhaseMask;
            ur = CosQ31(phase);
            ui = SinQ31(phase);
        }
    }
    return 0;
}

int SplitPower(int log2n, int32_t* re, int32_t* im)
{
    const int n = 1 << log2n;
    for (int k = 1; k < n / 2; ++k) {
        const int m = n - k;
        // Z = A + iB packed: A_k = (Z_k + conj Z_(n-k)) / 2, B_k = (Z_k - conj Z_(n-k)) / 2i.
        const int32_t a1 = WrapAdd(re[k], re[m]) / 2;
        const int32_t b1 = WrapSub(im[k], im[m]) / 2;
        const int32_t a2 = WrapAdd(im[k], im[m]) / 2;
        const int32_t b2 = WrapSub(re[m], re[k]) / 2;
        const int32_t powerA = WrapAdd(MulHigh(a1, a1), MulHigh(b1, b1));
        const int32_t powerB = WrapAdd(MulHigh(a2, a2), MulHigh(b2, b2));
        re[k] = re[m] = powerA;
        im[k] = im[m] = powerB;
    }
    re[0] = 0;
    im[0] = 0;
    return 0;
}

int DblFft(int log2n, int divisor, const int16_t* srcA, const int16_t* srcB,
           const FftWindow& window, int32_t* re, int32_t* im)
{
    ApplyWindow(log2n, divisor, srcA, window, re);
    ApplyWindow(log2n, divisor, srcB, window, im);
    Fft(log2n, re, im);
    SplitPower(log2n, re, im);
    return 0;
}

} // namespace analysis
