#include "platform/posix/RealClock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace platform {

namespace {

using Steady = std::chrono::steady_clock;

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now().time_since_epoch())
        .count();
}

class RealEvent final : public services::Event {
public:
    void set() override
    {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            signalled_ = true;
        }
        cv_.notify_one();
    }
    bool wait(uint32_t timeoutMs) override
    {
        std::unique_lock<std::mutex> hold(mutex_);
        if (!cv_.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                          [this] { return signalled_; }))
            return false;
        signalled_ = false;
        return true;
    }
    bool tryWait() override
    {
        std::lock_guard<std::mutex> hold(mutex_);
        bool was = signalled_;
        signalled_ = false;
        return was;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_ = false;
};

// What both kinds of worker share: the thread, its end and the recorded priority. A derived
// worker starts the thread from its constructor's body, once its own members exist, and stops
// and joins it in its destructor, before they go.
template <typename Task> class RealWorker : public Task {
public:
    bool waitEnded(uint32_t timeoutMs) override
    {
        std::unique_lock<std::mutex> hold(mutex_);
        return endedCv_.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                                 [this] { return ended_; });
    }
    void join() override
    {
        if (thread_.joinable())
            thread_.join();
    }
    bool ended() const override
    {
        std::lock_guard<std::mutex> hold(mutex_);
        return ended_;
    }
    void setPriority(int priority) override { priority_.store(priority); }
    int priority() const override { return priority_.load(); }

protected:
    // Runs loop on the worker's thread and marks the worker ended when it returns.
    template <typename Loop> void start(Loop loop)
    {
        thread_ = std::thread([this, loop] {
            loop();
            {
                std::lock_guard<std::mutex> hold(mutex_);
                ended_ = true;
            }
            endedCv_.notify_all();
        });
    }
    bool running() const { return thread_.joinable() && !ended(); }

    mutable std::mutex mutex_;

private:
    std::condition_variable endedCv_;
    bool ended_ = false;
    std::atomic<int> priority_{3};
    std::thread thread_;
};

class RealTask final : public RealWorker<services::PeriodicTask> {
public:
    RealTask(uint32_t periodMs, services::Event& stopEvent, std::function<void()> turn)
        : periodMs_(periodMs), stopEvent_(stopEvent), turn_(std::move(turn))
    {
        start([this] {
            while (!stopEvent_.wait(periodMs_))
                turn_();
        });
    }
    ~RealTask() override
    {
        // A worker outliving its task would run on freed state: stop it (a second set of an
        // event that is set already changes nothing) and wait for it.
        if (running())
            stopEvent_.set();
        join();
    }

private:
    uint32_t periodMs_;
    services::Event& stopEvent_;
    std::function<void()> turn_;
};

// The paced worker: the turn's own wait between turns, cut short by wake().
class RealPacedTask final : public RealWorker<services::PacedTask> {
public:
    RealPacedTask(services::Event& stopEvent, std::function<uint32_t()> turn)
        : stopEvent_(stopEvent), turn_(std::move(turn))
    {
        start([this] { run(); });
    }
    ~RealPacedTask() override
    {
        if (running()) {
            stopEvent_.set();
            wake();
        }
        join();
    }
    void wake() override
    {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            woken_ = true;
        }
        wakeCv_.notify_one();
    }

private:
    void run()
    {
        uint32_t waitMs = 1;
        for (;;) {
            {
                std::unique_lock<std::mutex> hold(mutex_);
                wakeCv_.wait_for(hold, std::chrono::milliseconds(waitMs),
                                 [this] { return woken_; });
                woken_ = false;
            }
            if (stopEvent_.tryWait())
                break;
            waitMs = std::clamp<uint32_t>(turn_(), 1, RealClock::kMaxPacedWaitMs);
        }
    }

    services::Event& stopEvent_;
    std::function<uint32_t()> turn_;
    std::condition_variable wakeCv_;
    bool woken_ = false;
};

} // namespace

RealClock::RealClock() : startNs_(NowNs()) {}

uint32_t RealClock::GetTickCount()
{
    // Modulo 2^32 by design, like the tick count it stands for.
    return static_cast<uint32_t>(static_cast<uint64_t>(NowNs() - startNs_) / 1000000u);
}

void RealClock::sleep(uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::unique_ptr<services::Event> RealClock::createEvent()
{
    return std::make_unique<RealEvent>();
}

// A thread that cannot be created (or the memory for its worker) ends here, as a null worker:
// callers treat it as any other failure to start, and nothing is thrown past the clock.
std::unique_ptr<services::PeriodicTask>
RealClock::startPeriodic(uint32_t periodMs, services::Event& stopEvent, std::function<void()> turn)
{
    try {
        return std::make_unique<RealTask>(periodMs, stopEvent, std::move(turn));
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    return nullptr;
}

std::unique_ptr<services::PacedTask> RealClock::startPaced(services::Event& stopEvent,
                                                           std::function<uint32_t()> turn)
{
    try {
        return std::make_unique<RealPacedTask>(stopEvent, std::move(turn));
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    return nullptr;
}

} // namespace platform
