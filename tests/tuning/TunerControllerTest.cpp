// The tuning controller on a memory BlitBuf: the modes and what they store, custom editing, the
// picture and readout for each pitch, taps on the slider and the calibrate icon, the information
// texts.
//
// Sections:
//   ---- the fixture
//   ---- modes and stored settings
//   ---- custom editing and following
//   ---- what the screen shows
//   ---- taps and calibration
//   ---- information texts
//   ---- temperaments and transpositions
#include "tuning/TunerController.h"

#include "analysis/NoteMath.h"
#include "analysis/Temperament.h"
#include "analysis/Trig.h"
#include "gfx/DrawingArea.h"
#include "gfx/Palette.h"
#include "platform/virtual/MemoryBlitBuf.h"
#include "tests/support/OwnedLayer.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace tuning {
namespace {

constexpr int kWidth = gfx::kDrawingWidth;
constexpr int kHeight = gfx::kDrawingHeight;
using gfx::palette::kGreen;
using gfx::palette::kGreyGreen;
using gfx::palette::kLightGreen;
using gfx::palette::kWhite;
using gfx::palette::kYellow;
constexpr gfx::Colour kStaleMark = 0x1234; // no view draws it: where it stays, nothing redrew

// ---------------------------------------------------------------- the fixture

analysis::TuningRecord Record(const char* name, std::initializer_list<int> notes, int count = -100)
{
    analysis::TuningRecord r{};
    std::strncpy(r.name, name, sizeof r.name);
    int i = 0;
    for (int n : notes) {
        r.notes[i++] = static_cast<int8_t>(n);
    }
    r.count = static_cast<int8_t>(count == -100 ? i : count);
    return r;
}

// A controller on two layers the drawing area's size, with the real bitmaps behind a memory
// surface.
class ControllerTest : public ::testing::Test {
protected:
    ControllerTest()
    {
        analysis::BuildTrigTables();
        EXPECT_EQ(blit.Init(kWidth, kHeight), 0);
    }

    void start(const TunerSettings& stored)
    {
        controller.init(stored, kWidth, kHeight);
        controller.redrawAll();
    }
    void start() { start(settings); }

    // Taps the spiral slot of a note inside the current window.
    bool tapNote(int note)
    {
        const views::Point p = controller.spiral.notePoint(static_cast<float>(note), 0);
        return controller.tap(p.x, p.y);
    }

    std::string info() const
    {
        char text[kInfoTextBytes];
        controller.infoText(text, sizeof text);
        return text;
    }

    support::OwnedLayer trace{kWidth, kHeight};
    support::OwnedLayer statics{kWidth, kHeight};
    platform::MemoryBlitBuf blit;
    TunerSettings settings{};
    TunerController controller{trace.layer, statics.layer, blit, 36, 108};
};

// ---------------------------------------------------------------- modes and stored settings

struct ModeCase {
    Mode mode;
    int lowOctave, highOctave;
    bool stringMode, singing, customEdit;
    const char* info; // the first line of the information text
};

TEST_F(ControllerTest, EveryModeShowsItsOctavesAndTargets)
{
    const ModeCase cases[] = {
        {Mode::Guitar, 2, 5, true, false, false, "[Guitar]"},
        {Mode::Violin, 3, 6, true, false, false, "[Violin]"},
        {Mode::Viola, 3, 6, true, false, false, "[Viola]"},
        {Mode::Cello, 2, 5, true, false, false, "[Cello]"},
        {Mode::Custom1, 2, 8, true, false, true, "[Custom 1]"},
        {Mode::Custom2, 2, 8, true, false, true, "[Custom 2]"},
        {Mode::General, 2, 8, false, false, false, "[General]"},
        {Mode::Singing, 2, 8, false, true, false, "[Singing]"},
    };
    start();
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        controller.selectFromMenu(c.mode);
        const views::OctaveRange range = controller.spiral.rangeOctaves();
        EXPECT_EQ(range.low, c.lowOctave);
        EXPECT_EQ(range.high, c.highOctave);
        EXPECT_EQ(controller.tracker.stringMode, c.stringMode);
        EXPECT_EQ(controller.singing, c.singing);
        EXPECT_EQ(controller.customEditMode(), c.customEdit);
        EXPECT_EQ(controller.mode, c.mode);
        EXPECT_EQ(info().substr(0, std::strlen(c.info)), c.info);
    }
}

TEST_F(ControllerTest, FreeModesKeepTheInstrumentIndex)
{
    start();
    controller.selectFromMenu(Mode::Custom2);
    controller.selectFromMenu(Mode::Singing);
    EXPECT_EQ(controller.instrumentIndex, 8);
    EXPECT_FALSE(controller.customEditMode());
    controller.selectFromMenu(Mode::General);
    EXPECT_EQ(controller.instrumentIndex, 8);
}

TEST_F(ControllerTest, StoredCustomSlotsAreCheckedOnLoading)
{
    settings.customTunings[0] = Record("junk", {40, 35});
    settings.customTunings[1] = Record("junk", {50, 109});
    start();
    EXPECT_EQ(controller.customTunings[0].count, 0);
    EXPECT_EQ(controller.customTunings[1].count, 0);
    EXPECT_EQ(std::string(controller.customTunings[0].name), "Custom 1");
    EXPECT_EQ(std::string(controller.customTunings[1].name), "Custom 2");

    settings.customTunings[0] = Record("x", {40, 45, 50, 55, 59, 64}, 9);
    settings.customTunings[1] = Record("x", {40}, -3);
    start();
    EXPECT_EQ(controller.customTunings[0].count, 6);
    EXPECT_EQ(controller.customTunings[1].count, -3);
    controller.selectFromMenu(Mode::Custom2);
    EXPECT_EQ(controller.currentTuning.count, -3); // counts as a tuning without notes

    // The spiral's lowest and highest notes are themselves notes a slot may hold. (Out of the
    // custom mode first: loading again in it would keep the mode's own tuning in its slot.)
    controller.selectFromMenu(Mode::Guitar);
    settings.customTunings[0] = Record("x", {36, 108});
    settings.customTunings[1] = Record("x", {108, 36, 72});
    start();
    EXPECT_EQ(controller.customTunings[0].count, 2);
    EXPECT_EQ(controller.customTunings[1].count, 3);
}

TEST_F(ControllerTest, TwelveCharacterNamesAreReadAsTwelve)
{
    // A stored slot's name fills all 12 bytes: the slot keeps its notes and gets its own name.
    settings.customTunings[0] = Record("", {40, 47});
    std::memcpy(settings.customTunings[0].name, "ABCDEFGHIJKL", 12);
    start();
    EXPECT_EQ(std::memcmp(controller.customTunings[0].name, "Custom 1\0\0\0\0", 12), 0);
    EXPECT_EQ(controller.customTunings[0].count, 2);

    // A current tuning named with 12 characters: the count and the notes that follow the name
    // ("\x06(-27;@" for Guitar's) must not show up in the readers.
    std::memcpy(controller.currentTuning.name, "ABCDEFGHIJKL", 12);
    EXPECT_EQ(info().substr(0, 38), "[ABCDEFGHIJKL]\nRange: C2 to C5\n1. E 2 ");
    controller.drawHeader();
    support::OwnedLayer reference(kWidth, kHeight);
    reference.layer.drawText("ABCDEFGHIJKL", 0, 0, kYellow, 0);
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < controller.slider.x; ++x) {
            ASSERT_EQ(statics.layer.getPixel(x, y), reference.at(x, y)) << x << "," << y;
        }
    }
}

struct A4Case {
    float stored, loaded;
    int sliderValue;
};

TEST_F(ControllerTest, StoredA4OutsideItsRangeFallsBackTo440)
{
    const A4Case cases[] = {
        {429.9f, 440.0f, 20},
        {450.1f, 440.0f, 20},
        {450.5f, 440.0f, 20},
        {430.0f, 430.0f, 0},
        {450.0f, 450.0f, 40},
        {445.5f, 445.5f, 31},
        {0.0f, 440.0f, 20},
        {std::numeric_limits<float>::quiet_NaN(), 440.0f, 20},
        {std::numeric_limits<float>::infinity(), 440.0f, 20},
    };
    for (const A4Case& c : cases) {
        SCOPED_TRACE(c.stored);
        settings.a4Hz = c.stored;
        start();
        EXPECT_EQ(controller.a4Hz(), c.loaded);
        EXPECT_EQ(controller.slider.value, c.sliderValue);
        TunerSettings written{};
        controller.storeTuning(written);
        EXPECT_EQ(written.a4Hz, c.loaded) << "the fallback is what is written back";
    }
}

// The header's label names the tuning, or the free mode.
TEST_F(ControllerTest, HeaderNamesTheMode)
{
    struct Label {
        Mode mode;
        const char* text;
    };
    start();
    for (const Label l : {Label{Mode::Violin, "Violin"}, Label{Mode::General, "General"},
                          Label{Mode::Singing, "Singing"}}) {
        SCOPED_TRACE(l.text);
        controller.selectFromMenu(l.mode);
        support::OwnedLayer reference(kWidth, kHeight);
        reference.layer.drawText(l.text, 0, 0, kYellow, 0);
        for (int y = 0; y < 9; ++y) {
            for (int x = 0; x < 84; ++x) {
                ASSERT_EQ(statics.layer.getPixel(x, y), reference.at(x, y)) << x << "," << y;
            }
        }
    }
}

TEST_F(ControllerTest, HeaderShowsA4FromTheTextLength)
{
    settings.a4Hz = 445.5f;
    start();
    // "A4=445.5Hz" is ten characters: x = 180 - 35.
    support::OwnedLayer reference(kWidth, kHeight);
    reference.layer.drawText("A4=445.5Hz", 145, 20, kYellow, 0);
    for (int y = 20; y < 29; ++y) {
        for (int x = 145; x < 145 + 57; ++x) {
            ASSERT_EQ(statics.layer.getPixel(x, y), reference.at(x, y)) << x << "," << y;
        }
    }
}

// ---------------------------------------------------------------- custom editing and following

TEST_F(ControllerTest, CustomEditsSurviveAnotherMode)
{
    start();
    controller.selectFromMenu(Mode::Custom1);
    EXPECT_TRUE(tapNote(40));
    EXPECT_TRUE(tapNote(47));
    controller.selectFromMenu(Mode::General);
    controller.selectFromMenu(Mode::Custom1);
    ASSERT_EQ(controller.currentTuning.count, 2);
    EXPECT_EQ(controller.currentTuning.notes[0], 40);
    EXPECT_EQ(controller.currentTuning.notes[1], 47);

    TunerSettings stored{};
    controller.storeTuning(stored);
    EXPECT_EQ(stored.modeCode, CodeOfMode(Mode::Custom1));
    EXPECT_EQ(stored.customTunings[0].count, 2);
    EXPECT_EQ(stored.customTunings[0].notes[1], 47);
    EXPECT_EQ(std::string(stored.customTunings[0].name), "Custom 1");
}

TEST_F(ControllerTest, SeventhCustomNoteIsRefused)
{
    start();
    controller.selectFromMenu(Mode::Custom1);
    for (int n : {40, 41, 42, 43, 44, 45}) {
        tapNote(n);
    }
    ASSERT_EQ(controller.currentTuning.count, 6);
    EXPECT_TRUE(tapNote(50)); // handled (the note plays) but not added
    EXPECT_EQ(controller.currentTuning.count, 6);
    EXPECT_TRUE(tapNote(42)); // a listed note is removed, the last one takes its place
    EXPECT_EQ(controller.currentTuning.count, 5);
    EXPECT_EQ(controller.currentTuning.notes[2], 45);
}

TEST_F(ControllerTest, GeneralModeWindowFollowsANoteSlidingPastTheTop)
{
    start();
    controller.selectFromMenu(Mode::General);
    ASSERT_EQ(controller.spiral.base, 36);
    for (float note = 70.0f; note <= 73.5f; note += 0.5f) {
        controller.onPitch(analysis::NoteToFreq(note, 440.0f));
    }
    EXPECT_EQ(controller.spiral.base, 48);
    // The marker is drawn again inside the moved window.
    const views::Point p = controller.spiral.notePoint(controller.tracker.note, 0);
    EXPECT_EQ(trace.layer.getPixel(p.x, p.y), kLightGreen);
}

TEST_F(ControllerTest, WithoutThePicturePitchesMoveTheStateAloneAndDrawNothing)
{
    // A second controller on layers of its own, drawing nothing per pitch.
    support::OwnedLayer quietTrace(kWidth, kHeight), quietStatic(kWidth, kHeight);
    platform::MemoryBlitBuf quietBlit;
    ASSERT_EQ(quietBlit.Init(kWidth, kHeight), 0);
    TunerController quiet{quietTrace.layer, quietStatic.layer, quietBlit, 36, 108};
    quiet.drawsPicture = false;

    for (Mode mode : {Mode::General, Mode::Guitar}) {
        SCOPED_TRACE(static_cast<int>(mode));
        start();
        controller.selectFromMenu(mode);
        quiet.init(settings, kWidth, kHeight);
        quiet.redrawAll();
        quiet.selectFromMenu(mode);
        const std::vector<uint16_t> traceBefore = quietTrace.pixels,
                                    staticBefore = quietStatic.pixels;
        const size_t textsBefore = quietBlit.texts.size();
        // Sliding up past the window's top (it moves in General), then a jump and back.
        std::vector<float> notes;
        for (float note = 40.0f; note <= 80.0f; note += 0.25f)
            notes.push_back(note);
        for (float note : {95.0f, 95.0f, 45.2f, 45.21f, 45.21f})
            notes.push_back(note);
        const int8_t firstBase = quiet.spiral.base;
        bool moved = false;
        for (float note : notes) {
            const float hz = analysis::NoteToFreq(note, 440.0f);
            controller.onPitch(hz);
            quiet.onPitch(hz);
            const analysis::PitchTracker& a = controller.tracker;
            const analysis::PitchTracker& b = quiet.tracker;
            ASSERT_EQ(std::memcmp(&a.freq, &b.freq, sizeof a.freq), 0) << note;
            ASSERT_EQ(std::memcmp(&a.note, &b.note, sizeof a.note), 0) << note;
            ASSERT_EQ(a.target, b.target) << note;
            ASSERT_EQ(a.steady, b.steady) << note;
            ASSERT_EQ(a.consistent, b.consistent) << note;
            ASSERT_EQ(controller.spiral.base, quiet.spiral.base) << note;
            moved = moved || quiet.spiral.base != firstBase;
        }
        EXPECT_EQ(moved, mode == Mode::General); // only the free modes follow the pitch
        EXPECT_TRUE(quietTrace.pixels == traceBefore);
        EXPECT_TRUE(quietStatic.pixels == staticBefore);
        EXPECT_EQ(quietBlit.texts.size(), textsBefore);
    }
}

TEST_F(ControllerTest, GuitarPitchOutsideItsOctavesShowsTheArrowOnly)
{
    start();
    controller.onPitch(analysis::NoteToFreq(52.1f, 440.0f));
    const size_t textsBefore = blit.texts.size();
    const uint16_t readoutPixel = statics.layer.getPixel(20, 250);
    controller.onPitch(analysis::NoteToFreq(90.0f, 440.0f));
    controller.onPitch(analysis::NoteToFreq(90.0f, 440.0f));
    EXPECT_EQ(controller.spiral.base, 36);
    EXPECT_EQ(blit.texts.size(), textsBefore); // the readout keeps its last text
    EXPECT_EQ(statics.layer.getPixel(20, 250), readoutPixel);
    const views::Point arrow = controller.spiral.rightArrowPoint();
    EXPECT_EQ(trace.layer.getPixel(arrow.x + 2, arrow.y), kLightGreen); // the arrowhead's apex
}

// ---------------------------------------------------------------- what the screen shows

// How many pixels of the layer hold the colour.
int CountColour(const std::vector<uint16_t>& pixels, uint16_t colour)
{
    int n = 0;
    for (uint16_t p : pixels)
        n += p == colour;
    return n;
}

struct ReadoutCase {
    Mode mode;
    float note; // the played pitch as a fractional NoteNumber at A4 = 440
    const char *octave, *letter, *cents, *hertz;
};

// After a pitch the readout names the target, then cents to one decimal and hertz, in that
// order of boxes, and the needle stands above the meter's centre row when sharp, below when flat.
TEST_F(ControllerTest, ReadoutAndNeedleShowThePitchAgainstItsTarget)
{
    const ReadoutCase cases[] = {
        {Mode::Guitar, 45.123f, "2", "A ", " +12.3 cent", "110.8 Hz"},
        {Mode::Guitar, 48.9f, "3", "D ", "-110.0 cent", "137.8 Hz"},  // nearest string is D3
        {Mode::General, 48.9f, "3", "C#", " -10.0 cent", "137.8 Hz"}, // nearest semitone
        {Mode::General, 69.0f, "4", "A ", "  +0.0 cent", "440.0 Hz"},
    };
    start();
    for (const ReadoutCase& c : cases) {
        SCOPED_TRACE(c.cents);
        controller.selectFromMenu(c.mode);
        std::fill(trace.pixels.begin(), trace.pixels.end(), 0);
        const size_t before = blit.texts.size();
        controller.onPitch(analysis::NoteToFreq(c.note, 440.0f));
        ASSERT_EQ(blit.texts.size(), before + 4);
        EXPECT_EQ(blit.texts[before].text, c.octave);
        EXPECT_EQ(blit.texts[before + 1].text, c.letter);
        EXPECT_EQ(blit.texts[before + 2].text, c.cents);
        EXPECT_EQ(blit.texts[before + 3].text, c.hertz);

        // The needle row: 207 pixels per semitone above the centre row y + 103; beyond half a
        // semitone, the triangle under (flat) or above (sharp) the scale.
        const float deviation = controller.tracker.note - controller.tracker.target;
        const int centre = controller.meter.y + 103;
        const int row = centre - static_cast<int>(207.0f * deviation);
        const int x = controller.meter.x + 4;
        if (row > centre + 103) {
            EXPECT_EQ(trace.layer.getPixel(x, controller.meter.y + 207 + 4), kGreen);
            EXPECT_EQ(trace.layer.getPixel(x, controller.meter.y - 4), 0);
            continue;
        }
        const uint16_t colour = std::fabs(deviation) < 0.05f ? kWhite : kGreen;
        EXPECT_EQ(trace.layer.getPixel(x, row), colour);
        EXPECT_EQ(trace.layer.getPixel(x, row + 1), colour); // two rows thick
        if (row != centre) {
            EXPECT_EQ(trace.layer.getPixel(x, 2 * centre - row + 1), 0);
        }
    }
}

// The nearest string's ring is drawn at once for a new target and then pulses: repainted every
// fifth frame while the target holds (the trace layer is cleared before each frame here, as its
// fading would dim it).
TEST_F(ControllerTest, NearestStringPulsesEveryFifthFrame)
{
    start();
    std::string drawn, steady;
    for (int frame = 1; frame <= 34; ++frame) {
        const float note = frame <= 27 ? 45.2f : 50.1f; // A2, then D3 from frame 28
        std::fill(trace.pixels.begin(), trace.pixels.end(), 0);
        controller.onPitch(analysis::NoteToFreq(note, 440.0f));
        drawn += CountColour(trace.pixels, gfx::palette::kOrange) > 0 ? 'o' : '.';
        steady += CountColour(trace.pixels, gfx::palette::kRingYellow) > 0 ? 's' : '.';
    }
    //                  1   5    10   15   20   25   30
    EXPECT_EQ(drawn, "o....o....o....o....o....o.o....o.");
    // The marker's yellow ring shows while the note holds still, not on a new note.
    EXPECT_EQ(steady, "." + std::string(26, 's') + "." + std::string(6, 's'));
}

// In General the window follows the pitch: when it moves, the spiral picture (with its octave
// labels) and the header are drawn anew; while it holds, neither is touched.
TEST_F(ControllerTest, MovingWindowRedrawsThePictureAndTheHeader)
{
    start();
    controller.selectFromMenu(Mode::General);
    // Stale marks inside the spiral picture (just right of the lower octave label) and inside
    // the header's label, which only a redraw wipes.
    const int spiralX = 150, spiralY = 200, headerX = 60, headerY = 4;
    statics.layer.putPixel(spiralX, spiralY, kStaleMark);
    statics.layer.putPixel(headerX, headerY, kStaleMark);
    // A stray frame far above is no consistent pitch: the window stays.
    controller.onPitch(analysis::NoteToFreq(70.0f, 440.0f));
    controller.onPitch(analysis::NoteToFreq(80.0f, 440.0f));
    EXPECT_EQ(controller.spiral.base, 36);
    for (float note = 70.0f; note <= 72.5f; note += 0.5f)
        controller.onPitch(analysis::NoteToFreq(note, 440.0f));
    ASSERT_EQ(controller.spiral.base, 36);
    EXPECT_EQ(statics.layer.getPixel(spiralX, spiralY), kStaleMark);
    EXPECT_EQ(statics.layer.getPixel(headerX, headerY), kStaleMark);

    controller.onPitch(analysis::NoteToFreq(73.0f, 440.0f));
    ASSERT_EQ(controller.spiral.base, 48);
    EXPECT_NE(statics.layer.getPixel(spiralX, spiralY), kStaleMark);
    EXPECT_NE(statics.layer.getPixel(headerX, headerY), kStaleMark);

    // The picture is the one a fresh controller draws for that window.
    support::OwnedLayer freshTrace(kWidth, kHeight), freshStatic(kWidth, kHeight);
    platform::MemoryBlitBuf freshBlit;
    ASSERT_EQ(freshBlit.Init(kWidth, kHeight), 0);
    TunerController fresh{freshTrace.layer, freshStatic.layer, freshBlit, 36, 108};
    fresh.init(settings, kWidth, kHeight);
    fresh.selectFromMenu(Mode::General);
    fresh.spiral.base = 48;
    fresh.redrawAll();
    for (int y = 0; y < 232; ++y) { // above the readout
        for (int x = 0; x < controller.meter.x - 2; ++x) {
            ASSERT_EQ(statics.layer.getPixel(x, y), freshStatic.at(x, y)) << x << "," << y;
        }
    }
}

// The header's A4 text as drawn: after a slider step and after taking A4 from the note played.
TEST_F(ControllerTest, HeaderShowsTheNewA4AfterASliderTapAndACalibration)
{
    struct Step {
        int x;          // the slider's right arrow, or the calibrate icon
        float pitchHz;  // played before the tap; 0 for none
        const char* a4; // the header's text afterwards
    };
    const Step steps[] = {{215, 0.0f, "A4=440.5Hz"}, {225, 443.2f, "A4=443.2Hz"}};
    start();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.a4);
        if (step.pitchHz > 0)
            controller.onPitch(step.pitchHz);
        ASSERT_TRUE(controller.tap(step.x, 10));
        support::OwnedLayer reference(kWidth, kHeight);
        reference.layer.drawText(step.a4, 145, 20, kYellow, 0);
        for (int y = 20; y < 29; ++y) {
            for (int x = 145; x < 145 + 57; ++x) {
                ASSERT_EQ(statics.layer.getPixel(x, y), reference.at(x, y)) << x << "," << y;
            }
        }
    }
}

// A tapped note shows in the readout in cyan with its reference frequency at the current A4;
// a seventh custom note plays but redraws nothing: neither the spiral nor the header.
TEST_F(ControllerTest, RefusedSeventhCustomNoteRedrawsNothing)
{
    start();
    controller.selectFromMenu(Mode::Custom1);
    controller.setReference(442.0f);
    for (int n : {40, 41, 42, 43, 44, 45})
        ASSERT_TRUE(tapNote(n));
    const int spiralX = 150, spiralY = 200, headerX = 60, headerY = 4;
    statics.layer.putPixel(spiralX, spiralY, kStaleMark);
    statics.layer.putPixel(headerX, headerY, kStaleMark);
    const size_t before = blit.texts.size();
    ASSERT_TRUE(tapNote(50));
    EXPECT_EQ(controller.currentTuning.count, 6);
    EXPECT_EQ(statics.layer.getPixel(spiralX, spiralY), kStaleMark);
    EXPECT_EQ(statics.layer.getPixel(headerX, headerY), kStaleMark);
    ASSERT_EQ(blit.texts.size(), before + 4); // the readout alone
    EXPECT_EQ(blit.texts[before + 1].text, "D ");
    EXPECT_EQ(blit.texts[before + 2].text, "  +0.0 cent");
    EXPECT_EQ(blit.texts[before + 3].text, "147.5 Hz"); // D3 at A4 = 442
    EXPECT_EQ(blit.texts[before + 2].style.foreground, gfx::palette::kLightCyan);

    // A note that is added redraws the spiral (its free-slot rings change).
    ASSERT_TRUE(tapNote(45)); // removed: five notes
    EXPECT_NE(statics.layer.getPixel(spiralX, spiralY), kStaleMark);
}

TEST_F(ControllerTest, NoFrequencyChangesNothing)
{
    start();
    const float a4 = controller.a4Hz();
    controller.onPitch(0.0f);
    controller.onPitch(-5.0f);
    controller.onPitch(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(controller.tracker.freq, 0.0f);
    EXPECT_EQ(controller.a4Hz(), a4);
}

// ---------------------------------------------------------------- taps and calibration

TEST_F(ControllerTest, SliderTapsSnapA4ToHalfHertz)
{
    start();
    EXPECT_TRUE(controller.tap(215, 10)); // right end: one step up
    EXPECT_EQ(controller.a4Hz(), 440.5f);
    controller.onPitch(443.2f);
    EXPECT_TRUE(controller.tap(225, 10)); // calibrate: unquantised
    EXPECT_EQ(controller.a4Hz(), 443.2f);
    EXPECT_TRUE(controller.tap(215, 10));
    EXPECT_EQ(controller.a4Hz(), 443.5f); // back on the slider's grid (value 27)
}

TEST_F(ControllerTest, CalibrateIconTakesA4FromThePitchJustPlayed)
{
    start();
    // Before any pitch: refused with a grey flash.
    EXPECT_TRUE(controller.tap(225, 10));
    EXPECT_EQ(controller.a4Hz(), 440.0f);
    EXPECT_EQ(trace.layer.getPixel(221, 5), kGreyGreen);

    controller.onPitch(443.2f);
    const size_t textsBefore = blit.texts.size();
    EXPECT_TRUE(controller.tap(225, 10));
    EXPECT_EQ(controller.a4Hz(), 443.2f);
    EXPECT_EQ(controller.slider.value, 26);
    EXPECT_EQ(trace.layer.getPixel(221, 5), kWhite);
    ASSERT_GT(blit.texts.size(), textsBefore);
    EXPECT_EQ(blit.texts.back().text, "443.2 Hz");
    EXPECT_EQ(trace.layer.getPixel(150, 249), kYellow); // the boxed frequency

    // The slider goes to the nearest step: 443.3 Hz is 26.6 steps.
    controller.onPitch(443.3f);
    EXPECT_TRUE(controller.tap(225, 10));
    EXPECT_EQ(controller.slider.value, 27);

    struct Bound {
        float hz;
        bool taken;
    };
    for (const Bound b : {Bound{430.0f, false}, Bound{430.1f, true}, Bound{450.0f, false}}) {
        SCOPED_TRACE(b.hz);
        controller.setReference(440.0f);
        controller.onPitch(b.hz);
        controller.tap(225, 10);
        EXPECT_EQ(controller.a4Hz(), b.taken ? b.hz : 440.0f);
    }
}

// The calibrate icon answers on its 17 x 16 pixels, edges included, and nowhere beside them:
// before any pitch a hit is refused with a grey flash.
// A tapped note is handed out once, with the reference it is to be tuned to.
TEST_F(ControllerTest, ATappedNoteIsToBeSoundedOnce)
{
    start();
    EXPECT_FALSE(controller.takeNoteToSound().found);
    controller.setReference(443.3f);
    EXPECT_EQ(controller.slider.value, 27); // the nearest step, 26.6 steps up
    ASSERT_TRUE(tapNote(45));
    const NoteToSound tone = controller.takeNoteToSound();
    EXPECT_TRUE(tone.found);
    EXPECT_EQ(tone.note, 45);
    EXPECT_EQ(controller.a4Hz(), 443.3f); // what its tone is tuned to
    EXPECT_FALSE(controller.takeNoteToSound().found);
}

TEST_F(ControllerTest, CalibrateIconHitArea)
{
    struct Point {
        int x, y;
        bool hit;
    };
    const Point points[] = {{221, 5, true},   {237, 20, true}, {229, 12, true}, {220, 12, false},
                            {238, 12, false}, {229, 4, false}, {229, 21, false}};
    start();
    for (const Point& p : points) {
        SCOPED_TRACE(::testing::Message() << p.x << "," << p.y);
        std::fill(trace.pixels.begin(), trace.pixels.end(), 0);
        EXPECT_EQ(controller.tap(p.x, p.y), p.hit);
        EXPECT_EQ(trace.layer.getPixel(229, 12), p.hit ? kGreyGreen : 0);
    }
}

// What each part of the picture is, as a tap finds it: the spiral's arrows only where they are
// drawn, a note's slot (one to edit in the custom modes), the slider's ends and track, the
// calibrate icon, the mode's name and the meter; elsewhere nothing.
TEST_F(ControllerTest, SpotsAreWhereTheTapsLand)
{
    start();
    controller.selectFromMenu(Mode::General); // a range wider than the window
    const views::Point upper = controller.spiral.rightArrowPoint();
    const views::Point lower = controller.spiral.leftArrowPoint();
    const views::Point note = controller.spiral.notePoint(controller.spiral.base + 9.0f, 0);
    const views::A4Slider& slider = controller.slider;
    const views::CentMeter& meter = controller.meter;
    struct Spot {
        int x, y;
        PictureSpot spot;
    };
    const Spot spots[] = {
        {upper.x, upper.y, PictureSpot::OctaveUp},
        {lower.x, lower.y, PictureSpot::Note}, // at the range's foot: no arrow, the C's slot
        {note.x, note.y, PictureSpot::Note},
        {slider.x, slider.y + 7, PictureSpot::A4StepDown},
        {slider.x + slider.width, slider.y + 7, PictureSpot::A4StepUp},
        {slider.x + slider.width / 2, slider.y + 7, PictureSpot::A4Track},
        {229, 12, PictureSpot::Calibrate},
        {3, 3, PictureSpot::ModeName},
        {meter.x + meter.width / 2, meter.y + meter.height / 2, PictureSpot::CentMeter},
        {120, 262, PictureSpot::None}, // the readout
        {-5, 40000, PictureSpot::None},
    };
    for (const Spot& s : spots) {
        SCOPED_TRACE(::testing::Message() << s.x << "," << s.y);
        EXPECT_EQ(controller.spotAt(s.x, s.y), s.spot);
    }
    // One octave up, the lower arrow shows; a custom mode's notes are to edit.
    ASSERT_TRUE(controller.tap(upper.x, upper.y));
    EXPECT_EQ(controller.spotAt(lower.x, lower.y), PictureSpot::OctaveDown);
    controller.selectFromMenu(Mode::Custom1);
    const views::Point custom = controller.spiral.notePoint(controller.spiral.base + 9.0f, 0);
    EXPECT_EQ(controller.spotAt(custom.x, custom.y), PictureSpot::NoteToEdit);
}

// ---------------------------------------------------------------- information texts

TEST_F(ControllerTest, InformationTexts)
{
    start();
    EXPECT_EQ(info(), "[Guitar]\nRange: C2 to C5\n1. E 2  ( 82.41 Hz )\n2. A 2  ( 110.00 Hz )\n"
                      "3. D 3  ( 146.83 Hz )\n4. G 3  ( 196.00 Hz )\n5. B 3  ( 246.94 Hz )\n"
                      "6. E 4  ( 329.63 Hz )");
    controller.selectFromMenu(Mode::Violin);
    EXPECT_EQ(info(), "[Violin]\nRange: C3 to C6\n1. G 3  ( 196.00 Hz )\n2. D 4  ( 293.66 Hz )\n"
                      "3. A 4  ( 440.00 Hz )\n4. E 5  ( 659.26 Hz )");
    controller.setReference(442.0f);
    EXPECT_NE(info().find("\n3. A 4  ( 442.00 Hz )\n"), std::string::npos);

    controller.selectFromMenu(Mode::Custom1);
    tapNote(40);
    EXPECT_EQ(info(), "[Custom 1]\nRange: C2 to C8\n\nClick to add/remove notes. (Max 6 notes)");
    controller.selectFromMenu(Mode::General);
    EXPECT_EQ(info(), "[General]\n\nRange is automatically adjusted.");
    controller.selectFromMenu(Mode::Singing);
    EXPECT_EQ(info(), "[Singing]\n\nRange is automatically adjusted.");
}

TEST_F(ControllerTest, InformationTextStaysInsideSmallBuffers)
{
    start();
    char text[24];
    std::memset(text, 'x', sizeof text);
    controller.infoText(text, 16);
    EXPECT_EQ(std::strlen(text), 15u);
    EXPECT_EQ(text[16], 'x');
}

// ---------------------------------------------------------------- temperaments and transpositions

// The readout's four texts after one pitch.
struct Reading {
    std::string octave, letter, cents, hertz;
};

// A B-flat trumpet's concert B-flat reads as its written C; the cents and hertz stay concert.
// In Werckmeister III on D an equal-tempered D reads 3.9 cents flat of the tempered D, and the
// needle stands where the tempered cents put it.
TEST_F(ControllerTest, ReadoutNamesTheWrittenNoteAndCountsFromTheTemperedPitch)
{
    struct Case {
        analysis::TemperamentKind kind;
        int tonic, transposition;
        float note;
        Reading reading;
    };
    const Case cases[] = {
        {analysis::TemperamentKind::Equal, 0, 2, 70.0f, {"5", "C ", "  +0.0 cent", "466.2 Hz"}},
        {analysis::TemperamentKind::Equal, 0, -12, 70.0f, {"3", "A#", "  +0.0 cent", "466.2 Hz"}},
        {analysis::TemperamentKind::WerckmeisterIII,
         2,
         0,
         62.0f,
         {"4", "D ", "  -3.9 cent", "293.7 Hz"}},
        {analysis::TemperamentKind::WerckmeisterIII,
         2,
         2,
         62.0f,
         {"4", "E ", "  -3.9 cent", "293.7 Hz"}},
    };
    start();
    controller.selectFromMenu(Mode::General);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reading.letter + c.reading.cents);
        controller.setTemperament(analysis::BuiltInTemperament(c.kind, c.tonic));
        controller.setTransposition(c.transposition);
        std::fill(trace.pixels.begin(), trace.pixels.end(), 0);
        const size_t before = blit.texts.size();
        controller.onPitch(analysis::NoteToFreq(c.note, 440.0f));
        ASSERT_EQ(blit.texts.size(), before + 4);
        EXPECT_EQ(blit.texts[before].text, c.reading.octave);
        EXPECT_EQ(blit.texts[before + 1].text, c.reading.letter);
        EXPECT_EQ(blit.texts[before + 2].text, c.reading.cents);
        EXPECT_EQ(blit.texts[before + 3].text, c.reading.hertz);
        const float deviation = controller.tracker.note - controller.tracker.targetPitch;
        const int row = controller.meter.y + 103 - static_cast<int>(207.0f * deviation);
        EXPECT_EQ(trace.layer.getPixel(controller.meter.x + 4, row), kWhite); // within 5 cents
    }
}

// Under the mode label, the temperament with its tonic and the transposition, while they are
// not equal and concert pitch; back there, those rows are as a fresh start leaves them.
TEST_F(ControllerTest, HeaderSaysWhenTheNotesAreTemperedOrTransposed)
{
    start();
    const std::vector<uint16_t> plain = statics.pixels;
    controller.setTemperament(
        analysis::BuiltInTemperament(analysis::TemperamentKind::WerckmeisterIII, 2));
    controller.setTransposition(2);
    support::OwnedLayer reference(kWidth, kHeight);
    reference.layer.drawText("Werck III D", 0, 10, kYellow, 0);
    reference.layer.drawText("in Bb", 0, 20, kYellow, 0);
    for (int y = 10; y < 29; ++y) {
        for (int x = 0; x < 84; ++x) {
            ASSERT_EQ(statics.layer.getPixel(x, y), reference.at(x, y)) << x << "," << y;
        }
    }
    controller.setTemperament(analysis::EqualTemperament());
    controller.setTransposition(0);
    EXPECT_EQ(statics.pixels, plain);
}

// A tapped note shows and sounds its tempered pitch, named as written.
TEST_F(ControllerTest, ATappedNoteIsTempered)
{
    start();
    controller.selectFromMenu(Mode::General);
    const analysis::Temperament meantone =
        analysis::BuiltInTemperament(analysis::TemperamentKind::QuarterCommaMeantone, 0);
    controller.setTemperament(meantone);
    controller.setTransposition(2);
    const size_t before = blit.texts.size();
    ASSERT_TRUE(tapNote(64)); // E4, 3.4 cents low with A at 440
    const NoteToSound tone = controller.takeNoteToSound();
    EXPECT_EQ(tone.note, 64);
    EXPECT_EQ(tone.offsetSemitones, meantone.offsetOf(64));
    EXPECT_NEAR(tone.offsetSemitones * 100, -3.42, 0.01);
    ASSERT_GE(blit.texts.size(), before + 4);
    EXPECT_EQ(blit.texts[before + 1].text, "F#");
    EXPECT_EQ(blit.texts[before + 3].text, "329.0 Hz"); // 329.63 Hz less 3.4 cents
}

// Each string's tempered frequency, and by how much the temperament moves it (on D: E -3.9, A at
// the reference, D +3.9, G +2.0, B -7.8), named as a B-flat instrument reads it.
TEST_F(ControllerTest, InformationTextSaysWhatIsTemperedAndTransposed)
{
    start();
    controller.setTemperament(
        analysis::BuiltInTemperament(analysis::TemperamentKind::WerckmeisterIII, 2));
    controller.setTransposition(2);
    EXPECT_EQ(info(), "[Guitar]\nRange: C2 to C5\n1. F#2  ( 82.22 Hz ) -3.9 cent\n"
                      "2. B 2  ( 110.00 Hz )\n3. E 3  ( 147.16 Hz ) +3.9 cent\n"
                      "4. A 3  ( 196.22 Hz ) +2.0 cent\n5. C#4  ( 245.83 Hz ) -7.8 cent\n"
                      "6. F#4  ( 328.88 Hz ) -3.9 cent\n\n"
                      "Werckmeister III on D: the strings with cents are tempered\n"
                      "Note names as written for a B-flat instrument.");
    controller.selectFromMenu(Mode::General);
    controller.setTemperament(analysis::EqualTemperament());
    EXPECT_EQ(info(), "[General]\n\nRange is automatically adjusted.\n\n"
                      "Note names as written for a B-flat instrument.");
}

} // namespace
} // namespace tuning
