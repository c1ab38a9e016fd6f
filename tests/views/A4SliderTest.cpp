#include "views/A4Slider.h"

#include "RecordingBlitBuf.h"
#include "gfx/Palette.h"
#include "tests/support/OwnedLayer.h"
#include "views/Layout.h"

#include <gtest/gtest.h>

namespace views {
namespace {

using gfx::palette::kOliveYellow;
using gfx::palette::kRed;
using gfx::palette::kWhite;
using support::OwnedLayer;
constexpr gfx::Colour kLeftAlone = 0x1111; // no view draws it: where it stays, nothing drew

// The controller's slider on the drawing area: x 132, y 5, 84 x 14, maximum 40; track length
// 64 from column 142; left-end zone px < 139, right-end zone px > 209.
class A4SliderTest : public ::testing::Test {
protected:
    OwnedLayer trace{gfx::kDrawingWidth, gfx::kDrawingHeight};
    OwnedLayer picture{gfx::kDrawingWidth, gfx::kDrawingHeight};
    A4Slider slider{trace.layer, picture.layer};

    void SetUp() override
    {
        const Box& s = kLayout.slider;
        slider.init(s.x, s.y, s.width, s.height, 40, 20, kOliveYellow, kOliveYellow, kRed, kWhite);
    }
};

TEST_F(A4SliderTest, DrawPlacesTrackKnobAndCentreMark)
{
    EXPECT_EQ(slider.trackLength, 64);
    EXPECT_EQ(slider.trackLeft(), 142);
    slider.draw();
    EXPECT_EQ(picture.at(142, 8), kOliveYellow); // track rows 8..14
    EXPECT_EQ(picture.at(205, 14), kOliveYellow);
    EXPECT_EQ(picture.at(206, 8), 0);
    EXPECT_EQ(picture.at(142, 15), 0);
    EXPECT_EQ(picture.at(172, 5), kOliveYellow); // knob outline at value 20, 13 rows high
    EXPECT_EQ(picture.at(172, 17), kOliveYellow);
    EXPECT_EQ(picture.at(172, 18), 0);            // the slider's last row stays clear
    EXPECT_EQ(picture.at(172, 8), kRed);          // the centre mark drawn over it
    EXPECT_EQ(picture.at(133, 12), kOliveYellow); // the outward apexes of both arrowheads
    EXPECT_EQ(picture.at(215, 12), kOliveYellow);
    EXPECT_EQ(picture.at(135, 12), 0); // outlines only
}

TEST_F(A4SliderTest, TapsStepOrPlaceTheValue)
{
    struct Case {
        int start, px, py;
        bool handled;
        int value;
        int flashX, flashY; // a pixel of the flash on the trace layer
    };
    const Case cases[] = {
        {20, 139, 10, true, 0, 141, 5},   // (139 - 7 - 132) * 40 / 64 = 0
        {20, 142, 10, true, 1, 142, 5},   // the track's first pixel already gives 1
        {20, 205, 10, true, 40, 205, 5},  // 41, clamped
        {20, 215, 10, true, 21, 213, 12}, // right arrowhead: one step up
        {40, 215, 10, true, 40, 213, 12}, // at the top: flashes, stays
        {20, 138, 10, true, 19, 135, 12}, // left arrowhead
        {0, 133, 10, true, 0, 135, 12},   // at the bottom: flashes, stays
        {20, 216, 19, true, 21, 213, 12}, // (x + width, y + height) is inside
        {20, 132, 5, true, 19, 135, 12},  // and so is (x, y)
        {20, 210, 10, true, 21, 213, 12}, // the right-end zone's first column
        {20, 209, 10, true, 40, 205, 5},  // the track's last: 43, clamped
        {20, 217, 5, false, 20, -1, -1},  // (x + width + 1, y) is not
        {20, 131, 10, false, 20, -1, -1}, {20, 150, 4, false, 20, -1, -1},
        {20, 150, 20, false, 20, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.px << "," << c.py << " from " << c.start);
        slider.value = c.start;
        trace.clear();
        EXPECT_EQ(slider.tap(c.px, c.py), c.handled);
        EXPECT_EQ(slider.value, c.value);
        if (c.flashX >= 0)
            EXPECT_EQ(trace.at(c.flashX, c.flashY), kWhite);
        else
            EXPECT_EQ(trace.pixels, std::vector<uint16_t>(trace.pixels.size(), 0));
    }
}

TEST_F(A4SliderTest, SetValueRedrawsOnlyOnChange)
{
    picture.layer.putPixel(133, 5, kLeftAlone); // inside the slider, where draw paints black
    slider.setValue(20);
    EXPECT_EQ(picture.at(133, 5), kLeftAlone);
    slider.setValue(31);
    EXPECT_EQ(slider.value, 31);
    EXPECT_EQ(picture.at(133, 5), 0);
    slider.setValue(55); // clamped to the maximum
    EXPECT_EQ(slider.value, 40);
    EXPECT_EQ(picture.at(142 - 2 + 64, 5), kOliveYellow);
}

TEST_F(A4SliderTest, DegenerateSliderDoesNotDivideByZero)
{
    slider.init(10, 10, 14, 14, 0, 0, kOliveYellow, kOliveYellow, kRed,
                kWhite); // no track, no steps
    slider.draw();
    EXPECT_TRUE(slider.tap(17, 12));
    EXPECT_EQ(slider.value, 0);
}

} // namespace
} // namespace views
