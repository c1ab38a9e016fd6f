// The JACK streams' rate conversion without a server: whatever the periods the sound system
// calls back with, capture gives the tuner's rate's worth of samples and keeps a tone's pitch,
// and tones are taken from the tuner's side at its rate.
#include "platform/jack/RateConverter.h"

#include "common/ErrorCodes.h"
#include "services/AudioFormat.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using services::kCaptureRate;

namespace {

// Upward zero crossings per second of x at rate, from the first to the last crossing.
double CrossingHz(const std::vector<int16_t>& x, double rate)
{
    long first = -1, last = -1, count = 0;
    for (size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            if (first < 0)
                first = static_cast<long>(i);
            last = static_cast<long>(i);
            ++count;
        }
    }
    return count > 1 ? (count - 1) * rate / (last - first) : 0.0;
}

struct RateCase {
    uint32_t serverRate;
    size_t period; // frames per callback, including sizes that match no chunk
};
const RateCase kRates[] = {{48000, 1024}, {44100, 37}, {96000, 4096}, {8000, 300}};

TEST(RateConverter, CaptureGivesTheTunersRateAndKeepsThePitch)
{
    for (const RateCase& c : kRates) {
        SCOPED_TRACE(c.serverRate);
        platform::RateConverter converter;
        std::string why;
        ASSERT_EQ(converter.open(c.serverRate, kCaptureRate,
                                 platform::RateConverter::kDefaultQuality, why),
                  common::kOk)
            << why;
        std::vector<float> period(c.period);
        std::vector<int16_t> out;
        const size_t seconds = 2;
        for (size_t done = 0; done < seconds * c.serverRate; done += c.period) {
            for (size_t i = 0; i < c.period; ++i)
                period[i] = 0.5f * static_cast<float>(
                                       std::sin(2.0 * M_PI * 440.0 * (done + i) / c.serverRate));
            ASSERT_EQ(converter.push(period.data(), c.period,
                                     [&](const int16_t* s, size_t n) {
                                         ASSERT_LE(n, converter.outputChunk());
                                         out.insert(out.end(), s, s + n);
                                     }),
                      common::kOk);
        }
        // The converter holds back its filter's delay: a few tens of samples.
        const double expected = std::ceil(double(seconds * c.serverRate) / c.period) * c.period *
                                double{kCaptureRate} / c.serverRate;
        EXPECT_NEAR(static_cast<double>(out.size()), expected, 100.0);
        EXPECT_NEAR(CrossingHz(out, kCaptureRate), 440.0, 0.05);
    }
}

TEST(RateConverter, PlaybackTakesTheTunersSamplesAtTheirRate)
{
    for (const RateCase& c : kRates) {
        SCOPED_TRACE(c.serverRate);
        platform::RateConverter converter;
        std::string why;
        ASSERT_EQ(
            converter.open(22050, c.serverRate, platform::RateConverter::kDefaultQuality, why),
            common::kOk)
            << why;
        std::vector<float> period(c.period);
        size_t taken = 0, played = 0;
        for (; played < 2 * c.serverRate; played += c.period)
            ASSERT_EQ(converter.pull(period.data(), c.period,
                                     [&](int16_t* s, size_t n) {
                                         EXPECT_EQ(n, platform::RateConverter::kChunkFrames);
                                         for (size_t i = 0; i < n; ++i)
                                             s[i] = 1000;
                                         taken += n;
                                     }),
                      common::kOk);
        // Ahead by at most a chunk and the filter's delay.
        const double due = played * 22050.0 / c.serverRate;
        EXPECT_GE(static_cast<double>(taken), due);
        EXPECT_LE(static_cast<double>(taken), due + platform::RateConverter::kChunkFrames + 100);
        EXPECT_NEAR(period[c.period - 1], 1000.0f / 32768.0f, 1e-4f); // level kept, settled
    }
}

TEST(RateConverter, RefusesARatioBeyondTheConvertersReach)
{
    platform::RateConverter converter;
    std::string why;
    EXPECT_EQ(converter.open(1, kCaptureRate, platform::RateConverter::kDefaultQuality, why),
              common::kErrAudioBadFormat);
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(converter.open(0, kCaptureRate, platform::RateConverter::kDefaultQuality, why),
              common::kErrAudioBadFormat);
    EXPECT_FALSE(converter.isOpen());
}

// What capture gives for a steady input of x (full scale 1), after the converter has settled.
std::vector<int16_t> CapturedLevel(platform::RateConverter& converter, float x, size_t frames)
{
    std::vector<float> in(frames, x);
    std::vector<int16_t> out;
    EXPECT_EQ(converter.push(in.data(), in.size(),
                             [&](const int16_t* s, size_t n) { out.insert(out.end(), s, s + n); }),
              common::kOk);
    return out;
}

TEST(RateConverter, CaptureKeepsTheLevelAndClipsAtEitherEndWithoutWrapping)
{
    struct Case {
        float level;
        int16_t settled;
    };
    // Beyond full scale (a converter's ringing, a source mixed too hot) each end clips; full scale
    // itself is the largest sample, never a wrap to the other end.
    const Case cases[] = {{1.0f, 32767},  {1.5f, 32767},    {-1.5f, -32768},
                          {0.75f, 24576}, {-0.75f, -24576}, {0.0f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        platform::RateConverter converter;
        std::string why;
        ASSERT_EQ(
            converter.open(48000, kCaptureRate, platform::RateConverter::kDefaultQuality, why),
            common::kOk);
        const std::vector<int16_t> out = CapturedLevel(converter, c.level, 48000 / 4);
        ASSERT_GT(out.size(), 2000u);
        for (size_t i = 0; i < out.size(); ++i) {
            // From the first sample on, never the far side of zero by more than the ringing.
            ASSERT_GE(out[i] * (c.level < 0 ? -1 : 1), -2000) << i;
            if (i >= 200) {
                ASSERT_EQ(out[i], c.settled) << i;
            }
        }
    }
}

TEST(RateConverter, InTheLongRunCaptureGivesExactlyTheTunersRate)
{
    // The samples made by ten more seconds of input: the filter's delay, the same for both runs,
    // cancels, and a rate off by one hertz would give ten samples more or fewer.
    const auto made = [](size_t seconds) {
        platform::RateConverter converter;
        std::string why;
        EXPECT_EQ(
            converter.open(48000, kCaptureRate, platform::RateConverter::kDefaultQuality, why),
            common::kOk);
        std::vector<float> period(1000, 0.25f);
        size_t out = 0;
        for (size_t done = 0; done < seconds * 48000; done += period.size())
            EXPECT_EQ(converter.push(period.data(), period.size(),
                                     [&](const int16_t*, size_t n) { out += n; }),
                      common::kOk);
        return static_cast<long>(out);
    };
    EXPECT_NEAR(made(20) - made(10), 10 * kCaptureRate, 1);
}

TEST(RateConverter, AResetForgetsWhatWasUnderWay)
{
    platform::RateConverter converter;
    std::string why;
    ASSERT_EQ(converter.open(48000, kCaptureRate, platform::RateConverter::kDefaultQuality, why),
              common::kOk);
    (void)CapturedLevel(converter, 0.9f, 1000);
    converter.reset();
    for (int16_t s : CapturedLevel(converter, 0.0f, 4800))
        ASSERT_EQ(s, 0);
}

} // namespace
