#include "analysis/NoteMath.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <string>

using namespace analysis;

namespace {

uint32_t Bits(float f)
{
    return std::bit_cast<uint32_t>(f);
}

TuningRecord Guitar()
{
    return TuningRecord{"Guitar", 6, {40, 45, 50, 55, 59, 64}};
}

} // namespace

TEST(FreqToNote, ReferenceValues)
{
    EXPECT_EQ(FreqToNote(440.0f, 440.0f), 69.0f);
    EXPECT_NEAR(FreqToNote(261.6256f, 440.0f), 60.0f, 0.00001f);
    EXPECT_EQ(FreqToNote(82.40689f, 440.0f), 40.0f);
    EXPECT_EQ(FreqToNote(30.0f, 440.0f), 22.50637f);
    // Far below the reference the float-rounded ln 2 shows in the last bit (the double one
    // gives 11.623683).
    EXPECT_EQ(FreqToNote(16.0f, 440.0f), 11.623684f);
    EXPECT_NEAR(FreqToNote(880.0f, 440.0f), 81.0f, 1e-4f);
    EXPECT_NEAR(FreqToNote(445.0f, 445.0f), 69.0f, 1e-4f);
}

TEST(NoteToFreq, UsesTheFloatRoundedRatio)
{
    // The ratio 2^5.75 is held as a float, so A4 comes out one float step below the reference.
    EXPECT_EQ(Bits(NoteToFreq(69.0f, 440.0f)), Bits(std::nextafter(440.0f, 0.0f)));
    EXPECT_EQ(NoteToFreq(69.0f, 440.0f), 439.99997f);
    EXPECT_EQ(NoteToFreq(60.0f, 440.0f), 261.62555f);
    EXPECT_EQ(NoteToFreq(40.0f, 440.0f), 82.40688f);
    EXPECT_EQ(NoteToFreq(0.0f, 440.0f), 8.175798f);
    EXPECT_EQ(NoteToFreq(69.0f, 442.0f), 441.99997f);
}

TEST(NoteName, LettersSharpsAndOctaveCharacter)
{
    struct Case {
        int note;
        const char* name;
        int octave;
    };
    const Case cases[] = {
        {60, "C 4", 5},   {61, "C#4", 5}, {64, "E 4", 5},       {127, "G 9", 10},
        {11, "B /", 0},   {70, "A#4", 5}, {40, "E 2", 3},       {119, "B 8", 9},
        {120, "C 9", 10}, {0, "C /", 0},  {256 + 69, "A 4", 5}, // only the low 8 bits count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        char name[4] = {'x', 'x', 'x', 'x'};
        EXPECT_EQ(NoteName(name, c.note), c.octave);
        EXPECT_EQ(std::string(name, 4), std::string(c.name, 3) + '\0');
    }
}

TEST(NoteName, NegativeNotesStayInsideTheTexts)
{
    // 0xF5 is -11: semitone 1 (C#) when taken modulo 12 into 0..11, octave 0 toward zero.
    char name[4];
    EXPECT_EQ(NoteName(name, 0xF5), 0);
    EXPECT_EQ(std::string(name, 3), "C#/");
    EXPECT_EQ(NoteName(name, -128), -10);
    EXPECT_EQ(std::string(name, 3), "E %"); // -128 = -11 * 12 + 4; '%' is 47 - 10
}

TEST(NearestNote, TiesGoToTheEarlierString)
{
    const TuningRecord guitar = Guitar();
    EXPECT_EQ(NearestNote(47.4f, guitar), 45);
    EXPECT_EQ(NearestNote(47.5f, guitar), 45);
    EXPECT_EQ(NearestNote(47.6f, guitar), 50);
    EXPECT_EQ(NearestNote(20.0f, guitar), 40);
    EXPECT_EQ(NearestNote(100.0f, guitar), 64);

    TuningRecord empty{"Null", 0, {}};
    EXPECT_EQ(NearestNote(47.5f, empty), 48);
    EXPECT_EQ(NearestNote(47.49f, empty), 47);
    empty.count = -3; // a negative count reads as no notes
    EXPECT_EQ(NearestNote(47.5f, empty), 48);
}

TEST(RefFromSlider, MapsTheSliderAroundA440)
{
    EXPECT_EQ(RefFromSlider(20, 40, 0.5f), 440.0f);
    EXPECT_EQ(RefFromSlider(0, 40, 0.5f), 430.0f);
    EXPECT_EQ(RefFromSlider(31, 40, 0.5f), 445.5f);
    EXPECT_EQ(RefFromSlider(40, 40, 0.5f), 450.0f);
    EXPECT_EQ(RefFromSlider(20, 41, 0.5f), 440.0f); // 41 / 2 truncates to 20
}

// Every float reference from 430 to 450 Hz (the A4 range) on the tuner's slider (40 steps of 0.5
// Hz): the loader's value truncates (a4 - 430) * 2 in single precision, the played pitch's and the
// analyzer's round (a4 - 440) / 0.5 + 20 in double. They agree on every step and differ by one
// exactly where the reference lies half a step or more above one.
TEST(SliderFromRef, MatchesTheLoadersAndTheCalibrationsArithmeticOverTheRange)
{
    constexpr int kMaximum = 40;
    constexpr float kStep = 0.5f;
    int differ = 0;
    for (float a4 = 430.0f; a4 <= 450.0f; a4 = std::nextafter(a4, 451.0f)) {
        const int down = SliderFromRef(a4, kMaximum, kStep, SliderRounding::Down);
        const int nearest = SliderFromRef(a4, kMaximum, kStep, SliderRounding::Nearest);
        ASSERT_EQ(down, static_cast<int>((a4 - (440 - 10.0f)) * (1 / kStep))) << a4;
        ASSERT_EQ(nearest, static_cast<int>(static_cast<double>((a4 - 440) / kStep) +
                                            static_cast<double>(kMaximum / 2) + 0.5))
            << a4;
        const double steps = (static_cast<double>(a4) - 430.0) * 2.0;
        ASSERT_EQ(nearest - down, steps - std::floor(steps) >= 0.5 ? 1 : 0) << a4;
        differ += nearest != down;
    }
    EXPECT_EQ(differ, 20 * 32768 / 2) << "half of the 2^15 floats per hertz";
    for (int value = 0; value <= kMaximum; ++value) {
        const float a4 = RefFromSlider(value, kMaximum, kStep);
        EXPECT_EQ(SliderFromRef(a4, kMaximum, kStep, SliderRounding::Down), value);
        EXPECT_EQ(SliderFromRef(a4, kMaximum, kStep, SliderRounding::Nearest), value);
    }
}

TEST(SliderFromRef, ReferencesOutOfReachGiveAnEnd)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (SliderRounding r : {SliderRounding::Down, SliderRounding::Nearest}) {
        EXPECT_EQ(SliderFromRef(inf, 40, 0.5f, r), 40);
        EXPECT_EQ(SliderFromRef(-inf, 40, 0.5f, r), 0);
        EXPECT_EQ(SliderFromRef(nan, 40, 0.5f, r), 0);
        EXPECT_EQ(SliderFromRef(3e38f, 40, 0.5f, r), 40);
    }
}
