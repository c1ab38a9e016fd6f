// The input level: the peak of the newest samples in dBFS, and the hints for an input that stays
// below the detector's floor or clips.
#include "audio/InputLevel.h"

#include "services/AudioFormat.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

using services::kCaptureRate;

namespace {

using audio::InputLevel;

// A sine of the given peak in dBFS, seconds long, at 11025 Hz; above full scale it clips at both
// ends, as a converter does (never wrapping to the other sign).
std::vector<int16_t> Tone(double freqHz, double peakDbfs, double seconds)
{
    const double amplitude = 32768.0 * std::pow(10.0, peakDbfs / 20.0);
    std::vector<int16_t> s(static_cast<size_t>(seconds * kCaptureRate));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<int16_t>(std::lround(std::clamp(
            amplitude * std::sin(2 * M_PI * freqHz * i / kCaptureRate), -32768.0, 32767.0)));
    return s;
}

// Hands the samples over in pieces, the last one cut to what is left: 5512 samples in chunks of
// 367 make 15 whole chunks and one of 7.
void Feed(InputLevel& level, const std::vector<int16_t>& s, uint32_t chunk = 1024)
{
    for (size_t i = 0; i < s.size(); i += chunk)
        level.feed(s.data() + i, static_cast<uint32_t>(std::min<size_t>(chunk, s.size() - i)));
}

TEST(InputLevel, PeakOfAKnownToneWithinOneDecibel)
{
    for (double dbfs : {-3.0, -20.0, -33.0, -45.0, -60.0}) {
        for (double hz : {82.41, 440.0, 1318.5}) {
            SCOPED_TRACE(testing::Message() << dbfs << " dBFS " << hz << " Hz");
            InputLevel level;
            Feed(level, Tone(hz, dbfs, 0.5), 367);
            EXPECT_NEAR(level.peakDbfs(), dbfs, 1.0);
        }
    }
    // Zeros have no logarithm, so the level must give its fixed silent value, compared exactly and
    // not within a tolerance.
    InputLevel silent;
    Feed(silent, std::vector<int16_t>(4096, 0));
    EXPECT_EQ(silent.peakDbfs(), InputLevel::kSilentDbfs);
    EXPECT_EQ(InputLevel::ToDbfs(32768), 0.0f);
}

TEST(InputLevel, PeakFollowsTheNewestSamplesAndForgetsALoudOneWithinTwoWindows)
{
    InputLevel level;
    Feed(level, Tone(440, -6, 0.5));
    EXPECT_NEAR(level.peakDbfs(), -6, 0.5);
    std::vector<int16_t> quiet =
        Tone(440, -40, 2 * InputLevel::kWindowSamples / double{kCaptureRate} + 0.01);
    Feed(level, quiet);
    EXPECT_NEAR(level.peakDbfs(), -40, 0.5);
    // The most negative sample is full scale.
    std::vector<int16_t> low(10, 0);
    low[3] = -32768;
    level.feed(low.data(), 10);
    EXPECT_EQ(level.peak(), 32768u);
}

TEST(InputLevel, HintsForAQuietInputAfterThreeSecondsAndForClipping)
{
    struct Case {
        const char* what;
        double peakDbfs; // the tone's peak; below -100: digital silence
        double seconds;
        InputLevel::Hint hint;
    };
    const Case cases[] = {
        {"quiet, not long enough", -45, 2.5, InputLevel::Hint::None},
        {"quiet for three seconds", -45, 3.5, InputLevel::Hint::RaiseSensitivity},
        {"just under the floor", -34, 3.5, InputLevel::Hint::RaiseSensitivity},
        {"above the floor", -30, 3.5, InputLevel::Hint::None},
        {"silence", -200, 3.5, InputLevel::Hint::None},
        {"under the silence threshold", -65, 3.5, InputLevel::Hint::None},
        {"clipping", 3, 0.5, InputLevel::Hint::LowerSensitivity},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InputLevel level;
        Feed(level, c.peakDbfs < -100 ? std::vector<int16_t>(size_t(c.seconds * kCaptureRate), 0)
                                      : Tone(196, c.peakDbfs, c.seconds));
        EXPECT_EQ(level.hint(), c.hint);
    }

    // A played note ends the quiet hint at once; the clip hint lasts two seconds.
    InputLevel level;
    Feed(level, Tone(196, -45, 3.5));
    ASSERT_EQ(level.hint(), InputLevel::Hint::RaiseSensitivity);
    Feed(level, Tone(196, -20, 0.3));
    EXPECT_EQ(level.hint(), InputLevel::Hint::None);
    Feed(level, Tone(196, 1, 0.1));
    EXPECT_EQ(level.hint(), InputLevel::Hint::LowerSensitivity);
    Feed(level, Tone(196, -20, 1.9));
    EXPECT_EQ(level.hint(), InputLevel::Hint::LowerSensitivity);
    Feed(level, Tone(196, -20, 0.2));
    EXPECT_EQ(level.hint(), InputLevel::Hint::None);
}

// A whole number of windows, every sample at this magnitude (alternating sign, as a tone's
// extremes do).
void FeedWindows(InputLevel& level, int32_t magnitude, uint32_t windows)
{
    std::vector<int16_t> s(InputLevel::kWindowSamples);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<int16_t>(i % 2 ? -magnitude : magnitude);
    for (uint32_t w = 0; w < windows; ++w)
        level.feed(s.data(), static_cast<uint32_t>(s.size()));
}

TEST(InputLevel, TheQuietHintAtEachEdgeOfItsRangeAndAfterItsLastWindow)
{
    // -33 dBFS is a peak of 733.6 and -60 dBFS one of 32.8: 734 and 33 are the first
    // magnitudes at each threshold. Three seconds are 16.15 windows: the 17th starts the hint.
    struct Case {
        int32_t magnitude;
        uint32_t windows;
        InputLevel::Hint hint;
    };
    const Case cases[] = {
        {733, 17, InputLevel::Hint::RaiseSensitivity}, // just under the floor
        {734, 17, InputLevel::Hint::None},             // at the floor: a note shows
        {33, 17, InputLevel::Hint::RaiseSensitivity},  // at the silence threshold: quiet
        {32, 17, InputLevel::Hint::None},              // under it: silent, nothing to say
        {500, 16, InputLevel::Hint::None},             // three seconds not yet reached
        {500, 17, InputLevel::Hint::RaiseSensitivity},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.magnitude << " for " << c.windows << " windows");
        InputLevel level;
        FeedWindows(level, c.magnitude, c.windows);
        EXPECT_EQ(level.hint(), c.hint);
        EXPECT_EQ(level.peak(), static_cast<uint32_t>(c.magnitude));
    }
    // One window at the floor among quiet ones starts the count again.
    InputLevel level;
    FeedWindows(level, 500, 16);
    FeedWindows(level, 734, 1);
    FeedWindows(level, 500, 16);
    EXPECT_EQ(level.hint(), InputLevel::Hint::None);
    FeedWindows(level, 500, 1);
    EXPECT_EQ(level.hint(), InputLevel::Hint::RaiseSensitivity);
}

TEST(InputLevel, EitherSixteenBitLimitClipsAndTheHintLastsExactlyTwoSeconds)
{
    struct Case {
        int16_t sample;
        bool clips;
    };
    const Case cases[] = {{32767, true}, {-32768, true}, {32766, false}, {-32767, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample);
        InputLevel level;
        std::vector<int16_t> s(100, 0);
        s[50] = c.sample;
        level.feed(s.data(), 1 + 50); // up to and including the sample
        EXPECT_EQ(level.hint() == InputLevel::Hint::LowerSensitivity, c.clips);
        if (!c.clips)
            continue;
        // The hint holds for the clipped sample's next kClipHoldSamples - 1 and ends with the
        // one after.
        std::vector<int16_t> after(InputLevel::kClipHoldSamples - 1, 0);
        level.feed(after.data(), static_cast<uint32_t>(after.size()));
        EXPECT_EQ(level.hint(), InputLevel::Hint::LowerSensitivity);
        level.feed(after.data(), 1);
        EXPECT_EQ(level.hint(), InputLevel::Hint::None);
    }
}

} // namespace
