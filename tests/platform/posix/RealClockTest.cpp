// The real clock: events across threads, time-outs, periodic workers that end on their stop
// event. Bounds are loose: only the order of things is checked, not the machine's speed.
#include "platform/posix/RealClock.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

TEST(RealClock, EventWakesAWaiterOnAnotherThreadAndAutoResets)
{
    platform::RealClock clock;
    auto event = clock.createEvent();
    std::thread setter([&] {
        clock.sleep(20);
        event->set();
    });
    EXPECT_TRUE(event->wait(5000));
    setter.join();
    EXPECT_FALSE(event->tryWait());
    uint32_t start = clock.GetTickCount();
    EXPECT_FALSE(event->wait(30));
    EXPECT_GE(clock.GetTickCount() - start, 29u);
}

TEST(RealClock, PeriodicWorkerRunsUntilItsStopEvent)
{
    platform::RealClock clock;
    auto stop = clock.createEvent();
    std::atomic<int> turns{0};
    auto task = clock.startPeriodic(5, *stop, [&] { turns.fetch_add(1); });
    task->setPriority(2);
    EXPECT_EQ(task->priority(), 2);
    while (turns.load() < 3)
        clock.sleep(1);
    EXPECT_FALSE(task->ended());
    stop->set();
    EXPECT_TRUE(task->waitEnded(5000));
    int after = turns.load();
    clock.sleep(20);
    EXPECT_EQ(turns.load(), after);
}

} // namespace

namespace {

TEST(RealClock, PacedWorkerWaitsWhatItsTurnAsksUntilWokenAndEndsOnStopAndWake)
{
    platform::RealClock clock;
    auto stop = clock.createEvent();
    std::atomic<int> turns{0};
    std::atomic<uint32_t> nextWaitMs{1};
    auto task = clock.startPaced(*stop, [&] {
        turns.fetch_add(1);
        return nextWaitMs.load();
    });
    while (turns.load() < 3)
        clock.sleep(1);
    // A long wait: no turn for a while, until a wake runs the next one at once.
    nextWaitMs.store(60000); // capped by the clock
    const int before = turns.load();
    while (turns.load() == before)
        clock.sleep(1);
    const int waiting = turns.load();
    clock.sleep(30);
    EXPECT_EQ(turns.load(), waiting);
    task->wake();
    const uint32_t woken = clock.GetTickCount();
    while (turns.load() == waiting)
        clock.sleep(1);
    EXPECT_LT(clock.GetTickCount() - woken, platform::RealClock::kMaxPacedWaitMs / 2);
    // Stop and wake: it ends without waiting out its turn's time.
    stop->set();
    task->wake();
    EXPECT_TRUE(task->waitEnded(5000));
    task->join();
}

} // namespace
