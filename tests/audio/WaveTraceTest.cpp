// The waveform trace: the delay's 16.16 split, the number of points, the sample-to-offset map,
// the interpolation's rounding, the circle of a quarter-period sine, and the guard at the edges.
//
// Sections:
//   ---- the scope
//   ---- delay, points and values
//   ---- known signals
//   ---- the edges and the fade
#include "audio/WaveTrace.h"

#include "gfx/DrawingArea.h"
#include "gfx/PixelLayer.h"
#include "views/Layout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <set>
#include <utility>
#include <vector>

namespace audio {
namespace {

constexpr gfx::Colour kPen = gfx::palette::kMagenta; // the microphone's trace

// ---------------------------------------------------------------- the scope

// A trace layer of the drawing area's size in a guarded array, with the plot at the spiral's
// centre (120, 135), as the engine places it.
struct Scope {
    static constexpr int kGuard = 64;
    std::vector<uint16_t> store;
    gfx::PixelLayer layer;
    WaveTrace trace{&layer};

    explicit Scope(int w = gfx::kDrawingWidth, int h = gfx::kDrawingHeight)
        : store(static_cast<size_t>(w) * h + 2 * kGuard, 0)
    {
        layer.init(w, h, store.data() + kGuard);
        layer.colour = kPen;
        const int y = views::kSpiralCentreY < h ? views::kSpiralCentreY : h / 2;
        trace.init(w / 2, y, 10, audio::BoxFade::Off);
    }
    ~Scope()
    {
        for (int i = 0; i < kGuard; ++i) {
            EXPECT_EQ(store[i], 0) << i;
            EXPECT_EQ(store[store.size() - 1 - i], 0) << i;
        }
    }
    // Lit pixels as offsets from the plot's centre.
    std::set<std::pair<int, int>> lit() const
    {
        std::set<std::pair<int, int>> points;
        for (int y = 0; y < layer.height; ++y) {
            for (int x = 0; x < layer.width; ++x) {
                const uint16_t p = store[kGuard + x + y * layer.width];
                if (p != 0) {
                    EXPECT_EQ(p, kPen);
                    points.insert({x - trace.centreX, y - trace.centreY});
                }
            }
        }
        return points;
    }
};

// ---------------------------------------------------------------- delay, points and values

TEST(WaveTrace, SetDelaySplitsWholeAndFraction)
{
    struct Case {
        double delay;
        uint16_t whole, fraction;
    };
    const Case kCases[] = {
        {25.0625, 25, 4096},
        {64.0, 64, 0},
        {6.25, 6, 16384},
        {0.0, 0, 0},
        {1023.99999, 1023, 65535},
        {65536.5, 0, 32768}, // the whole part keeps 16 bits; the fraction stays below one
        {-3.0, 0, 0},        // not a delay: none
        {std::numeric_limits<double>::quiet_NaN(), 0, 0},
        {1e300, 65535, 0},
    };
    WaveTrace trace;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.delay);
        trace.setDelay(c.delay);
        EXPECT_EQ(trace.delayInt, c.whole);
        EXPECT_EQ(trace.delayFrac, c.fraction);
    }
    trace.init(7, 8, 10, audio::BoxFade::On);
    EXPECT_EQ(trace.delayInt, 64);
    EXPECT_EQ(trace.delayFrac, 0);
    EXPECT_EQ(trace.centreX, 7);
    EXPECT_EQ(trace.centreY, 8);
    EXPECT_EQ(trace.shift, 10u);
    EXPECT_TRUE(trace.fadeBox);
}

TEST(WaveTrace, DrawsCountMinusDelayMinusOnePoints)
{
    // Only sample 958 (the last point's x) is high, and 959 (one point too many) is low: with
    // delay 64 the last point drawn is i = 958 and i = 959 is not drawn.
    Scope s;
    std::vector<int16_t> samples(1024, 0);
    samples[958] = 32767;
    samples[959] = -32768; // also the delayed sample of point 895
    s.trace.draw(samples.data(), 1024);
    // Points 894 and 895 see the two samples as their delayed ones.
    EXPECT_EQ(s.lit(), (std::set<std::pair<int, int>>{{0, 0}, {31, 0}, {0, 31}, {0, -32}}));

    for (int delay : {1023, 1024, 5000}) {
        Scope none;
        std::vector<int16_t> loud(1024, 20000);
        none.trace.setDelay(delay);
        none.trace.draw(loud.data(), 1024);
        EXPECT_TRUE(none.lit().empty()) << delay;
    }
    Scope one;
    std::vector<int16_t> loud(1024, 20000);
    one.trace.setDelay(1022);
    one.trace.draw(loud.data(), 1024);
    EXPECT_EQ(one.lit().size(), 1u);
    one.trace.draw(loud.data(), 0);
    one.trace.draw(nullptr, 1024);
}

TEST(WaveTrace, SampleExtremesAndSilence)
{
    struct Case {
        int16_t sample;
        int offset;
    };
    const Case kCases[] = {{-32768, -32}, {32767, 31}, {0, 0}, {-1, -1}, {1023, 0}, {1024, 1}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.sample);
        Scope s;
        std::vector<int16_t> samples(1024, c.sample);
        s.trace.setDelay(10.5);
        s.trace.draw(samples.data(), 1024);
        EXPECT_EQ(s.lit(), (std::set<std::pair<int, int>>{{c.offset, c.offset}}));
    }
}

TEST(WaveTrace, InterpolationRoundsTowardMinusInfinity)
{
    // Shift 0 on a small layer: offsets are the sample values themselves.
    struct Case {
        int16_t a, b;
        uint16_t fraction;
        int v;
    };
    const Case kCases[] = {
        {0, 3, 32768, 1},   // 1.5
        {0, -3, 32768, -2}, // -1.5
        {-1, 0, 32768, -1}, // -0.5
        {4, 0, 16384, 3},   // 3.0
        {-5, 5, 65535, 4},  // 4.99985
        {5, -5, 1, 4},      // 4.99985
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << c.fraction);
        Scope s(16, 16);
        s.trace.init(8, 8, 0, audio::BoxFade::Off);
        s.trace.delayInt = 1;
        s.trace.delayFrac = c.fraction;
        const int16_t samples[3] = {0, c.a, c.b}; // one point: x = 0, y between a and b
        s.trace.draw(samples, 3);
        EXPECT_EQ(s.lit(), (std::set<std::pair<int, int>>{{0, c.v}}));
    }
    // Full-scale opposite samples halfway.
    Scope s(80, 80);
    s.trace.init(40, 40, 10, audio::BoxFade::Off);
    s.trace.delayInt = 1;
    s.trace.delayFrac = 32768;
    const int16_t extremes[3] = {-32768, -32768, 32767};
    s.trace.draw(extremes, 3);
    EXPECT_EQ(s.lit(), (std::set<std::pair<int, int>>{{-32, -1}}));
}

// ---------------------------------------------------------------- known signals

std::vector<int16_t> Sine(double periodSamples, int count)
{
    std::vector<int16_t> samples(count);
    for (int i = 0; i < count; ++i) {
        samples[i] = static_cast<int16_t>(
            std::lround(32767.0 * std::sin(2 * std::numbers::pi * i / periodSamples)));
    }
    return samples;
}

TEST(WaveTrace, QuarterPeriodSineDrawsACircle)
{
    // Periods of 64 samples (whole quarter) and 25 samples (441 Hz at 11025 Hz, quarter 6.25).
    for (double period : {64.0, 25.0}) {
        SCOPED_TRACE(period);
        Scope s;
        const std::vector<int16_t> samples = Sine(period, 1024);
        s.trace.setDelay(period / 4);
        s.trace.draw(samples.data(), 1024);
        const auto lit = s.lit();
        EXPECT_GT(lit.size(), period == 64.0 ? 60u : 20u);
        for (auto [dx, dy] : lit) {
            // The offsets are floors, so the pixel stands for the square [dx, dx+1) x [dy, dy+1):
            // some point of it lies at a radius from 31 to 32 of the centre.
            const double nearX = std::clamp(0.0, double(dx), dx + 1.0);
            const double nearY = std::clamp(0.0, double(dy), dy + 1.0);
            const double farX = std::max(std::abs(dx), std::abs(dx + 1));
            const double farY = std::max(std::abs(dy), std::abs(dy + 1));
            EXPECT_LE(std::hypot(nearX, nearY), 32.0) << dx << "," << dy;
            EXPECT_GE(std::hypot(farX, farY), 31.0) << dx << "," << dy;
        }
    }
}

TEST(WaveTrace, EighthPeriodSineDrawsADiagonalEllipse)
{
    Scope s;
    const std::vector<int16_t> samples = Sine(64.0, 1024);
    s.trace.setDelay(8.0);
    s.trace.draw(samples.data(), 1024);
    double nearest = 1e9;
    double farthest = 0;
    std::pair<int, int> nearPoint, farPoint;
    for (auto [dx, dy] : s.lit()) {
        const double r = std::hypot(dx + 0.5, dy + 0.5);
        if (r < nearest) {
            nearest = r;
            nearPoint = {dx, dy};
        }
        if (r > farthest) {
            farthest = r;
            farPoint = {dx, dy};
        }
    }
    // Semi-axes 32 * sqrt(1 +- cos 45deg): about 41.8 along x = y and 17.3 across it.
    EXPECT_NEAR(farthest, 41.8, 1.5);
    EXPECT_NEAR(nearest, 17.3, 1.5);
    EXPECT_GT(farPoint.first * farPoint.second, 0);
    EXPECT_LT(nearPoint.first * nearPoint.second, 0);
}

// ---------------------------------------------------------------- the edges and the fade

TEST(WaveTrace, PointsOutsideTheLayerAreNotWritten)
{
    // The plot centred near the corner: only the points inside are written; the guards hold.
    Scope s(40, 40);
    s.trace.init(3, 36, 10, audio::BoxFade::Off);
    const std::vector<int16_t> samples = Sine(64.0, 1024);
    s.trace.setDelay(16.0);
    s.trace.draw(samples.data(), 1024);
    for (auto [dx, dy] : s.lit()) {
        EXPECT_GE(dx + 3, 0);
        EXPECT_LT(dy + 36, 40);
    }
    EXPECT_FALSE(s.lit().empty());
    // Extreme centres and shifts neither overflow nor write anywhere.
    for (int32_t centre :
         {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}) {
        for (uint32_t shift : {0u, 10u, 31u, 32u, 1000u}) {
            Scope far(40, 40);
            far.trace.init(centre, centre, shift, audio::BoxFade::On);
            far.trace.draw(samples.data(), 1024);
            EXPECT_TRUE(far.lit().empty());
        }
    }
    WaveTrace unbound;
    unbound.draw(samples.data(), 1024); // no target: nothing
}

TEST(WaveTrace, FadeBoxFadesThePlotSquareFirst)
{
    Scope s(100, 100);
    s.trace.init(50, 50, 10, audio::BoxFade::On);
    s.layer.fadeRate = 100;
    s.layer.fillRect(0, 0, 100, 100, gfx::palette::kWhite);
    constexpr gfx::Colour kWhiteFadedOnce = 0xBDF7; // (184, 188, 184)
    const std::vector<int16_t> silence(100, 0);
    s.trace.draw(silence.data(), 100);
    EXPECT_EQ(s.layer.getPixel(50, 50), kPen);            // drawn after the fade
    EXPECT_EQ(s.layer.getPixel(18, 18), kWhiteFadedOnce); // the square's corner, faded
    EXPECT_EQ(s.layer.getPixel(81, 81), kWhiteFadedOnce);
    EXPECT_EQ(s.layer.getPixel(17, 18), gfx::palette::kWhite); // just outside it
    EXPECT_EQ(s.layer.getPixel(82, 81), gfx::palette::kWhite);
}

} // namespace
} // namespace audio
