// The harmonic pitch detector: AnalyzeHarmonics on synthesized tones and hand-built spectra,
// ValidatePitch's state machine reading by reading, and DetectPitch through the front end.
//
// Sections:
//   ---- AnalyzeHarmonics on synthesized tones
//   ---- AnalyzeHarmonics on hand-built spectra
//   ---- ValidatePitch
//   ---- DetectPitch through the front end
#include "analysis/PitchDetector.h"

#include "tests/analysis/FrontEnd.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

using namespace analysis;
using namespace analysis::testing;

namespace {

class DetectorTest : public ::testing::Test {
protected:
    HarmonicResult analyse(std::initializer_list<std::pair<double, double>> partials)
    {
        const Frame frame = Tone(partials, 0);
        return detector.analyzeHarmonics(frontEnd.analyse(frame), kFrameSize / 2, kBinWidth);
    }

    FrontEnd frontEnd;
    PitchDetector detector;
};

// A spectrum of zeros, with room for the two entries read past count.
struct HandSpectrum {
    std::array<float, kFrameSize> v{};
    float* data() { return v.data(); }
};

} // namespace

// ---- AnalyzeHarmonics on synthesized tones -------------------------------------------------

TEST_F(DetectorTest, SilenceFindsNothing)
{
    const HarmonicResult r = analyse({});
    EXPECT_EQ(r.freqHz, 0.0f);
    EXPECT_EQ(r.level, 0.0f);
    EXPECT_EQ(detector.candidateCount(), 0);
    EXPECT_FALSE(detector.validatePitch(r.freqHz, r.level, false));
    EXPECT_EQ(detector.validator().state, ValidatorState::Idle);
}

TEST_F(DetectorTest, PureToneIsOneCandidate)
{
    const HarmonicResult r = analyse({{440.0, 12000}});
    EXPECT_EQ(detector.candidateCount(), 1);
    EXPECT_NEAR(r.freqHz, 440.0f, 0.01f);
    EXPECT_EQ(r.level, detector.candidates()[0].energy);
    EXPECT_GT(r.level, 2e-5f);
}

TEST_F(DetectorTest, HarmonicSeriesIsOneCandidate)
{
    const HarmonicResult r =
        analyse({{110, 9000}, {220, 7000}, {330, 5000}, {440, 4000}, {550, 3000}, {660, 2000}});
    ASSERT_EQ(detector.candidateCount(), 1);
    const HarmonicCandidate& c = detector.candidates()[0];
    EXPECT_EQ(c.harmonicSum, 21.0f);
    EXPECT_EQ(c.nextHarmonic, 7);
    EXPECT_EQ(c.f0, c.positionSum / c.harmonicSum);
    EXPECT_NEAR(r.freqHz, 110.0f, 0.01f);
}

TEST_F(DetectorTest, MissingFundamentalFromHarmonicsTwoThreeFour)
{
    const HarmonicResult r = analyse({{200, 9000}, {300, 7000}, {400, 5000}});
    ASSERT_GE(detector.candidateCount(), 2);
    const HarmonicCandidate& c0 = detector.candidates()[0];
    const HarmonicCandidate& c1 = detector.candidates()[1];
    EXPECT_NEAR(c0.f0 * kBinWidth, 200.0f, 0.5f);
    EXPECT_EQ(c0.harmonicSum, 3.0f); // the 400 Hz peak joined it as harmonic 2
    EXPECT_NEAR(c1.f0 * kBinWidth, 300.0f, 0.5f);
    EXPECT_NEAR(r.freqHz, 100.0f, 0.1f);
    EXPECT_EQ(r.level, c1.energy + c0.energy);
}

TEST_F(DetectorTest, HarmonicsThreeAndFourGiveTheFundamental)
{
    const HarmonicResult r = analyse({{300, 9000}, {400, 7000}});
    ASSERT_EQ(detector.candidateCount(), 2);
    EXPECT_NEAR(r.freqHz, 100.0f, 0.1f);
}

// ---- AnalyzeHarmonics on hand-built spectra ------------------------------------------------

TEST(AnalyzeHarmonics, OctaveCheckHalvesAOnePeakCandidate)
{
    // Single-bin peaks at 20 and 30 (positions exactly 20 and 30), and energy above the mean but
    // below the threshold at bin 10, a third of 30: the 20 was harmonic 2 of a note at bin 10.
    HandSpectrum s;
    s.v[20] = 1.0f;
    s.v[30] = 0.5f;
    s.v[10] = 0.004f; // mean is 1.504 / 512 = 0.0029, threshold 0.0059
    PitchDetector detector;
    const HarmonicResult r = detector.analyzeHarmonics(s.data(), 512, kBinWidth);
    ASSERT_EQ(detector.candidateCount(), 1);
    const HarmonicCandidate& c = detector.candidates()[0];
    EXPECT_EQ(c.harmonicSum, 5.0f);
    EXPECT_EQ(c.positionSum, 50.0f);
    EXPECT_EQ(c.f0, 10.0f);
    EXPECT_EQ(c.nextHarmonic, 4);
    EXPECT_EQ(c.energy, 1.5f);
    EXPECT_EQ(r.freqHz, 10.0f * kBinWidth);
    EXPECT_EQ(r.level, 1.5f);
}

TEST(AnalyzeHarmonics, ThreeToTwoRuleIgnoresTheMinimumEnergy)
{
    // The same peaks without energy at bin 10, both far below 2e-5: no candidate passes the
    // minimum, yet the first two at a ratio of exactly 1.5 give their missing fundamental.
    HandSpectrum s;
    s.v[20] = 1e-5f;
    s.v[30] = 5e-6f;
    PitchDetector detector;
    const HarmonicResult r = detector.analyzeHarmonics(s.data(), 512, kBinWidth);
    ASSERT_EQ(detector.candidateCount(), 2);
    EXPECT_EQ(r.freqHz, ((30.0f + 20.0f) * kBinWidth) * 0.2f);
    EXPECT_EQ(r.level, 5e-6f + 1e-5f);
}

// Each branch of the peak test and of the grouping as a spectrum of single-bin peaks (so every
// position is its bin and every energy its value), with the candidates and the result it gives.
struct Peak {
    int bin;
    float value;
};
struct Series {
    float f0; // bins
    float harmonicSum;
    int nextHarmonic;
    float energy;
};
struct GroupingCase {
    const char* what;
    float binWidth;
    std::vector<Peak> peaks;
    std::vector<Series> candidates;
    float freqHz, level;
};

TEST(AnalyzeHarmonics, EachBranchOfThePeakTestAndTheGrouping)
{
    constexpr float w = kBinWidth;
    // clang-format off
    const GroupingCase cases[] = {
        // The threshold is 2 x the mean over all 512 bins + 2e-6: here 0.0039236.
        {"just above the threshold: a peak", w, {{20, 1.0f}, {47, 0.00393f}},
         {{20, 1, 2, 1.0f}, {47, 1, 2, 0.00393f}}, 20 * w, 1.0f},
        {"just below it: none", w, {{20, 1.0f}, {47, 0.0039f}},
         {{20, 1, 2, 1.0f}}, 20 * w, 1.0f},
        {"below the level floor: none", w, {{20, 1.5e-6f}}, {}, 0, 0},
        {"peaks two bins apart: none", w, {{45, 0.6f}, {47, 1.0f}, {49, 0.6f}}, {}, 0, 0},
        {"a flat top of two equal bins: none", w, {{47, 1.0f}, {48, 1.0f}}, {}, 0, 0},
        {"below the minimum energy: a candidate, not chosen", w, {{20, 1e-5f}},
         {{20, 1, 2, 1e-5f}}, 0, 0},
        // Harmonics: within 3 percent of the expected one, or of the one after it.
        {"the expected harmonic 2.5 % off", w, {{20, 1.0f}, {41, 0.5f}},
         {{61.0f / 3, 3, 3, 1.5f}}, 61.0f / 3 * w, 1.5f},
        {"4.8 % off: a series of its own", w, {{20, 1.0f}, {42, 0.5f}},
         {{20, 1, 2, 1.0f}, {42, 1, 2, 0.5f}}, 20 * w, 1.0f},
        {"harmonic 2 missing: 3 is taken", w, {{20, 1.0f}, {60, 0.5f}},
         {{20, 4, 4, 1.5f}}, 20 * w, 1.5f},
        // The octave check: a peak at 1.5 times a one-peak series, within 4 percent, with energy
        // at the bin nearest a third of it, above 90 Hz.
        {"octave check 3.2 % off, outside the 3 % of the harmonic tests", w,
         {{20, 1.0f}, {31, 0.5f}, {10, 0.004f}},
         {{51.0f / 5, 5, 4, 1.5f}}, 51.0f / 5 * w, 1.5f},
        {"6.3 % off: no octave", w, {{20, 1.0f}, {32, 0.5f}, {11, 0.004f}},
         {{20, 1, 2, 1.0f}, {32, 1, 2, 0.5f}}, 20 * w, 1.0f},
        {"a third of 32 is read at bin 11", w, {{21, 1.0f}, {32, 0.5f}, {11, 0.004f}},
         {{53.0f / 5, 5, 4, 1.5f}}, 53.0f / 5 * w, 1.5f},
        {"at 60 Hz (1 Hz bins): no octave check, the 3:2 rule", 1.0f,
         {{40, 1.0f}, {60, 0.5f}, {20, 0.004f}},
         {{40, 1, 2, 1.0f}, {60, 1, 2, 0.5f}}, (60.0f + 40.0f) * 0.2f, 1.5f},
        {"at 93 Hz: the octave check", 1.0f, {{62, 1.0f}, {93, 0.5f}, {31, 0.004f}},
         {{31, 5, 4, 1.5f}}, 31, 1.5f},
        // The missing-fundamental rules: c1 / c0 strictly within 1.48 .. 1.52 or 1.32 .. 1.35.
        {"ratio 1.47: no rule", w, {{100, 1.0f}, {147, 0.5f}},
         {{100, 1, 2, 1.0f}, {147, 1, 2, 0.5f}}, 100 * w, 1.0f},
        {"ratio 1.49: 3:2", w, {{100, 1.0f}, {149, 0.5f}},
         {{100, 1, 2, 1.0f}, {149, 1, 2, 0.5f}}, ((149.0f + 100.0f) * w) * 0.2f, 1.5f},
        {"ratio 1.51: 3:2", w, {{100, 1.0f}, {151, 0.5f}},
         {{100, 1, 2, 1.0f}, {151, 1, 2, 0.5f}}, ((151.0f + 100.0f) * w) * 0.2f, 1.5f},
        {"ratio 1.53: no rule", w, {{100, 1.0f}, {153, 0.5f}},
         {{100, 1, 2, 1.0f}, {153, 1, 2, 0.5f}}, 100 * w, 1.0f},
        {"ratio 1.31: no rule", w, {{100, 1.0f}, {131, 0.5f}},
         {{100, 1, 2, 1.0f}, {131, 1, 2, 0.5f}}, 100 * w, 1.0f},
        {"ratio 1.33: 4:3", w, {{100, 1.0f}, {133, 0.5f}},
         {{100, 1, 2, 1.0f}, {133, 1, 2, 0.5f}}, ((133.0f + 100.0f) * w) * (1.0f / 7.0f), 1.5f},
        {"ratio 1.36: no rule", w, {{100, 1.0f}, {136, 0.5f}},
         {{100, 1, 2, 1.0f}, {136, 1, 2, 0.5f}}, 100 * w, 1.0f},
    };
    // clang-format on
    for (const GroupingCase& c : cases) {
        SCOPED_TRACE(c.what);
        HandSpectrum s;
        for (const Peak& peak : c.peaks)
            s.v[peak.bin] = peak.value;
        PitchDetector detector;
        const HarmonicResult r = detector.analyzeHarmonics(s.data(), 512, c.binWidth);
        ASSERT_EQ(detector.candidateCount(), static_cast<int>(c.candidates.size()));
        for (size_t i = 0; i < c.candidates.size(); ++i) {
            const HarmonicCandidate& got = detector.candidates()[i];
            const Series& want = c.candidates[i];
            EXPECT_FLOAT_EQ(got.f0, want.f0) << i;
            EXPECT_EQ(got.harmonicSum, want.harmonicSum) << i;
            EXPECT_EQ(got.nextHarmonic, want.nextHarmonic) << i;
            EXPECT_FLOAT_EQ(got.energy, want.energy) << i;
        }
        EXPECT_FLOAT_EQ(r.freqHz, c.freqHz);
        EXPECT_FLOAT_EQ(r.level, c.level);
    }
}

TEST(AnalyzeHarmonics, ZeroesTheFirstBinsAndSkipsLowPeaks)
{
    HandSpectrum s;
    s.v[0] = 5.0f;
    s.v[1] = 5.0f;
    s.v[2] = 1.0f; // bin 2 is 21.5 Hz: examined, but no candidate starts at or below 30 Hz
    PitchDetector detector;
    const HarmonicResult r = detector.analyzeHarmonics(s.data(), 512, kBinWidth);
    EXPECT_EQ(s.v[0], 0.0f);
    EXPECT_EQ(s.v[1], 0.0f);
    EXPECT_EQ(detector.candidateCount(), 0);
    EXPECT_EQ(r.freqHz, 0.0f);
}

TEST(AnalyzeHarmonics, TableStopsAt99Candidates)
{
    // 126 equal single-bin peaks at 400, 403, .. 775 (1 Hz bins): all lie within a ratio of 1.94,
    // so none is a harmonic of another and each unclaimed peak asks for a new candidate. The
    // vector ends exactly at count + 2 entries, so a read beyond that trips the sanitizer.
    constexpr int kCount = 800;
    std::vector<float> v(kCount + 2, 0.0f);
    for (int k = 400; k <= 775; k += 3)
        v[k] = 1.0f;
    PitchDetector detector;
    const HarmonicResult r = detector.analyzeHarmonics(v.data(), kCount, 1.0f);
    ASSERT_EQ(detector.candidateCount(), kMaxCandidates);
    EXPECT_EQ(detector.candidates()[98].f0, 400.0f + 3 * 98);
    EXPECT_EQ(r.freqHz, 400.0f); // equal energies: the earliest wins
    EXPECT_EQ(r.level, 1.0f);
}

TEST(AnalyzeHarmonics, UnusableBinWidthsScanNothing)
{
    // The first bin is trunc(30 / width): a zero, NaN or tiny width would overflow that
    // conversion; such a spectrum simply has no bins to scan.
    const float widths[] = {0.0f, std::nanf(""), 1e-30f};
    for (const float width : widths) {
        SCOPED_TRACE(width);
        HandSpectrum s;
        s.v[20] = 1.0f;
        s.v[30] = 0.5f;
        PitchDetector detector;
        const HarmonicResult r = detector.analyzeHarmonics(s.data(), 512, width);
        EXPECT_EQ(detector.candidateCount(), 0);
        EXPECT_EQ(r.freqHz, 0.0f);
        EXPECT_EQ(r.level, 0.0f);
    }
}

// ---- ValidatePitch -------------------------------------------------------------------------

namespace {

// The smoothed mean after one frame, as the validator forms it in single precision.
float Smoothed(float weight, float mean, float a, float level, float f)
{
    const float newWeight = weight * a + level;
    return ((weight * mean) * a + level * f) / newWeight;
}

} // namespace

TEST(ValidatePitch, FirstPitchIsStrongAndLocks)
{
    PitchDetector d;
    EXPECT_TRUE(d.validatePitch(440.0f, 0.0001f, false)); // peakLevel starts at 0
    EXPECT_EQ(d.validator().state, ValidatorState::Locked);
    EXPECT_EQ(d.validatedFreq(), 440.0f);
    EXPECT_EQ(d.validator().peakLevel, 0.0001f); // below 2e-4: no decay before the maximum
    EXPECT_EQ(d.validator().frameCount, 1);

    EXPECT_FALSE(d.validatePitch(0.0f, 0.0f, false));
    EXPECT_EQ(d.validator().state, ValidatorState::Idle);
    EXPECT_EQ(d.validator().prevLevel, 0.0f);
    EXPECT_EQ(d.validatedFreq(), 440.0f); // the last frequency put out
    EXPECT_FALSE(d.validatePitch(440.0f, -1.0f, false));
    EXPECT_EQ(d.validator().state, ValidatorState::Idle);
}

TEST(ValidatePitch, NonFiniteReadingsAndOverflowingMeansYieldNothing)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    PitchDetector d;
    EXPECT_TRUE(d.validatePitch(440.0f, 0.01f, false));
    for (const float f : {nan, inf}) {
        EXPECT_FALSE(d.validatePitch(f, 0.01f, false));
        EXPECT_EQ(d.validator().state, ValidatorState::Idle);
    }
    EXPECT_FALSE(d.validatePitch(440.0f, nan, false));
    EXPECT_FALSE(d.validatePitch(440.0f, inf, false));

    // Levels near the float limit overflow the weighted mean: those frames show nothing, and
    // whatever is shown is a real frequency.
    PitchDetector loud;
    for (int frame = 0; frame < 6; ++frame) {
        const bool yields = loud.validatePitch(32.3f, 1.7e38f, true);
        if (yields) {
            EXPECT_TRUE(std::isfinite(loud.validatedFreq()));
            EXPECT_GT(loud.validatedFreq(), 0.0f);
        }
        EXPECT_TRUE(std::isfinite(loud.validator().trackFreq));
    }
    loud.validatePitch(440.0f, 0.01f, false); // and it carries on
    EXPECT_TRUE(std::isfinite(loud.validatedFreq()));
}

TEST(ValidatePitch, PeakLevelDecaysInDoublePrecision)
{
    PitchDetector d;
    d.validatePitch(440.0f, 0.1f, false);
    d.validatePitch(0.0f, 0.0f, false);
    EXPECT_EQ(d.validator().peakLevel, static_cast<float>(static_cast<double>(0.1f) * 0.995));
}

TEST(ValidatePitch, SteadyFramesSmoothWithinAFewUlps)
{
    PitchDetector d;
    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(d.validatePitch(440.0f, 0.01f, false));
        EXPECT_NEAR(d.validatedFreq(), 440.0f, 4 * 3.1e-5f) << i;
    }
}

TEST(ValidatePitch, OctaveFoldUnlessSinging)
{
    {
        PitchDetector d;
        ASSERT_TRUE(d.validatePitch(440.0f, 0.01f, false));
        EXPECT_TRUE(d.validatePitch(880.5f, 0.01f, false));
        EXPECT_EQ(d.validator().state, ValidatorState::Locked);
        EXPECT_EQ(d.validatedFreq(), Smoothed(0.01f, 440.0f, 0.85f, 0.01f, 440.25f));
        EXPECT_NEAR(d.validatedFreq(), 440.135f, 0.001f);
    }
    {
        // Singing: 880.5 is simply another pitch; at the full level it replaces the old at once.
        PitchDetector d;
        ASSERT_TRUE(d.validatePitch(440.0f, 0.01f, true));
        EXPECT_TRUE(d.validatePitch(880.5f, 0.01f, true));
        EXPECT_EQ(d.validatedFreq(), 880.5f);
        // Quieter, it waits for confirmation.
        EXPECT_FALSE(d.validatePitch(440.0f, 0.001f, true));
        EXPECT_EQ(d.validator().state, ValidatorState::JumpPending);
        EXPECT_EQ(d.validator().altFreq, 440.0f);
    }
}

TEST(ValidatePitch, WeakNoteAfterLoudWaitsTwoFrames)
{
    PitchDetector d;
    ASSERT_TRUE(d.validatePitch(440.0f, 0.1f, false));
    ASSERT_FALSE(d.validatePitch(0.0f, 0.0f, false));
    // Level 0.001 against a peak level near 0.099: neither strong nor (x 6) not weak.
    const float f[] = {300.0f, 300.6f, 299.7f, 301.0f, 300.2f};
    EXPECT_FALSE(d.validatePitch(f[0], 0.001f, false));
    EXPECT_EQ(d.validator().state, ValidatorState::Tentative);
    EXPECT_FALSE(d.validatePitch(f[1], 0.001f, false));
    EXPECT_TRUE(d.validatePitch(f[2], 0.001f, false)); // third frame: frameCount reached 2
    EXPECT_EQ(d.validator().state, ValidatorState::Locked);
    float mean = Smoothed(0.001f, f[0], 0.85f, 0.001f, f[1]);
    const float weight = 0.001f * 0.85f + 0.001f;
    mean = Smoothed(weight, mean, 0.85f, 0.001f, f[2]);
    EXPECT_EQ(d.validatedFreq(), mean);
    for (int i = 3; i < 5; ++i) {
        EXPECT_TRUE(d.validatePitch(f[i], 0.001f, false)); // weak: the mean is held
        EXPECT_EQ(d.validatedFreq(), mean);
    }
}

TEST(ValidatePitch, WeakNoteAfterLoudIsNotWeakWhenSinging)
{
    // With the singing factor of 100, level 0.001 is not weak and locks on its second frame.
    PitchDetector d;
    ASSERT_TRUE(d.validatePitch(440.0f, 0.1f, true));
    ASSERT_FALSE(d.validatePitch(0.0f, 0.0f, true));
    EXPECT_FALSE(d.validatePitch(300.0f, 0.001f, true));
    EXPECT_TRUE(d.validatePitch(300.0f, 0.001f, true));
}

// The validator's transitions as a table: the frames that lead to a state, then one frame, and
// the state, the yield and the frequency put out after it. Mostly the edges of the mode
// parameters and the rules one state has and another lacks.
struct Reading {
    float f, e;
};
struct TransitionCase {
    const char* what;
    bool singing;
    std::vector<Reading> before;
    ValidatorState from;
    Reading frame;
    ValidatorState to;
    bool yields;
    float out;
};

TEST(ValidatePitch, TransitionTable)
{
    using S = ValidatorState;
    const std::vector<Reading> locked440 = {{440.0f, 0.01f}};
    const std::vector<Reading> pending500 = {{440.0f, 0.01f}, {500.0f, 0.004f}};
    // A loud note, a frame without pitch, then a weak one: neither strong nor not weak.
    const std::vector<Reading> tentative300 = {{440.0f, 0.1f}, {0.0f, 0.0f}, {300.0f, 0.001f}};
    std::vector<Reading> tentative300Twice = tentative300;
    tentative300Twice.push_back({300.1f, 0.001f});
    const auto tentativeThen350 = [&](float level) {
        std::vector<Reading> r = tentative300;
        r.push_back({350.0f, level});
        return r;
    };
    const float a = 0.85f;
    // clang-format off
    const TransitionCase cases[] = {
        {"1.4 % above: near, smoothed", false, locked440, S::Locked,
         {446.16f, 0.01f}, S::Locked, true, Smoothed(0.01f, 440.0f, a, 0.01f, 446.16f)},
        {"1.7 % above: a jump at once", false, locked440, S::Locked,
         {447.48f, 0.01f}, S::Locked, true, 447.48f},
        {"1.7 % below: a jump at once", false, locked440, S::Locked,
         {432.52f, 0.01f}, S::Locked, true, 432.52f},
        {"singing, 4.5 % above: near", true, locked440, S::Locked,
         {459.8f, 0.01f}, S::Locked, true, Smoothed(0.01f, 440.0f, 0.5f, 0.01f, 459.8f)},
        {"singing, 4.5 % below: near", true, locked440, S::Locked,
         {420.2f, 0.01f}, S::Locked, true, Smoothed(0.01f, 440.0f, 0.5f, 0.01f, 420.2f)},
        {"6 x the level passes the peak: not weak, smoothed", false, {{440.0f, 0.1f}}, S::Locked,
         {441.0f, 0.018f}, S::Locked, true, Smoothed(0.1f, 440.0f, a, 0.018f, 441.0f)},
        {"6 x the level equals the peak: weak, the mean held", false, {{440.0f, 0.75f}}, S::Locked,
         {441.0f, 0.125f}, S::Locked, true, 440.0f},
        {"octave 0.2 % flat of 2: folded", false, locked440, S::Locked,
         {878.0f, 0.01f}, S::Locked, true, Smoothed(0.01f, 440.0f, a, 0.01f, 439.0f)},
        {"an octave while a jump is pending: folded", false, pending500, S::JumpPending,
         {880.5f, 0.004f}, S::Locked, true, Smoothed(0.01f, 440.0f, a, 0.004f, 440.25f)},
        {"pending, back to the old pitch but weak: locked, not shown", false, pending500,
         S::JumpPending,
         {441.0f, 0.001f}, S::Locked, false, Smoothed(0.01f, 440.0f, a, 0.001f, 441.0f)},
        {"a jump's new weight is its own level", false, {{440.0f, 0.01f}, {500.0f, 0.008f}},
         S::Locked,
         {501.0f, 0.008f}, S::Locked, true, Smoothed(0.008f, 500.0f, a, 0.008f, 501.0f)},
        // Two weak frames near 300: the count reached 2, so a third near it would lock.
        {"no octave fold while tentative", false, tentative300Twice, S::Tentative,
         {600.5f, 0.001f}, S::Tentative, false, 440.0f},
        {"tentative, elsewhere and not weak but not strong: starts over", false, tentative300,
         S::Tentative,
         {350.0f, 0.02f}, S::Tentative, false, 440.0f},
        {"tentative, elsewhere: the count starts over", false, tentativeThen350(0.001f),
         S::Tentative,
         {351.0f, 0.001f}, S::Tentative, false, 440.0f},
        {"tentative, elsewhere: the weight starts over", false, tentativeThen350(0.002f),
         S::Tentative,
         {351.0f, 0.05f}, S::Locked, true, Smoothed(0.002f, 350.0f, a, 0.05f, 351.0f)},
        // A frame without pitch counts as level 0 whatever level came with it.
        {"after a no-pitch frame with a level: strong", false, {{0.0f, 0.5f}}, S::Idle,
         {440.0f, 0.01f}, S::Locked, true, 440.0f},
        // A peak level at or below 2e-4 does not decay: half of 1e-4 is still 5e-5.
        {"quiet peak level held: not strong", false, {{440.0f, 1e-4f}, {0.0f, 0.0f}}, S::Idle,
         {300.0f, 4.99e-5f}, S::Tentative, false, 440.0f},
    };
    // clang-format on
    for (const TransitionCase& c : cases) {
        SCOPED_TRACE(c.what);
        PitchDetector d;
        for (const Reading& r : c.before)
            d.validatePitch(r.f, r.e, c.singing);
        ASSERT_EQ(d.validator().state, c.from);
        EXPECT_EQ(d.validatePitch(c.frame.f, c.frame.e, c.singing), c.yields);
        EXPECT_EQ(d.validator().state, c.to);
        EXPECT_EQ(d.validatedFreq(), c.out);
    }
}

class JumpTest : public ::testing::Test {
protected:
    // Locked at 440 with level 0.01, then a quiet frame at 500: JumpPending.
    void SetUp() override
    {
        ASSERT_TRUE(d.validatePitch(440.0f, 0.01f, false));
        ASSERT_FALSE(d.validatePitch(500.0f, 0.004f, false)); // 0.004 < 0.01 / 2
        ASSERT_EQ(d.validator().state, ValidatorState::JumpPending);
        ASSERT_EQ(d.validator().altFreq, 500.0f);
        ASSERT_EQ(d.validatedFreq(), 440.0f);
    }
    PitchDetector d;
};

TEST_F(JumpTest, BackToTheOldPitch)
{
    EXPECT_TRUE(d.validatePitch(441.0f, 0.004f, false));
    EXPECT_EQ(d.validator().state, ValidatorState::Locked);
    EXPECT_EQ(d.validatedFreq(), Smoothed(0.01f, 440.0f, 0.85f, 0.004f, 441.0f));
}

TEST_F(JumpTest, NewPitchSeenTwiceIsMergedWithTheFirstSighting)
{
    EXPECT_TRUE(d.validatePitch(502.0f, 0.003f, false));
    EXPECT_EQ(d.validator().state, ValidatorState::Locked);
    // Weighted by the previous frame's level, not by the running weight.
    EXPECT_EQ(d.validatedFreq(), Smoothed(0.004f, 500.0f, 0.85f, 0.003f, 502.0f));
    EXPECT_EQ(d.validator().weight, 0.004f * 0.85f + 0.003f);
    EXPECT_EQ(d.validator().frameCount, 1);
}

TEST_F(JumpTest, MergedButWeakLocksWithoutOutput)
{
    EXPECT_FALSE(d.validatePitch(500.0f, 0.001f, false)); // 0.006 < 0.00995
    EXPECT_EQ(d.validator().state, ValidatorState::Locked);
}

TEST_F(JumpTest, ThirdPitchStrongIsShownAndStillPending)
{
    EXPECT_TRUE(d.validatePitch(600.0f, 0.006f, false)); // > 0.00995 / 2
    EXPECT_EQ(d.validator().state, ValidatorState::JumpPending);
    EXPECT_EQ(d.validatedFreq(), 600.0f);
    EXPECT_EQ(d.validator().altFreq, 600.0f);
}

TEST_F(JumpTest, ThirdPitchQuietStartsOver)
{
    EXPECT_FALSE(d.validatePitch(600.0f, 0.002f, false));
    EXPECT_EQ(d.validator().state, ValidatorState::Tentative);
    EXPECT_EQ(d.validator().trackFreq, 600.0f);
    EXPECT_EQ(d.validator().weight, 0.002f);
}

TEST(ValidatePitch, LockedJumpAtHalfThePeakLevelIsImmediate)
{
    // In Locked the jump test is not strict: exactly half the peak level replaces the pitch.
    PitchDetector d;
    ASSERT_TRUE(d.validatePitch(440.0f, 0.01f, false));
    EXPECT_TRUE(d.validatePitch(500.0f, 0.005f, false));
    EXPECT_EQ(d.validator().state, ValidatorState::Locked);
    EXPECT_EQ(d.validatedFreq(), 500.0f);

    // Elsewhere "strong" is strict: from Idle, exactly half is not strong.
    PitchDetector idle;
    ASSERT_TRUE(idle.validatePitch(440.0f, 0.01f, false));
    ASSERT_FALSE(idle.validatePitch(0.0f, 0.0f, false)); // peak level 0.00995 now
    const float half = static_cast<float>(static_cast<double>(0.01f) * 0.995) * 0.5f;
    EXPECT_FALSE(idle.validatePitch(300.0f, half, false));
    EXPECT_EQ(idle.validator().state, ValidatorState::Tentative);
}

TEST(ValidatePitch, TentativeMovesOnToAStrongNewPitch)
{
    PitchDetector d;
    ASSERT_TRUE(d.validatePitch(440.0f, 0.1f, false));
    ASSERT_FALSE(d.validatePitch(0.0f, 0.0f, false));
    ASSERT_FALSE(d.validatePitch(300.0f, 0.001f, false)); // Tentative at 300
    EXPECT_FALSE(d.validatePitch(350.0f, 0.001f, false)); // elsewhere, not strong
    EXPECT_EQ(d.validator().trackFreq, 350.0f);
    EXPECT_TRUE(d.validatePitch(200.0f, 0.09f, false)); // elsewhere, strong
    EXPECT_EQ(d.validatedFreq(), 200.0f);
    EXPECT_EQ(d.validator().state, ValidatorState::Locked);
}

// ---- DetectPitch through the front end -----------------------------------------------------

TEST_F(DetectorTest, DetectPitchFollowsATune)
{
    long t = 0;
    auto next = [&](std::initializer_list<std::pair<double, double>> partials, bool singing) {
        const Frame frame = Tone(partials, t);
        t += kFrameSize;
        return detector.detectPitch(singing, frontEnd.analyse(frame), kFrameSize, kBinWidth);
    };
    // A4, then its octave read while the note holds: folded back into the mean.
    PitchResult r = next({{440.0, 12000}}, false);
    EXPECT_TRUE(r.yields);
    EXPECT_NEAR(r.freqHz, 440.0f, 0.01f);
    r = next({{880.5, 12000}}, false);
    EXPECT_TRUE(r.yields);
    EXPECT_EQ(detector.validator().state, ValidatorState::Locked);
    EXPECT_NEAR(r.freqHz, 440.1f, 0.05f);

    // Silence: no pitch, the last frequency stays.
    r = next({}, false);
    EXPECT_FALSE(r.yields);
    EXPECT_EQ(detector.validator().state, ValidatorState::Idle);

    // Loud note, a silent frame, then a quiet one: shown from its third frame on.
    next({{196.0, 30000}}, false);
    next({}, false);
    EXPECT_FALSE(next({{300.0, 3000}}, false).yields);
    EXPECT_FALSE(next({{300.0, 3000}}, false).yields);
    r = next({{300.0, 3000}}, false);
    EXPECT_TRUE(r.yields);
    EXPECT_NEAR(r.freqHz, 300.0f, 0.05f);
    EXPECT_EQ(next({{300.0, 3000}}, false).freqHz, r.freqHz); // weak: held

    // Singing, from a fresh state: the octave is a jump, not folded.
    detector = PitchDetector{};
    ASSERT_TRUE(next({{440.0, 12000}}, true).yields);
    r = next({{880.5, 12000}}, true);
    EXPECT_TRUE(r.yields);
    EXPECT_NEAR(r.freqHz, 880.5f, 0.05f);
}

TEST(DetectPitch, FreeFunctionsShareTheProgramDetector)
{
    FrontEnd frontEnd;
    const Frame frame = Tone({{440.0, 12000}}, 0);
    ValidatePitch(0.0f, 0.0f, false); // whatever ran before: back to Idle
    const PitchResult r = DetectPitch(false, frontEnd.analyse(frame), kFrameSize, kBinWidth);
    EXPECT_EQ(ProgramDetector().validator().state, ValidatorState::Locked);
    EXPECT_EQ(r.freqHz, ValidatedFreq());
    EXPECT_EQ(ProgramDetector().candidateCount(), 1);
    const Frame again = Tone({{440.0, 12000}}, 0);
    float* spectrum = frontEnd.analyse(again);
    const HarmonicResult raw = AnalyzeHarmonics(spectrum, kFrameSize / 2, kBinWidth);
    EXPECT_NEAR(raw.freqHz, 440.0f, 0.01f);
}
