// The automatic sensitivity on synthesized input: how far it raises a quiet note, where a noisy
// background stops it, that it never clips, how fast it moves, and the background's measure.
#include "audio/AutoGain.h"

#include "common/ErrorCodes.h"
#include "services/AudioFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

using services::kCaptureRate;

namespace {

constexpr uint32_t kBlock = 367; // what the capture delivers at a time
constexpr double kPi = 3.14159265358979323846;

double Magnitude(double dbfs)
{
    return 32768.0 * std::pow(10.0, dbfs / 20.0);
}

// A tone of the first three harmonics (1, 1/2, 1/3) whose peak is about peakDbfs (above 0:
// clipped).
std::vector<int16_t> Tone(double hz, double peakDbfs, double seconds)
{
    std::vector<int16_t> s(static_cast<size_t>(seconds * kCaptureRate));
    const double a = Magnitude(peakDbfs) / 1.6;
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = 2 * kPi * hz * static_cast<double>(i) / kCaptureRate;
        const long v = std::lround(a * (std::sin(t) + std::sin(2 * t) / 2 + std::sin(3 * t) / 3));
        s[i] = static_cast<int16_t>(std::clamp(v, -32768L, 32767L)); // clipped as a converter would
    }
    return s;
}

// White noise of about rmsDbfs, the same on every run.
std::vector<int16_t> Noise(double rmsDbfs, double seconds)
{
    std::vector<int16_t> s(static_cast<size_t>(seconds * kCaptureRate));
    uint32_t x = 12345;
    const double scale = Magnitude(rmsDbfs) * std::sqrt(3.0);
    for (int16_t& v : s) {
        x = x * 1664525u + 1013904223u;
        const double u = static_cast<double>(x >> 8) / 8388608.0 - 1.0; // -1 .. 1, uniform
        v = static_cast<int16_t>(std::clamp(std::lround(u * scale), -32768L, 32767L));
    }
    return s;
}

// a with b added under it (as long as a).
std::vector<int16_t> Over(std::vector<int16_t> a, const std::vector<int16_t>& b)
{
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        a[i] = static_cast<int16_t>(std::clamp(a[i] + b[i], -32768, 32767));
    return a;
}

std::vector<int16_t> Then(std::vector<int16_t> a, const std::vector<int16_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Fed {
    std::vector<int16_t> out;
    std::vector<float> gainDb; // after each block
};

Fed Feed(audio::AutoGain& gain, const std::vector<int16_t>& in)
{
    Fed r;
    r.out = in;
    for (size_t i = 0; i < r.out.size(); i += kBlock) {
        const auto n = static_cast<uint32_t>(std::min<size_t>(kBlock, r.out.size() - i));
        gain.apply(r.out.data() + i, n, kCaptureRate);
        r.gainDb.push_back(gain.gainDb());
    }
    return r;
}

int PeakOf(const std::vector<int16_t>& s, size_t from)
{
    int peak = 0;
    for (size_t i = from; i < s.size(); ++i)
        peak = std::max(peak, std::abs(int{s[i]}));
    return peak;
}

struct GainCase {
    const char* what;
    std::vector<int16_t> input;
    float lowDb, highDb; // where the gain settles
};

TEST(AutoGain, RaisesQuietNotesUntilTheirPeaksOrTheBackgroundStopIt)
{
    const auto silence = std::vector<int16_t>(kCaptureRate, 0);
    const GainCase cases[] = {
        {"a -50 dBFS note over silence: the full 30 dB", Then(silence, Tone(220, -50, 4)), 30, 30},
        {"a -30 dBFS note: up to 10 dB below full scale", Then(silence, Tone(220, -30, 4)), 18,
         21.5},
        {"a -8 dBFS note: as captured", Then(silence, Tone(220, -8, 4)), 0, 0},
        {"a -45 dBFS note over a room at -50 dBFS: the room's limit",
         Over(Then(std::vector<int16_t>(kCaptureRate, 0), Tone(220, -45, 4)), Noise(-50, 5)), 10,
         20},
        {"a room whose noise shows notes as it is: nothing", Noise(-30, 5), 0, 0},
        {"a quieter room: raised, not to the top", Noise(-50, 5), 10, 20},
    };
    for (const GainCase& c : cases) {
        SCOPED_TRACE(c.what);
        audio::AutoGain gain;
        ASSERT_EQ(gain.init(), common::kOk);
        const Fed r = Feed(gain, c.input);
        EXPECT_GE(gain.gainDb(), c.lowDb);
        EXPECT_LE(gain.gainDb(), c.highDb);
        // The background, raised by the gain, stays at the ceiling or under it.
        if (gain.gainDb() > 0) {
            EXPECT_LE(gain.background() * std::pow(10.0f, gain.gainDb() / 10.0f),
                      audio::AutoGain::kBackgroundCeiling * 1.001f);
        }
        // The first target is taken at once, with the first frame's spectrum (the second frame,
        // as the transform pairs them); from then on the gain goes up by no more than the rise
        // allows from one block to the next.
        const size_t first = 2 * audio::AutoGain::kFrameSamples / kBlock;
        for (size_t i = 0; i < first; ++i)
            ASSERT_EQ(r.gainDb[i], 0.0f) << "block " << i;
        const float step = audio::AutoGain::kRiseDbPerS * kBlock / kCaptureRate;
        for (size_t i = first + 1; i < r.gainDb.size(); ++i)
            ASSERT_LE(r.gainDb[i] - r.gainDb[i - 1], step + 1e-4f) << "block " << i;
    }
}

TEST(AutoGain, TakesItsFirstTargetAtOnce)
{
    audio::AutoGain gain;
    ASSERT_EQ(gain.init(), common::kOk);
    const Fed r = Feed(gain, Tone(220, -50, 1));
    EXPECT_EQ(r.gainDb[2 * audio::AutoGain::kFrameSamples / kBlock], audio::AutoGain::kMaxGainDb);
}

// A low note rich in partials (1/k, up to 2.5 kHz), whose spectrum has no deep valleys.
std::vector<int16_t> RichTone(double hz, double peakDbfs, double seconds)
{
    std::vector<double> v(static_cast<size_t>(seconds * kCaptureRate));
    double peak = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        const double t = 2 * kPi * hz * static_cast<double>(i) / kCaptureRate;
        for (int k = 1; k * hz < 2500; ++k)
            v[i] += std::sin(k * t) / k;
        peak = std::max(peak, std::abs(v[i]));
    }
    std::vector<int16_t> s(v.size());
    for (size_t i = 0; i < v.size(); ++i)
        s[i] = static_cast<int16_t>(std::lround(v[i] * Magnitude(peakDbfs) / peak));
    return s;
}

TEST(AutoGain, AHeldLowNoteKeepsItsGainAndTheNextNoteGoesInAtItsOwn)
{
    audio::AutoGain gain;
    ASSERT_EQ(gain.init(), common::kOk);
    // Rung for 8 s: the note does not become the room.
    const Fed held =
        Feed(gain, Then(std::vector<int16_t>(kCaptureRate, 0), RichTone(65.4, -45, 8)));
    EXPECT_EQ(*std::min_element(held.gainDb.begin() + 2 * kCaptureRate / kBlock, held.gainDb.end()),
              audio::AutoGain::kMaxGainDb);
    // A louder note straight after: from its first whole block, no more than its own gain
    // (10 dB below full scale for a -20 dBFS peak), not the held note's.
    const Fed next = Feed(gain, Tone(220, -20, 1));
    EXPECT_LE(next.gainDb.front(), 11.5f);
    EXPECT_LE(PeakOf(next.out, 0), Magnitude(-9));
}

TEST(AutoGain, FollowsAFadingNoteWithinHalfASecond)
{
    audio::AutoGain gain;
    ASSERT_EQ(gain.init(), common::kOk);
    Feed(gain, Then(std::vector<int16_t>(kCaptureRate, 0), Tone(330, -30, 2)));
    ASSERT_NEAR(gain.gainDb(), 20.0f, 1.5f);
    // 20 dB quieter at once: the gain has begun to rise within a quarter of a second and has
    // risen by 5 dB half a second after.
    const Fed faded = Feed(gain, Tone(330, -50, 1));
    const size_t half = kCaptureRate / 2 / kBlock;
    EXPECT_GE(faded.gainDb[half] - faded.gainDb.front(), 4.0f);
}

TEST(AutoGain, NeverClipsAndLeavesAClippedInputAsCaptured)
{
    audio::AutoGain gain;
    ASSERT_EQ(gain.init(), common::kOk);
    // Quiet long enough to reach the top, then a loud note out of nowhere.
    const Fed quiet = Feed(gain, Then(std::vector<int16_t>(kCaptureRate, 0), Tone(330, -50, 2)));
    ASSERT_EQ(quiet.gainDb.back(), audio::AutoGain::kMaxGainDb);
    const Fed loud = Feed(gain, Tone(330, -3, 1));
    EXPECT_LT(PeakOf(loud.out, 0), 32767) << "the first loud block already";
    EXPECT_LT(gain.gainDb(), 3.0f);

    // At full scale as captured: nothing to raise, every sample unchanged.
    std::vector<int16_t> full = Tone(330, 3, 0.5);
    ASSERT_GE(PeakOf(full, 0), 32767);
    const Fed clipped = Feed(gain, full);
    EXPECT_EQ(clipped.out, full);
    EXPECT_EQ(gain.gainDb(), 0.0f);
}

TEST(AutoGain, ScalesByTheGainItReportsAndStartsAfreshAfterAReset)
{
    audio::AutoGain gain;
    ASSERT_EQ(gain.init(), common::kOk);
    const std::vector<int16_t> tone = Tone(440, -50, 3);
    const Fed r = Feed(gain, tone);
    ASSERT_EQ(gain.gainDb(), audio::AutoGain::kMaxGainDb);
    const double factor = std::pow(10.0, 30.0 / 20.0);
    for (size_t i = tone.size() - kCaptureRate; i < tone.size(); ++i)
        ASSERT_NEAR(r.out[i], tone[i] * factor, 1.0) << i;

    gain.reset();
    EXPECT_EQ(gain.gainDb(), 0.0f);
    EXPECT_EQ(gain.background(), 0.0f);
    // Until it has heard a whole frame of the new input, it raises nothing.
    std::vector<int16_t> block(tone.begin(), tone.begin() + kBlock);
    const std::vector<int16_t> before = block;
    gain.apply(block.data(), kBlock, kCaptureRate);
    EXPECT_EQ(block, before);
}

struct LevelCase {
    const char* what;
    float floorLevel; // every bin
    int lowestBin;    // from here up (bins below hold nothing)
    int highestBin;   // up to here, excluded
    bool harmonics;   // tall peaks of a note every 20 bins, 5 bins wide
    float expected;
};

TEST(AutoGain, BackgroundLevelFollowsTheNoiseNotTheNote)
{
    const LevelCase cases[] = {
        {"a flat floor", 1e-8f, 2, 512, false, 1e-8f},
        {"a note's peaks over it move nothing", 1e-8f, 2, 512, true, 1e-8f},
        {"a note alone", 0.0f, 2, 512, true, 0.0f},
        {"noise in the lowest octaves only", 1e-6f, 2, 16, false, 1e-6f},
        {"noise in the top octave only", 1e-7f, 256, 512, false, 1e-7f},
    };
    std::vector<float> spectrum(1024), scratch(512);
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::fill(spectrum.begin(), spectrum.end(), 0.0f);
        for (int k = c.lowestBin; k < c.highestBin; ++k)
            spectrum[static_cast<size_t>(k)] = c.floorLevel;
        if (c.harmonics)
            for (int k = 20; k + 2 < 512; k += 20)
                for (int d = -2; d <= 2; ++d)
                    spectrum[static_cast<size_t>(k + d)] = 1e-3f;
        EXPECT_FLOAT_EQ(audio::AutoGain::BackgroundLevel(spectrum.data(), 512, scratch.data()),
                        c.expected);
    }
}

} // namespace
