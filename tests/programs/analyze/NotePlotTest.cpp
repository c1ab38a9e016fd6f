// The analyzer's picture at its limits, read back from the PNG: frames beyond the scale either way
// marked at the lane's edge pointing out of it, frames in and out of the band in their colours on
// both sides of the in-tune line, a median too near the lane's top labelled below its bar, and
// the time axis' last tick at the right edge when the recording is a whole number of steps.
#include "programs/analyze/NotePlot.h"

#include "app/NotePlotLayout.h"

#include <QImage>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using L = app::NotePlotLayout;

// The colours as drawn, edges smoothed: the readout's yellow, the in-tune white, the out-of-tune
// green.
bool Yellow(QRgb p)
{
    return qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) < 80;
}
bool White(QRgb p)
{
    return qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200;
}
bool Green(QRgb p)
{
    return qGreen(p) > 150 && qRed(p) < 80 && qBlue(p) < 80;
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

    const std::string png = (std::filesystem::temp_directory_path() /
                             ("zarvio-plot-" + std::to_string(getpid()) + ".png"))
                                .string();
    ASSERT_EQ(platform::WriteNotePlot(png, rows, {held}, durationS, "limits"), "");
    const QImage image = QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_RGB32);
    std::filesystem::remove(png);
    ASSERT_EQ(image.size(), QSize(L::kWidth, L::kHeight));

    const L layout = app::LayOutNotePlot({held}, durationS);
    const auto x = [&](double t) { return static_cast<int>(std::lround(layout.x(t))); };
    const auto y = [&](double cents) { return static_cast<int>(std::floor(layout.y(0, cents))); };

    // Beyond the scale: a triangle standing out of the lane, above its top when sharp and below
    // its bottom when flat, and nothing on the lane's other side.
    EXPECT_TRUE(Green(image.pixel(x(1), L::kTop - 3)));
    EXPECT_FALSE(Green(image.pixel(x(1), L::kTop + 3)));
    EXPECT_TRUE(Green(image.pixel(x(2), L::kBottom + 3)));
    EXPECT_FALSE(Green(image.pixel(x(2), L::kBottom - 3)));
    // Within +-5 cents white, beyond green, sharp and flat alike.
    EXPECT_TRUE(White(image.pixel(x(3), y(3))));
    EXPECT_TRUE(White(image.pixel(x(3.5), y(-3))));
    EXPECT_TRUE(Green(image.pixel(x(4), y(20))));
    EXPECT_TRUE(Green(image.pixel(x(4.5), y(-20))));

    // The median's bar at +49 leaves no room above it in the lane: its label is below.
    const int barY = y(49);
    ASSERT_TRUE(Yellow(image.pixel(x(0.75), barY))) << std::hex << image.pixel(x(0.75), barY);
    int above = 0, below = 0;
    for (int px = x(2.5); px <= x(3.5); ++px) {
        for (int row = L::kTop; row < barY - 3; ++row)
            above += Yellow(image.pixel(px, row));
        for (int row = barY + 4; row < barY + 24; ++row)
            below += Yellow(image.pixel(px, row));
    }
    EXPECT_EQ(above, 0);
    EXPECT_GT(below, 20);

    // Six seconds in half-second steps: thirteen ticks, the last at the right edge.
    EXPECT_EQ(layout.tickStepS(), 0.5);
    const auto tick = [&](double t) {
        int grey = 0;
        for (int px = x(t) - 1; px <= x(t) + 1; ++px)
            grey += qGray(image.pixel(px, L::kBottom + 4));
        return grey;
    };
    for (double t : {0.0, 3.0, 6.0}) {
        SCOPED_TRACE(t);
        EXPECT_GT(tick(t), 100);
        EXPECT_EQ(tick(t - 0.25 + (t == 0 ? 0.5 : 0)), 0) << "between ticks";
    }
}

} // namespace
