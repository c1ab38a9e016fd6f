#include "platform/fake/SimulatedClock.h"

#include <algorithm>
#include <cassert>

namespace platform {

struct SimulatedClock::Entry {
    uint64_t dueMs = 0;
    uint64_t seq = 0; // orders workers due at the same time by their start
    uint32_t periodMs = 1;
    Event* stopEvent = nullptr;
    std::function<void()> turn;
    bool ended = false;
    bool cancelled = false;
    bool running = false; // its turn is under way (and sleeps): not due again inside it
    int priority = 3;
};

namespace {

class SimEvent final : public Event {
public:
    explicit SimEvent(SimulatedClock& clock) : clock_(clock) {}
    void set() override { signalled_ = true; }
    bool wait(uint32_t timeoutMs) override
    {
        for (uint32_t waited = 0;; ++waited) {
            if (tryWait())
                return true;
            if (waited >= timeoutMs)
                return false;
            clock_.sleep(1);
        }
    }
    bool tryWait() override
    {
        bool was = signalled_;
        signalled_ = false;
        return was;
    }

private:
    SimulatedClock& clock_;
    bool signalled_ = false;
};

class SimTask final : public PeriodicTask {
public:
    SimTask(SimulatedClock& clock, std::shared_ptr<SimulatedClock::Entry> entry)
        : clock_(clock), entry_(std::move(entry))
    {
    }
    ~SimTask() override { entry_->cancelled = true; }
    bool waitEnded(uint32_t timeoutMs) override
    {
        for (uint32_t waited = 0; !entry_->ended && waited < timeoutMs; ++waited)
            clock_.sleep(1);
        return entry_->ended;
    }
    void join() override
    {
        while (!entry_->ended)
            clock_.sleep(1);
    }
    bool ended() const override { return entry_->ended; }
    void setPriority(int priority) override { entry_->priority = priority; }
    int priority() const override { return entry_->priority; }

private:
    SimulatedClock& clock_;
    std::shared_ptr<SimulatedClock::Entry> entry_;
};

} // namespace

std::unique_ptr<Event> SimulatedClock::createEvent()
{
    return std::make_unique<SimEvent>(*this);
}

std::unique_ptr<PeriodicTask> SimulatedClock::startPeriodic(uint32_t periodMs, Event& stopEvent,
                                                            std::function<void()> turn)
{
    auto entry = std::make_shared<Entry>();
    entry->periodMs = std::max<uint32_t>(periodMs, 1);
    entry->dueMs = nowMs_ + entry->periodMs;
    entry->seq = nextSeq_++;
    entry->stopEvent = &stopEvent;
    entry->turn = std::move(turn);
    entries_.push_back(entry);
    return std::make_unique<SimTask>(*this, entries_.back());
}

size_t SimulatedClock::activeTasks() const
{
    return static_cast<size_t>(std::count_if(entries_.begin(), entries_.end(), [](const auto& e) {
        return !e->ended && !e->cancelled;
    }));
}

void SimulatedClock::advanceTo(uint64_t targetMs)
{
    // A turn may sleep: the other workers' turns then run inside it. Only the outermost call drops
    // finished workers, so the entry whose turn is under way stays alive (the vector keeps it).
    ++depth_;
    for (;;) {
        // Turns may start or end workers, so the earliest due one is looked up afresh each time.
        // Plain pointers: copying the shared ones would cost two atomic counts per look.
        Entry* next = nullptr;
        for (const auto& owned : entries_) {
            Entry* e = owned.get();
            if (e->ended || e->cancelled || e->running || e->dueMs > targetMs)
                continue;
            if (!next || e->dueMs < next->dueMs || (e->dueMs == next->dueMs && e->seq < next->seq))
                next = e;
        }
        if (!next)
            break;
        nowMs_ = std::max(nowMs_, next->dueMs);
        if (next->stopEvent->tryWait()) {
            next->ended = true;
            continue;
        }
        next->running = true;
        next->turn();
        next->running = false;
        next->dueMs += next->periodMs;
    }
    nowMs_ = std::max(nowMs_, targetMs);
    if (--depth_ == 0)
        std::erase_if(entries_, [](const auto& e) { return e->ended || e->cancelled; });
}

} // namespace platform
