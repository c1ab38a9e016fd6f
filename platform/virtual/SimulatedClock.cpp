#include "platform/virtual/SimulatedClock.h"

#include <algorithm>
#include <cassert>

namespace platform {

struct SimulatedClock::Entry {
    uint64_t dueMs = 0;
    uint32_t periodMs = 1;
    services::Event* stopEvent = nullptr;
    std::function<void()> turn;          // a periodic worker's
    std::function<uint32_t()> pacedTurn; // a paced worker's: the wait until its next turn
    bool ended = false;
    bool cancelled = false;
    bool running = false; // its turn is under way (and sleeps): not due again inside it
    bool woken = false;   // a paced worker woken during its own turn: the next one is due now
    int priority = 3;
};

namespace {

class SimEvent final : public services::Event {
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

// What periodic and paced workers share; Base is PeriodicTask or PacedTask.
template <typename Base> class SimTaskOf : public Base {
public:
    SimTaskOf(SimulatedClock& clock, std::shared_ptr<SimulatedClock::Entry> entry)
        : clock_(clock), entry_(std::move(entry))
    {
    }
    ~SimTaskOf() override { entry_->cancelled = true; }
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

protected:
    SimulatedClock& clock_;
    std::shared_ptr<SimulatedClock::Entry> entry_;
};

using SimTask = SimTaskOf<services::PeriodicTask>;

class SimPacedTask final : public SimTaskOf<services::PacedTask> {
public:
    using SimTaskOf::SimTaskOf;
    void wake() override { clock_.wake(*entry_); }
};

constexpr uint64_t kNone = ~uint64_t{0};

// Of the workers that may turn now; kNone when none may.
uint64_t EarliestDue(const std::vector<std::shared_ptr<SimulatedClock::Entry>>& entries)
{
    uint64_t dueMs = kNone;
    for (const auto& e : entries) {
        if (!e->ended && !e->cancelled && !e->running)
            dueMs = std::min(dueMs, e->dueMs);
    }
    return dueMs;
}

} // namespace

std::unique_ptr<services::Event> SimulatedClock::createEvent()
{
    return std::make_unique<SimEvent>(*this);
}

std::unique_ptr<services::PeriodicTask> SimulatedClock::startPeriodic(uint32_t periodMs,
                                                                      services::Event& stopEvent,
                                                                      std::function<void()> turn)
{
    auto entry = std::make_shared<Entry>();
    entry->periodMs = std::max<uint32_t>(periodMs, 1);
    entry->dueMs = nowMs_ + entry->periodMs;
    entry->stopEvent = &stopEvent;
    entry->turn = std::move(turn);
    entries_.push_back(entry);
    return std::make_unique<SimTask>(*this, entries_.back());
}

std::unique_ptr<services::PacedTask> SimulatedClock::startPaced(services::Event& stopEvent,
                                                                std::function<uint32_t()> turn)
{
    auto entry = std::make_shared<Entry>();
    entry->dueMs = nowMs_ + 1;
    entry->stopEvent = &stopEvent;
    entry->pacedTurn = std::move(turn);
    entries_.push_back(entry);
    return std::make_unique<SimPacedTask>(*this, entries_.back());
}

void SimulatedClock::wake(Entry& entry)
{
    if (entry.ended || entry.cancelled)
        return;
    if (entry.running) {
        entry.woken = true; // the turn under way sets the next due time when it returns
        return;
    }
    entry.dueMs = std::min(entry.dueMs, nowMs_);
    rescan_ = true;
}

size_t SimulatedClock::activeTasks() const
{
    return static_cast<size_t>(std::count_if(entries_.begin(), entries_.end(), [](const auto& e) {
        return !e->ended && !e->cancelled;
    }));
}

void SimulatedClock::advanceTo(uint64_t targetMs)
{
    // Time moves from one due time to the next. At each, the workers due then run in the order
    // they were started, which is the vector's order (startPeriodic appends, erasing keeps the
    // order); the same pass finds the next due time. A turn may start workers (appended, due
    // later than now, still seen by this pass), end or drop them (skipped from then on) or sleep:
    // the other workers' turns then run inside it, so a due time found earlier may have passed by
    // the next pass; that pass runs nothing and finds the true one. Only the outermost call
    // drops finished workers, so the entry whose turn is under way stays alive meanwhile.
    ++depth_;
    rescan_ = false;
    uint64_t dueMs = EarliestDue(entries_);
    while (dueMs <= targetMs) {
        nowMs_ = std::max(nowMs_, dueMs);
        uint64_t nextMs = kNone;
        for (size_t i = 0; i < entries_.size(); ++i) { // turns may append: no iterators
            Entry* e = entries_[i].get(); // plain: a shared copy costs two atomic counts
            if (e->ended || e->cancelled || e->running)
                continue;
            if (e->dueMs <= dueMs) {
                if (e->stopEvent->tryWait()) {
                    e->ended = true;
                    continue;
                }
                e->running = true;
                if (e->pacedTurn) {
                    e->woken = false;
                    const uint32_t waitMs =
                        std::clamp<uint32_t>(e->pacedTurn(), 1, kMaxPacedWaitMs);
                    e->dueMs = e->woken ? nowMs_ : nowMs_ + waitMs;
                } else {
                    e->turn();
                    e->dueMs += e->periodMs;
                }
                e->running = false;
            }
            nextMs = std::min(nextMs, e->dueMs);
        }
        dueMs = nextMs;
        if (rescan_) { // a worker seen earlier in the pass was woken: it is due sooner
            rescan_ = false;
            dueMs = EarliestDue(entries_);
        }
    }
    nowMs_ = std::max(nowMs_, targetMs);
    if (--depth_ == 0)
        std::erase_if(entries_, [](const auto& e) { return e->ended || e->cancelled; });
}

} // namespace platform
