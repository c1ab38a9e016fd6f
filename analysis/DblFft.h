// The spectral front end: a fixed-point radix-2 FFT on 32-bit words that halves at every stage, and
// the double FFT that transforms two real frames at once (one in re, one in im) and leaves their
// power spectra. Integer only, no allocation; the tables of Trig.h must have been built first.
// Called from the engine's frame cycle only; the functions keep no state of their own.
#pragma once

#include <cstdint>

namespace analysis {

// Frame sizes run from 2^1 to 2^10 points (the tables hold 1024 entries per turn).
inline constexpr int kMinFftLog2 = 1;
inline constexpr int kMaxFftLog2 = 10;

// The window applied before the transform. One virtual operation; implementations are stateless
// and live on the caller's stack for one call. A caller that transforms many frames of one size
// asks the window once (WindowCoefficients) and passes the table instead.
class FftWindow {
public:
    // Q15 coefficient of sample index (0 .. 2^log2n - 1) for a frame of 2^log2n samples.
    virtual int16_t Coef(int index, int log2n) const = 0;

protected:
    FftWindow() = default;
    FftWindow(const FftWindow&) = default;
    FftWindow& operator=(const FftWindow&) = default;
    ~FftWindow() = default;
};

// The Gaussian window of the trigonometric tables: answers WindowCoef(index, log2n).
class GaussWindow final : public FftWindow {
public:
    int16_t Coef(int index, int log2n) const override;
};

// High word of the 64-bit product of |a| and |b| with the sign of a * b, rounded toward zero or
// one unit below that (the product of the two low halves is dropped). With a Q31 b it gives
// about a * b / 2.
int32_t FixMul(int32_t a, int32_t b);

// coef[i] = window.Coef(i, log2n), i = 0 .. 2^log2n - 1: the table the overloads below take.
void WindowCoefficients(const FftWindow& window, int log2n, int16_t* coef);

// out[i] = src[i] * window.Coef(i, log2n) / divisor (C division), i = 0 .. 2^log2n - 1.
// divisor must not be 0. Returns 0.
int ApplyWindow(int log2n, int divisor, const int16_t* src, const FftWindow& window, int32_t* out);

// Forward decimation-in-time transform of 2^log2n complex words in place, sign e^(-i 2 pi k m / n),
// each stage halving: the result is the DFT divided by n, truncated at every stage. Sums wrap
// modulo 2^32; inputs below 2^30 in magnitude never wrap. Returns 0.
int Fft(int log2n, int32_t* re, int32_t* im);

// Separates the packed transform of two real frames into their power spectra: for k = 1 .. n/2 - 1
// re[k] = re[n-k] = power of the first frame, im[k] = im[n-k] = power of the second, a power
// word being |F_k|^2 / (n^2 * 2^32). re[0] = im[0] = 0; entry n/2 keeps the raw transform value.
// Returns 0.
int SplitPower(int log2n, int32_t* re, int32_t* im);

// ApplyWindow of srcA into re and of srcB into im, Fft, SplitPower: re receives the power spectrum
// of srcA and im that of srcB. re and im hold 2^log2n words each. Returns 0.
int DblFft(int log2n, int divisor, const int16_t* srcA, const int16_t* srcB,
           const FftWindow& window, int32_t* re, int32_t* im);
// The same with the window given as its table of 2^log2n coefficients (see WindowCoefficients):
// the same words, without asking the window per frame.
int DblFft(int log2n, int divisor, const int16_t* srcA, const int16_t* srcB, const int16_t* coef,
           int32_t* re, int32_t* im);

namespace detail {

// The plain scalar transform, one butterfly at a time as the arithmetic is defined. Fft,
// SplitPower and DblFft give exactly the same words by faster means; these stay as the reference
// the tests hold them to.
int FftReference(int log2n, int32_t* re, int32_t* im);
int SplitPowerReference(int log2n, int32_t* re, int32_t* im);
int DblFftReference(int log2n, int divisor, const int16_t* srcA, const int16_t* srcB,
                    const FftWindow& window, int32_t* re, int32_t* im);

// The ways the transform can run. Fft, SplitPower and DblFft take the fastest one the processor
// has (chosen once, at the first call); the tests run every available one against the reference.
enum class FftPath {
    Reference,  // the scalar code above
    Portable,   // windowing into bit-reversed order and table twiddles, plain C++
    Avx2,       // eight butterflies per step (x86 with AVX2; 64 points or more)
    Avx512,     // as Avx2, and DblFft and the split sixteen lanes per step (AVX-512 BW)
    Avx512Vnni, // as Avx512, its multiply-adds fused by VNNI
};
bool FftPathAvailable(FftPath path);
FftPath BestFftPath();
// As Fft, SplitPower and DblFft, on the given path (it must be available). Until BuildTrigTables
// has run, every path computes what the reference does on the empty tables.
int FftWith(FftPath path, int log2n, int32_t* re, int32_t* im);
int SplitPowerWith(FftPath path, int log2n, int32_t* re, int32_t* im);
int DblFftWith(FftPath path, int log2n, int divisor, const int16_t* srcA, const int16_t* srcB,
               const FftWindow& window, int32_t* re, int32_t* im);
int DblFftWith(FftPath path, int log2n, int divisor, const int16_t* srcA, const int16_t* srcB,
               const int16_t* coef, int32_t* re, int32_t* im);

} // namespace detail

} // namespace analysis
