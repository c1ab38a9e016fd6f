// The fast paths of the transform give the scalar reference's words exactly: on frames of every
// kind (random, full scale, the most negative sample, silent, pure tones), every size, several
// divisors, a window that is not the Gaussian, and on transform words far outside what a window
// can produce, where the sums wrap.
//
// Sections:
//   ---- the paths and the inputs
//   ---- the comparison
//   ---- every frame, size and window
//   ---- wrapping and reused words
#include "analysis/DblFft.h"
#include "analysis/Trig.h"
#include "services/AudioFormat.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

using services::kCaptureRate;

using namespace analysis;
using detail::FftPath;

namespace {

constexpr int kMaxN = 1 << kMaxFftLog2;

// ---------------------------------------------------------------- the paths and the inputs

std::vector<FftPath> FastPaths()
{
    std::vector<FftPath> paths;
    for (FftPath p : {FftPath::Portable, FftPath::Avx2, FftPath::Avx512, FftPath::Avx512Vnni})
        if (detail::FftPathAvailable(p))
            paths.push_back(p);
    return paths;
}

const char* Name(FftPath p)
{
    return p == FftPath::Avx512Vnni ? "avx512 vnni"
           : p == FftPath::Avx512   ? "avx512"
           : p == FftPath::Avx2     ? "avx2"
           : p == FftPath::Portable ? "portable"
                                    : "reference";
}

using Frame = std::vector<int16_t>;

// Frames that reach the corners of the arithmetic.
std::vector<std::pair<std::string, Frame>> Frames(std::mt19937& rng)
{
    std::vector<std::pair<std::string, Frame>> frames;
    std::uniform_int_distribution<int> any(-32768, 32767);
    for (int seed = 0; seed < 6; ++seed) {
        Frame f(kMaxN);
        for (int16_t& s : f)
            s = static_cast<int16_t>(any(rng));
        frames.emplace_back("random " + std::to_string(seed), f);
    }
    Frame full(kMaxN), lowest(kMaxN, -32768), highest(kMaxN, 32767), alternating(kMaxN);
    for (int i = 0; i < kMaxN; ++i) {
        full[i] = (rng() & 1) ? 32767 : -32767;
        alternating[i] = (i & 1) ? -32768 : 32767;
    }
    frames.emplace_back("random full scale", full);
    frames.emplace_back("all -32768", lowest);
    frames.emplace_back("all 32767", highest);
    frames.emplace_back("alternating extremes", alternating);
    frames.emplace_back("silent", Frame(kMaxN, 0));
    Frame impulse(kMaxN, 0);
    impulse[1] = -32768;
    frames.emplace_back("impulse", impulse);
    for (double bin : {41.0, 100.5, 511.0}) {
        Frame sine(kMaxN);
        for (int n = 0; n < kMaxN; ++n)
            sine[n] = static_cast<int16_t>(32767.0 * std::sin(2.0 * M_PI * bin * n / kMaxN));
        frames.emplace_back("sine " + std::to_string(bin), sine);
    }
    return frames;
}

// A window that is not the Gaussian (so its Coef is asked), with both ends of the Q15 range.
class ExtremeWindow final : public FftWindow {
public:
    int16_t Coef(int index, int log2n) const override
    {
        if (index == 0)
            return -32768;
        if (index == (1 << log2n) - 1)
            return 32767;
        return static_cast<int16_t>((index * 7919 + log2n * 31) % 65536 - 32768);
    }
};

// ---------------------------------------------------------------- the comparison

// Fills re and im of n words each from word(), then holds one path's transform (or split) of
// them to the reference's.
template <typename Word> void ExpectSameAsReference(FftPath path, int log2n, bool split, Word& word)
{
    const int n = 1 << log2n;
    std::vector<int32_t> re(n), im(n);
    for (int i = 0; i < n; ++i) {
        re[i] = word();
        im[i] = word();
    }
    std::vector<int32_t> wantRe = re, wantIm = im;
    if (split) {
        detail::SplitPowerReference(log2n, wantRe.data(), wantIm.data());
        detail::SplitPowerWith(path, log2n, re.data(), im.data());
    } else {
        detail::FftReference(log2n, wantRe.data(), wantIm.data());
        detail::FftWith(path, log2n, re.data(), im.data());
    }
    ASSERT_EQ(re, wantRe);
    ASSERT_EQ(im, wantIm);
}

class DblFftFastPath : public ::testing::Test {
protected:
    static void SetUpTestSuite() { BuildTrigTables(); }
};

} // namespace

// ---------------------------------------------------------------- every frame, size and window

TEST_F(DblFftFastPath, EngineTransformMatchesTheReferenceOnEveryFramePair)
{
    std::mt19937 rng(11);
    const auto frames = Frames(rng);
    const GaussWindow window;
    std::array<int16_t, kMaxN> table{};
    WindowCoefficients(window, 10, table.data());
    for (FftPath path : FastPaths()) {
        for (size_t a = 0; a < frames.size(); ++a) {
            // Each frame against two partners, so each sits in re and in im.
            for (size_t b : {a, (a + 1) % frames.size()}) {
                SCOPED_TRACE(std::string(Name(path)) + ": " + frames[a].first + " / " +
                             frames[b].first);
                std::array<int32_t, kMaxN> re{}, im{}, wantRe{}, wantIm{};
                ASSERT_EQ(detail::DblFftReference(10, 2, frames[a].second.data(),
                                                  frames[b].second.data(), window, wantRe.data(),
                                                  wantIm.data()),
                          0);
                ASSERT_EQ(detail::DblFftWith(path, 10, 2, frames[a].second.data(),
                                             frames[b].second.data(), window, re.data(), im.data()),
                          0);
                ASSERT_EQ(re, wantRe);
                ASSERT_EQ(im, wantIm);
                // The engine's way: the window's table made once.
                re.fill(0);
                im.fill(0);
                ASSERT_EQ(detail::DblFftWith(path, 10, 2, frames[a].second.data(),
                                             frames[b].second.data(), table.data(), re.data(),
                                             im.data()),
                          0);
                ASSERT_EQ(re, wantRe);
                ASSERT_EQ(im, wantIm);
            }
        }
    }
    // The public entry point is the best path.
    std::array<int32_t, kMaxN> re{}, im{}, wantRe{}, wantIm{};
    detail::DblFftReference(10, 2, frames[0].second.data(), frames[1].second.data(), window,
                            wantRe.data(), wantIm.data());
    DblFft(10, 2, frames[0].second.data(), frames[1].second.data(), window, re.data(), im.data());
    EXPECT_EQ(re, wantRe);
    EXPECT_EQ(im, wantIm);
    re.fill(0);
    im.fill(0);
    DblFft(10, 2, frames[0].second.data(), frames[1].second.data(), table.data(), re.data(),
           im.data());
    EXPECT_EQ(re, wantRe);
    EXPECT_EQ(im, wantIm);
}

TEST_F(DblFftFastPath, EverySizeDivisorAndWindowMatchesTheReference)
{
    std::mt19937 rng(12);
    const auto frames = Frames(rng);
    const GaussWindow gauss;
    const ExtremeWindow extreme;
    const FftWindow* windows[] = {&gauss, &extreme};
    for (FftPath path : FastPaths()) {
        for (int log2n = kMinFftLog2; log2n <= kMaxFftLog2; ++log2n) {
            const int n = 1 << log2n;
            for (int divisor : {1, 2, 3, -1, -7, 65536}) {
                for (const FftWindow* window : windows) {
                    for (size_t f = 0; f < frames.size(); f += 3) {
                        SCOPED_TRACE(std::string(Name(path)) + " log2n " + std::to_string(log2n) +
                                     " divisor " + std::to_string(divisor) + " " + frames[f].first +
                                     (window == &gauss ? "" : " extreme window"));
                        const Frame& a = frames[f].second;
                        const Frame& b = frames[(f + 1) % frames.size()].second;
                        // Words past n must stay as they were.
                        std::vector<int32_t> re(kMaxN, 0x5A5A5A5A), im(kMaxN, -0x5A5A5A5A);
                        std::vector<int32_t> wantRe = re, wantIm = im;
                        detail::DblFftReference(log2n, divisor, a.data(), b.data(), *window,
                                                wantRe.data(), wantIm.data());
                        detail::DblFftWith(path, log2n, divisor, a.data(), b.data(), *window,
                                           re.data(), im.data());
                        ASSERT_EQ(re, wantRe) << n;
                        ASSERT_EQ(im, wantIm) << n;
                    }
                }
            }
        }
    }
}

// ---------------------------------------------------------------- wrapping and reused words

// Words up to full 32 bits, beyond what a windowed frame can hold: the sums wrap and every
// operand of FixMul, INT32_MIN included, takes its turn in every lane.
TEST_F(DblFftFastPath, FftAndSplitMatchTheReferenceOnWrappingWords)
{
    std::mt19937 rng(13);
    std::uniform_int_distribution<int> pick(0, 9);
    auto word = [&]() -> int32_t {
        switch (pick(rng)) {
        case 0:
            return INT32_MIN;
        case 1:
            return INT32_MAX;
        case 2:
            return -1;
        case 3:
            return 0;
        default:
            return static_cast<int32_t>(rng());
        }
    };
    for (FftPath path : FastPaths()) {
        for (int log2n = kMinFftLog2; log2n <= kMaxFftLog2; ++log2n) {
            for (int trial = 0; trial < 8; ++trial) {
                SCOPED_TRACE(std::string(Name(path)) + " log2n " + std::to_string(log2n) +
                             " trial " + std::to_string(trial));
                ASSERT_NO_FATAL_FAILURE(ExpectSameAsReference(path, log2n, false, word));
                // The split on raw words (not a transform's) as well.
                ASSERT_NO_FATAL_FAILURE(ExpectSameAsReference(path, log2n, true, word));
            }
        }
    }
}

// The engine's pairing over a long run: one buffer pair reused, as the engine does.
TEST_F(DblFftFastPath, ReusedBuffersOverManyFramesMatchTheReference)
{
    std::mt19937 rng(14);
    std::normal_distribution<double> noise(0.0, 3000.0);
    const GaussWindow window;
    std::array<int32_t, kMaxN> re{}, im{}, wantRe{}, wantIm{};
    Frame a(kMaxN), b(kMaxN);
    for (int pair = 0; pair < 200; ++pair) {
        const double hz = 40.0 + 9.7 * pair;
        for (int n = 0; n < kMaxN; ++n) {
            const double t = (pair * 2 * kMaxN + n) / double{kCaptureRate};
            const double s = 12000.0 * std::sin(2 * M_PI * hz * t) + noise(rng);
            a[n] = static_cast<int16_t>(std::clamp(s, -32768.0, 32767.0));
            b[n] = static_cast<int16_t>(std::clamp(-s * 0.5, -32768.0, 32767.0));
        }
        detail::DblFftReference(10, 2, a.data(), b.data(), window, wantRe.data(), wantIm.data());
        DblFft(10, 2, a.data(), b.data(), window, re.data(), im.data());
        ASSERT_EQ(re, wantRe) << pair;
        ASSERT_EQ(im, wantIm) << pair;
    }
}

// The vector products split each magnitude into 16-bit halves and read them as signed words;
// words whose halves sit at 0, 2^15 - 1, 2^15 and 2^16 - 1 (either sign, INT32_MIN among them)
// meet every edge of that reading in every lane and stage.
TEST_F(DblFftFastPath, FftMatchesTheReferenceOnWordsAtTheHalfBoundaries)
{
    std::mt19937 rng(15);
    const uint32_t highs[] = {0, 1, 0x3FFF, 0x4000, 0x7FFF, 0x8000};
    const uint32_t lows[] = {0, 1, 0x7FFF, 0x8000, 0xFFFF};
    auto word = [&]() -> int32_t {
        const uint32_t magnitude = highs[rng() % 6] << 16 | lows[rng() % 5];
        const uint32_t sign = (rng() & 1) ? ~0u : 0u;
        return static_cast<int32_t>((magnitude ^ sign) - sign);
    };
    for (FftPath path : FastPaths()) {
        for (int log2n : {6, 7, 10}) {
            for (int trial = 0; trial < 4; ++trial) {
                SCOPED_TRACE(std::string(Name(path)) + " log2n " + std::to_string(log2n) +
                             " trial " + std::to_string(trial));
                ASSERT_NO_FATAL_FAILURE(ExpectSameAsReference(path, log2n, false, word));
            }
        }
    }
}
