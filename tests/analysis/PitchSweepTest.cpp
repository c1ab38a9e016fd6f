// Pure and harmonic tones from 32 Hz to 2000 Hz in quarter-semitone steps through the front end
// and the detector, each held for four frames from a fresh detector.
//
// Where the reading holds within 1 cent: pure tones from 36 Hz, harmonic tones from 48 Hz. Below
// that the errors are measured and printed, not asserted: under 36 Hz a pure tone's peak sits at
// bin 3 and its five-bin centre of mass takes in bin 1, which the detector zeroes, so the reading
// comes out sharp (about +6 cents at 32 Hz); under about 46 Hz the harmonics lie 3 to 4 bins
// apart, each peak's five bins take in the skirts of its neighbours (or a neighbour hides the peak
// altogether), and readings are off by several cents, up to about 75 near 32 Hz depending on the
// phases.
#include "analysis/PitchDetector.h"
#include "tests/analysis/FrontEnd.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>

using namespace analysis;
using namespace analysis::testing;

namespace {

constexpr double kLowestHz = 32.0;
constexpr double kHighestHz = 2000.0;
constexpr int kFramesPerTone = 4;
constexpr double kToleranceCents = 1.0;

struct SweepOutcome {
    double worstInRange = 0; // |cents| where the 1-cent reading is asserted
    double worstBelow = 0;   // |cents| below that, measured only
    double worstBelowHz = 0;
    int missedFrames = 0; // frames without a pitch, in range
};

// Harmonics 1..6 at 9000 / h, as far as they stay below 5000 Hz; or one sine of 12000.
Frame SweepFrame(double hz, bool harmonic, long firstSample)
{
    Frame frame{};
    for (int n = 0; n < kFrameSize; ++n) {
        const double t = static_cast<double>(firstSample + n) / kSampleRate;
        double s = 0;
        if (!harmonic) {
            s = 12000 * std::sin(2 * M_PI * hz * t);
        } else {
            for (int h = 1; h <= 6 && h * hz < 5000; ++h)
                s += 9000.0 / h * std::sin(2 * M_PI * h * hz * t);
        }
        frame[n] = static_cast<int16_t>(s);
    }
    return frame;
}

SweepOutcome Sweep(bool harmonic, double assertFromHz)
{
    FrontEnd frontEnd;
    SweepOutcome out;
    for (int step = 0;; ++step) {
        const double hz = kLowestHz * std::pow(2.0, step / 48.0);
        if (hz > kHighestHz * 1.0000001)
            break;
        const bool inRange = hz >= assertFromHz;
        PitchDetector detector;
        long sample = step * 7919L; // a different starting phase for every tone
        for (int f = 0; f < kFramesPerTone; ++f, sample += kFrameSize) {
            const Frame frame = SweepFrame(hz, harmonic, sample);
            const PitchResult r =
                detector.detectPitch(false, frontEnd.analyse(frame), kFrameSize, kBinWidth);
            if (!r.yields) {
                if (inRange) {
                    ++out.missedFrames;
                    ADD_FAILURE() << hz << " Hz frame " << f << " gave no pitch";
                }
                continue;
            }
            const double cents = std::fabs(1200.0 * std::log2(r.freqHz / hz));
            if (inRange) {
                out.worstInRange = std::max(out.worstInRange, cents);
                EXPECT_LE(cents, kToleranceCents) << hz << " Hz frame " << f;
            } else if (cents > out.worstBelow) {
                out.worstBelow = cents;
                out.worstBelowHz = hz;
            }
        }
    }
    return out;
}

void Report(const char* kind, double fromHz, const SweepOutcome& o)
{
    std::printf("%s tones: worst %.3f cents from %.0f Hz; below it worst %.2f cents at %.2f Hz\n",
                kind, o.worstInRange, fromHz, o.worstBelow, o.worstBelowHz);
    ::testing::Test::RecordProperty("worstCentsInRange", std::to_string(o.worstInRange));
    ::testing::Test::RecordProperty("worstCentsBelowRange", std::to_string(o.worstBelow));
}

} // namespace

TEST(PitchSweep, PureTonesWithinOneCentFrom36Hz)
{
    const SweepOutcome o = Sweep(false, 36.0);
    EXPECT_EQ(o.missedFrames, 0);
    Report("pure", 36.0, o);
}

TEST(PitchSweep, HarmonicTonesWithinOneCentFrom48Hz)
{
    const SweepOutcome o = Sweep(true, 48.0);
    EXPECT_EQ(o.missedFrames, 0);
    Report("harmonic", 48.0, o);
}
