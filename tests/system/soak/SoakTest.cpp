// A long run of the tuner engine on the simulated clock: a 14.68 s mixed signal (notes, silence,
// noise, a clipping full-scale square wave, a weak tone), looped for hours, with a capture stall
// that forces a restart and a busy event-loop turn that forces dropped frames in every loop. It
// checks that memory stays flat after start-up (this executable counts the live heap through its
// own operator new), that the capture and frame counters add up, and that every loop is analysed
// as the first one was. One simulated hour by default; ZARVIO_SOAK_HOURS sets another length
// (`make soak` runs 24).
//
// Sections:
//   ---- live heap count
//   ---- the looped signal
//   ---- the rig
#include "app/TunerEngine.h"
#include "audio/SoundIn.h"
#include "gfx/DrawingArea.h"
#include "services/AudioFormat.h"
#include "tests/support/EngineRig.h"
#include "tests/support/ReplacedAllocation.h"
#include "tests/system/soak/GeneratorCaptureDevice.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <malloc.h>
#include <new>
#include <numbers>
#include <vector>

using services::kCaptureRate;

// ---------------------------------------------------------------- live heap count

namespace {

std::atomic<long long> gLiveBytes{0};
std::atomic<long long> gAllocations{0};

} // namespace

// Every block is counted by its usable size while it lives.
void* support::CountedAllocate(std::size_t size)
{
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p) {
        gLiveBytes.fetch_add(static_cast<long long>(malloc_usable_size(p)),
                             std::memory_order_relaxed);
        gAllocations.fetch_add(1, std::memory_order_relaxed);
    }
    return p;
}

void support::CountedFree(void* p)
{
    if (p)
        gLiveBytes.fetch_sub(static_cast<long long>(malloc_usable_size(p)),
                             std::memory_order_relaxed);
    std::free(p);
}

namespace {

// ---------------------------------------------------------------- the looped signal

constexpr double kRate = kCaptureRate;
// 367 x 441 samples: a whole number of capture blocks and of milliseconds (441 samples = 40 ms),
// so every loop meets the block and clock grids at the same phase.
constexpr uint64_t kLoopSamples = 367u * 441u;

constexpr uint64_t At(double seconds)
{
    return static_cast<uint64_t>(seconds * kRate);
}

enum class Part { Silence, Harmonic, Noise, Square, WeakSine };

struct Segment {
    uint64_t begin, end; // samples within the loop
    Part part;
    double hz;
    int note; // the NoteNumber a pitched part must show, 0 for none
};

// clang-format off
const Segment kSegments[] = {
    {At(0.0),   At(1.6),  Part::Harmonic, 110.0,   45}, // A2, decaying like a plucked string
    {At(1.6),   At(2.2),  Part::Silence,  0.0,      0},
    {At(2.2),   At(3.8),  Part::Harmonic, 329.628, 64}, // E4
    {At(3.8),   At(4.8),  Part::Noise,    0.0,      0},
    {At(4.8),   At(6.4),  Part::Square,   195.998, 55}, // G3, full scale: every sample clips
    {At(6.4),   At(8.0),  Part::Silence,  0.0,      0}, // the capture stalls in here
    {At(8.0),   At(9.6),  Part::Harmonic, 146.832, 50}, // D3; the event loop is busy in here
    {At(9.6),   At(10.4), Part::Silence,  0.0,      0},
    {At(10.4),  At(12.0), Part::WeakSine, 440.0,   69}, // A4 at 5 % of full scale
    {At(12.0),  kLoopSamples, Part::Silence, 0.0,   0},
};
// clang-format on
constexpr uint64_t kStallAt = 198u * 367u; // 6.59 s, on a block boundary
constexpr uint32_t kStallMs = 800;         // past the engine's 500 ms restart
constexpr uint64_t kBusyAt = At(8.6);
constexpr uint32_t kBusyMs = 900; // fills the ring past the overflow guard's 70 %

// Sample i of the endless signal; the same in every loop.
int16_t SoakSignal(uint64_t i)
{
    const uint64_t pos = i % kLoopSamples;
    const Segment* s = kSegments;
    while (pos >= s->end)
        ++s;
    const double t = static_cast<double>(pos - s->begin) / kRate;
    const double phase = 2.0 * std::numbers::pi * s->hz * t;
    double v = 0.0;
    switch (s->part) {
    case Part::Silence:
        return 0;
    case Part::Harmonic:
        v = (9000.0 * std::sin(phase) + 4500.0 * std::sin(2 * phase) +
             2500.0 * std::sin(3 * phase) + 1200.0 * std::sin(4 * phase)) *
            std::exp(-t / 2.0);
        break;
    case Part::Noise: {
        // A hash of the position: white noise that repeats with the loop.
        uint64_t x = pos * 0x9E3779B97F4A7C15u;
        x ^= x >> 29;
        x *= 0xBF58476D1CE4E5B9u;
        x ^= x >> 32;
        v = static_cast<double>(static_cast<int64_t>(x % 16001u) - 8000);
        break;
    }
    case Part::Square:
        return std::fmod(s->hz * t, 1.0) < 0.5 ? int16_t{32767} : int16_t{-32768};
    case Part::WeakSine:
        v = 1640.0 * std::sin(phase);
        break;
    }
    return static_cast<int16_t>(std::lround(v));
}

// ---------------------------------------------------------------- the rig

// The soak signal's capture device on the rig's clock.
struct SoakCapture final : soak::GeneratorCaptureDevice {
    explicit SoakCapture(services::Clock& clock) : GeneratorCaptureDevice(clock, SoakSignal) {}
};
using SoakRig = support::BasicEngineRig<services::NullShell, platform::NullOutputDevice,
                                        gfx::NullBlitBuf, SoakCapture>;

// What one analysed frame showed, keyed by where its newest sample lies in the loop.
struct FrameShown {
    uint64_t pos;
    bool yields;
    float freqHz;
    int8_t target;
    bool operator==(const FrameShown&) const = default;
};

// Yielded frames and the sum of their cents per target note, over whole loops.
struct NoteSummary {
    uint64_t loops = 0;
    std::array<uint64_t, 128> frames{};
    std::array<double, 128> centsSum{};
    void add(const app::FrameReport& r)
    {
        const auto n = static_cast<size_t>(static_cast<uint8_t>(r.target) & 127u);
        ++frames[n];
        centsSum[n] += static_cast<double>(r.cents);
    }
    double framesPerLoop(size_t n) const { return loops ? double(frames[n]) / double(loops) : 0; }
    double meanCents(size_t n) const { return frames[n] ? centsSum[n] / double(frames[n]) : 0.0; }
};

// Compares every loop's frames with those of loop 1 or 2 as the reports come (loop 0 starts from
// a fresh engine), in storage reserved up front so that the log itself does not grow the heap.
// A loop holds an odd number of frames, so the double FFT pairs them the other way round in
// every other loop, which moves a frequency in its last bits: odd loops are held against loop 1,
// even ones against loop 2. The engine's sample count is the signal's index as long as no sample
// is lost, which the test checks.
struct LoopLog final : app::EngineObserver {
    uint64_t reports = 0;
    uint64_t lastFrameEnd = 0;
    uint64_t loop = 0;
    uint64_t loopsCompared = 0, loopsDiffering = 0, firstDiffering = 0;
    uint64_t firstWindowLoops = 0;                             // loops 1 .. this go into `first`
    uint64_t lastWindowFrom = ~uint64_t{0}, lastWindowEnd = 0; // [from, end) go into `last`
    std::vector<FrameShown> reference[2], current;
    NoteSummary first, last;
    bool ordered = true;

    LoopLog()
    {
        reference[0].reserve(4096);
        reference[1].reserve(4096);
        current.reserve(4096);
    }
    void frameAnalysed(const app::FrameReport& r) override
    {
        ++reports;
        if (!r.hasFrame)
            return;
        ordered = ordered && r.frameEndSample >= lastFrameEnd;
        lastFrameEnd = r.frameEndSample;
        const uint64_t at = r.frameEndSample - 1;
        if (at / kLoopSamples != loop) {
            endLoop();
            loop = at / kLoopSamples;
        }
        if (current.size() < current.capacity())
            current.push_back({at % kLoopSamples, r.yields, r.yields ? r.freqHz : 0.0f,
                               r.yields ? r.target : int8_t{0}});
        if (!r.yields)
            return;
        if (loop >= 1 && loop <= firstWindowLoops)
            first.add(r);
        if (loop >= lastWindowFrom && loop < lastWindowEnd)
            last.add(r);
    }
    // At each loop's end; the test ends the last, partial one with complete = false.
    void endLoop(bool complete = true)
    {
        if (complete && (loop == 1 || loop == 2)) {
            reference[loop % 2] = current;
        } else if (complete && loop > 2) {
            ++loopsCompared;
            if (current != reference[loop % 2] && loopsDiffering++ == 0)
                firstDiffering = loop;
        }
        if (loop >= 1 && loop <= firstWindowLoops)
            ++first.loops;
        if (loop >= lastWindowFrom && loop < lastWindowEnd)
            ++last.loops;
        current.clear();
    }
};

double SoakHours()
{
    const char* text = std::getenv("ZARVIO_SOAK_HOURS");
    const double hours = text ? std::atof(text) : 1.0;
    return hours > 0.0 ? hours : 1.0;
}

TEST(Soak, HoursOfLoopedAudioKeepMemoryCountersAndAnalysisSteady)
{
    const double hours = SoakHours();
    const auto endSamples = static_cast<uint64_t>(hours * 3600.0 * kRate);
    const uint64_t loops = endSamples / kLoopSamples;
    // The first and the last hour of signal are compared; a shorter run compares its first and
    // last quarters.
    const uint64_t windowLoops =
        std::max<uint64_t>(1, std::min<uint64_t>(At(3600.0), endSamples / 4) / kLoopSamples);

    SoakRig rig; // quiet: a memory BlitBuf would log every text drawn, for hours
    platform::SimulatedClock& clock = rig.clock;
    SoakCapture& capture = rig.capture;
    capture.stallEvery(kStallAt, kLoopSamples, kStallMs);
    audio::SoundIn& soundIn = rig.soundIn;
    app::TunerEngine& engine = rig.engine;
    LoopLog log;
    log.firstWindowLoops = windowLoops;
    log.lastWindowFrom = loops - windowLoops;
    log.lastWindowEnd = loops;
    engine.setObserver(&log);
    ASSERT_EQ(engine.start(gfx::kDrawingWidth, gfx::kWindowHeight), 0);
    engine.command(40024); // General: every note of the signal is in range

    uint64_t busyLoop = ~uint64_t{0}, busyTurns = 0;
    long long liveAtStart = -1, liveMin = 0, liveMax = 0;
    long long allocationsAtStart = 0;
    uint64_t sampledLoop = 0;
    // Half a second into one loop more, so that the last whole loop's frames have all been
    // reported.
    while (capture.generatedSamples() < loops * kLoopSamples + At(0.5)) {
        const uint64_t generated = capture.generatedSamples();
        const uint64_t loop = generated / kLoopSamples, pos = generated % kLoopSamples;
        // The heap once a loop, from loop 1 on, at the same place in each.
        if (loop >= 1 && loop != sampledLoop) {
            sampledLoop = loop;
            const long long live = gLiveBytes.load();
            if (liveAtStart < 0) {
                liveAtStart = liveMin = liveMax = live;
                allocationsAtStart = gAllocations.load();
            }
            liveMin = std::min(liveMin, live);
            liveMax = std::max(liveMax, live);
        }
        engine.tick();
        // A window turn that takes most of a second: the overflow guard drops frames.
        if (loop != busyLoop && pos >= kBusyAt) {
            busyLoop = loop;
            ++busyTurns;
            clock.sleep(kBusyMs);
        }
    }
    engine.drainHeldFrame(); // reports the frame read last, whose end is the engine's count
    engine.setObserver(nullptr);
    log.endLoop(false);

    // Memory: flat after start-up. The restarts free and take the same blocks again, hence a
    // little slack.
    const long long slack = 16 * 1024;
    EXPECT_LE(liveMax - liveAtStart, slack) << "the live heap grew";
    EXPECT_LE(liveAtStart - liveMin, slack);
    const long long allocations = gAllocations.load() - allocationsAtStart;
    std::printf("soak: %.2f simulated hours (%.2f h of clock), %llu loops, %u frames analysed, "
                "%u dropped, %u capture restarts; live heap %lld bytes, range %lld; %lld "
                "allocations after start-up\n",
                hours, double(clock.nowMs()) / 3.6e6, static_cast<unsigned long long>(loops),
                engine.counters().totalFrames, engine.counters().nSndinDrop,
                engine.counters().nSndinRestart, liveAtStart, liveMax - liveMin, allocations);

    // Counters: the device's samples all reached SoundIn (none cut off by a restart, none lost
    // to a full ring), every one SoundIn took was counted by the engine, every analysis was
    // reported, each stall restarted the capture once and each busy turn dropped frames.
    EXPECT_EQ(capture.cutSamples(), 0u);
    EXPECT_EQ(soundIn.overflowCount(), 0);
    EXPECT_EQ(capture.takenSamples(),
              uint64_t{soundIn.deliveredSamples()} + soundIn.availableSamples());
    EXPECT_TRUE(log.ordered) << "frames are reported in order";
    EXPECT_EQ(log.lastFrameEnd, soundIn.deliveredSamples());
    EXPECT_EQ(engine.counters().totalFrames, log.reports);
    EXPECT_EQ(engine.counters().nSndinRestart, capture.stalls());
    EXPECT_EQ(capture.stalls(), loops);
    EXPECT_EQ(capture.opens(), static_cast<int>(loops) + 1);
    // 900 ms fill the ring to about 90 %: three frames bring it under the guard's 70 %.
    EXPECT_EQ(engine.counters().nSndinDrop, 3 * busyTurns);
    EXPECT_EQ(busyTurns, loops);
    EXPECT_EQ(rig.shell.notices, 0) << "no error box in a soak";

    // Analysis: every loop shows what loop 1 or 2 did, frame for frame; and those two the same
    // frames, notes and yields, the frequencies within a thousandth of a cent.
    ASSERT_GE(log.loopsCompared, 3u) << "too short a run to compare loops";
    EXPECT_EQ(log.loopsDiffering, 0u)
        << "of " << log.loopsCompared << " loops; the first is loop " << log.firstDiffering;
    ASSERT_EQ(log.reference[0].size(), log.reference[1].size());
    for (size_t i = 0; i < log.reference[0].size(); ++i) {
        const FrameShown& a = log.reference[1][i];
        const FrameShown& b = log.reference[0][i];
        ASSERT_EQ(a.pos, b.pos);
        ASSERT_EQ(a.yields, b.yields) << "at " << a.pos;
        ASSERT_EQ(a.target, b.target) << "at " << a.pos;
        ASSERT_NEAR(a.freqHz, b.freqHz, a.freqHz * 6e-7f) << "at " << a.pos;
    }
    // And the first and the last window the same notes, as often and as sharp or flat, each
    // within a few cents of what the signal holds.
    ASSERT_EQ(log.first.loops, windowLoops);
    ASSERT_EQ(log.last.loops, windowLoops);
    for (const Segment& s : kSegments) {
        if (s.note == 0)
            continue;
        SCOPED_TRACE(s.note);
        const auto n = static_cast<size_t>(s.note);
        const double played = 1200.0 * std::log2(s.hz / 440.0) - 100.0 * (s.note - 69);
        EXPECT_GT(log.first.frames[n], 5 * windowLoops);
        EXPECT_NEAR(log.first.meanCents(n), played, 3.0);
        EXPECT_NEAR(log.last.framesPerLoop(n), log.first.framesPerLoop(n), 0.01);
        EXPECT_NEAR(log.last.meanCents(n), log.first.meanCents(n), 0.01);
    }
    engine.shutdown();
}

} // namespace
