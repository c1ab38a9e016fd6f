// The window's opening scale and place: the fit to common screens, a --scale too large for the
// screen, a remembered scale on a smaller screen, and a remembered place that has left every
// screen. (The window on real screens of these sizes is tests/system/desktop.)
#include "gfx/DrawingArea.h"
#include "platform/posix/DesktopPreferences.h"
#include "platform/posix/FileSettingsStore.h"
#include "platform/qt/MainWindow.h"
#include "platform/qt/WindowGeometry.h"
#include "tests/support/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace zarvio {
namespace {

const QSize kBase(gfx::kDrawingWidth, gfx::kWindowHeight);

TEST(WindowGeometry, DefaultScaleIsTheLargestThatFitsIn85PercentOfTheScreen)
{
    struct Case {
        QSize available;
        int scale;
    };
    const Case cases[] = {
        {{1366, 768}, 2},  {{1920, 1080}, 3}, {{1920, 1040}, 3}, // a 40-pixel panel still gives 3
        {{1280, 1024}, 2}, {{2560, 1440}, 4}, {{3840, 2160}, 6},
        {{800, 600}, 1},   {{640, 480}, 1},   {{200, 100}, 1}, // smaller than the window: 1
        {{480, 2000}, 1},                                      // narrow: the width limits it too
        {{0, 0}, 1},       {{-5, -5}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.available.width()) + "x" +
                     std::to_string(c.available.height()));
        EXPECT_EQ(platform::FitScale(c.available, kBase, 8), c.scale);
        EXPECT_EQ(platform::ChooseScale(0, 0, c.available, kBase, 8).scale, c.scale);
    }
    EXPECT_EQ(platform::FitScale({100000, 100000}, kBase, 8), 8);
}

TEST(WindowGeometry, ARequestedScaleTooLargeIsReducedWithOneLineARememberedOneSilently)
{
    const platform::ScaleChoice fits = platform::ChooseScale(2, 5, {1366, 768}, kBase, 8);
    EXPECT_EQ(fits.scale, 2);
    EXPECT_EQ(fits.note, "");
    const platform::ScaleChoice reduced = platform::ChooseScale(5, 0, {1366, 768}, kBase, 8);
    EXPECT_EQ(reduced.scale, 2);
    EXPECT_EQ(reduced.note, "scale 5 does not fit the screen (1366 x 768 available); using 2");
    EXPECT_EQ(platform::ChooseScale(1, 0, {1920, 1080}, kBase, 8).scale,
              1); // smaller is always allowed

    // Remembered from a larger screen: what fits now, nothing said; a smaller one is kept.
    const platform::ScaleChoice remembered = platform::ChooseScale(0, 4, {1366, 768}, kBase, 8);
    EXPECT_EQ(remembered.scale, 2);
    EXPECT_EQ(remembered.note, "");
    EXPECT_EQ(platform::ChooseScale(0, 1, {1920, 1080}, kBase, 8).scale, 1);
}

TEST(WindowGeometry, ARememberedPlaceIsUsedOnlyWhileItsTitleStripIsOnAScreen)
{
    const QList<QRect> screens = {QRect(0, 0, 1366, 768), QRect(1366, 0, 1920, 1080)};
    const QSize window(480, 588);
    EXPECT_TRUE(platform::PlaceIsOnScreen({100, 50}, window, screens));
    EXPECT_TRUE(platform::PlaceIsOnScreen({2500, 900}, window, screens)); // the second screen
    EXPECT_TRUE(platform::PlaceIsOnScreen({-400, 0}, window, screens));   // partly off, strip on
    EXPECT_FALSE(platform::PlaceIsOnScreen({-450, 0}, window, screens));  // 30 pixels of strip left
    EXPECT_FALSE(platform::PlaceIsOnScreen({100, 760}, window, screens)); // title below the bottom
    EXPECT_FALSE(
        platform::PlaceIsOnScreen({4000, 100}, window, screens)); // a screen since unplugged
    EXPECT_FALSE(platform::PlaceIsOnScreen({100, 100}, window, {}));
}

TEST(WindowGeometry, PlacementRoundTripsThroughThePreferences)
{
    const support::TempFolder root("zarvio-placement");
    ASSERT_FALSE(root.path.empty());
    platform::FileSettingsStore store(root.path.string());
    {
        platform::DesktopPreferences prefs(store);
        ASSERT_EQ(prefs.load(), 0);
        EXPECT_EQ(platform::ReadPlacement(prefs).scale, 0);
        EXPECT_FALSE(platform::ReadPlacement(prefs).topLeft);
        platform::StorePlacement(prefs, platform::Placement{3, QPoint(-8, 40)});
        ASSERT_EQ(prefs.save(), 0);
    }
    platform::DesktopPreferences prefs(store);
    ASSERT_EQ(prefs.load(), 0);
    const platform::Placement back = platform::ReadPlacement(prefs);
    EXPECT_EQ(back.scale, 3);
    EXPECT_EQ(back.topLeft, QPoint(-8, 40));
    // Scale 0 and no place leave the entries; a scale outside 1..8 reads as unset.
    platform::StorePlacement(prefs, platform::Placement{});
    EXPECT_EQ(platform::ReadPlacement(prefs).scale, 3);
    prefs.setInteger(platform::kPrefWindowScale, 9);
    prefs.remove(platform::kPrefWindowY);
    EXPECT_EQ(platform::ReadPlacement(prefs).scale, 0);
    EXPECT_FALSE(platform::ReadPlacement(prefs).topLeft);
}

TEST(WindowGeometry, EachLimitAtItsEdgeAndOnePast)
{
    // A picture of 17 x 17 at scale 3 is 51 pixels, 85 percent of 60 exactly: it fits; one
    // pixel less and it does not. The largest scale is reached, never passed.
    struct FitCase {
        QSize available;
        int maxScale;
        int scale;
    };
    const FitCase fits[] = {
        {{60, 60}, 8, 3},   {{59, 60}, 8, 2},   {{60, 59}, 8, 2},   {{200, 200}, 8, 8},
        {{200, 200}, 9, 9}, {{200, 200}, 7, 7}, {{200, 200}, 1, 1},
    };
    for (const FitCase& c : fits) {
        SCOPED_TRACE(testing::Message() << c.available.width() << "x" << c.available.height()
                                        << " up to " << c.maxScale);
        EXPECT_EQ(platform::FitScale(c.available, QSize(17, 17), c.maxScale), c.scale);
    }

    // The title strip (the window's top 16 rows, 48 columns at least) must share 48 x 16 pixels
    // with a screen: exactly that at each side of the screen, and one pixel less.
    const QList<QRect> screen = {QRect(0, 0, 1366, 768)};
    const QSize window(480, 588);
    struct PlaceCase {
        QPoint topLeft;
        bool onScreen;
    };
    const PlaceCase places[] = {
        {{48 - 480, 0}, true},  {{47 - 480, 0}, false},  // off the left side
        {{1366 - 48, 0}, true}, {{1366 - 47, 0}, false}, // off the right side
        {{0, 768 - 16}, true},  {{0, 768 - 15}, false},  // below the bottom
        {{0, 0}, true},         {{0, -1}, false},        // above the top
    };
    for (const PlaceCase& c : places) {
        SCOPED_TRACE(testing::Message() << c.topLeft.x() << "," << c.topLeft.y());
        EXPECT_EQ(platform::PlaceIsOnScreen(c.topLeft, window, screen), c.onScreen);
    }
}

} // namespace
} // namespace zarvio
