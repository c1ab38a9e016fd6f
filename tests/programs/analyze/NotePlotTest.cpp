// The analyzer's picture at its limits, read back from the PNG: frames beyond the scale either way
// marked at the lane's edge pointing out of it, frames in and out of the band in their colours and
// shapes on both sides of the in-tune line, a median too near the lane's top labelled below its
// bar, and
// the time axis' last tick at the right edge when the recording is a whole number of steps.
#include "programs/analyze/NotePlot.h"

#include "common/ErrorCodes.h"
#include "programs/analyze/NotePlotLayout.h"
#include "tests/support/TempFolder.h"

#include <QImage>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

using L = analyze::NotePlotLayout;

// The dark theme's colours as drawn, edges smoothed: the median's yellow, the in-tune sky
// blue, the out-of-tune orange, the texts' light grey.
bool Yellow(QRgb p)
{
    return qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) < 80;
}
bool Blue(QRgb p)
{
    return qBlue(p) > 180 && qRed(p) < 130 && qGreen(p) > 140;
}
bool Orange(QRgb p)
{
    return qRed(p) > 180 && qGreen(p) > 100 && qGreen(p) < 190 && qBlue(p) < 60;
}
bool Text(QRgb p)
{
    return qRed(p) > 120 && qGreen(p) > 120 && qBlue(p) > 120 && std::abs(qRed(p) - qBlue(p)) < 30;
}

// Whether any pixel within 3 of (x, y) is so: a ring is hollow, a dot small.
bool Near(const QImage& image, int x, int y, bool (*is)(QRgb))
{
    for (int dy = -3; dy <= 3; ++dy) {
        for (int dx = -3; dx <= 3; ++dx) {
            if (is(image.pixel(x + dx, y + dy)))
                return true;
        }
    }
    return false;
}

app::AnalyzerRow Frame(double timeS, float cents)
{
    app::AnalyzerRow row;
    row.timeS = timeS;
    row.yields = true;
    std::snprintf(row.note, sizeof row.note, "A3");
    row.target = 57;
    row.cents = cents;
    row.freqHz = 220.0f;
    return row;
}

TEST(NotePlot, EachMarkAtItsLimitOnBothSides)
{
    // One lane (A3) over 6 s: frames beyond the scale sharp and flat, in the band and out of it
    // on both sides; one held note whose median lies 1 cent under the lane's top.
    const std::vector<app::AnalyzerRow> rows = {Frame(1, 80),   Frame(2, -80), Frame(3, 3),
                                                Frame(3.5, -3), Frame(4, 20),  Frame(4.5, -20)};
    app::HeldNote held;
    std::snprintf(held.note, sizeof held.note, "A3");
    held.target = 57;
    held.startS = 0.5;
    held.endS = 5.5;
    held.cents = 49.0;
    const double durationS = 6.0;

    const support::TempFolder folder("zarvio-plot");
    ASSERT_FALSE(folder.path.empty());
    const std::string png = (folder.path / "plot.png").string();
    std::string why;
    ASSERT_EQ(analyze::WriteNotePlot(png, rows, {held}, durationS, {"limits"},
                                     analyze::PlotTheme::Dark, why),
              common::kOk)
        << why;
    const QImage image = QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_RGB32);
    const L layout = analyze::LayOutNotePlot({held}, durationS, {"limits"});
    ASSERT_EQ(image.size(), QSize(layout.width, layout.height));
    const auto x = [&](double t) { return static_cast<int>(std::lround(layout.x(t))); };
    const auto y = [&](double cents) { return static_cast<int>(std::floor(layout.y(0, cents))); };

    // Beyond the scale: a triangle standing out of the lane, above its top when sharp and below
    // its bottom when flat, and nothing on the lane's other side.
    EXPECT_TRUE(Orange(image.pixel(x(1), layout.top - 3)));
    EXPECT_FALSE(Orange(image.pixel(x(1), layout.top + 3)));
    EXPECT_TRUE(Orange(image.pixel(x(2), layout.bottom + 3)));
    EXPECT_FALSE(Orange(image.pixel(x(2), layout.bottom - 3)));
    // Within +-5 cents a blue dot, beyond an orange ring, sharp and flat alike.
    EXPECT_TRUE(Blue(image.pixel(x(3), y(3))));
    EXPECT_TRUE(Blue(image.pixel(x(3.5), y(-3))));
    EXPECT_FALSE(Near(image, x(3), y(3), Orange));
    EXPECT_TRUE(Near(image, x(4), y(20), Orange));
    EXPECT_TRUE(Near(image, x(4.5), y(-20), Orange));
    EXPECT_FALSE(Orange(image.pixel(x(4), y(20)))); // a ring: hollow
    EXPECT_FALSE(Near(image, x(4), y(20), Blue));

    // The median's bar at +49 leaves no room above it in the lane: its label ("1: +49.0") is
    // below.
    const int barY = y(49);
    ASSERT_TRUE(Yellow(image.pixel(x(0.75), barY))) << std::hex << image.pixel(x(0.75), barY);
    int above = 0, below = 0;
    for (int px = x(2.5); px <= x(3.5); ++px) {
        for (int row = layout.top; row < barY - 3; ++row)
            above += Text(image.pixel(px, row));
        for (int row = barY + 4; row < barY + 24; ++row)
            below += Text(image.pixel(px, row));
    }
    EXPECT_EQ(above, 0);
    EXPECT_GT(below, 20);

    // Six seconds in one-second steps (176 pixels a second): seven ticks, the last at the right
    // edge.
    EXPECT_EQ(layout.tickStepS(), 1.0);
    const auto tick = [&](double t) {
        int grey = 0;
        for (int px = x(t) - 1; px <= x(t) + 1; ++px)
            grey += qGray(image.pixel(px, layout.bottom + 4));
        return grey;
    };
    for (double t : {0.0, 3.0, 6.0}) {
        SCOPED_TRACE(t);
        EXPECT_GT(tick(t), 100);
        EXPECT_EQ(tick(t - 0.5 + (t == 0 ? 1.0 : 0)), 0) << "between ticks";
    }
}

} // namespace
