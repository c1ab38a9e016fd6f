// The double FFT in two forms that give the same words. The scalar reference runs one butterfly
// at a time exactly as the arithmetic is defined; the fast path windows straight into bit-reversed
// order, reads its twiddles from per-stage tables made once from the trigonometric tables, and,
// where the processor has AVX2, runs eight butterflies at once (sixteen in DblFft's later stages
// with AVX-512). Every operation of a butterfly is exact 32-bit integer arithmetic whatever its
// order, so the lanes give the scalar results; the vector products reach FixMul's word by other
// exact means (vpmaddwd of 16-bit halves), shown where they are defined.
//
// Sections:
//   --- Scalar arithmetic        FixMul and the wrapping sums, shared by every path
//   --- Window                   ApplyWindow, GaussWindow, the window's table
//   --- Reference                the scalar transform and split
//   --- Fast path: tables        bit reversal, stage twiddles
//   --- Fast path: portable      windowing into bit-reversed order, table-driven stages
//   --- Fast path: AVX2          eight butterflies per step, split eight bins per step
//   --- Fast path: AVX-512       DblFft and the split sixteen lanes wide (DblFftAvx512.h)
//   --- Dispatch                 the public entry points
#include "analysis/DblFft.h"

#include "analysis/Trig.h"
#include "common/CpuFeatures.h"

#include <array>
#include <cassert>
#include <utility>

#if TUNER_X86
// gcc 12's AVX-512 intrinsics start from an undefined vector that -O2 reports as maybe unused.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

namespace analysis {
namespace {

// --- Scalar arithmetic ------------------------------------------------------------------------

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

// --- Window -----------------------------------------------------------------------------------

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

void WindowCoefficients(const FftWindow& window, int log2n, int16_t* coef)
{
    assert(log2n >= kMinFftLog2 && log2n <= kMaxFftLog2);
    const int n = 1 << log2n;
    for (int i = 0; i < n; ++i)
        coef[i] = window.Coef(i, log2n);
}

namespace {

// ApplyWindow with the window's table.
void ApplyTable(int log2n, int divisor, const int16_t* src, const int16_t* coef, int32_t* out)
{
    const int n = 1 << log2n;
    for (int i = 0; i < n; ++i)
        out[i] = int32_t{src[i]} * int32_t{coef[i]} / divisor;
}

} // namespace

// --- Reference --------------------------------------------------------------------------------

namespace detail {

int FftReference(int log2n, int32_t* re, int32_t* im)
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

int SplitPowerReference(int log2n, int32_t* re, int32_t* im)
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

int DblFftReference(int log2n, int divisor, const int16_t* srcA, const int16_t* srcB,
                    const FftWindow& window, int32_t* re, int32_t* im)
{
    ApplyWindow(log2n, divisor, srcA, window, re);
    ApplyWindow(log2n, divisor, srcB, window, im);
    FftReference(log2n, re, im);
    SplitPowerReference(log2n, re, im);
    return 0;
}

} // namespace detail

namespace {

// The reference on a window's table, for the table entry point before the tables are built.
int DblFftTableReference(int log2n, int divisor, const int16_t* srcA, const int16_t* srcB,
                         const int16_t* coef, int32_t* re, int32_t* im)
{
    ApplyTable(log2n, divisor, srcA, coef, re);
    ApplyTable(log2n, divisor, srcB, coef, im);
    detail::FftReference(log2n, re, im);
    detail::SplitPowerReference(log2n, re, im);
    return 0;
}

} // namespace

namespace {

// --- Fast path: tables -------------------------------------------------------------------------

constexpr int kMaxN = 1 << kMaxFftLog2;

// Bit reversal of a 10-bit index; a log2n-bit index reverses to rev10(i) >> (10 - log2n).
const std::array<uint16_t, kMaxN>& BitReverse10()
{
    static const std::array<uint16_t, kMaxN> table = [] {
        std::array<uint16_t, kMaxN> t{};
        for (int i = 0; i < kMaxN; ++i)
            t[i] = static_cast<uint16_t>(BitReverse(i, kMaxFftLog2));
        return t;
    }();
    return table;
}

// What is known of a twiddle component's sign in all eight lanes. Where it is known, the product
// skips its second sign step (and a zero component skips the product, which would be 0): the
// sums are then rearranged, which is exact in wrapping arithmetic.
enum TwSign { kAnySign, kNonNegative, kNonPositive, kZero };

constexpr int KindOf(int sr, int si)
{
    return sr * 8 + si;
}

// The twiddles every group of every stage uses, in the order the stage walks them: stage l's
// group j sits at index half - 1 + j (half = 2^(l-1)). They depend on the stage, not on n, and
// come from the same phase walk and table lookups as in the reference.
struct StageTwiddles {
    std::array<int32_t, kMaxN> ur;
    std::array<int32_t, kMaxN> ui;
    // The same twiddles as the AVX2 stages' vpmaddwd operands take them (see MulPair): per
    // component the word pair (bh, bl - 2^15), the pair (0, bh) and 2^15 * bh, bh and bl being the
    // halves of the magnitude.
    std::array<uint32_t, kMaxN> pairR, highR, offsetR, pairI, highI, offsetI;
    // The same as the bounded steps take them (see TermZ): the word pairs (bh, bl) and (bh, c),
    // c being bl's top bit.
    std::array<uint32_t, kMaxN> pairSR, highSR, pairSI, highSI;
    // The sign kind (TwSign, as Kind(sr, si)) that all eight twiddles from index half - 1 + j on
    // share, for every stage from 4 on and every j that is a multiple of 8.
    std::array<uint8_t, kMaxN> kind;
    // False should a twiddle be INT32_MIN, whose high half would not fit a signed word.
    bool maddSafe;
    // True when every twiddle has |u| <= 2^31 + 1, which bounds DblFft's words (see DblFftAvx2).
    bool bounded;
};

StageTwiddles MakeStageTwiddles()
{
    StageTwiddles t{};
    for (int l = 1; l <= kMaxFftLog2; ++l) {
        const int half = 1 << (l - 1);
        const Phase30 dphase = -536870912 / half;
        Phase30 phase = 0;
        int32_t ur = kQ31One;
        int32_t ui = 0;
        for (int j = 0; j < half; ++j) {
            t.ur[half - 1 + j] = ur;
            t.ui[half - 1 + j] = ui;
            phase = (phase + dphase) & kPhaseMask;
            ur = CosQ31(phase);
            ui = SinQ31(phase);
        }
    }
    t.maddSafe = true;
    t.bounded = true;
    for (int k = 0; k < kMaxN - 1; ++k) {
        const uint64_t ur = Magnitude(t.ur[k]), ui = Magnitude(t.ui[k]);
        t.bounded = t.bounded && ur * ur + ui * ui <= (uint64_t{1} << 62) + (uint64_t{1} << 32) + 1;
        for (int c = 0; c < 2; ++c) {
            const int32_t u = c == 0 ? t.ur[k] : t.ui[k];
            const uint32_t magnitude = Magnitude(u);
            const uint32_t bh = magnitude >> 16, bl = magnitude & 0xFFFF;
            (c == 0 ? t.pairR : t.pairI)[k] = bh | ((bl ^ 0x8000) << 16);
            (c == 0 ? t.highR : t.highI)[k] = bh << 16;
            (c == 0 ? t.offsetR : t.offsetI)[k] = bh << 15;
            (c == 0 ? t.pairSR : t.pairSI)[k] = bh | (bl << 16);
            (c == 0 ? t.highSR : t.highSI)[k] = bh | ((bl >> 15) << 16);
            t.maddSafe = t.maddSafe && u != INT32_MIN;
        }
    }
    for (int l = 4; l <= kMaxFftLog2; ++l) {
        const int half = 1 << (l - 1);
        for (int j = 0; j < half; j += 8) {
            bool urNonNegative = true, urNonPositive = true, uiNonPositive = true;
            for (int k = half - 1 + j; k < half - 1 + j + 8; ++k) {
                urNonNegative = urNonNegative && t.ur[k] >= 0;
                urNonPositive = urNonPositive && t.ur[k] <= 0;
                uiNonPositive = uiNonPositive && t.ui[k] <= 0;
            }
            t.kind[half - 1 + j] = static_cast<uint8_t>(
                uiNonPositive && urNonNegative   ? KindOf(kNonNegative, kNonPositive)
                : uiNonPositive && urNonPositive ? KindOf(kNonPositive, kNonPositive)
                : uiNonPositive                  ? KindOf(kAnySign, kNonPositive)
                                                 : KindOf(kAnySign, kAnySign));
        }
    }
    return t;
}

// Null until BuildTrigTables has run (the tables would still be zero); the callers then take
// the reference, which reads the same empty tables.
const StageTwiddles* Twiddles()
{
    if (CosineTable()[0] != kQ31One)
        return nullptr;
    static const StageTwiddles twiddles = MakeStageTwiddles();
    return &twiddles;
}

// --- Fast path: portable -----------------------------------------------------------------------

// ApplyWindow of both frames by the window's table, each word stored at its bit-reversed index:
// the same words the reference holds after its window and permutation.
void WindowBitReversed(int log2n, int divisor, const int16_t* srcA, const int16_t* srcB,
                       const int16_t* coef, int32_t* re, int32_t* im)
{
    const int n = 1 << log2n;
    const int shift = kMaxFftLog2 - log2n;
    const std::array<uint16_t, kMaxN>& rev = BitReverse10();
    // Q0 x Q15 fits in 31 bits; C division toward zero, as in ApplyWindow. The engine's divisor
    // 2 gets its own loop so the division becomes a shift with the rounding fixed up.
    if (divisor == 2) {
        for (int i = 0; i < n; ++i) {
            const int r = rev[i] >> shift;
            const int32_t w = coef[i];
            re[r] = (int32_t{srcA[i]} * w) / 2;
            im[r] = (int32_t{srcB[i]} * w) / 2;
        }
    } else {
        for (int i = 0; i < n; ++i) {
            const int r = rev[i] >> shift;
            const int32_t w = coef[i];
            re[r] = (int32_t{srcA[i]} * w) / divisor;
            im[r] = (int32_t{srcB[i]} * w) / divisor;
        }
    }
}

void PermuteBitReversed(int log2n, int32_t* re, int32_t* im)
{
    const int n = 1 << log2n;
    const int shift = kMaxFftLog2 - log2n;
    const std::array<uint16_t, kMaxN>& rev = BitReverse10();
    for (int i = 0; i < n; ++i) {
        const int r = rev[i] >> shift;
        if (r > i) {
            std::swap(re[i], re[r]);
            std::swap(im[i], im[r]);
        }
    }
}

// One butterfly of the reference, on words already loaded.
inline void Butterfly(int32_t& xr, int32_t& xi, int32_t& yr, int32_t& yi, int32_t ur, int32_t ui)
{
    const int32_t tr = WrapSub(MulHigh(yr, ur), MulHigh(yi, ui));
    const int32_t ti = WrapAdd(MulHigh(yi, ur), MulHigh(yr, ui));
    const int32_t hr = xr >> 1;
    const int32_t hi = xi >> 1;
    yr = WrapSub(hr, tr);
    yi = WrapSub(hi, ti);
    xr = WrapAdd(hr, tr);
    xi = WrapAdd(hi, ti);
}

// The reference's stages on bit-reversed input, twiddles from the stage tables. From stage 3 on,
// four neighbouring groups go together through local copies, a fixed-size block that gcc's -O2
// vectoriser turns into SSE2 code (no aliasing to prove, no remainder).
void StagesPortable(int log2n, const StageTwiddles& tw, int32_t* re, int32_t* im)
{
    const int n = 1 << log2n;
    for (int l = 1; l <= log2n; ++l) {
        const int le = 1 << l;
        const int half = le / 2;
        if (half < 4) {
            for (int j = 0; j < half; ++j) {
                for (int i = j; i < n; i += le) {
                    Butterfly(re[i], im[i], re[i + half], im[i + half], tw.ur[half - 1 + j],
                              tw.ui[half - 1 + j]);
                }
            }
            continue;
        }
        for (int base = 0; base < n; base += le) {
            for (int j = 0; j < half; j += 4) {
                int32_t xr[4], xi[4], yr[4], yi[4], ur[4], ui[4];
                for (int k = 0; k < 4; ++k) {
                    xr[k] = re[base + j + k];
                    xi[k] = im[base + j + k];
                    yr[k] = re[base + half + j + k];
                    yi[k] = im[base + half + j + k];
                    ur[k] = tw.ur[half - 1 + j + k];
                    ui[k] = tw.ui[half - 1 + j + k];
                }
                for (int k = 0; k < 4; ++k)
                    Butterfly(xr[k], xi[k], yr[k], yi[k], ur[k], ui[k]);
                for (int k = 0; k < 4; ++k) {
                    re[base + j + k] = xr[k];
                    im[base + j + k] = xi[k];
                    re[base + half + j + k] = yr[k];
                    im[base + half + j + k] = yi[k];
                }
            }
        }
    }
}

// --- Fast path: AVX2 ---------------------------------------------------------------------------
// Each lane does what the scalar code does to one butterfly: magnitudes as unsigned words
// (vpabsd leaves INT32_MIN as 2^31, as Magnitude does), FixMul's word from them, the sign applied
// by vpsignd. The word comes from two vpmaddwd (TermM); a step with an INT32_MIN operand, whose
// high half does not fit a signed word, takes three wrapping 32-bit products of the halves (Term).
// The early stages (half < 8) run on columns of an 8 x 8 transpose, so that every step still has
// eight independent butterflies; DblFft forms those columns straight from its frames.

#if TUNER_X86

#define TUNER_AVX2 [[gnu::target("avx2"), gnu::always_inline]] inline

// A twiddle component split once for many butterflies: halves of |u|, and u itself, whose sign
// the products take.
struct Tw8 {
    __m256i high, low, sign;
};

TUNER_AVX2 Tw8 SplitTwiddle(__m256i u)
{
    const __m256i magnitude = _mm256_abs_epi32(u);
    return {_mm256_srli_epi32(magnitude, 16),
            _mm256_and_si256(magnitude, _mm256_set1_epi32(0xFFFF)), u};
}

// An operand split once for both twiddle components.
struct Word8 {
    __m256i value, high, low;
};

TUNER_AVX2 Word8 SplitWord(__m256i x)
{
    const __m256i magnitude = _mm256_abs_epi32(x);
    return {x, _mm256_srli_epi32(magnitude, 16),
            _mm256_and_si256(magnitude, _mm256_set1_epi32(0xFFFF))};
}

// FixMul(x, u) for a u of sign S, negated when S is kNonPositive (TermSign gives the factor).
template <int S> TUNER_AVX2 __m256i Term(const Word8& x, const Tw8& u)
{
    const __m256i cross =
        _mm256_add_epi32(_mm256_mullo_epi32(x.low, u.high), _mm256_mullo_epi32(x.high, u.low));
    const __m256i d =
        _mm256_add_epi32(_mm256_mullo_epi32(x.high, u.high), _mm256_srli_epi32(cross, 16));
    const __m256i p = _mm256_sign_epi32(d, x.value);
    if constexpr (S == kAnySign)
        return _mm256_sign_epi32(p, u.sign);
    else
        return p;
}

template <int S> constexpr int kTermSign = S == kNonPositive ? -1 : 1;

// sa * a + sb * b = kSumSign * Sum (signs +1 or -1).
template <int Sa, int Sb> TUNER_AVX2 __m256i Sum(__m256i a, __m256i b)
{
    if constexpr (Sa == Sb)
        return _mm256_add_epi32(a, b);
    else if constexpr (Sa == 1)
        return _mm256_sub_epi32(a, b);
    else
        return _mm256_sub_epi32(b, a);
}

template <int Sa, int Sb> constexpr int kSumSign = Sa == Sb ? Sa : 1;

// x = x/2 + s*t, y = x/2 - s*t for the upper word x and lower word y of a pair.
template <int S> TUNER_AVX2 void Finish(__m256i& x, __m256i& y, __m256i t)
{
    const __m256i h = _mm256_srai_epi32(x, 1);
    if constexpr (S == 1) {
        y = _mm256_sub_epi32(h, t);
        x = _mm256_add_epi32(h, t);
    } else {
        y = _mm256_add_epi32(h, t);
        x = _mm256_sub_epi32(h, t);
    }
}

// One butterfly per lane: (xr, xi) is the upper word of each pair, (yr, yi) the lower one;
// tr = FixMul(yr, ur) - FixMul(yi, ui), ti = FixMul(yi, ur) + FixMul(yr, ui).
template <int Sr, int Si>
TUNER_AVX2 void Butterfly8(__m256i& xr, __m256i& xi, __m256i& yr, __m256i& yi, const Tw8& ur,
                           const Tw8& ui)
{
    const Word8 wr = SplitWord(yr);
    const Word8 wi = SplitWord(yi);
    constexpr int r = kTermSign<Sr>;
    constexpr int i = kTermSign<Si>;
    if constexpr (Sr == kZero) {
        Finish<-i>(xr, yr, Term<Si>(wi, ui));
        Finish<i>(xi, yi, Term<Si>(wr, ui));
    } else if constexpr (Si == kZero) {
        Finish<r>(xr, yr, Term<Sr>(wr, ur));
        Finish<r>(xi, yi, Term<Sr>(wi, ur));
    } else {
        const __m256i tr = Sum<r, -i>(Term<Sr>(wr, ur), Term<Si>(wi, ui));
        const __m256i ti = Sum<r, i>(Term<Sr>(wi, ur), Term<Si>(wr, ui));
        Finish<kSumSign<r, -i>>(xr, yr, tr);
        Finish<kSumSign<r, i>>(xi, yi, ti);
    }
}

constexpr int SignOf(int32_t u)
{
    return u == 0 ? kZero : u > 0 ? kNonNegative : kNonPositive;
}

// 8 x 8 transpose of 32-bit words: afterwards lane k of row m holds what lane m of row k held.
TUNER_AVX2 void Transpose8(__m256i* r)
{
    const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]);
    const __m256i t1 = _mm256_unpackhi_epi32(r[0], r[1]);
    const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]);
    const __m256i t3 = _mm256_unpackhi_epi32(r[2], r[3]);
    const __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]);
    const __m256i t5 = _mm256_unpackhi_epi32(r[4], r[5]);
    const __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]);
    const __m256i t7 = _mm256_unpackhi_epi32(r[6], r[7]);
    const __m256i s0 = _mm256_unpacklo_epi64(t0, t2);
    const __m256i s1 = _mm256_unpackhi_epi64(t0, t2);
    const __m256i s2 = _mm256_unpacklo_epi64(t1, t3);
    const __m256i s3 = _mm256_unpackhi_epi64(t1, t3);
    const __m256i s4 = _mm256_unpacklo_epi64(t4, t6);
    const __m256i s5 = _mm256_unpackhi_epi64(t4, t6);
    const __m256i s6 = _mm256_unpacklo_epi64(t5, t7);
    const __m256i s7 = _mm256_unpackhi_epi64(t5, t7);
    r[0] = _mm256_permute2x128_si256(s0, s4, 0x20);
    r[1] = _mm256_permute2x128_si256(s1, s5, 0x20);
    r[2] = _mm256_permute2x128_si256(s2, s6, 0x20);
    r[3] = _mm256_permute2x128_si256(s3, s7, 0x20);
    r[4] = _mm256_permute2x128_si256(s0, s4, 0x31);
    r[5] = _mm256_permute2x128_si256(s1, s5, 0x31);
    r[6] = _mm256_permute2x128_si256(s2, s6, 0x31);
    r[7] = _mm256_permute2x128_si256(s3, s7, 0x31);
}

TUNER_AVX2 __m256i Load8(const int32_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

TUNER_AVX2 void Store8(int32_t* p, __m256i v)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// C division by 2 toward zero of wrapped words: add 1 to negative ones before the shift.
TUNER_AVX2 __m256i Halve8(__m256i s)
{
    return _mm256_srai_epi32(_mm256_add_epi32(s, _mm256_srli_epi32(s, 31)), 1);
}

// --- The multiply by vpmaddwd
// FixMul's word from 16-bit products that vpmaddwd forms exactly. With al' = al - 2^15 (the low
// half of |x| with its top bit flipped, read as a signed word) and bl' = bl - 2^15,
//   al * bh + ah * bl = al' * bh + ah * bl' + 2^15 * bh + 2^15 * ah,
// the left side is below 2^32, so the wrapping 32-bit sum on the right is that very cross sum;
// ah * bh is a second vpmaddwd against the pair (0, bh). Every word is in the signed range while
// ah and bh are below 2^15, that is while no magnitude is 2^31: the twiddles never are one
// (StageTwiddles::maddSafe), and a step with INT32_MIN among its products' operands takes the
// three-vpmulld form (Butterfly8) instead. Two multiplies of one uop each replace three of two.

// A twiddle component as MulPair takes it: (bh, bl - 2^15), (0, bh), 2^15 * bh, and u itself.
struct TwM {
    __m256i pair, high, offset, sign;
};

// An operand prepared once for both twiddle components: x, |x| ^ 0x8000, 2^15 * ah.
struct WordM {
    __m256i value, flipped, offset;
};

TUNER_AVX2 WordM PrepareWord(__m256i x, __m256i magnitude)
{
    return {x, _mm256_xor_si256(magnitude, _mm256_set1_epi32(0x8000)),
            _mm256_and_si256(_mm256_srli_epi32(magnitude, 1), _mm256_set1_epi32(0x7FFF8000))};
}

TUNER_AVX2 TwM LoadTwM(const uint32_t* pair, const uint32_t* high, const uint32_t* offset,
                       const int32_t* sign, int k)
{
    return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pair + k)),
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(high + k)),
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offset + k)),
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sign + k))};
}

TUNER_AVX2 TwM BroadcastTwM(const StageTwiddles& tw, int k, bool imaginary)
{
    const auto& pair = imaginary ? tw.pairI : tw.pairR;
    const auto& high = imaginary ? tw.highI : tw.highR;
    const auto& offset = imaginary ? tw.offsetI : tw.offsetR;
    const auto& sign = imaginary ? tw.ui : tw.ur;
    return {_mm256_set1_epi32(static_cast<int32_t>(pair[k])),
            _mm256_set1_epi32(static_cast<int32_t>(high[k])),
            _mm256_set1_epi32(static_cast<int32_t>(offset[k])), _mm256_set1_epi32(sign[k])};
}

// FixMul(x, u) for a u of sign S, negated when S is kNonPositive, as Term does.
template <int S> TUNER_AVX2 __m256i TermM(const WordM& x, const TwM& u)
{
    const __m256i cross = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_madd_epi16(x.flipped, u.pair), u.offset), x.offset);
    const __m256i d =
        _mm256_add_epi32(_mm256_madd_epi16(x.flipped, u.high), _mm256_srli_epi32(cross, 16));
    const __m256i p = _mm256_sign_epi32(d, x.value);
    if constexpr (S == kAnySign)
        return _mm256_sign_epi32(p, u.sign);
    else
        return p;
}

// Butterfly8 by TermM. Checked, a lane of magnitude 2^31 (INT32_MIN) in yr or yi sends the whole
// step to Butterfly8, with the split twiddles that oldTwiddles() makes; unchecked, the caller
// knows there is none.
template <bool Checked, int Sr, int Si, typename OldTwiddles>
TUNER_AVX2 void ButterflyM(__m256i& xr, __m256i& xi, __m256i& yr, __m256i& yi, const TwM& ur,
                           const TwM& ui, OldTwiddles oldTwiddles)
{
    const __m256i mr = _mm256_abs_epi32(yr);
    const __m256i mi = _mm256_abs_epi32(yi);
    if constexpr (Checked) {
        if (_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_or_si256(mr, mi))) != 0) [[unlikely]] {
            const auto [oldR, oldI] = oldTwiddles();
            Butterfly8<Sr, Si>(xr, xi, yr, yi, oldR, oldI);
            return;
        }
    } else {
        (void)oldTwiddles;
    }
    const WordM wr = PrepareWord(yr, mr);
    const WordM wi = PrepareWord(yi, mi);
    constexpr int r = kTermSign<Sr>;
    constexpr int i = kTermSign<Si>;
    if constexpr (Sr == kZero) {
        Finish<-i>(xr, yr, TermM<Si>(wi, ui));
        Finish<i>(xi, yi, TermM<Si>(wr, ui));
    } else if constexpr (Si == kZero) {
        Finish<r>(xr, yr, TermM<Sr>(wr, ur));
        Finish<r>(xi, yi, TermM<Sr>(wi, ur));
    } else {
        const __m256i tr = Sum<r, -i>(TermM<Sr>(wr, ur), TermM<Si>(wi, ui));
        const __m256i ti = Sum<r, i>(TermM<Sr>(wi, ur), TermM<Si>(wr, ui));
        Finish<kSumSign<r, -i>>(xr, yr, tr);
        Finish<kSumSign<r, i>>(xi, yi, ti);
    }
}

// The split twiddles for Butterfly8 when ButterflyM hands a step over: already made, or made
// from the table when needed.
struct SplitAlready {
    const Tw8* u;
    TUNER_AVX2 std::pair<Tw8, Tw8> operator()() const { return {u[0], u[1]}; }
};

struct SplitFromTable {
    const int32_t* ur;
    const int32_t* ui;
    TUNER_AVX2 std::pair<Tw8, Tw8> operator()() const
    {
        return {SplitTwiddle(Load8(ur)), SplitTwiddle(Load8(ui))};
    }
};

// The twiddles of stages 1..3 (indices 0..6), broadcast in both forms.
struct EarlyTwiddles {
    Tw8 split[7][2];
    TwM madd[7][2];
    bool asExpected; // signs as the angles give them (see EarlyStages)
};

// The angles 0; 0, -pi/2; 0, -pi/4, -pi/2, -3pi/4 give these signs, and most components are zero,
// whose products are skipped; should the tables say otherwise, every sign is read per lane.
bool EarlyTwiddlesAsExpected(const StageTwiddles& tw)
{
    constexpr int kExpected[7] = {KindOf(kNonNegative, kZero),        KindOf(kNonNegative, kZero),
                                  KindOf(kZero, kNonPositive),        KindOf(kNonNegative, kZero),
                                  KindOf(kNonNegative, kNonPositive), KindOf(kZero, kNonPositive),
                                  KindOf(kNonPositive, kNonPositive)};
    bool expected = tw.maddSafe;
    for (int t = 0; t < 7; ++t)
        expected = expected && KindOf(SignOf(tw.ur[t]), SignOf(tw.ui[t])) == kExpected[t];
    return expected;
}

TUNER_AVX2 void MakeEarlyTwiddles(const StageTwiddles& tw, EarlyTwiddles& early)
{
    for (int t = 0; t < 7; ++t) {
        early.split[t][0] = SplitTwiddle(_mm256_set1_epi32(tw.ur[t]));
        early.split[t][1] = SplitTwiddle(_mm256_set1_epi32(tw.ui[t]));
        early.madd[t][0] = BroadcastTwM(tw, t, false);
        early.madd[t][1] = BroadcastTwM(tw, t, true);
    }
    early.asExpected = EarlyTwiddlesAsExpected(tw);
}

// One butterfly of stages 1..3 between columns m and m + half, twiddle t.
template <bool Checked, int Sr, int Si>
TUNER_AVX2 void EarlyButterfly(__m256i* cr, __m256i* ci, int m, int half, int t,
                               const EarlyTwiddles& early)
{
    ButterflyM<Checked, Sr, Si>(cr[m], ci[m], cr[m + half], ci[m + half], early.madd[t][0],
                                early.madd[t][1], SplitAlready{early.split[t]});
}

// Stages 1..3 on eight columns: column m holds word m of eight blocks of eight words, a butterfly
// between words m and m + half of a block is one between two columns with one twiddle for all
// lanes.
template <bool Checked>
TUNER_AVX2 void EarlyStages(__m256i* cr, __m256i* ci, const EarlyTwiddles& early)
{
    if (early.asExpected) {
        // Stage 1: columns m, m + 1; stage 2: m, m + 2; stage 3: m, m + 4.
        for (int m = 0; m < 8; m += 2)
            EarlyButterfly<Checked, kNonNegative, kZero>(cr, ci, m, 1, 0, early);
        for (int m = 0; m < 8; m += 4) {
            EarlyButterfly<Checked, kNonNegative, kZero>(cr, ci, m, 2, 1, early);
            EarlyButterfly<Checked, kZero, kNonPositive>(cr, ci, m + 1, 2, 2, early);
        }
        EarlyButterfly<Checked, kNonNegative, kZero>(cr, ci, 0, 4, 3, early);
        EarlyButterfly<Checked, kNonNegative, kNonPositive>(cr, ci, 1, 4, 4, early);
        EarlyButterfly<Checked, kZero, kNonPositive>(cr, ci, 2, 4, 5, early);
        EarlyButterfly<Checked, kNonPositive, kNonPositive>(cr, ci, 3, 4, 6, early);
    } else {
        for (int half = 1; half < 8; half *= 2) {
            for (int m = 0; m < 8; ++m) {
                if ((m & half) == 0) {
                    const Tw8* u = early.split[half - 1 + (m & (half - 1))];
                    Butterfly8<kAnySign, kAnySign>(cr[m], ci[m], cr[m + half], ci[m + half], u[0],
                                                   u[1]);
                }
            }
        }
    }
}

// The butterflies of groups j .. j+7 of one stage, down the whole array.
template <bool Checked, int Sr, int Si>
[[gnu::target("avx2")]] void Groups(int n, int le, int j, const StageTwiddles& tw, int32_t* re,
                                    int32_t* im)
{
    const int half = le / 2;
    const int k = half - 1 + j;
    const TwM ur = LoadTwM(tw.pairR.data(), tw.highR.data(), tw.offsetR.data(), tw.ur.data(), k);
    const TwM ui = LoadTwM(tw.pairI.data(), tw.highI.data(), tw.offsetI.data(), tw.ui.data(), k);
    const SplitFromTable oldTwiddles{tw.ur.data() + k, tw.ui.data() + k};
    for (int i = j; i < n; i += le) {
        const int ip = i + half;
        __m256i xr = Load8(re + i), xi = Load8(im + i);
        __m256i yr = Load8(re + ip), yi = Load8(im + ip);
        if (tw.maddSafe)
            ButterflyM<Checked, Sr, Si>(xr, xi, yr, yi, ur, ui, oldTwiddles);
        else {
            const auto [oldR, oldI] = oldTwiddles();
            Butterfly8<Sr, Si>(xr, xi, yr, yi, oldR, oldI);
        }
        Store8(re + i, xr);
        Store8(im + i, xi);
        Store8(re + ip, yr);
        Store8(im + ip, yi);
    }
}

// Stages 4..log2n: eight neighbouring groups per step, each lane with its own twiddle. The sine
// of every twiddle angle (0 down to -pi) is <= 0, and from stage 5 on each step's eight cosines
// share a sign; the tables say which kind each step is. Stages past lastStage are left alone.
template <bool Checked>
[[gnu::target("avx2")]] void LateStagesAvx2(int lastStage, const StageTwiddles& tw, int32_t* re,
                                            int32_t* im, int log2n)
{
    const int n = 1 << log2n;
    for (int l = 4; l <= lastStage; ++l) {
        const int le = 1 << l;
        const int half = le / 2;
        for (int j = 0; j < half; j += 8) {
            switch (tw.kind[half - 1 + j]) {
            case KindOf(kNonNegative, kNonPositive):
                Groups<Checked, kNonNegative, kNonPositive>(n, le, j, tw, re, im);
                break;
            case KindOf(kNonPositive, kNonPositive):
                Groups<Checked, kNonPositive, kNonPositive>(n, le, j, tw, re, im);
                break;
            case KindOf(kAnySign, kNonPositive):
                Groups<Checked, kAnySign, kNonPositive>(n, le, j, tw, re, im);
                break;
            default:
                Groups<Checked, kAnySign, kAnySign>(n, le, j, tw, re, im);
                break;
            }
        }
    }
}

// Stages on bit-reversed input, n >= 64. Stages 1..3 work inside blocks of 8 words: eight such
// blocks are transposed so that word m of every block lies in column m (see EarlyStages).
[[gnu::target("avx2")]] void StagesAvx2(int log2n, const StageTwiddles& tw, int32_t* re,
                                        int32_t* im)
{
    const int n = 1 << log2n;
    EarlyTwiddles early;
    MakeEarlyTwiddles(tw, early);
    for (int base = 0; base < n; base += 64) {
        __m256i cr[8], ci[8];
        for (int k = 0; k < 8; ++k) {
            cr[k] = Load8(re + base + 8 * k);
            ci[k] = Load8(im + base + 8 * k);
        }
        Transpose8(cr);
        Transpose8(ci);
        EarlyStages<true>(cr, ci, early);
        Transpose8(cr);
        Transpose8(ci);
        for (int k = 0; k < 8; ++k) {
            Store8(re + base + 8 * k, cr[k]);
            Store8(im + base + 8 * k, ci[k]);
        }
    }
    LateStagesAvx2<true>(log2n, tw, re, im, log2n);
}

// Window, bit reversal and stages 1..3 in one pass, n >= 64. Word i = a * n/8 + m * 8 + c of a
// frame (a and c of three bits, m of log2n - 6) belongs at position rev(i) = rev3(c) * n/8 +
// rev(m) * 8 + rev3(a). For one m the eight rows a, eight words c each, are read in natural
// order; position bits 0..2, which stages 1..3 combine, are rev3(a), so the rows taken in the
// order of rev3(a) are already the columns EarlyStages works on, each lane a block of its own.
// One transpose then gathers each block's eight words for its store. rows(a, m, re8, im8) gives
// the windowed words of row a of both frames.
template <bool Checked, typename Rows>
[[gnu::target("avx2")]] void FirstStagesAvx2(int log2n, const StageTwiddles& tw, Rows rows,
                                             int32_t* re, int32_t* im)
{
    const int n = 1 << log2n;
    const int rowLength = n / 8;
    const int midShift = kMaxFftLog2 - (log2n - 6);
    constexpr int kRev3[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    const uint16_t* rev = BitReverse10().data();
    EarlyTwiddles early;
    MakeEarlyTwiddles(tw, early);
    for (int m = 0; m < rowLength / 8; ++m) {
        __m256i cr[8], ci[8];
        for (int k = 0; k < 8; ++k)
            rows(kRev3[k], m, cr[k], ci[k]);
        EarlyStages<Checked>(cr, ci, early);
        Transpose8(cr);
        Transpose8(ci);
        const int column = (rev[m] >> midShift) * 8;
        for (int c = 0; c < 8; ++c) {
            Store8(re + kRev3[c] * rowLength + column, cr[c]);
            Store8(im + kRev3[c] * rowLength + column, ci[c]);
        }
    }
}

// The rows of FirstStagesAvx2 from the frames and the window's table for the engine's n = 1024
// and divisor 2. vpmaddwd of the sign-extended sample against the zero-extended coefficient is
// their exact product whatever the signs (each low word is read as signed, the second word
// product is 0); the halving rounds toward zero as C's / 2 does.
struct TableRows {
    const int16_t* srcA;
    const int16_t* srcB;
    const int16_t* coef;
    int rowLength;

    TUNER_AVX2 void operator()(int a, int m, __m256i& ra, __m256i& rb) const
    {
        const int i = a * rowLength + m * 8;
        const __m256i w =
            _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + i)));
        const __m256i sa =
            _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(srcA + i)));
        const __m256i sb =
            _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(srcB + i)));
        ra = Halve8(_mm256_madd_epi16(sa, w));
        rb = Halve8(_mm256_madd_epi16(sb, w));
    }
};

// The rows from frames already windowed in natural order.
struct WindowedRows {
    const int32_t* a;
    const int32_t* b;
    int rowLength;

    TUNER_AVX2 void operator()(int row, int m, __m256i& ra, __m256i& rb) const
    {
        const int i = row * rowLength + m * 8;
        ra = Load8(a + i);
        rb = Load8(b + i);
    }
};

// ApplyWindow of both frames by the window's table into natural order.
void WindowNatural(int log2n, int divisor, const int16_t* srcA, const int16_t* srcB,
                   const int16_t* coef, int32_t* outA, int32_t* outB)
{
    const int n = 1 << log2n;
    for (int i = 0; i < n; ++i) {
        const int32_t w = coef[i];
        outA[i] = (int32_t{srcA[i]} * w) / divisor;
        outB[i] = (int32_t{srcB[i]} * w) / divisor;
    }
}

template <bool Checked>
[[gnu::target("avx2")]] void DblFftStagesAvx2(int log2n, int divisor, const int16_t* srcA,
                                              const int16_t* srcB, const int16_t* coef,
                                              const StageTwiddles& tw, int32_t* re, int32_t* im)
{
    const int rowLength = (1 << log2n) / 8;
    if (divisor == 2 && log2n == kMaxFftLog2) {
        FirstStagesAvx2<Checked>(log2n, tw, TableRows{srcA, srcB, coef, rowLength}, re, im);
    } else {
        alignas(32) int32_t windowedA[kMaxN];
        alignas(32) int32_t windowedB[kMaxN];
        WindowNatural(log2n, divisor, srcA, srcB, coef, windowedA, windowedB);
        FirstStagesAvx2<Checked>(log2n, tw, WindowedRows{windowedA, windowedB, rowLength}, re, im);
    }
    LateStagesAvx2<Checked>(log2n, tw, re, im, log2n);
}

// Window and stages. A transform of windowed frames never meets INT32_MIN, so its steps skip the
// check: the windowed words are at most 2^30 in magnitude (a 16-bit sample times a Q15
// coefficient, over a nonzero divisor). Let B bound |re + i im| of every word before a stage.
// The halved word is within 1/sqrt(2) of x / 2; a FixMul is within 2 of a * b / 2^32 and no
// larger in magnitude, so t is within 4 sqrt(2) of y * u / 2^32, and with |u| <= 2^31 + 1
// (StageTwiddles::bounded) |t| <= B / 2 + 7. A stage adds at most 8 to B: after ten stages
// B < sqrt(2) * 2^30 + 80 < 2^31, so no word reaches INT32_MIN (nor wraps).
[[gnu::target("avx2")]] void DblFftAvx2(int log2n, int divisor, const int16_t* srcA,
                                        const int16_t* srcB, const int16_t* coef,
                                        const StageTwiddles& tw, int32_t* re, int32_t* im)
{
    if (tw.bounded && tw.maddSafe)
        DblFftStagesAvx2<false>(log2n, divisor, srcA, srcB, coef, tw, re, im);
    else
        DblFftStagesAvx2<true>(log2n, divisor, srcA, srcB, coef, tw, re, im);
}

// The eight words ending at p, in reverse order: lane k holds p[-k].
TUNER_AVX2 __m256i Load8Reversed(const int32_t* p)
{
    return _mm256_permutevar8x32_epi32(Load8(p - 7), _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
}

TUNER_AVX2 void Store8Reversed(int32_t* p, __m256i v)
{
    Store8(p - 7, _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0)));
}

// FixMul(a, a) for |a| <= 2^30 (a halved word), so ah <= 2^14 and every word below is in the
// signed range. The signs agree, so no negation. With al' = al - 2^15 as in TermM, the cross sum
// al * ah + ah * al = 2 al' ah + 2^16 ah is vpmaddwd of (al', ah) against its word swap plus the
// high half of |a| in place, and ah * ah is vpmaddwd against that high half.
TUNER_AVX2 __m256i Square8(__m256i a)
{
    const __m256i magnitude = _mm256_abs_epi32(a);
    const __m256i flipped = _mm256_xor_si256(magnitude, _mm256_set1_epi32(0x8000));
    const __m256i high =
        _mm256_and_si256(magnitude, _mm256_set1_epi32(static_cast<int>(0xFFFF0000)));
    const __m256i swapped = _mm256_shuffle_epi8(
        flipped, _mm256_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13, 2, 3, 0, 1,
                                  6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13));
    const __m256i cross = _mm256_add_epi32(_mm256_madd_epi16(flipped, swapped), high);
    return _mm256_add_epi32(_mm256_madd_epi16(flipped, high), _mm256_srli_epi32(cross, 16));
}

// The split of bins k .. k+7 against their mirrors n-k .. n-k-7 per step; the bins left before
// n/2 go one at a time. Each step reads all its words before it writes, and no two steps share
// a word, so the in-place order does not matter.
[[gnu::target("avx2")]] void SplitPowerAvx2(int log2n, int32_t* re, int32_t* im)
{
    const int n = 1 << log2n;
    int k = 1;
    for (; k + 7 < n / 2; k += 8) {
        const int m = n - k;
        const __m256i rk = Load8(re + k), ik = Load8(im + k);
        const __m256i rm = Load8Reversed(re + m), imm = Load8Reversed(im + m);
        const __m256i a1 = Halve8(_mm256_add_epi32(rk, rm));
        const __m256i b1 = Halve8(_mm256_sub_epi32(ik, imm));
        const __m256i a2 = Halve8(_mm256_add_epi32(ik, imm));
        const __m256i b2 = Halve8(_mm256_sub_epi32(rm, rk));
        const __m256i powerA = _mm256_add_epi32(Square8(a1), Square8(b1));
        const __m256i powerB = _mm256_add_epi32(Square8(a2), Square8(b2));
        Store8(re + k, powerA);
        Store8(im + k, powerB);
        Store8Reversed(re + m, powerA);
        Store8Reversed(im + m, powerB);
    }
    for (; k < n / 2; ++k) {
        const int m = n - k;
        const int32_t a1 = WrapAdd(re[k], re[m]) / 2;
        const int32_t b1 = WrapSub(im[k], im[m]) / 2;
        const int32_t a2 = WrapAdd(im[k], im[m]) / 2;
        const int32_t b2 = WrapSub(re[m], re[k]) / 2;
        re[k] = re[m] = WrapAdd(MulHigh(a1, a1), MulHigh(b1, b1));
        im[k] = im[m] = WrapAdd(MulHigh(a2, a2), MulHigh(b2, b2));
    }
    re[0] = 0;
    im[0] = 0;
}

// --- Fast path: AVX-512 ----------------------------------------------------------------------
// In analysis/DblFftAvx512.h, once without VNNI and once with it.

namespace wide {
#define TUNER_WIDE_TARGET "avx2,avx512f,avx512bw"
#define TUNER_WIDE_VNNI 0
#include "analysis/DblFftAvx512.h"
#undef TUNER_WIDE_VNNI
#undef TUNER_WIDE_TARGET
} // namespace wide

namespace wideVnni {
#define TUNER_WIDE_TARGET "avx2,avx512f,avx512bw,avx512vnni"
#define TUNER_WIDE_VNNI 1
#include "analysis/DblFftAvx512.h"
#undef TUNER_WIDE_VNNI
#undef TUNER_WIDE_TARGET
} // namespace wideVnni

#undef TUNER_AVX2

#endif

// The AVX2 stages need whole 64-word blocks.
constexpr int kMinAvx2Log2 = 6;

} // namespace

namespace detail {

bool FftPathAvailable(FftPath path)
{
    switch (path) {
    case FftPath::Reference:
    case FftPath::Portable:
        return true;
    case FftPath::Avx2:
        return common::HasAvx2();
    case FftPath::Avx512:
        return common::HasAvx512();
    case FftPath::Avx512Vnni:
        return common::HasAvx512Vnni();
    }
    return false;
}

FftPath BestFftPath()
{
    return common::HasAvx512Vnni() ? FftPath::Avx512Vnni
           : common::HasAvx512()   ? FftPath::Avx512
           : common::HasAvx2()     ? FftPath::Avx2
                                   : FftPath::Portable;
}

#if TUNER_X86
namespace {

bool IsAvx2Family(FftPath path)
{
    return path == FftPath::Avx2 || path == FftPath::Avx512 || path == FftPath::Avx512Vnni;
}

} // namespace
#endif

// --- Dispatch ----------------------------------------------------------------------------------

int FftWith(FftPath path, int log2n, int32_t* re, int32_t* im)
{
    assert(log2n >= kMinFftLog2 && log2n <= kMaxFftLog2);
    const StageTwiddles* tw = Twiddles();
    if (path == FftPath::Reference || tw == nullptr)
        return FftReference(log2n, re, im);
    PermuteBitReversed(log2n, re, im);
#if TUNER_X86
    if (IsAvx2Family(path) && log2n >= kMinAvx2Log2 && common::HasAvx2()) {
        StagesAvx2(log2n, *tw, re, im);
        return 0;
    }
#endif
    StagesPortable(log2n, *tw, re, im);
    return 0;
}

int SplitPowerWith(FftPath path, int log2n, int32_t* re, int32_t* im)
{
#if TUNER_X86
    if (path == FftPath::Avx512Vnni && log2n >= kMinAvx2Log2 && common::HasAvx512Vnni()) {
        wideVnni::SplitPowerAvx512(log2n, re, im, re, im);
        return 0;
    }
    if (path == FftPath::Avx512 && log2n >= kMinAvx2Log2 && common::HasAvx512()) {
        wide::SplitPowerAvx512(log2n, re, im, re, im);
        return 0;
    }
    if (IsAvx2Family(path) && common::HasAvx2()) {
        SplitPowerAvx2(log2n, re, im);
        return 0;
    }
#endif
    (void)path;
    return SplitPowerReference(log2n, re, im);
}

int DblFftWith(FftPath path, int log2n, int divisor, const int16_t* srcA, const int16_t* srcB,
               const int16_t* coef, int32_t* re, int32_t* im)
{
    assert(log2n >= kMinFftLog2 && log2n <= kMaxFftLog2 && divisor != 0);
    const StageTwiddles* tw = Twiddles();
    if (path == FftPath::Reference || tw == nullptr)
        return DblFftTableReference(log2n, divisor, srcA, srcB, coef, re, im);
#if TUNER_X86
    // The wide stages work on whole cache lines of their own (a caller's arrays need not be
    // aligned: a vector across two lines costs twice); the split writes the caller's words.
    if (path == FftPath::Avx512Vnni && log2n >= kMinAvx2Log2 && common::HasAvx512Vnni()) {
        alignas(64) int32_t workRe[kMaxN];
        alignas(64) int32_t workIm[kMaxN];
        wideVnni::DblFftAvx512(log2n, divisor, srcA, srcB, coef, *tw, workRe, workIm);
        wideVnni::SplitPowerAvx512(log2n, workRe, workIm, re, im);
        return 0;
    }
    if (path == FftPath::Avx512 && log2n >= kMinAvx2Log2 && common::HasAvx512()) {
        alignas(64) int32_t workRe[kMaxN];
        alignas(64) int32_t workIm[kMaxN];
        wide::DblFftAvx512(log2n, divisor, srcA, srcB, coef, *tw, workRe, workIm);
        wide::SplitPowerAvx512(log2n, workRe, workIm, re, im);
        return 0;
    }
    if (path == FftPath::Avx2 && log2n >= kMinAvx2Log2 && common::HasAvx2()) {
        DblFftAvx2(log2n, divisor, srcA, srcB, coef, *tw, re, im);
        SplitPowerAvx2(log2n, re, im);
        return 0;
    }
#endif
    WindowBitReversed(log2n, divisor, srcA, srcB, coef, re, im);
    StagesPortable(log2n, *tw, re, im);
    return SplitPowerReference(log2n, re, im);
}

// The window is asked once per index into a table; the reference keeps asking it as it windows.
int DblFftWith(FftPath path, int log2n, int divisor, const int16_t* srcA, const int16_t* srcB,
               const FftWindow& window, int32_t* re, int32_t* im)
{
    assert(log2n >= kMinFftLog2 && log2n <= kMaxFftLog2 && divisor != 0);
    if (path == FftPath::Reference || Twiddles() == nullptr)
        return DblFftReference(log2n, divisor, srcA, srcB, window, re, im);
    std::array<int16_t, kMaxN> coef;
    WindowCoefficients(window, log2n, coef.data());
    return DblFftWith(path, log2n, divisor, srcA, srcB, coef.data(), re, im);
}

} // namespace detail

int Fft(int log2n, int32_t* re, int32_t* im)
{
    return detail::FftWith(detail::BestFftPath(), log2n, re, im);
}

int SplitPower(int log2n, int32_t* re, int32_t* im)
{
    return detail::SplitPowerWith(detail::BestFftPath(), log2n, re, im);
}

int DblFft(int log2n, int divisor, const int16_t* srcA, const int16_t* srcB,
           const FftWindow& window, int32_t* re, int32_t* im)
{
    return detail::DblFftWith(detail::BestFftPath(), log2n, divisor, srcA, srcB, window, re, im);
}

int DblFft(int log2n, int divisor, const int16_t* srcA, const int16_t* srcB, const int16_t* coef,
           int32_t* re, int32_t* im)
{
    return detail::DblFftWith(detail::BestFftPath(), log2n, divisor, srcA, srcB, coef, re, im);
}

} // namespace analysis
