// The frame pipeline: every frame analysed once, in order, one frame late, the first analysis on
// the empty spectrum; the held copy cut at the frame; and the same spectra and pitches as the
// scalar transform, the scaling and a detector run step by step.
#include "analysis/FrameAnalyser.h"

#include "analysis/Trig.h"
#include "common/ErrorCodes.h"
#include "tests/analysis/FrontEnd.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

using namespace analysis;
using namespace analysis::testing;

namespace {

using Floats = std::array<float, kFrameSize>;

// The power spectrum of b (second is false) or a (second is true) for the pair whose current
// frame is a and held frame b, by the scalar reference, as the detector's floats.
Floats ByHand(const Frame& a, const Frame& b, bool second)
{
    BuildTrigTables();
    std::array<int32_t, kFrameSize> re{}, im{};
    detail::DblFftReference(kFrameLog2, 2, a.data(), b.data(), GaussWindow{}, re.data(), im.data());
    Floats out{};
    for (int k = 0; k < kFrameSize; ++k)
        out[k] =
            static_cast<float>(static_cast<double>((second ? re : im)[k]) * 1.4901161415892264e-08);
    return out;
}

// What analysing frames[k] must hand the detector: nothing for k = 0, else frame k - 1's
// spectrum from its pair (frames 2j and 2j + 1, the later one current).
Floats Expected(const std::vector<Frame>& frames, size_t k)
{
    if (k == 0)
        return Floats{};
    const size_t p = k - 1;
    return p % 2 == 0 ? ByHand(frames[p + 1], frames[p], false)
                      : ByHand(frames[p], frames[p - 1], true);
}

// Bins 0 and 1 are the detector's to zero.
void ExpectSpectrum(const float* got, const Floats& want)
{
    EXPECT_EQ(got[0], 0.0f);
    EXPECT_EQ(got[1], 0.0f);
    for (int i = 2; i < kFrameSize; ++i)
        ASSERT_EQ(got[i], want[i]) << "bin " << i;
}

std::vector<Frame> Tones(std::initializer_list<double> hz)
{
    std::vector<Frame> frames;
    for (double f : hz)
        frames.push_back(Tone({{f, 9000}, {2 * f, 5000}, {3 * f, 3000}},
                              static_cast<long>(frames.size()) * kFrameSize));
    return frames;
}

} // namespace

TEST(FrameAnalyser, AnalysesEveryFrameOnceInOrderOneFrameLate)
{
    const std::vector<Frame> frames = Tones({110, 147, 196, 247, 330, 440, 587});
    PitchDetector detector;
    FrameAnalyser analyser(detector);
    ASSERT_EQ(analyser.init(), common::kOk);
    // Twice over: a second init starts a new pairing on an empty spectrum.
    for (int round = 0; round < 2; ++round) {
        if (round == 1) {
            ASSERT_EQ(analyser.init(), common::kOk);
        }
        for (size_t k = 0; k < frames.size(); ++k) {
            SCOPED_TRACE(::testing::Message() << "round " << round << " frame " << k);
            EXPECT_EQ(analyser.pairPending(), k % 2 == 1);
            (void)analyser.analyse(frames[k].data(), kFrameSize, false, kBinWidth);
            ExpectSpectrum(analyser.spectrum(), Expected(frames, k));
            const Frame& held = frames[k - k % 2];
            ASSERT_TRUE(std::equal(held.begin(), held.end(), analyser.heldFrame()));
        }
    }
}

TEST(FrameAnalyser, GivesThePitchesOfTheStepsByHand)
{
    // A held A2 with its harmonics, then a jump to D3 sung: the detector locks, follows and
    // leaves exactly as it does when given the spectra by hand.
    std::vector<Frame> frames = Tones({110, 110, 110, 110, 110, 110, 146.83, 146.83, 146.83});
    frames.push_back(Frame{});
    PitchDetector detector, byHand;
    FrameAnalyser analyser(detector);
    ASSERT_EQ(analyser.init(), common::kOk);
    PitchResult last{};
    for (size_t k = 0; k < frames.size(); ++k) {
        SCOPED_TRACE(k);
        const bool singing = k >= 7;
        const PitchResult got = analyser.analyse(frames[k].data(), kFrameSize, singing, kBinWidth);
        Floats spectrum = Expected(frames, k);
        const PitchResult want =
            byHand.detectPitch(singing, spectrum.data(), kFrameSize, kBinWidth);
        EXPECT_EQ(got.yields, want.yields);
        EXPECT_EQ(got.freqHz, want.freqHz);
        if (k == 6)
            last = got;
    }
    // Frame 5, the last A2, is the one analysed at frame 6.
    EXPECT_TRUE(last.yields);
    EXPECT_NEAR(last.freqHz, 110.0f, 0.1f);
    EXPECT_EQ(detector.validator().state, byHand.validator().state);
}

TEST(FrameAnalyser, HoldsAtMostAFrameAndConvertsEveryBin)
{
    // A longer count is cut at the frame; a shorter one holds only its samples. Either way the
    // transform reads the whole current frame and every bin of the spectrum is converted.
    for (int count : {4410, 100}) {
        SCOPED_TRACE(count);
        std::vector<Frame> frames = Tones({220, 330});
        std::vector<int16_t> first(4410, 1234);
        std::copy(frames[0].begin(), frames[0].end(), first.begin());
        PitchDetector detector;
        FrameAnalyser analyser(detector);
        ASSERT_EQ(analyser.init(), common::kOk);
        (void)analyser.analyse(first.data(), count, false, kBinWidth);
        Frame held{}; // zeros after init where the count ends short
        std::copy_n(frames[0].begin(), std::min(count, kFrameSize), held.begin());
        ASSERT_TRUE(std::equal(held.begin(), held.end(), analyser.heldFrame()));
        (void)analyser.analyse(frames[1].data(), count, false, kBinWidth);
        ExpectSpectrum(analyser.spectrum(), ByHand(frames[1], held, false));
    }
}

TEST(FrameAnalyser, InitRefusesOrdersOutsideTheTransformAndTheDetector)
{
    PitchDetector detector;
    for (int order : {-1, 0, 1, 11}) {
        FrameAnalyser analyser(detector, order);
        EXPECT_EQ(analyser.init(), common::kErrBadArgument) << order;
        EXPECT_FALSE(analyser.ready()) << order;
    }
    // The smallest frame the detector can read: a few frames through it, ASan watching.
    FrameAnalyser small(detector, FrameAnalyser::kMinOrder);
    ASSERT_EQ(small.init(), common::kOk);
    EXPECT_EQ(small.frameSize(), 4);
    const int16_t samples[4] = {1000, -2000, 3000, -4000};
    for (int k = 0; k < 3; ++k)
        EXPECT_FALSE(small.analyse(samples, 4, false, kBinWidth).yields);
}
