// The frame cycle allocates nothing: this executable's global operator new counts the allocations
// made while counting is switched on, across a thousand ticks with and without a tone. Only the
// engine thread's work counts: the simulated clock runs the capture thread's and the output
// device's turns inside the engine's sleeps, and those turns (test doubles among them) are not
// counted.
#include "analysis/PitchDetector.h"
#include "app/TunerEngine.h"
#include "gfx/DrawingArea.h"
#include "gfx/NullBlitBuf.h"
#include "platform/virtual/MemorySettingsStore.h"
#include "platform/virtual/NullOutputDevice.h"
#include "platform/virtual/SimulatedClock.h"
#include "services/AudioFormat.h"
#include "services/NullShell.h"
#include "tests/support/ReplacedAllocation.h"
#include "tests/support/ScriptedCaptureDevice.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <new>
#include <numbers>

using services::kCaptureRate;

namespace {

std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};

int gSuspended = 0; // depth of uncounted device turns

} // namespace

// Only the engine thread's work, while counting is on, is counted.
void* support::CountedAllocate(std::size_t size)
{
    if (gCounting.load(std::memory_order_relaxed) && gSuspended == 0)
        gAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}

void support::CountedFree(void* p)
{
    std::free(p);
}

namespace {

// Hands periodic work to the simulated clock with counting suspended around each turn.
class UncountedTurnsClock final : public services::Clock {
public:
    explicit UncountedTurnsClock(services::Clock& inner) : inner_(inner) {}
    uint32_t GetTickCount() override { return inner_.GetTickCount(); }
    void sleep(uint32_t ms) override { inner_.sleep(ms); }
    std::unique_ptr<services::Event> createEvent() override { return inner_.createEvent(); }
    std::unique_ptr<services::PeriodicTask> startPeriodic(uint32_t periodMs,
                                                          services::Event& stopEvent,
                                                          std::function<void()> turn) override
    {
        return inner_.startPeriodic(periodMs, stopEvent, [turn = std::move(turn)] {
            ++gSuspended;
            turn();
            --gSuspended;
        });
    }

private:
    services::Clock& inner_;
};

TEST(TunerEngineAllocation, ThousandTicksAllocateNothing)
{
    platform::SimulatedClock simulated;
    UncountedTurnsClock clock(simulated);
    services::NullShell shell;
    app::YieldingClock captureClock(clock, shell);
    support::ScriptedCaptureDevice capture;
    capture.pace(clock, [](uint64_t i) {
        // A harmonic tone at 196 Hz, so the detector and the views work on every frame.
        const double t = 2.0 * std::numbers::pi * 196.0 * double(i) / kCaptureRate;
        return static_cast<int16_t>(std::lround(9000.0 * std::sin(t) + 4000.0 * std::sin(2 * t) +
                                                2000.0 * std::sin(3 * t)));
    });
    audio::SoundIn soundIn(captureClock, capture);
    platform::NullOutputDevice output(clock);
    audio::SoundOut soundOut(clock, output);
    gfx::NullBlitBuf blit;
    platform::MemorySettingsStore store;
    analysis::PitchDetector detector;
    app::TunerEngine engine(
        app::EngineServices{soundIn, soundOut, blit, clock, store, shell, &detector});
    ASSERT_EQ(engine.start(gfx::kDrawingWidth, gfx::kWindowHeight), 0);
    for (int i = 0; i < 20; ++i) // warm-up: the devices settle, the first pitches show
        engine.tick();

    gAllocations = 0;
    gCounting = true;
    for (int i = 0; i < 1000; ++i) {
        if (i == 300)
            engine.synth().playNote(27, 112, 69, 1000, 440.0f);
        if (i == 600)
            engine.command(40024); // General: the spiral follows the pitch
        engine.tick();
    }
    gCounting = false;
    EXPECT_EQ(gAllocations.load(), 0);
    EXPECT_GT(engine.counters().totalFrames, 500u);
    EXPECT_TRUE(engine.synth().isIdle()); // the tone was played and ended
    engine.shutdown();
}

} // namespace
