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
