/*
 * Keeps the blocks passed to played as one run of samples and a list of their lengths, under one
 * lock, so readers can copy either while playing goes on.
 */
#include "tests/support/RecordingOutputDevice.h"

namespace support {

std::vector<int16_t> RecordingOutputDevice::samples() const
{
    std::lock_guard<std::mutex> hold(recordMutex_);
    return samples_;
}

std::vector<size_t> RecordingOutputDevice::blockLengths() const
{
    std::lock_guard<std::mutex> hold(recordMutex_);
    return blockLengths_;
}

void RecordingOutputDevice::played(const int16_t* data, size_t count)
{
    std::lock_guard<std::mutex> hold(recordMutex_);
    samples_.insert(samples_.end(), data, data + count);
    blockLengths_.push_back(count);
}

} // namespace support
