// The pitch spiral on a recording BlitBuf: its integer geometry and hit tests, the window that
// follows the pitch, the static picture, the target rings, taps and custom editing.
//
// Sections:
//   ---- the fixture
//   ---- geometry and hit tests
//   ---- following the pitch
//   ---- picture and arrow taps
//   ---- targets
//   ---- taps and custom editing
//   ---- self-test
#include "views/SpiralView.h"

#include "RecordingBlitBuf.h"
#include "analysis/Trig.h"
#include "gfx/Palette.h"
#include "tests/support/OwnedLayer.h"
#include "views/Layout.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace views {
namespace {

using support::OwnedLayer;
using testing::RecordingBlitBuf;

using gfx::palette::kGreyGreen;
using gfx::palette::kLightGreen;
using gfx::palette::kOrange;
using gfx::palette::kWhite;
constexpr Point kCentre = kLayout.spiralCentre; // (120, 135)

// ---------------------------------------------------------------- the fixture

// The controller's layout on the drawing area.
class SpiralViewTest : public ::testing::Test {
protected:
    OwnedLayer trace{gfx::kDrawingWidth, gfx::kDrawingHeight};
    OwnedLayer picture{gfx::kDrawingWidth, gfx::kDrawingHeight};
    RecordingBlitBuf blit;
    analysis::TuningRecord tuning = {};
    SpiralView view{trace.layer, picture.layer, blit, tuning};

    void SetUp() override
    {
        analysis::BuildTrigTables();
        view.init(kCentre.x, kCentre.y);
        view.setRangeFromBase(36);
    }
    void setTuning(std::vector<int> notes)
    {
        tuning.count = static_cast<int8_t>(notes.size());
        for (size_t i = 0; i < notes.size(); ++i)
            tuning.notes[i] = static_cast<int8_t>(notes[i]);
    }
    TapResult tapNote(int note, bool customEdit)
    {
        const Point p = view.notePoint(static_cast<float>(note), 0);
        return view.tap(p.x, p.y, customEdit);
    }
    std::vector<int> notes() const { return {tuning.notes, tuning.notes + tuning.count}; }
};

// ---------------------------------------------------------------- geometry and hit tests

TEST_F(SpiralViewTest, NotePointIsExactIntegerGeometry)
{
    struct Case {
        float note;
        Point expected;
    };
    // Base at twelve o'clock is 38 pixels up, not 39: the table's maximum is 32767 / 32768.
    const Case cases[] = {{36, {120, 97}}, {39, {163, 135}}, {42, {120, 185}},  {45, {65, 135}},
                          {48, {120, 75}}, {72, {120, 31}},  {34.5f, {94, 110}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        const Point p = view.notePoint(c.note, 0);
        EXPECT_EQ(p.x, c.expected.x);
        EXPECT_EQ(p.y, c.expected.y);
    }
}

TEST_F(SpiralViewTest, EverySlotFindsItsOwnNoteAfterTheWindowMoves)
{
    view.base = 60;
    for (int i = 0; i < kSpiralSlots; ++i) {
        const Point p = view.notePoint(static_cast<float>(60 + i), 0);
        EXPECT_EQ(view.hitSlot(p.x, p.y), 60 + i) << i;
    }
}

TEST_F(SpiralViewTest, HitSlotNeedsLessThanSeventeenPixels)
{
    // Straight below the base slot (120, 97), towards the centre, no other slot is near.
    EXPECT_EQ(view.hitSlot(120, 97 + 16), 36);
    EXPECT_EQ(view.hitSlot(120, 97 + 17), std::nullopt);
    EXPECT_EQ(view.hitSlot(kCentre.x, kCentre.y), std::nullopt);
}

// ---------------------------------------------------------------- following the pitch

TEST_F(SpiralViewTest, FollowPitchMovesTheWindowByOctaves)
{
    struct Case {
        int low, high, base;
        float note;
        int expectedBase;
    };
    const Case cases[] = {
        {0, 108, 36, 30.0f, 24},  {0, 108, 36, 73.5f, 48},  {0, 108, 36, 72.4f, 36},
        {0, 108, 36, 34.5f, 36},  {0, 108, 36, 34.4f, 24},  {0, 108, 36, 72.6f, 48},
        {30, 108, 36, 28.6f, 24}, {30, 108, 36, 28.4f, 36}, // more than 1.5 below low: ignored
        {0, 60, 36, 73.5f, 36},                             // more than 1.5 above high
        {0, 108, 36, 100.0f, 72}, {0, 108, 72, 109.4f, 84}, // within 1.5 above high: followed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        view.setRange(c.low, c.high);
        view.base = static_cast<int8_t>(c.base);
        view.followPitch(c.note);
        EXPECT_EQ(view.base, c.expectedBase);
    }
}

TEST_F(SpiralViewTest, DrawMarkerShowsMarkerInsideAndArrowsOutside)
{
    const Point left = view.leftArrowPoint();
    const Point right = view.rightArrowPoint();
    ASSERT_EQ(left, (Point{110, 94}));
    ASSERT_EQ(right, (Point{130, 28}));

    // Base + 37 lies beyond the top C but still gets the marker.
    EXPECT_TRUE(view.drawMarker(73.0f, false));
    const Point p = view.notePoint(73.0f, 0);
    EXPECT_EQ(trace.at(p.x, p.y), kLightGreen);
    const Point lineStart = view.notePoint(37.0f, 1); // the radial line at the pitch class
    EXPECT_EQ(trace.at(lineStart.x, lineStart.y), kLightGreen);
    EXPECT_EQ(trace.at(right.x, right.y), 0);
    EXPECT_EQ(trace.at(p.x + 13, p.y), 0); // no steady ring

    trace.clear();
    EXPECT_TRUE(view.drawMarker(50.0f, true));
    const Point q = view.notePoint(50.0f, 0);
    EXPECT_EQ(trace.at(q.x + 13, q.y), gfx::palette::kRingYellow);
    EXPECT_EQ(trace.at(q.x, q.y + 7), kLightGreen); // the disc's radius is 8
    // The radial line ends 61 pixels out from the innermost turn.
    const Point lineEnd = view.notePoint(38.0f, 61), beyond = view.notePoint(38.0f, 64);
    EXPECT_EQ(trace.at(lineEnd.x, lineEnd.y), kLightGreen);
    EXPECT_EQ(trace.at(beyond.x, beyond.y), 0);

    trace.clear();
    EXPECT_FALSE(view.drawMarker(73.6f, true));
    EXPECT_EQ(trace.at(right.x, right.y), kLightGreen);
    EXPECT_FALSE(view.drawMarker(34.4f, false));
    EXPECT_EQ(trace.at(left.x, left.y), kLightGreen);
    EXPECT_TRUE(view.drawMarker(34.5f, false));
}

// ---------------------------------------------------------------- picture and arrow taps

TEST_F(SpiralViewTest, RedrawDrawsArrowsOnlyWhereTheRangeContinues)
{
    const Point left = view.leftArrowPoint();
    const Point right = view.rightArrowPoint();
    blit.fillBitmaps = false;
    view.redraw(false);
    ASSERT_EQ(blit.calls.size(), 1u);
    const testing::BlitCall& bitmap = blit.calls[0];
    EXPECT_EQ(bitmap.op, testing::Op::DrawBitmap);
    EXPECT_EQ(bitmap.layer, &picture.layer);
    EXPECT_EQ(bitmap.bitmap, 109);
    EXPECT_EQ(std::vector<int>({bitmap.x, bitmap.y, bitmap.w, bitmap.h}),
              std::vector<int>({-1, 7, 218, 232}));
    EXPECT_FALSE(bitmap.keyed);
    EXPECT_EQ(picture.at(left.x - 3, left.y), 0);
    EXPECT_EQ(picture.at(right.x + 3, right.y), 0);

    // Arrow taps with the window filling the range fall through to the nearest slots.
    EXPECT_EQ(view.tap(left.x, left.y, false).handled, true);
    EXPECT_EQ(view.takeSelected().note, 36);
    EXPECT_EQ(view.tap(right.x, right.y, false).handled, true);
    EXPECT_EQ(view.takeSelected().note, 72);
    EXPECT_EQ(view.base, 36);

    view.setRange(24, 96);
    view.base = 36;
    picture.clear();
    view.redraw(false);
    EXPECT_EQ(picture.at(left.x - 3, left.y), kOrange); // the outline arrowheads' apexes
    EXPECT_EQ(picture.at(right.x + 3, right.y), kOrange);
}

TEST_F(SpiralViewTest, ArrowTapsMoveByAnOctaveWhileTheRangeAllows)
{
    const Point left = view.leftArrowPoint();
    const Point right = view.rightArrowPoint();
    view.setRange(24, 100);
    view.base = 36;
    struct Case {
        bool leftArrow;
        Point at;
        bool changed;
        int base;
        gfx::Colour flash;
    };
    const Case cases[] = {
        {true, left, true, 24, kWhite},
        {false, right, true, 36, kWhite},
        {false, right, true, 48, kWhite},
        {false, right, true, 60, kWhite},
        {false, right, false, 60, kGreyGreen}, // shown (60 + 36 < 100), but no whole octave above
        {false, {right.x + 5, right.y - 5}, false, 60, kGreyGreen}, // 5 pixels off still counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        trace.clear();
        const TapResult r = view.tap(c.at.x, c.at.y, false);
        EXPECT_TRUE(r.handled);
        EXPECT_EQ(r.changed, c.changed);
        EXPECT_EQ(view.base, c.base);
        const Point arrow = c.leftArrow ? left : right;
        EXPECT_EQ(trace.at(arrow.x, arrow.y), c.flash);
    }
    EXPECT_FALSE(view.takeSelected().found);
}

// ---------------------------------------------------------------- targets

TEST_F(SpiralViewTest, TargetRingsAndFreeSlotsInCustomMode)
{
    setTuning({40, 45, 90, 72}); // 90 lies outside the window and gets no ring; 72 is its top
    view.redraw(true);
    const Point p = view.notePoint(40.0f, 0);
    EXPECT_EQ(picture.at(p.x + 7, p.y), kOrange);
    const Point top = view.notePoint(72.0f, 0);
    EXPECT_EQ(picture.at(top.x + 7, top.y), kOrange);
    EXPECT_EQ(picture.at(p.x, p.y), 0); // see-through centre over the bitmap
    EXPECT_EQ(picture.at(p.x + 9, p.y), testing::kBitmapPattern);
    // Four notes: two orange rings (can still be added), four grey.
    const Point slots[6] = {{12, 24}, {24, 24}, {36, 24}, {12, 36}, {24, 36}, {12, 48}};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(picture.at(slots[i].x + 4, slots[i].y), i < 2 ? kOrange : gfx::palette::kGrey)
            << i;
}

TEST_F(SpiralViewTest, LowerOctaveLabelWithBaseZeroIsSlash)
{
    view.setRangeFromBase(0);
    blit.fillBitmaps = false;
    view.redraw(false);
    OwnedLayer expected{gfx::kDrawingWidth, gfx::kDrawingHeight};
    expected.layer.colour = kOrange;
    expected.layer.drawTextShaded("/", kCentre.x, kCentre.y - 39 + 9);
    expected.layer.drawTextShaded("2", kCentre.x, kCentre.y - 105 - 18);
    EXPECT_EQ(picture.pixels, expected.pixels);
    OwnedLayer zero{gfx::kDrawingWidth, gfx::kDrawingHeight}; // the label is not clamped to a digit
    zero.layer.colour = kOrange;
    zero.layer.drawTextShaded("0", kCentre.x, kCentre.y - 39 + 9);
    zero.layer.drawTextShaded("2", kCentre.x, kCentre.y - 105 - 18);
    EXPECT_NE(picture.pixels, zero.pixels);
}

TEST_F(SpiralViewTest, MarkTargetPulsesEveryFifthFrame)
{
    view.setRangeFromBase(0); // last target starts 0, so note 0 is the same target from the start
    const Point p = view.notePoint(0.0f, 0);
    std::vector<int> drawn;
    for (int call = 1; call <= 40; ++call) {
        trace.clear();
        view.markTarget(0, TargetMark::Target);
        if (trace.at(p.x + 12, p.y) == kOrange)
            drawn.push_back(call);
    }
    EXPECT_EQ(drawn, std::vector<int>({5, 10, 15, 20, 25, 30, 35, 40}));

    // A new target is drawn at once and then pulses from there.
    const Point q = view.notePoint(12.0f, 0);
    drawn.clear();
    for (int call = 1; call <= 11; ++call) {
        trace.clear();
        view.markTarget(12, TargetMark::Target);
        if (trace.at(q.x + 12, q.y) == kOrange)
            drawn.push_back(call);
    }
    EXPECT_EQ(drawn, std::vector<int>({1, 6, 11}));

    // The window's top note is inside it.
    trace.clear();
    view.markTarget(36, TargetMark::Target);
    const Point t = view.notePoint(36.0f, 0);
    EXPECT_EQ(trace.at(t.x + 12, t.y), kOrange);
    view.markTarget(12, TargetMark::Target); // back: a new target again

    // Outside the window nothing happens, not even to the last target.
    trace.clear();
    view.markTarget(37, TargetMark::Target);
    view.markTarget(-1, TargetMark::Selected);
    EXPECT_EQ(view.lastTarget, 12);
    EXPECT_EQ(trace.pixels, std::vector<uint16_t>(trace.pixels.size(), 0));
}

// ---------------------------------------------------------------- taps and custom editing

TEST_F(SpiralViewTest, CustomEditingTogglesNotes)
{
    setTuning({40, 45, 50});
    struct Case {
        int note;
        std::vector<int> notes;
        bool changed;
    };
    const Case cases[] = {
        {40, {50, 45}, true},                  // the last note fills the removed one's place
        {52, {50, 45, 52}, true},              // appended
        {50, {52, 45}, true},                  //
        {36, {52, 45, 36}, true},              //
        {37, {52, 45, 36, 37}, true},          //
        {38, {52, 45, 36, 37, 38}, true},      //
        {39, {52, 45, 36, 37, 38, 39}, true},  //
        {41, {52, 45, 36, 37, 38, 39}, false}, // no seventh note
        {39, {52, 45, 36, 37, 38}, true},      // removing the last one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        const TapResult r = tapNote(c.note, true);
        EXPECT_TRUE(r.handled);
        EXPECT_EQ(r.changed, c.changed);
        EXPECT_EQ(notes(), c.notes);
        EXPECT_EQ(view.takeSelected().note, c.note);
    }
    // Without custom editing a slot tap only selects.
    const TapResult r = tapNote(41, false);
    EXPECT_TRUE(r.handled && !r.changed);
    EXPECT_EQ(tuning.count, 5);
}

TEST_F(SpiralViewTest, SlotTapsSelectAndMissesClear)
{
    EXPECT_FALSE(view.takeSelected().found);
    tapNote(43, false);
    const Point p = view.notePoint(43.0f, 0);
    EXPECT_EQ(trace.at(p.x + 11, p.y), gfx::palette::kLightCyan); // the tapped-note ring
    EXPECT_EQ(view.takeSelected().found, true);
    EXPECT_EQ(view.takeSelected().note, 43); // taking does not clear
    view.clearSelected();
    EXPECT_EQ(view.takeSelected().note, -1);
    tapNote(43, false);
    const TapResult miss = view.tap(kCentre.x, kCentre.y, true);
    EXPECT_FALSE(miss.handled || miss.changed);
    EXPECT_FALSE(view.takeSelected().found);
}

TEST_F(SpiralViewTest, TapsAtTheExtremesOfTheCoordinateRangeHitNothing)
{
    view.setRange(24, 96); // both arrows live, so both arrow tests run in full
    view.base = 36;
    for (const auto& [x, y] : {std::pair{INT32_MIN, INT32_MIN}, std::pair{INT32_MAX, INT32_MAX},
                               std::pair{INT32_MIN, INT32_MAX}, std::pair{110, INT32_MIN}}) {
        const TapResult r = view.tap(x, y, true);
        EXPECT_FALSE(r.handled || r.changed);
    }
    EXPECT_EQ(view.base, 36);
}

TEST_F(SpiralViewTest, NegativeCountIsEditedAsAnEmptyList)
{
    tuning.count = -1;
    view.redraw(true); // six free slots
    EXPECT_EQ(picture.at(12 + 4, 48), kOrange);
    const TapResult r = tapNote(43, true);
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(notes(), std::vector<int>({43}));
}

// ---------------------------------------------------------------- self-test

TEST_F(SpiralViewTest, SelfTestLeavesViewRecentredAndTuningEdited)
{
    view.setRange(36, 108); // the free modes' range, so both followPitch calls move the window
    view.selfTest();
    EXPECT_EQ(view.centreX, 120);
    EXPECT_EQ(view.centreY, 130);
    EXPECT_STREQ(tuning.name, "Erhu");
    EXPECT_EQ(view.base, 36);
    EXPECT_EQ(notes(), std::vector<int>({38, 45, 43}));
    EXPECT_EQ(view.takeSelected().note, 43);
    EXPECT_EQ(view.hitSlot(120, 130 - 38), 36); // the slots follow the new centre
}

} // namespace
} // namespace views
