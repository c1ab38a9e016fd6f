// The sound system's devices as RtAudio sees them: the APIs tried in order (PulseAudio or
// PipeWire's pulse server, then ALSA, then JACK), a listing by name, and the fixed-capacity
// block queue that the device callbacks use without allocating.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct AudioDeviceEntry {
    std::string api;  // "pulse", "alsa", "jack"
    unsigned index;   // RtAudio's device index within that API
    std::string name; // as the sound system names it
    unsigned inputChannels, outputChannels;
    bool defaultInput, defaultOutput;
};

// Every device of every API that has any; an RtAudio failure ends the listing of that API.
std::vector<AudioDeviceEntry> ListAudioDevices();

// A ring of block pointers of fixed capacity: no allocation after construction.
template <typename Block> class BlockQueue {
public:
    explicit BlockQueue(size_t capacity) : slots_(capacity) {}
    bool push(Block* b)
    {
        if (count_ == slots_.size())
            return false;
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

private:
    std::vector<Block*> slots_;
    size_t head_ = 0, count_ = 0;
};

} // namespace platform
