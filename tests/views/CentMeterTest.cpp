#include "views/CentMeter.h"

#include "RecordingBlitBuf.h"
#include "gfx/Palette.h"
#include "tests/support/OwnedLayer.h"
#include "views/Layout.h"

#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace views {
namespace {

using support::OwnedLayer;

using gfx::palette::kGreen;
using gfx::palette::kWhite;

// The controller's placement on the drawing area: box (218, 15, 22, 241), scale top row 32,
// centre row 135, needle from column 216 to 232.
class CentMeterTest : public ::testing::Test {
protected:
    OwnedLayer trace{gfx::kDrawingWidth, gfx::kDrawingHeight};
    CentMeter meter{trace.layer};

    void SetUp() override
    {
        const Box& box = kLayout.meter;
        meter.init(box.x, box.y, box.width, box.height, 0.5f, 0.05f);
    }
};

TEST_F(CentMeterTest, InitCentresTheScaleOnTheBox)
{
    EXPECT_EQ(meter.x, 218);
    EXPECT_EQ(meter.y, 32);
    EXPECT_EQ(meter.width, 17);
    EXPECT_EQ(meter.height, 207);

    testing::RecordingBlitBuf blit;
    OwnedLayer picture{gfx::kDrawingWidth, gfx::kDrawingHeight};
    meter.drawScale(blit, picture.layer);
    ASSERT_EQ(blit.calls.size(), 1u);
    const testing::BlitCall& c = blit.calls[0];
    EXPECT_EQ(c.layer, &picture.layer);
    EXPECT_EQ(c.bitmap, 110);
    EXPECT_EQ(std::vector<int>({c.x, c.y, c.w, c.h}), std::vector<int>({218, 32, 17, 207}));
    EXPECT_TRUE(c.keyed);
    EXPECT_EQ(c.key, 0);
}

TEST_F(CentMeterTest, NeedleRowsColoursAndOverflowTriangles)
{
    struct Probe {
        int x, y;
        gfx::Colour colour;
    };
    struct Case {
        float deviation;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        // In tune: white, two rows from the centre row, knob at the right end.
        {0.0f, {{216, 135, kWhite}, {216, 136, kWhite}, {232, 135, kWhite}, {216, 134, 0}}},
        // The tolerance itself is out of tune: 207 * 0.05 = 10.35 -> 10 rows up.
        {0.05f, {{216, 125, kGreen}, {216, 126, kGreen}, {216, 135, 0}}},
        {-0.05f, {{216, 145, kGreen}}},
        // p = 103: still a needle, on the scale's top row.
        {0.4985f, {{216, 32, kGreen}, {222, 28, 0}}},
        {0.5f, {{216, 32, kGreen}, {222, 28, 0}}},
        // p = -103: a needle on the scale's bottom rows, no triangle.
        {-0.4985f, {{216, 238, kGreen}, {216, 239, kGreen}, {222, 243, 0}}},
        // p = 105: the upward triangle above the scale, no needle.
        {0.51f, {{226, 28, kGreen}, {218, 28, kGreen}, {222, 24, kGreen}, {216, 30, 0}}},
        // p = -207: the downward triangle under the scale (rows 243..247).
        {-1.0f, {{226, 243, kGreen}, {218, 243, kGreen}, {222, 247, kGreen}, {216, 239, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deviation);
        trace.clear();
        meter.needle(c.deviation);
        for (const Probe& p : c.probes)
            EXPECT_EQ(trace.at(p.x, p.y), p.colour) << p.x << "," << p.y;
    }
}

TEST_F(CentMeterTest, SelfTestDrawsTheTriangleUnderAScaleAtTheOrigin)
{
    meter.selfTest();
    EXPECT_EQ(meter.x, 0);
    EXPECT_EQ(meter.y, 0);
    EXPECT_EQ(trace.at(0, 206), gfx::palette::kFrameBlue); // the frame
    EXPECT_EQ(trace.at(14, 103), kWhite); // the knob; the needle itself starts off the layer
    EXPECT_EQ(trace.at(1, 103), 0);
    for (const auto& [x, y] : {std::pair{0, 211}, std::pair{8, 211}, std::pair{4, 215}})
        EXPECT_EQ(trace.at(x, y), kGreen) << x << "," << y;
    EXPECT_EQ(trace.at(4, 216), 0);
}

} // namespace
} // namespace views
