// The record of where the surface changed: bands handed out and forgotten as the window is told,
// and the BlitBuf's operations noting exactly what they changed on the surface (the composition
// only the pixels whose value it changed; text, bitmaps and copies the rectangles they wrote).
#include "gfx/SurfaceChanges.h"

#include "gfx/Palette.h"
#include "gfx/PixelLayer.h"
#include "platform/virtual/MemoryBlitBuf.h"
#include "resources/Bitmaps.h"
#include "tests/support/OwnedLayer.h"

#include <array>
#include <climits>
#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace gfx::palette;
using Rect = std::array<int, 4>; // x, y, w, h
using Rects = std::vector<Rect>;

Rects Take(gfx::SurfaceChanges& changes, int x, int y, int w, int h)
{
    Rects out;
    changes.take(x, y, w, h, [&](int bx, int by, int bw, int bh) {
        out.push_back({bx, by, bw, bh});
    });
    return out;
}

TEST(SurfaceChanges, ANewSurfaceIsChangedWholeAndATakeForgetsWhatItHandsOut)
{
    gfx::SurfaceChanges changes;
    changes.reset(20, 10);
    EXPECT_EQ(Take(changes, -5, -5, 100, 100), (Rects{{0, 0, 20, 10}}));
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(Take(changes, 0, 0, 20, 10), Rects{});
    // Clipped to the surface, with sizes that would overflow an int.
    changes.add(18, 8, INT_MAX, INT_MAX);
    changes.add(-3, 0, 25, 1);
    changes.add(INT_MIN, 5, 5, 1); // ends before the surface
    changes.add(3, 3, 0, 5);       // empty
    EXPECT_EQ(Take(changes, 0, 0, INT_MAX, INT_MAX), (Rects{{0, 0, 20, 1}, {18, 8, 2, 2}}));
    changes.release();
    changes.add(0, 0, 5, 5); // no surface: nothing to record
    EXPECT_EQ(Take(changes, 0, 0, 20, 10), Rects{});
}

TEST(SurfaceChanges, BandsJoinConsecutiveRowsOverTheirColumns)
{
    gfx::SurfaceChanges changes;
    changes.reset(40, 30);
    static_cast<void>(Take(changes, 0, 0, 40, 30));
    changes.addRow(2, 3, 4);
    changes.addRow(3, 9, 10);
    changes.addRow(3, 5, 6); // widens row 3 to 5..9
    changes.addRow(7, 20, 21);
    changes.add(10, 20, 5, 3);
    EXPECT_EQ(Take(changes, 0, 0, 40, 30), (Rects{{3, 2, 7, 2}, {20, 7, 1, 1}, {10, 20, 5, 3}}));
}

// A take of part of the surface hands out and forgets only what lies inside it.
TEST(SurfaceChanges, APartialTakeKeepsWhatLiesOutside)
{
    struct Case {
        const char* what;
        Rect take;
        Rects handed, left; // left: what a whole take hands out afterwards
    };
    // Row 5, columns 10..29, changed.
    const Case cases[] = {
        {"all of it", {10, 5, 20, 1}, {{10, 5, 20, 1}}, {}},
        {"other rows", {0, 0, 40, 5}, {}, {{10, 5, 20, 1}}},
        {"other columns", {30, 0, 10, 10}, {}, {{10, 5, 20, 1}}},
        {"its left part", {0, 0, 15, 10}, {{10, 5, 5, 1}}, {{15, 5, 15, 1}}},
        {"its right part", {25, 0, 15, 10}, {{25, 5, 5, 1}}, {{10, 5, 15, 1}}},
        {"its middle", {15, 0, 5, 10}, {{15, 5, 5, 1}}, {{10, 5, 20, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gfx::SurfaceChanges changes;
        changes.reset(40, 10);
        static_cast<void>(Take(changes, 0, 0, 40, 10));
        changes.addRow(5, 10, 30);
        EXPECT_EQ(Take(changes, c.take[0], c.take[1], c.take[2], c.take[3]), c.handed);
        EXPECT_EQ(Take(changes, 0, 0, 40, 10), c.left);
    }
}

// ---------------------------------------------------------------- the BlitBuf's record

class ChangesBlitBuf : public platform::MemoryBlitBuf {
public:
    Rects take()
    {
        Rects out;
        takeChanges(0, 0, width(), height(), [&](int x, int y, int w, int h) {
            out.push_back({x, y, w, h});
        });
        return out;
    }
};

TEST(SurfaceBlitBufChanges, TheCompositionNotesOnlyThePixelsItChanged)
{
    ChangesBlitBuf b;
    ASSERT_EQ(b.Init(32, 12), 0);
    support::OwnedLayer trace(32, 12, kGreen), upper(32, 12, kBlack);
    upper.set(20, 4, kOrange);
    EXPECT_EQ(b.take(), (Rects{{0, 0, 32, 12}})); // nothing of a new surface was shown
    b.MergePaint(trace.layer, upper.layer);
    EXPECT_EQ(b.take(), (Rects{{0, 0, 32, 12}})); // every pixel went from 0 to a colour
    b.MergePaint(trace.layer, upper.layer);
    EXPECT_EQ(b.take(), Rects{});
    trace.set(20, 4, kWhite); // under the static layer: the picture is the same
    trace.set(3, 9, kWhite);
    trace.set(7, 9, kWhite);
    upper.set(31, 11, 0x0001); // only exactly 0 sees through
    b.MergePaint(trace.layer, upper.layer);
    EXPECT_EQ(b.take(), (Rects{{3, 9, 5, 1}, {31, 11, 1, 1}}));
    // Composed again over the same rows, a part: only what changed inside it.
    trace.set(0, 0, 0x1111);
    trace.set(30, 0, 0x1111);
    b.MergePaintRect(trace.layer, upper.layer, 16, 0, 16, 12);
    EXPECT_EQ(b.take(), (Rects{{30, 0, 1, 1}}));
    EXPECT_EQ(b.presented.back().x, 16); // the request is still what is presented
}

// Text and bitmaps reach the screen through the layers' composition: their round trips leave the
// surface as it was inside their rectangles, so they note nothing, and the next composition
// notes exactly what they changed in the picture. A copy into the surface notes its rectangle.
TEST(SurfaceBlitBufChanges, RoundTripsLeaveTheSurfaceAndCopiesNoteTheirRectangle)
{
    ChangesBlitBuf b;
    b.textInk = kLightGreen;
    b.setTextCache(true);
    ASSERT_EQ(b.Init(240, 268), 0);
    support::OwnedLayer trace(240, 268, kBlack), upper(240, 268, kBlack);
    b.MergePaint(trace.layer, upper.layer);
    static_cast<void>(b.take());
    b.DrawBitmap(upper.layer, resources::kCentScaleBitmap, 5, 6, 17, 207,
                 gfx::Keying::SkipKeyColour, 0);
    for (int pass = 0; pass < 2; ++pass) { // rendered, then served from the cache
        SCOPED_TRACE(pass);
        upper.layer.fillRect(100, 230, 40, 20, kBlack);
        b.DrawFontText(upper.layer, 1, "E2", 100, 230, 40, 20);
        EXPECT_EQ(b.surfacePixel(100, 230), kBlack);
    }
    EXPECT_EQ(b.textCacheHits(), 1u);
    EXPECT_EQ(b.surfacePixel(12, 100), kBlack);
    EXPECT_EQ(b.take(), Rects{});
    b.MergePaint(trace.layer, upper.layer);
    const Rects changed = b.take();
    ASSERT_FALSE(changed.empty());
    EXPECT_EQ(changed.back(), (Rect{100, 230, 40, 20})); // the text's box, below the scale's
    EXPECT_EQ(b.surfacePixel(100, 230), kLightGreen);

    b.PutBuffer(upper.layer, 230, 260, 50, 50, gfx::Keying::Opaque, 0); // clipped
    EXPECT_EQ(b.take(), (Rects{{230, 260, 10, 8}}));
    b.DrawBitmap(upper.layer, 9999, 0, 0, 10, 10, gfx::Keying::Opaque, 0); // no such bitmap
    EXPECT_EQ(b.take(), Rects{});
}

} // namespace
