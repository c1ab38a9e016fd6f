// The simulated clock: periodic work runs in time order inside sleeps and waits, events wait in
// simulated time, stop events end workers.
#include "platform/virtual/SimulatedClock.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

TEST(SimulatedClock, RunsTurnsInTimeOrderAndStartOrderOnTies)
{
    platform::SimulatedClock clock;
    auto stopA = clock.createEvent();
    auto stopB = clock.createEvent();
    std::string log;
    auto a =
        clock.startPeriodic(5, *stopA, [&] { log += "a" + std::to_string(clock.nowMs()) + " "; });
    auto b =
        clock.startPeriodic(2, *stopB, [&] { log += "b" + std::to_string(clock.nowMs()) + " "; });
    clock.sleep(10);
    EXPECT_EQ(log, "b2 b4 a5 b6 b8 a10 b10 ");
    EXPECT_EQ(clock.GetTickCount(), 10u);

    stopA->set();
    log.clear();
    EXPECT_TRUE(a->waitEnded(100));
    EXPECT_EQ(clock.nowMs(), 15u) << "ended at its next turn";
    EXPECT_EQ(log, "b12 b14 ");
    EXPECT_EQ(clock.activeTasks(), 1u);
    b.reset(); // dropping a worker cancels it
    EXPECT_EQ(clock.activeTasks(), 0u);
}

TEST(SimulatedClock, EventWaitsAdvanceTimeUntilSetOrTimedOut)
{
    platform::SimulatedClock clock;
    auto event = clock.createEvent();
    auto stop = clock.createEvent();
    auto setter = clock.startPeriodic(7, *stop, [&] { event->set(); });
    EXPECT_TRUE(event->wait(100));
    EXPECT_EQ(clock.nowMs(), 7u);
    EXPECT_FALSE(event->tryWait()) << "auto-reset";
    stop->set();
    EXPECT_TRUE(setter->waitEnded(10));

    uint64_t start = clock.nowMs();
    EXPECT_FALSE(event->wait(1000));
    EXPECT_EQ(clock.nowMs() - start, 1000u);
    event->set();
    event->set();
    EXPECT_TRUE(event->wait(0));
    EXPECT_FALSE(event->wait(0));
}

TEST(SimulatedClock, TurnsMayStartDropAndSleep)
{
    // A turn that starts a worker, one that drops its own, and one that sleeps inside its turn:
    // the other workers' turns due meanwhile run inside that sleep, in time order.
    platform::SimulatedClock clock;
    auto stopA = clock.createEvent(), stopB = clock.createEvent(), stopC = clock.createEvent();
    std::unique_ptr<services::PeriodicTask> a, b, c;
    std::string log;
    const auto mark = [&](const char* what) {
        log += what;
        log += std::to_string(clock.nowMs());
        log += ' ';
    };
    a = clock.startPeriodic(3, *stopA, [&] {
        mark("a");
        if (clock.nowMs() == 3)
            b = clock.startPeriodic(1, *stopB, [&] {
                mark("b");
                if (clock.nowMs() == 6)
                    b.reset(); // drops itself
            });
    });
    c = clock.startPeriodic(4, *stopC, [&] {
        mark("c");
        clock.sleep(2);
        log += ") ";
    });
    clock.sleep(9);
    EXPECT_EQ(log, "a3 c4 b4 b5 a6 b6 ) c8 a9 ) ");
    EXPECT_EQ(clock.nowMs(), 10u) << "the last turn's own sleep";
    EXPECT_EQ(clock.activeTasks(), 2u);
}

TEST(SimulatedClock, PacedWorkerTurnsWhenItAsksOrWhenWoken)
{
    platform::SimulatedClock clock;
    auto stop = clock.createEvent();
    std::string log;
    std::vector<uint32_t> waits = {3, 500, 0, 10, 10, 10, 10};
    size_t turn = 0;
    std::unique_ptr<services::PacedTask> task;
    task = clock.startPaced(*stop, [&] {
        log += std::to_string(clock.nowMs());
        log += ' ';
        if (clock.nowMs() == 105 && turn == 3)
            task->wake(); // inside its own turn: the next one follows at once
        return turn < waits.size() ? waits[turn++] : 1000u;
    });
    clock.sleep(110);
    // 1, then 3 later; 500 is capped at 100; 0 counts as 1; the wake beats the asked 10.
    EXPECT_EQ(log, "1 4 104 105 105 ");
    log.clear();
    clock.sleep(2);
    task->wake(); // from outside: due now, at the next sleep
    clock.sleep(1);
    EXPECT_EQ(log, "112 ");

    stop->set();
    task->wake();
    EXPECT_TRUE(task->waitEnded(1));
    EXPECT_EQ(log, "112 ") << "ended without another turn";
    EXPECT_EQ(clock.activeTasks(), 0u);
}

TEST(SimulatedClock, AWakeFromAnotherWorkersTurnIsDueAtOnce)
{
    // The paced worker comes first in start order, so its schedule was looked at before the
    // periodic turn at 5 wakes it.
    platform::SimulatedClock clock;
    auto stopP = clock.createEvent(), stopQ = clock.createEvent();
    std::string log;
    std::unique_ptr<services::PacedTask> paced = clock.startPaced(*stopP, [&] {
        log += 'p' + std::to_string(clock.nowMs()) + ' ';
        return 100u;
    });
    auto periodic = clock.startPeriodic(5, *stopQ, [&] {
        log += 'q' + std::to_string(clock.nowMs()) + ' ';
        paced->wake();
    });
    clock.sleep(11);
    EXPECT_EQ(log, "p1 q5 p5 q10 p10 ");
}

TEST(SimulatedClock, TickCountWrapsModulo2To32)
{
    platform::SimulatedClock clock;
    clock.sleep(0xFFFFFFFFu);
    clock.sleep(2);
    EXPECT_EQ(clock.GetTickCount(), 1u);
    EXPECT_EQ(clock.nowMs(), 0x100000001ull);
}

} // namespace
