// What the level meter draws at each scale, read back from its pixels: nothing lit for silence, the
// bar lit to the nearest pixel of the peak, the white tick at the detector's floor, amber with an
// arrow up after a few quiet seconds, green without an arrow above the floor, red with an arrow
// down while the input clips; and its hint's words at the top sensitivity step.
#include "gfx/DrawingArea.h"
#include "platform/virtual/MemorySettingsStore.h"
#include "platform/virtual/NullOutputDevice.h"
#include "platform/virtual/SimulatedClock.h"
#include "programs/zarvio/ShellProgram.h"
#include "services/AudioFormat.h"
#include "tests/support/ScriptedCaptureDevice.h"

#include <QCoreApplication>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <numbers>

using services::kCaptureRate;

namespace zarvio {
namespace {

const QRgb kBackground = qRgb(0x30, 0x30, 0x30);
const QRgb kTrack = qRgb(0x10, 0x10, 0x10);
const QRgb kGreen = qRgb(0x00, 0xc0, 0x00);
const QRgb kAmber = qRgb(0xd0, 0xa0, 0x00);
const QRgb kRed = qRgb(0xe0, 0x20, 0x20);
const QRgb kWhite = qRgb(0xff, 0xff, 0xff);

class LevelMeterPixels : public ::testing::Test {
protected:
    void SetUp() override
    {
        out = std::tmpfile();
        err = std::tmpfile();
        capture.pace(clock, [this](uint64_t i) {
            const double v = amplitude * std::sin(2 * std::numbers::pi * 220.0 *
                                                  static_cast<double>(i) / kCaptureRate);
            return static_cast<int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
        });
        platform::WindowConfig config;
        config.scale = 1;
        config.out = out;
        config.err = err;
        program = std::make_unique<ShellProgram>(config,
                                                 ProgramDevices{clock, capture, output, store, {}});
        program->window().show();
        ASSERT_EQ(program->engine().start(gfx::kDrawingWidth, gfx::kDrawingHeight), 0);
    }
    void TearDown() override
    {
        program->engine().shutdown();
        program.reset();
        std::fclose(out);
        std::fclose(err);
    }
    void play(double peakDbfs, double seconds)
    {
        amplitude = 32768.0 * std::pow(10.0, peakDbfs / 20);
        const uint64_t until =
            capture.deliveredSamples() + static_cast<uint64_t>(seconds * kCaptureRate);
        while (capture.deliveredSamples() < until) {
            QCoreApplication::processEvents();
            program->engine().tick();
        }
        program->levelMeter()->refresh();
    }
    QImage picture(int scale)
    {
        LevelMeter& meter = *program->levelMeter();
        meter.applyScale(scale);
        return meter.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // How many rows of the track's middle column are lit in colour from the bottom up (the tick
    // drawn over them counts as lit); every row above them is the track's.
    static int Lit(const QImage& image, int s, QRgb colour)
    {
        int top = 22 * s;
        while (top > 4 * s && (image.pixel(4 * s, top - 1) == colour ||
                               (image.pixel(4 * s, top - 1) == kWhite && top - 1 - s >= 4 * s &&
                                image.pixel(4 * s, top - 1 - s) == colour)))
            --top;
        for (int y = 4 * s; y < top; ++y) {
            const QRgb p = image.pixel(4 * s, y);
            if (p != kTrack && p != kWhite)
                ADD_FAILURE() << "row " << y << " is " << std::hex << p;
        }
        return 22 * s - top;
    }
    // The arrow's colour at its wide end (up: the top of the bar; down: its bottom) or the
    // background where there is none.
    static QRgb ArrowUp(const QImage& image, int s) { return image.pixel(9 * s + s / 2, 7 * s); }
    static QRgb ArrowDown(const QImage& image, int s) { return image.pixel(9 * s + s / 2, 19 * s); }

    double amplitude = 0;
    platform::SimulatedClock clock;
    support::ScriptedCaptureDevice capture;
    platform::NullOutputDevice output{clock};
    platform::MemorySettingsStore store;
    std::FILE* out = nullptr;
    std::FILE* err = nullptr;
    std::unique_ptr<ShellProgram> program;
};

// The lit rows for a peak: -60 dBFS at the bottom, 0 at the top, to the nearest pixel.
int LitRows(float dbfs, int s)
{
    return static_cast<int>(std::lround(std::clamp((dbfs + 60.0) / 60.0, 0.0, 1.0) * 18 * s));
}

TEST_F(LevelMeterPixels, EveryScaleDrawsThePeakTheFloorTheColourAndTheArrow)
{
    LevelMeter& meter = *program->levelMeter();
    const int scales[] = {1, 2, 3, 4};
    for (int s : scales) {
        SCOPED_TRACE(testing::Message() << "silence, scale " << s);
        const QImage image = picture(s);
        ASSERT_EQ(image.size(), QSize(LevelMeter::kWidth * s, LevelMeter::kHeight * s));
        EXPECT_EQ(Lit(image, s, kAmber), 0);
        EXPECT_EQ(image.pixel(4 * s, 22 * s), kBackground) << "nothing below the track";
        // The floor's tick, -33 dBFS: its top row, one scale step high, wider than the track.
        const int tick = 22 * s - LitRows(-33.0f, s);
        EXPECT_EQ(image.pixel(s, tick), kWhite);
        EXPECT_EQ(image.pixel(s, tick + s - 1), kWhite);
        EXPECT_NE(image.pixel(s, tick - 1), kWhite);
        EXPECT_NE(image.pixel(s, tick + s), kWhite);
        EXPECT_EQ(ArrowUp(image, s), kBackground);
    }

    // Under the floor for longer than the hint waits: amber, an arrow up.
    play(-47.3, 3.6);
    ASSERT_EQ(meter.shownHint(), audio::InputLevel::Hint::RaiseSensitivity);
    for (int s : scales) {
        SCOPED_TRACE(testing::Message() << "quiet, scale " << s);
        const QImage image = picture(s);
        EXPECT_EQ(Lit(image, s, kAmber), LitRows(meter.shownDbfs(), s));
        EXPECT_EQ(ArrowUp(image, s), kAmber);
        EXPECT_EQ(ArrowDown(image, s), kBackground);
    }

    // Above the floor: green, no arrow.
    play(-12.6, 0.5);
    ASSERT_EQ(meter.shownHint(), audio::InputLevel::Hint::None);
    for (int s : scales) {
        SCOPED_TRACE(testing::Message() << "loud, scale " << s);
        const QImage image = picture(s);
        EXPECT_EQ(Lit(image, s, kGreen), LitRows(meter.shownDbfs(), s));
        EXPECT_EQ(ArrowUp(image, s), kBackground);
        EXPECT_EQ(ArrowDown(image, s), kBackground);
    }

    // Clipping: the whole bar red, an arrow down.
    play(3.0, 0.3);
    ASSERT_EQ(meter.shownHint(), audio::InputLevel::Hint::LowerSensitivity);
    for (int s : scales) {
        SCOPED_TRACE(testing::Message() << "clipping, scale " << s);
        const QImage image = picture(s);
        EXPECT_EQ(Lit(image, s, kRed), 18 * s) << "the whole track";
        EXPECT_EQ(ArrowDown(image, s), kRed);
        EXPECT_EQ(ArrowUp(image, s), kBackground);
    }
}

TEST(LevelMeterWords, TheQuietHintAtTheTopStepSaysTheSensitivityCannotHelp)
{
    using audio::InputLevel;
    const int top = audio::SoundIn::kMaxGainDb;
    for (int gain : {top - audio::SoundIn::kGainStepDb, top}) {
        SCOPED_TRACE(gain);
        const QString words = LevelMeter::HintText(InputLevel::Hint::RaiseSensitivity, -50, gain);
        EXPECT_EQ(words.contains(QStringLiteral("raise the sensitivity here")), gain < top)
            << words.toStdString();
        EXPECT_EQ(words.contains(QStringLiteral("even at the highest sensitivity")), gain == top);
        EXPECT_TRUE(words.contains(QStringLiteral("-50.0 dBFS")));
    }
}

} // namespace
} // namespace zarvio
