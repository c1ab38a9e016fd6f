// The fixed-point transform: the trigonometric tables, FixMul and the window division, and the
// double FFT of known frames against exact words and against a double-precision DFT.
//
// Sections:
//   ---- the fixture
//   ---- tables and arithmetic
//   ---- the transform
#include "analysis/DblFft.h"

#include "analysis/Trig.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <vector>

using namespace analysis;

namespace {

constexpr int kLog2 = 10;
constexpr int kN = 1 << kLog2;

// ---------------------------------------------------------------- the fixture

constexpr double kToFloat = 1.4901161415892264e-08; // nearest double to 1 / (2^26 - 1)

using Frame = std::array<int16_t, kN>;
using Words = std::array<int32_t, kN>;

class DblFftTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { BuildTrigTables(); }

    // Runs the engine's transform: divisor 2, the Gaussian window.
    void Transform(const Frame& a, const Frame& b)
    {
        const GaussWindow window;
        EXPECT_EQ(DblFft(kLog2, 2, a.data(), b.data(), window, re.data(), im.data()), 0);
    }

    Words re{};
    Words im{};
};

Frame SineAtBin(double bin, double amplitude)
{
    Frame f{};
    for (int n = 0; n < kN; ++n)
        f[n] = static_cast<int16_t>(amplitude * std::sin(2.0 * M_PI * bin * n / kN));
    return f;
}

Frame Constant(int16_t value)
{
    Frame f;
    f.fill(value);
    return f;
}

Frame Random(unsigned seed, int lo, int hi)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> dist(lo, hi);
    Frame f;
    for (int16_t& s : f)
        s = static_cast<int16_t>(dist(rng));
    return f;
}

Frame RandomFullScale(unsigned seed)
{
    std::mt19937 rng(seed);
    Frame f;
    for (int16_t& s : f)
        s = (rng() & 1) ? 32767 : -32767;
    return f;
}

} // namespace

// ---------------------------------------------------------------- tables and arithmetic

TEST_F(DblFftTest, TablesHoldTheReferenceEntries)
{
    const auto& cosine = CosineTable();
    const auto& sine = SineTable();
    const auto& window = WindowTable();
    EXPECT_EQ(cosine[0], 2147483647);
    EXPECT_EQ(cosine[1], 2147443221);
    EXPECT_EQ(cosine[256], 0);
    EXPECT_EQ(cosine[512], -2147483647);
    EXPECT_EQ(sine[0], 0);
    EXPECT_EQ(sine[1], 13176711);
    EXPECT_EQ(sine[256], 2147483647);
    EXPECT_EQ(sine[768], -2147483647);
    const std::pair<int, int16_t> windowEntries[] = {{0, 600},     {1, 609},     {128, 3453},
                                                     {256, 12054}, {384, 25518}, {511, 32766},
                                                     {512, 32767}, {1023, 609}};
    for (auto [i, value] : windowEntries)
        EXPECT_EQ(window[i], value) << i;
    for (int d = 1; d < 512; ++d)
        ASSERT_EQ(window[512 - d], window[512 + d]) << d;

    BuildTrigTables(); // building again changes nothing
    EXPECT_EQ(CosineTable()[1], 2147443221);
    EXPECT_EQ(WindowTable()[128], 3453);
}

TEST_F(DblFftTest, LookupsIgnoreThePhaseBelowBit20)
{
    EXPECT_EQ(CosQ31(0x10000000), 0);
    EXPECT_EQ(SinQ31(0x10000000), 2147483647);
    EXPECT_EQ(CosQ31(0x100000), CosineTable()[1]);
    EXPECT_EQ(SinQ31(0x100000 * 77), SineTable()[77]);
    EXPECT_EQ(CosQ31(0x100000 * 77 + 0xFFFFF), CosineTable()[77]);
    EXPECT_EQ(SinQ31(0x3FFFFFFF), SineTable()[1023]);
    for (int i = 0; i < 512; ++i) {
        ASSERT_EQ(WindowCoef(i, 9), WindowTable()[2 * i]) << i;
        ASSERT_EQ(WindowCoef(2 * i, 10), WindowTable()[2 * i]) << i;
    }
    const GaussWindow gauss;
    const FftWindow& window = gauss;
    EXPECT_EQ(window.Coef(300, 10), WindowTable()[300]);
    EXPECT_EQ(window.Coef(512, 10), 32767); // the centre is 1.0
    EXPECT_EQ(window.Coef(3, 2), WindowTable()[768]);
}

TEST(FixMul, HighWordOfTheMagnitudesWithSign)
{
    struct Case {
        int32_t a, b, expected;
    };
    const Case cases[] = {
        {1 << 20, 1 << 20, 256},
        {-(1 << 20), 1 << 20, -256},
        {-(1 << 20), -(1 << 20), 256},
        {1 << 20, -(1 << 20), -256},
        {INT32_MIN, INT32_MIN, 1 << 30},
        {INT32_MIN, 2147483647, -0x3FFFFFFF}, // -(2^31 * (2^31 - 1)) >> 32, exact
        {2147483647, 2147483647, 0x3FFFFFFE}, // exact high word is 0x3FFFFFFF: low product dropped
        {-1, 1, 0},
        {123456789, 2147483647, 61728393}, // about x / 2 for a Q31 one; exact is 61728394.49
    };
    for (const Case& c : cases)
        EXPECT_EQ(FixMul(c.a, c.b), c.expected) << c.a << " * " << c.b;

    // Otherwise within one unit below the exact high word of the magnitudes.
    std::mt19937 rng(7);
    for (int i = 0; i < 100000; ++i) {
        const int32_t a = static_cast<int32_t>(rng());
        const int32_t b = static_cast<int32_t>(rng());
        const uint64_t exact =
            (static_cast<uint64_t>(std::llabs(a)) * static_cast<uint64_t>(std::llabs(b))) >> 32;
        const int64_t magnitude = std::llabs(FixMul(a, b));
        ASSERT_TRUE(magnitude == static_cast<int64_t>(exact) ||
                    magnitude + 1 == static_cast<int64_t>(exact))
            << a << " * " << b;
        if (magnitude != 0) {
            ASSERT_EQ(FixMul(a, b) < 0, (a < 0) != (b < 0));
        }
    }
}

TEST(ApplyWindow, DividesTowardZero)
{
    BuildTrigTables();
    Frame src{};
    src[0] = -1; // -600 / 7 = -85.7
    src[1] = 3;  // 1827 / 7 = 261
    src[512] = -32768;
    src[513] = 32767;
    Words out{};
    const GaussWindow window;
    EXPECT_EQ(ApplyWindow(kLog2, 7, src.data(), window, out.data()), 0);
    EXPECT_EQ(out[0], -85);
    EXPECT_EQ(out[1], 261);
    EXPECT_EQ(out[512], -32768 * 32767 / 7);
    EXPECT_EQ(out[513], 32767 * 32766 / 7);
    EXPECT_EQ(out[2], 0);
}

// ---------------------------------------------------------------- the transform

TEST_F(DblFftTest, SineAtBin41)
{
    const Frame sine = SineAtBin(41, 16000);
    const Frame silent{};
    Transform(sine, silent);

    // Exact power words of the bin-41 sine (16000 * sin, truncated), the golden words of this
    // frame; the DFT comparison below bounds every bin independently.
    const std::pair<int, int32_t> bins[] = {
        {39, 5221}, {40, 232288}, {41, 777912}, {42, 232286}, {43, 5221}};
    for (auto [k, word] : bins) {
        EXPECT_EQ(re[k], word) << k;
        EXPECT_EQ(re[kN - k], re[k]) << k;
    }
    const std::pair<int, float> floats[] = {
        {41, 0.011592f}, {40, 0.003461f}, {42, 0.003461f}, {39, 0.0000778f}, {43, 0.0000778f}};
    for (auto [k, value] : floats) {
        const float converted = static_cast<float>(static_cast<double>(re[k]) * kToFloat);
        EXPECT_NEAR(converted, value, value * 1e-3f) << k;
    }
    for (int k = 0; k < kN / 2; ++k) {
        if (k >= 39 && k <= 43)
            continue;
        EXPECT_LT(static_cast<double>(re[k]) * kToFloat, 0.000001) << k;
    }
    EXPECT_EQ(re[0], 0);
    for (int k = 0; k < kN; ++k)
        ASSERT_EQ(im[k], 0) << k; // the silent second frame, its raw entry N/2 included
}

TEST_F(DblFftTest, SilentPairGivesZeros)
{
    re.fill(12345); // whatever the arrays held before
    im.fill(-777);
    const Frame silent{};
    Transform(silent, silent);
    for (int k = 0; k < kN; ++k) {
        ASSERT_EQ(re[k], 0) << k;
        ASSERT_EQ(im[k], 0) << k;
    }
}

// A plain double-precision DFT of the same windowed frames: the transform must match it within
// the truncation of its ten halving stages.
TEST_F(DblFftTest, MatchesADoublePrecisionDft)
{
    struct Pair {
        const char* name;
        Frame a, b;
    };
    Frame twoTones{};
    for (int n = 0; n < kN; ++n)
        twoTones[n] = static_cast<int16_t>(9000 * std::sin(2 * M_PI * 103.3 * n / kN) +
                                           4000 * std::cos(2 * M_PI * 17.7 * n / kN));
    const Pair pairs[] = {
        {"random", Random(1, -32767, 32767), Random(2, -32767, 32767)},
        {"silent", Frame{}, Frame{}},
        {"full scale", Constant(32767), RandomFullScale(3)},
        {"most negative", Constant(-32768), Constant(32767)},
        {"sine and two tones", SineAtBin(41, 16000), twoTones},
        {"quiet noise", Random(4, -3, 3), SineAtBin(200.5, 30000)},
    };

    std::vector<double> cosTurn(kN), sinTurn(kN);
    for (int i = 0; i < kN; ++i) {
        cosTurn[i] = std::cos(2 * M_PI * i / kN);
        sinTurn[i] = std::sin(2 * M_PI * i / kN);
    }
    // Each stage adds less than 6 units (two truncated products, one shift) and halves what came
    // before, so the packed transform is off by at most 12 units; the split halves a sum of two.
    // Each power adds two truncated squares (under 2 units each).
    constexpr double kWordError = 16.0;
    const double twoTo32 = 4294967296.0;

    double worstPower = 0, worstRaw = 0;
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.name);
        Transform(p.a, p.b);
        const Frame* frames[2] = {&p.a, &p.b};
        const Words* powers[2] = {&re, &im};
        for (int f = 0; f < 2; ++f) {
            std::vector<double> windowed(kN);
            for (int m = 0; m < kN; ++m)
                windowed[m] = (int32_t{(*frames[f])[m]} * int32_t{WindowTable()[m]}) / 2;
            const Words& power = *powers[f];
            EXPECT_EQ(power[0], 0);
            for (int k = 1; k <= kN / 2; ++k) {
                double fr = 0, fi = 0;
                for (int m = 0; m < kN; ++m) {
                    const int turn = (k * m) & (kN - 1);
                    fr += windowed[m] * cosTurn[turn];
                    fi -= windowed[m] * sinTurn[turn];
                }
                if (k == kN / 2) {
                    // The raw packed value: real part in re, imaginary part in im; both real.
                    const double error = std::fabs(power[k] - fr / kN);
                    worstRaw = std::max(worstRaw, error);
                    EXPECT_LE(error, kWordError) << "raw N/2 of frame " << f;
                    continue;
                }
                const double magnitude = std::hypot(fr, fi) / kN;
                const double expected = magnitude * magnitude / twoTo32;
                const double tolerance =
                    (2 * M_SQRT2 * magnitude * kWordError + 2 * kWordError * kWordError) / twoTo32 +
                    4.0;
                const double error = std::fabs(power[k] - expected);
                worstPower = std::max(worstPower, error / tolerance);
                ASSERT_LE(error, tolerance) << "frame " << f << " bin " << k;
                ASSERT_EQ(power[kN - k], power[k]) << "frame " << f << " bin " << k;
            }
        }
    }
    RecordProperty("worstPowerErrorOfTolerance", std::to_string(worstPower));
    RecordProperty("worstRawError", std::to_string(worstRaw));
}
