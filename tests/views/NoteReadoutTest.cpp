#include "views/NoteReadout.h"

#include "RecordingBlitBuf.h"
#include "gfx/Palette.h"
#include "tests/support/OwnedLayer.h"
#include "views/Layout.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace views {
namespace {

using gfx::palette::kYellow;
using support::OwnedLayer;
using testing::BlitCall;
using testing::Op;
constexpr gfx::Colour kLeftAlone = 0x1111; // no view draws it: where it stays, nothing drew

// The controller's readout on the drawing area: x 0, bottom 268, height 36, so the note row
// starts at 234 (box height 29) and the numbers row at 249 (box height 14).
class NoteReadoutTest : public ::testing::Test {
protected:
    OwnedLayer picture{gfx::kDrawingWidth, gfx::kDrawingHeight};
    OwnedLayer trace{gfx::kDrawingWidth, gfx::kDrawingHeight};
    testing::RecordingBlitBuf blit;
    NoteReadout readout{blit, picture.layer, trace.layer};

    void SetUp() override
    {
        const Box& strip = kLayout.readout;
        readout.init(strip.x, strip.y + strip.height, strip.width, strip.height);
    }
    std::vector<std::string> texts() const
    {
        std::vector<std::string> result;
        for (const BlitCall& c : blit.calls) {
            if (c.op == Op::DrawFontText || c.op == Op::DrawTextBox)
                result.push_back(c.text);
        }
        return result;
    }
};

TEST_F(NoteReadoutTest, ShowDrawsNameOctaveCentsAndHertzInTheirBoxes)
{
    readout.show(40, 12.34f, 82.407f, NoteColour::Heard, FrequencyFrame::None);
    ASSERT_EQ(blit.calls.size(), 5u);
    EXPECT_EQ(blit.calls[0].op, Op::SetTextColour);
    EXPECT_EQ(blit.calls[0].textColour, kYellow);
    struct Expected {
        Op op;
        std::string text;
        int x, y, w, h;
        bool right;
    };
    // The octave goes first: the wider letter box overlaps it.
    const Expected expected[] = {
        {Op::DrawFontText, "2", 45, 234, 20, 29, false},
        {Op::DrawFontText, "E ", 15, 234, 50, 29, false},
        {Op::DrawTextBox, " +12.3 cent", 70, 249, 80, 14, true},
        {Op::DrawTextBox, " 82.4 Hz", 150, 249, 75, 14, true},
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const BlitCall& c = blit.calls[i + 1];
        const Expected& e = expected[i];
        EXPECT_EQ(c.op, e.op);
        EXPECT_EQ(c.layer, &picture.layer);
        EXPECT_EQ(c.text, e.text);
        EXPECT_EQ(std::vector<int>({c.x, c.y, c.w, c.h}), std::vector<int>({e.x, e.y, e.w, e.h}));
        if (c.op == Op::DrawTextBox) {
            EXPECT_EQ(c.alignment != -1, e.right);
        }
        EXPECT_EQ(c.textColour, kYellow);
    }
    // Not boxed: nothing on the trace layer.
    EXPECT_EQ(trace.pixels, std::vector<uint16_t>(trace.pixels.size(), 0));
}

TEST_F(NoteReadoutTest, CentsAreClampedForDisplay)
{
    struct Case {
        float cents;
        const char* text;
    };
    const Case cases[] = {
        {1234.5f, ">+999.9 cent"}, {-1000.0f, "<-999.9 cent"}, {12.34f, " +12.3 cent"},
        {-49.96f, " -50.0 cent"},  {999.8f, "+999.8 cent"},    {0.0f, "  +0.0 cent"},
        {999.9f, ">+999.9 cent"}, // the float 999.9 lies just above the double 999.9
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cents);
        blit.calls.clear();
        readout.show(69, c.cents, 440.0f, NoteColour::Heard, FrequencyFrame::None);
        EXPECT_EQ(texts(), std::vector<std::string>({"4", "A ", c.text, "440.0 Hz"}));
    }
}

TEST_F(NoteReadoutTest, TappedNoteIsCyanAndCalibrationIsBoxed)
{
    readout.show(49, 0.0f, 138.59f, NoteColour::Tapped, FrequencyFrame::None);
    EXPECT_EQ(texts(), std::vector<std::string>({"3", "C#", "  +0.0 cent", "138.6 Hz"}));
    for (const BlitCall& c : blit.calls)
        EXPECT_EQ(c.textColour, gfx::palette::kLightCyan);

    readout.show(45, -3.0f, 109.8f, NoteColour::Heard, FrequencyFrame::Boxed);
    EXPECT_EQ(trace.at(150, 249), kYellow); // frame corners around the frequency box
    EXPECT_EQ(trace.at(224, 262), kYellow);
    EXPECT_EQ(trace.at(151, 250), 0);
    EXPECT_EQ(picture.at(150, 249), 0); // the frame is not on the text layer
}

TEST_F(NoteReadoutTest, AHeldReadingIsTheSameTextDimmedAndOnlyAHeardOneIsHeld)
{
    readout.show(45, -3.0f, 109.8f, NoteColour::Heard, FrequencyFrame::None);
    EXPECT_EQ(readout.state(), ReadingState::Shown);
    const std::vector<std::string> shown = texts();
    blit.calls.clear();
    readout.hold();
    EXPECT_EQ(readout.state(), ReadingState::Held);
    EXPECT_EQ(texts(), shown);
    for (const BlitCall& c : blit.calls)
        EXPECT_EQ(c.textColour, gfx::palette::kDimYellow); // the yellow at half brightness
    blit.calls.clear();
    readout.hold(); // held already: nothing drawn again
    EXPECT_TRUE(blit.calls.empty());
    readout.show(47, 1.0f, 123.5f, NoteColour::Heard, FrequencyFrame::None);
    EXPECT_EQ(readout.state(), ReadingState::Shown) << "bright again with the next pitch";

    // A tapped note, a blank strip and one cleared with its layer stay as they are.
    readout.show(49, 0.0f, 138.59f, NoteColour::Tapped, FrequencyFrame::None);
    readout.hold();
    EXPECT_EQ(readout.state(), ReadingState::Shown);
    readout.blank();
    readout.hold();
    EXPECT_EQ(readout.state(), ReadingState::Blank);
    readout.show(45, -3.0f, 109.8f, NoteColour::Heard, FrequencyFrame::None);
    readout.forget();
    blit.calls.clear();
    readout.hold();
    EXPECT_TRUE(blit.calls.empty());
}

TEST_F(NoteReadoutTest, ClearBlackensOnlyTheStrip)
{
    picture.layer.fillRect(0, 230, gfx::kDrawingWidth, gfx::kDrawingHeight - 230, kLeftAlone);
    readout.clear();
    EXPECT_EQ(picture.at(0, 245), kLeftAlone); // above the strip: the note box's top rows stay
    EXPECT_EQ(picture.at(0, 246), 0);
    EXPECT_EQ(picture.at(239, 265), 0);
    EXPECT_EQ(picture.at(0, 266), kLeftAlone);
}

// Showing a note and blanking the reading both take the last name's tops off, from the first
// row the glyphs ink (238) down to the strip, and leave the box's leading above it, where the
// spiral's G label ends at (64, 234).
TEST_F(NoteReadoutTest, ShowAndBlankEraseTheLastNameDownFromItsInkOnly)
{
    for (const bool blank : {false, true}) {
        SCOPED_TRACE(blank ? "blank" : "show");
        picture.layer.fillRect(0, 230, gfx::kDrawingWidth, gfx::kDrawingHeight - 230,
                               kLeftAlone); // the last name's tops and the spiral
        if (blank)
            readout.blank();
        else
            readout.show(40, 0.0f, 82.4f, NoteColour::Heard, FrequencyFrame::None);
        EXPECT_EQ(picture.at(15, 238), 0);
        EXPECT_EQ(picture.at(64, 245), 0);
        EXPECT_EQ(picture.at(64, 237), kLeftAlone); // the box's leading
        EXPECT_EQ(picture.at(64, 234), kLeftAlone);
        EXPECT_EQ(picture.at(14, 240), kLeftAlone); // left of the note boxes
        EXPECT_EQ(picture.at(65, 240), kLeftAlone); // the cents box's rows above the strip
        EXPECT_EQ(picture.at(30, 233), kLeftAlone); // above the note row
        EXPECT_EQ(picture.at(0, 246), 0);           // the strip
        EXPECT_EQ(picture.at(239, 265), 0);
    }
}

TEST_F(NoteReadoutTest, HugeFrequencyStaysInItsBuffer)
{
    readout.show(69, 0.0f, 3.0e38f, NoteColour::Heard, FrequencyFrame::None);
    const std::string hz = texts().back();
    EXPECT_EQ(hz.substr(hz.size() - 5), ".0 Hz");
    EXPECT_EQ(hz.size(), 39u + 5u);
}

// The readout's own number formatting gives printf's text byte for byte: ties between two tenths
// (exact in binary, rounded to even), values just either side of them, signs of zero, widths
// overflowed, the limits of the fast path, and a spread of the floats a tuner shows.
TEST(FormatTenths, WritesWhatPrintfWrites)
{
    std::vector<double> values = {0.0,    -0.0,   0.05,     -0.05,     0.25,        -0.25,
                                  0.75,   2.5,    0.15,     0.35,      -0.04,       999.95,
                                  -999.9, 999.9,  99999.95, 12345.25,  1e14 + 0.25, 1e15,
                                  -1e15,  3.0e38, INFINITY, -INFINITY, NAN};
    for (double v : {0.25, 1.05, 440.15, 999.85}) {
        values.push_back(std::nextafter(v, 0.0));
        values.push_back(std::nextafter(v, 1e300));
    }
    std::mt19937 rng(18);
    std::uniform_real_distribution<float> cents(-1000.0f, 1000.0f), hertz(0.0f, 5000.0f);
    for (int i = 0; i < 20000; ++i) {
        values.push_back(cents(rng));
        values.push_back(hertz(rng));
    }
    for (double v : values) {
        for (bool plus : {true, false}) {
            for (int width : {5, 6}) {
                char expected[64], got[64];
                const int expectedLength =
                    std::snprintf(expected, sizeof expected, plus ? "%+*.1f" : "%*.1f", width, v);
                const int length = FormatTenths(got, sizeof got, v, width,
                                                plus ? PlusSign::Shown : PlusSign::Omitted);
                ASSERT_STREQ(got, expected) << v;
                ASSERT_EQ(length, expectedLength) << v;
            }
        }
    }
    // A short buffer is cut and ended like snprintf's, and the full length is returned.
    char small[4];
    EXPECT_EQ(FormatTenths(small, sizeof small, -12.34, 6, PlusSign::Shown), 6); // " -12.3"
    EXPECT_STREQ(small, " -1");
}

} // namespace
} // namespace views
