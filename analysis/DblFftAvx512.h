// The AVX-512 kernels of DblFft.cpp, compiled there twice: once for AVX-512 F and BW, once with
// VNNI as well, whose vpdpwssd adds a vpmaddwd into a sum in one step. The includer defines
// TUNER_WIDE_TARGET (the target string) and TUNER_WIDE_VNNI (0 or 1) and wraps each copy in a
// namespace of its own; the names of DblFft.cpp's fast path are in scope. No include guard: each
// copy is meant.

// --- Fast path: AVX-512 ----------------------------------------------------------------------
// A bounded DblFft (no INT32_MIN, see DblFftAvx2) sixteen butterflies per step: for the engine's
// n = 1024 and divisor 2 the window, bit reversal and stages 1..3 in one pass (FirstStagesAvx512),
// otherwise those on the AVX2 code; stage 4 and the later ones, and the split, sixteen lanes wide.
// The products are those of TermZ, the sign applied by a masked negation (AVX-512 has no vpsignd).

#define TUNER_AVX512 [[gnu::target(TUNER_WIDE_TARGET), gnu::always_inline]] inline

// --- The multiply of the bounded steps
// With every word below 2^31 - 2^15 in magnitude (a bounded DblFft's stay below sqrt(2) * 2^30 +
// 80, see DblFftAvx2) and no twiddle INT32_MIN (StageTwiddles::maddSafe), FixMul's word comes from
// the halves read as signed words, without the offsets of MulPair. Let a = [al >= 2^15] and c = [bl
// >= 2^15], so that al = als + 2^16 a and bl = bls + 2^16 c with als, bls the halves read as
// signed. Then the cross sum
//   al * bh + ah * bl = S + 2^16 (a * bh + c * ah),   S = als * bh + ah * bls,
// and as the second part is a multiple of 2^16, FixMul's word
//   ah * bh + floor(cross / 2^16) = (S >> 16) + ahr * bh + c * ah,   ahr = ah + a.
// S is vpmaddwd of |x| itself against the pair (bh, bl); |S| < 2^31, so it is exact. ahr is the
// high half of |x| + 2^15, below 2^15 by the bound; the second part is vpmaddwd of (ahr, ah)
// against (bh, c). One product, one shift and one multiply-add, where MulPair needs three adds
// more.

// A twiddle component as TermZ takes it: (bh, bl), (bh, c), and where u is negative.
struct TwZ {
    __m512i pair, high;
    __mmask16 negative;
};

// An operand prepared once for both twiddle components: |x|, (ahr, ah), where x is negative.
struct WordZ {
    __m512i magnitude, rounded;
    __mmask16 negative;
};

TUNER_AVX512 __m512i Load16(const void* p)
{
    return _mm512_loadu_si512(p);
}

TUNER_AVX512 TwZ LoadTwZ(const uint32_t* pair, const uint32_t* high, const int32_t* sign)
{
    return {Load16(pair), Load16(high),
            _mm512_cmplt_epi32_mask(Load16(sign), _mm512_setzero_si512())};
}

TUNER_AVX512 WordZ PrepareWordZ(__m512i x)
{
    const __m512i magnitude = _mm512_abs_epi32(x);
    // ahr is the high half of |x| + 2^15: one byte shuffle moves it into the low half, the high
    // half of |x| staying (the mask takes bytes 0 and 1 of each word from the shuffle).
    const __m512i moveHigh = _mm512_set4_epi32(0x0F0E0F0E, 0x0B0A0B0A, 0x07060706, 0x03020302);
    const __m512i rounded =
        _mm512_mask_shuffle_epi8(magnitude, 0x3333333333333333,
                                 _mm512_add_epi32(magnitude, _mm512_set1_epi32(0x8000)), moveHigh);
    return {magnitude, rounded, _mm512_cmplt_epi32_mask(x, _mm512_setzero_si512())};
}

TUNER_AVX512 __m512i NegateWhere(__mmask16 negative, __m512i v)
{
    return _mm512_mask_sub_epi32(v, negative, _mm512_setzero_si512(), v);
}

// FixMul(x, u) for a u of sign S, negated when S is kNonPositive, as Term does.
template <int S> TUNER_AVX512 __m512i TermZ(const WordZ& x, const TwZ& u)
{
    const __m512i shifted = _mm512_srai_epi32(_mm512_madd_epi16(x.magnitude, u.pair), 16);
#if TUNER_WIDE_VNNI
    const __m512i d = _mm512_dpwssd_epi32(shifted, x.rounded, u.high);
#else
    const __m512i d = _mm512_add_epi32(shifted, _mm512_madd_epi16(x.rounded, u.high));
#endif
    // The product's sign: x's, and u's where it is not known.
    if constexpr (S == kAnySign)
        return NegateWhere(_kxor_mask16(x.negative, u.negative), d);
    else
        return NegateWhere(x.negative, d);
}

template <int Sa, int Sb> TUNER_AVX512 __m512i SumZ(__m512i a, __m512i b)
{
    if constexpr (Sa == Sb)
        return _mm512_add_epi32(a, b);
    else if constexpr (Sa == 1)
        return _mm512_sub_epi32(a, b);
    else
        return _mm512_sub_epi32(b, a);
}

template <int S> TUNER_AVX512 void FinishZ(__m512i& x, __m512i& y, __m512i t)
{
    const __m512i h = _mm512_srai_epi32(x, 1);
    if constexpr (S == 1) {
        y = _mm512_sub_epi32(h, t);
        x = _mm512_add_epi32(h, t);
    } else {
        y = _mm512_add_epi32(h, t);
        x = _mm512_sub_epi32(h, t);
    }
}

// One butterfly per lane, as Butterfly8.
template <int Sr, int Si>
TUNER_AVX512 void ButterflyZ(__m512i& xr, __m512i& xi, __m512i& yr, __m512i& yi, const TwZ& ur,
                             const TwZ& ui)
{
    const WordZ wr = PrepareWordZ(yr);
    const WordZ wi = PrepareWordZ(yi);
    constexpr int r = kTermSign<Sr>;
    constexpr int i = kTermSign<Si>;
    if constexpr (Sr == kZero) {
        FinishZ<-i>(xr, yr, TermZ<Si>(wi, ui));
        FinishZ<i>(xi, yi, TermZ<Si>(wr, ui));
    } else if constexpr (Si == kZero) {
        FinishZ<r>(xr, yr, TermZ<Sr>(wr, ur));
        FinishZ<r>(xi, yi, TermZ<Sr>(wi, ur));
    } else {
        const __m512i tr = SumZ<r, -i>(TermZ<Sr>(wr, ur), TermZ<Si>(wi, ui));
        const __m512i ti = SumZ<r, i>(TermZ<Sr>(wi, ur), TermZ<Si>(wr, ui));
        FinishZ<kSumSign<r, -i>>(xr, yr, tr);
        FinishZ<kSumSign<r, i>>(xi, yi, ti);
    }
}

template <int Sr, int Si>
[[gnu::target(TUNER_WIDE_TARGET)]] void GroupsZ(int n, int le, int j, const StageTwiddles& tw,
                                                int32_t* re, int32_t* im)
{
    const int half = le / 2;
    const int k = half - 1 + j;
    const TwZ ur = LoadTwZ(tw.pairSR.data() + k, tw.highSR.data() + k, tw.ur.data() + k);
    const TwZ ui = LoadTwZ(tw.pairSI.data() + k, tw.highSI.data() + k, tw.ui.data() + k);
    for (int s = j; s < n; s += le) {
        const int sp = s + half;
        __m512i xr = Load16(re + s), xi = Load16(im + s);
        __m512i yr = Load16(re + sp), yi = Load16(im + sp);
        ButterflyZ<Sr, Si>(xr, xi, yr, yi, ur, ui);
        _mm512_storeu_si512(re + s, xr);
        _mm512_storeu_si512(im + s, xi);
        _mm512_storeu_si512(re + sp, yr);
        _mm512_storeu_si512(im + sp, yi);
    }
}

// Eight words in both halves of a vector.
TUNER_AVX512 __m512i LoadTwice(const void* p)
{
    return _mm512_broadcast_i64x4(_mm256_loadu_si256(static_cast<const __m256i*>(p)));
}

// The eight twiddles of stage 4 (indices 7 .. 14) in both halves of a vector.
TUNER_AVX512 TwZ BroadcastStage4(const uint32_t* pair, const uint32_t* high, const int32_t* sign)
{
    return {LoadTwice(pair + 7), LoadTwice(high + 7),
            _mm512_cmplt_epi32_mask(LoadTwice(sign + 7), _mm512_setzero_si512())};
}

// Stage 4 sixteen butterflies per step: two blocks of sixteen words, each the eight upper words
// of its pairs then the eight lower ones, are regrouped so that one vector holds both blocks'
// upper words and one their lower words, and back after the butterflies. The cosines change sign
// within the stage; the sines are of kind Si.
template <int Si>
[[gnu::target(TUNER_WIDE_TARGET)]] void Stage4Avx512(int n, const StageTwiddles& tw, int32_t* re,
                                                     int32_t* im)
{
    const TwZ ur = BroadcastStage4(tw.pairSR.data(), tw.highSR.data(), tw.ur.data());
    const TwZ ui = BroadcastStage4(tw.pairSI.data(), tw.highSI.data(), tw.ui.data());
    for (int s = 0; s < n; s += 32) {
        const __m512i r0 = Load16(re + s), r1 = Load16(re + s + 16);
        const __m512i i0 = Load16(im + s), i1 = Load16(im + s + 16);
        __m512i xr = _mm512_shuffle_i64x2(r0, r1, 0x44), yr = _mm512_shuffle_i64x2(r0, r1, 0xEE);
        __m512i xi = _mm512_shuffle_i64x2(i0, i1, 0x44), yi = _mm512_shuffle_i64x2(i0, i1, 0xEE);
        ButterflyZ<kAnySign, Si>(xr, xi, yr, yi, ur, ui);
        _mm512_storeu_si512(re + s, _mm512_shuffle_i64x2(xr, yr, 0x44));
        _mm512_storeu_si512(re + s + 16, _mm512_shuffle_i64x2(xr, yr, 0xEE));
        _mm512_storeu_si512(im + s, _mm512_shuffle_i64x2(xi, yi, 0x44));
        _mm512_storeu_si512(im + s + 16, _mm512_shuffle_i64x2(xi, yi, 0xEE));
    }
}

// Sixteen 16-bit words.
TUNER_AVX512 __m256i Load16Halves(const int16_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// C division by 2 toward zero, as Halve8.
TUNER_AVX512 __m512i HalveZ(__m512i s)
{
    return _mm512_srai_epi32(_mm512_add_epi32(s, _mm512_srli_epi32(s, 31)), 1);
}

// Transpose8 within each half: afterwards lane k of row m holds what lane m of row k held, and
// lane 8 + k of row m what lane 8 + m of row k held.
TUNER_AVX512 void Transpose8Z(__m512i* r)
{
    __m512i t[8], u[8];
    for (int k = 0; k < 8; k += 2) {
        t[k] = _mm512_unpacklo_epi32(r[k], r[k + 1]);
        t[k + 1] = _mm512_unpackhi_epi32(r[k], r[k + 1]);
    }
    for (int k = 0; k < 8; k += 4) {
        u[k] = _mm512_unpacklo_epi64(t[k], t[k + 2]);
        u[k + 1] = _mm512_unpackhi_epi64(t[k], t[k + 2]);
        u[k + 2] = _mm512_unpacklo_epi64(t[k + 1], t[k + 3]);
        u[k + 3] = _mm512_unpackhi_epi64(t[k + 1], t[k + 3]);
    }
    // The low 128 bits of each half from u[k] and u[k + 4], then the high ones.
    const __m512i low = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13);
    const __m512i high = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
    for (int k = 0; k < 4; ++k) {
        r[k] = _mm512_permutex2var_epi64(u[k], low, u[k + 4]);
        r[k + 4] = _mm512_permutex2var_epi64(u[k], high, u[k + 4]);
    }
}

// FirstStagesAvx2 with TableRows for n = 1024 and divisor 2, sixteen lanes wide: word
// i = a * 128 + m * 16 + c (a and m of three bits, c of four) belongs at rev4(c) * 64 + rev3(m) * 8
// + rev3(a), so for one m the eight rows a, taken in the order of rev3(a), are columns of sixteen
// blocks. The transpose of each half of the rows gathers the blocks of lanes c and c + 8, which
// lie 64 words apart. The early twiddles must be as expected (EarlyTwiddlesAsExpected).
[[gnu::target(TUNER_WIDE_TARGET)]] void FirstStagesAvx512(const StageTwiddles& tw,
                                                          const int16_t* srcA, const int16_t* srcB,
                                                          const int16_t* coef, int32_t* re,
                                                          int32_t* im)
{
    constexpr int kRowLength = kMaxN / 8;
    constexpr int kRev3[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    constexpr int kRev4[8] = {0, 8, 4, 12, 2, 10, 6, 14};
    TwZ early[7][2];
    for (int t = 0; t < 7; ++t) {
        early[t][0] = {_mm512_set1_epi32(static_cast<int32_t>(tw.pairSR[t])),
                       _mm512_set1_epi32(static_cast<int32_t>(tw.highSR[t])),
                       static_cast<__mmask16>(tw.ur[t] < 0 ? 0xFFFF : 0)};
        early[t][1] = {_mm512_set1_epi32(static_cast<int32_t>(tw.pairSI[t])),
                       _mm512_set1_epi32(static_cast<int32_t>(tw.highSI[t])),
                       static_cast<__mmask16>(tw.ui[t] < 0 ? 0xFFFF : 0)};
    }
    for (int m = 0; m < 8; ++m) {
        __m512i cr[8], ci[8];
        for (int k = 0; k < 8; ++k) {
            // As TableRows: the exact product by vpmaddwd, halved toward zero.
            const int i = kRev3[k] * kRowLength + m * 16;
            const __m512i w = _mm512_cvtepu16_epi32(Load16Halves(coef + i));
            cr[k] = HalveZ(_mm512_madd_epi16(_mm512_cvtepi16_epi32(Load16Halves(srcA + i)), w));
            ci[k] = HalveZ(_mm512_madd_epi16(_mm512_cvtepi16_epi32(Load16Halves(srcB + i)), w));
        }
        // Stage 1: columns m, m + 1; stage 2: m, m + 2; stage 3: m, m + 4 (see EarlyStages).
        for (int c = 0; c < 8; c += 2)
            ButterflyZ<kNonNegative, kZero>(cr[c], ci[c], cr[c + 1], ci[c + 1], early[0][0],
                                            early[0][1]);
        for (int c = 0; c < 8; c += 4) {
            ButterflyZ<kNonNegative, kZero>(cr[c], ci[c], cr[c + 2], ci[c + 2], early[1][0],
                                            early[1][1]);
            ButterflyZ<kZero, kNonPositive>(cr[c + 1], ci[c + 1], cr[c + 3], ci[c + 3], early[2][0],
                                            early[2][1]);
        }
        ButterflyZ<kNonNegative, kZero>(cr[0], ci[0], cr[4], ci[4], early[3][0], early[3][1]);
        ButterflyZ<kNonNegative, kNonPositive>(cr[1], ci[1], cr[5], ci[5], early[4][0],
                                               early[4][1]);
        ButterflyZ<kZero, kNonPositive>(cr[2], ci[2], cr[6], ci[6], early[5][0], early[5][1]);
        ButterflyZ<kNonPositive, kNonPositive>(cr[3], ci[3], cr[7], ci[7], early[6][0],
                                               early[6][1]);
        Transpose8Z(cr);
        Transpose8Z(ci);
        const int column = kRev3[m] * 8;
        for (int c = 0; c < 8; ++c) {
            int32_t* r = re + kRev4[c] * 64 + column;
            int32_t* q = im + kRev4[c] * 64 + column;
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(r), _mm512_castsi512_si256(cr[c]));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(r + 64),
                                _mm512_extracti64x4_epi64(cr[c], 1));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), _mm512_castsi512_si256(ci[c]));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + 64),
                                _mm512_extracti64x4_epi64(ci[c], 1));
        }
    }
}

// Stages 4..log2n sixteen butterflies per step, stage 4 by Stage4Avx512, the later ones sixteen
// groups per step. A step's kind is that of both its halves when they agree; the sines are all
// <= 0.
[[gnu::target(TUNER_WIDE_TARGET)]] void LateStagesAvx512(int log2n, const StageTwiddles& tw,
                                                         int32_t* re, int32_t* im)
{
    // Stage 4's eight twiddles from index 7 on; their sines are <= 0 as the angles give them.
    if ((tw.kind[7] & 7) == kNonPositive)
        Stage4Avx512<kNonPositive>(1 << log2n, tw, re, im);
    else
        Stage4Avx512<kAnySign>(1 << log2n, tw, re, im);
    const int n = 1 << log2n;
    for (int l = 5; l <= log2n; ++l) {
        const int le = 1 << l;
        const int half = le / 2;
        for (int j = 0; j < half; j += 16) {
            const int first = tw.kind[half - 1 + j];
            const int second = tw.kind[half - 1 + j + 8];
            const int kind = first == second ? first
                             : (first & 7) == kNonPositive && (second & 7) == kNonPositive
                                 ? KindOf(kAnySign, kNonPositive)
                                 : KindOf(kAnySign, kAnySign);
            switch (kind) {
            case KindOf(kNonNegative, kNonPositive):
                GroupsZ<kNonNegative, kNonPositive>(n, le, j, tw, re, im);
                break;
            case KindOf(kNonPositive, kNonPositive):
                GroupsZ<kNonPositive, kNonPositive>(n, le, j, tw, re, im);
                break;
            case KindOf(kAnySign, kNonPositive):
                GroupsZ<kAnySign, kNonPositive>(n, le, j, tw, re, im);
                break;
            default:
                GroupsZ<kAnySign, kAnySign>(n, le, j, tw, re, im);
                break;
            }
        }
    }
}

// FixMul(a, a) of the halved sums of SplitPower, given the sum s: C's s / 2 rounds toward zero, so
// its magnitude is |s| >> 1 (2^30 for INT32_MIN), and the square's sign is +. The word is
// Square8's.
TUNER_AVX512 __m512i SquareOfHalfZ(__m512i s)
{
    const __m512i magnitude = _mm512_srli_epi32(_mm512_abs_epi32(s), 1);
    const __m512i flipped = _mm512_xor_si512(magnitude, _mm512_set1_epi32(0x8000));
    const __m512i high =
        _mm512_and_si512(magnitude, _mm512_set1_epi32(static_cast<int>(0xFFFF0000)));
    const __m512i swapped = _mm512_rol_epi32(flipped, 16);
#if TUNER_WIDE_VNNI
    const __m512i cross = _mm512_dpwssd_epi32(high, flipped, swapped);
    return _mm512_dpwssd_epi32(_mm512_srli_epi32(cross, 16), flipped, high);
#else
    const __m512i cross = _mm512_add_epi32(_mm512_madd_epi16(flipped, swapped), high);
    return _mm512_add_epi32(_mm512_madd_epi16(flipped, high), _mm512_srli_epi32(cross, 16));
#endif
}

// SplitPowerAvx2 sixteen bins per step, from the transform in (re, im) into (outRe, outIm), which
// may be the same words; entry n/2 is copied. The last step stores only the bins below n/2 (its
// lane at n/2 reads that word from both sides and is dropped).
[[gnu::target(TUNER_WIDE_TARGET)]] void
SplitPowerAvx512(int log2n, const int32_t* re, const int32_t* im, int32_t* outRe, int32_t* outIm)
{
    const int n = 1 << log2n;
    const __m512i reverse = _mm512_setr_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    for (int k = 1; k < n / 2; k += 16) {
        const int m = n - k;
        // Bins k .. k + count - 1; the mirrors lie in the top count lanes of the reversed store.
        const int count = n / 2 - k < 16 ? n / 2 - k : 16;
        const auto keep = static_cast<__mmask16>((1u << count) - 1);
        const auto keepMirror = static_cast<__mmask16>(0xFFFFu << (16 - count));
        const __m512i rk = Load16(re + k), ik = Load16(im + k);
        const __m512i rm = _mm512_permutexvar_epi32(reverse, Load16(re + m - 15));
        const __m512i imm = _mm512_permutexvar_epi32(reverse, Load16(im + m - 15));
        const __m512i powerA = _mm512_add_epi32(SquareOfHalfZ(_mm512_add_epi32(rk, rm)),
                                                SquareOfHalfZ(_mm512_sub_epi32(ik, imm)));
        const __m512i powerB = _mm512_add_epi32(SquareOfHalfZ(_mm512_add_epi32(ik, imm)),
                                                SquareOfHalfZ(_mm512_sub_epi32(rm, rk)));
        _mm512_mask_storeu_epi32(outRe + k, keep, powerA);
        _mm512_mask_storeu_epi32(outIm + k, keep, powerB);
        _mm512_mask_storeu_epi32(outRe + m - 15, keepMirror,
                                 _mm512_permutexvar_epi32(reverse, powerA));
        _mm512_mask_storeu_epi32(outIm + m - 15, keepMirror,
                                 _mm512_permutexvar_epi32(reverse, powerB));
    }
    outRe[n / 2] = re[n / 2];
    outIm[n / 2] = im[n / 2];
    outRe[0] = 0;
    outIm[0] = 0;
}

// DblFftStagesAvx2<false> with stages 5 on in sixteen lanes; a frame pair the bound does not cover
// takes the AVX2 code.
[[gnu::target(TUNER_WIDE_TARGET)]] void DblFftAvx512(int log2n, int divisor, const int16_t* srcA,
                                                     const int16_t* srcB, const int16_t* coef,
                                                     const StageTwiddles& tw, int32_t* re,
                                                     int32_t* im)
{
    if (!(tw.bounded && tw.maddSafe)) {
        DblFftStagesAvx2<true>(log2n, divisor, srcA, srcB, coef, tw, re, im);
        return;
    }
    const int rowLength = (1 << log2n) / 8;
    if (divisor == 2 && log2n == kMaxFftLog2 && EarlyTwiddlesAsExpected(tw)) {
        FirstStagesAvx512(tw, srcA, srcB, coef, re, im);
    } else if (divisor == 2 && log2n == kMaxFftLog2) {
        FirstStagesAvx2<false>(log2n, tw, TableRows{srcA, srcB, coef, rowLength}, re, im);
    } else {
        alignas(32) int32_t windowedA[kMaxN];
        alignas(32) int32_t windowedB[kMaxN];
        WindowNatural(log2n, divisor, srcA, srcB, coef, windowedA, windowedB);
        FirstStagesAvx2<false>(log2n, tw, WindowedRows{windowedA, windowedB, rowLength}, re, im);
    }
    LateStagesAvx512(log2n, tw, re, im);
}

#undef TUNER_AVX512
