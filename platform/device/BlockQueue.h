// A ring of caller-owned block pointers, oldest first, for the devices' fill, completion and play
// queues. Not thread-safe: the device's lock guards it.
#pragma once

#include <cstddef>
#include <vector>

namespace platform {

template <typename Block> class BlockQueue {
public:
    // A fixed capacity never allocates after construction (stream callbacks rely on that);
    // capacity 0 has none: the ring grows as blocks are pushed.
    explicit BlockQueue(size_t capacity) : slots_(capacity), grows_(capacity == 0) {}

    // False (nothing done) when a fixed ring is full.
    bool push(Block* b)
    {
        if (count_ == slots_.size()) {
            if (!grows_)
                return false;
            grow();
        }
        slots_[(head_ + count_) % slots_.size()] = b;
        ++count_;
        return true;
    }
    Block* front() const { return count_ ? slots_[head_] : nullptr; }
    Block* pop()
    {
        if (!count_)
            return nullptr;
        Block* b = slots_[head_];
        head_ = (head_ + 1) % slots_.size();
        --count_;
        return b;
    }
    bool contains(const Block* b) const
    {
        for (size_t i = 0; i < count_; ++i)
            if (slots_[(head_ + i) % slots_.size()] == b)
                return true;
        return false;
    }
    void clear() { head_ = count_ = 0; }
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }

private:
    void grow()
    {
        std::vector<Block*> bigger(slots_.empty() ? 8 : slots_.size() * 2);
        for (size_t i = 0; i < count_; ++i)
            bigger[i] = slots_[(head_ + i) % slots_.size()];
        slots_.swap(bigger);
        head_ = 0;
    }

    std::vector<Block*> slots_;
    bool grows_;
    size_t head_ = 0, count_ = 0;
};

} // namespace platform
