// The input level: the peak of the newest samples in dBFS, and the hints for an input that stays
// below the detector's floor or clips.
#include "audio/InputLevel.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

using audio::InputLevel;

// A sine of the given peak in dBFS, seconds long, at 11025 Hz.
std::vector<int16_t> Tone(double freqHz, double peakDbfs, double seconds)
{
    // Full scale is 32768, so -20 dBFS gives an amplitude of about 3277 and -60 dBFS about 33.
    const double amplitude = 32768.0 * std::pow(10.0, peakDbfs / 20.0);
    std::vector<int16_t> s(static_cast<size_t>(seconds * 11025));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<int16_t>(
            std::lround(std::min(32767.0, amplitude * std::sin(2 * M_PI * freqHz * i / 11025))));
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
    // Two windows of quiet plus about 110 samples push the loud tone out wherever in a window it
    // ended.
    std::vector<int16_t> quiet = Tone(440, -40, 2 * InputLevel::kWindowSamples / 11025.0 + 0.01);
    Feed(level, quiet);
    EXPECT_NEAR(level.peakDbfs(), -40, 0.5);
    // The most negative sample is full scale.
    std::vector<int16_t> low(10, 0);
    // The magnitude 32768 does not fit an int16_t, so negating in 16 bits would lose it. Ten
    // samples must be enough to show the new peak.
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
    // The rows stand on both sides of each limit: 2.5 and 3.5 s around the three seconds, -34 and
    // -30 dBFS around the floor. Input as weak as -65 dBFS counts as silence and gets no hint.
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
        Feed(level, c.peakDbfs < -100 ? std::vector<int16_t>(size_t(c.seconds * 11025), 0)
                                      : Tone(196, c.peakDbfs, c.seconds));
        EXPECT_EQ(level.hint(), c.hint);
    }

    // A played note ends the quiet hint at once; the clip hint lasts two seconds.
    InputLevel level;
    // From here one object is fed throughout, so each expectation depends on the tones before it.
    Feed(level, Tone(196, -45, 3.5));
    ASSERT_EQ(level.hint(), InputLevel::Hint::RaiseSensitivity);
    Feed(level, Tone(196, -20, 0.3));
    EXPECT_EQ(level.hint(), InputLevel::Hint::None);
    Feed(level, Tone(196, 1, 0.1));
    EXPECT_EQ(level.hint(), InputLevel::Hint::LowerSensitivity);
    // 1.9 s after the clipping the hint must still stand; the next 0.2 s bring the total to 2.1 s,
    // just past its end.
    Feed(level, Tone(196, -20, 1.9));
    EXPECT_EQ(level.hint(), InputLevel::Hint::LowerSensitivity);
    Feed(level, Tone(196, -20, 0.2));
    EXPECT_EQ(level.hint(), InputLevel::Hint::None);
}

} // namespace
