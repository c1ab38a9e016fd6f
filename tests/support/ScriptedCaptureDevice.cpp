/*
 * Plays the part of a capture device whose queued blocks fill in two ways: a test pushes samples
 * with complete or completeWith, or, once pace has given a clock and a signal, a worker started by
 * open writes the samples that have fallen due. Either way the device must be open and started
 * with a block queued, and finished blocks are announced after mutex_ is released.
 */
#include "tests/support/ScriptedCaptureDevice.h"

#include "common/ErrorCodes.h"

#include <algorithm>
#include <cstring>

namespace support {

ScriptedCaptureDevice::~ScriptedCaptureDevice()
{
    close();
}

void ScriptedCaptureDevice::setDeviceCount(unsigned count)
{
    std::lock_guard<std::mutex> hold(mutex_);
    deviceCount_ = count;
}

// A positive count fails that many opens, 0 ends the failures, and a negative count fails them
// until it is set again.
void ScriptedCaptureDevice::failOpens(int count, int code)
{
    std::lock_guard<std::mutex> hold(mutex_);
    failOpens_ = count;
    failCode_ = code;
}

bool ScriptedCaptureDevice::complete(const int16_t* samples, uint32_t count)
{
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (!completeLocked(reinterpret_cast<const uint8_t*>(samples), count))
            return false;
    }
    // Called without mutex_, so a listener that calls back into the device does not meet a lock
    // its own thread holds.
    announceCompleted();
    return true;
}

bool ScriptedCaptureDevice::completeWith(int16_t v, uint32_t count)
{
    std::vector<int16_t> samples(count, v);
    return complete(samples.data(), count);
}

// The caller holds mutex_. Samples beyond the block's length are dropped and the call still
// succeeds: 367 samples are 734 bytes, so a 400-byte block takes 200 of them.
bool ScriptedCaptureDevice::completeLocked(const uint8_t* bytes, uint32_t count)
{
    if (!open_ || !started_ || queued_.empty())
        return false;
    services::CaptureBlock* block = queued_.pop();
    uint32_t n = std::min<uint32_t>(count * 2, block->bufferLength);
    std::memcpy(block->data, bytes, n);
    block->bytesRecorded = n;
    done_.push(block);
    return true;
}

void ScriptedCaptureDevice::pace(services::Clock& clock, Signal signal)
{
    std::lock_guard<std::mutex> hold(mutex_);
    paceClock_ = &clock;
    signal_ = std::move(signal);
}

void ScriptedCaptureDevice::stall(bool stalled)
{
    std::lock_guard<std::mutex> hold(mutex_);
    stalled_ = stalled;
}

bool ScriptedCaptureDevice::isOpen() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return open_;
}
bool ScriptedCaptureDevice::isStarted() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return started_;
}
size_t ScriptedCaptureDevice::queuedBlocks() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return queued_.size();
}
// Refused opens are not counted, but one undone because its worker could not start is.
int ScriptedCaptureDevice::opens() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return opens_;
}
int ScriptedCaptureDevice::starts() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return starts_;
}
int ScriptedCaptureDevice::stops() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return stops_;
}
int ScriptedCaptureDevice::resets() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return resets_;
}
unsigned ScriptedCaptureDevice::lastOpenedId() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return lastId_;
}
services::WaveFormat ScriptedCaptureDevice::lastFormat() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return format_;
}
uint64_t ScriptedCaptureDevice::deliveredSamples() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return delivered_;
}

unsigned ScriptedCaptureDevice::deviceCount()
{
    std::lock_guard<std::mutex> hold(mutex_);
    return deviceCount_;
}

int ScriptedCaptureDevice::open(unsigned id, const services::WaveFormat& format)
{
    services::Clock* clock = nullptr;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (open_)
            return fail(common::kErrAudioAlreadyOpen);
        if (id != kDefaultDevice && id >= deviceCount_)
            return fail(common::kErrAudioNoDevice);
        // Comes after the two checks above, so their refusals do not use up a scripted failure,
        // and before the format check, which a scripted failure therefore hides.
        if (failOpens_ != 0) {
            if (failOpens_ > 0)
                --failOpens_;
            return fail(failCode_);
        }
        if (!services::IsMonoPcm16(format))
            return fail(common::kErrAudioBadFormat);
        open_ = true;
        dropBlocks();
        ++opens_;
        lastId_ = id;
        format_ = format;
        clock = paceClock_;
    }
    if (clock) {
        {
            // The pace starts from the running total, so a reopened device carries on the signal
            // where it left off. It is set before the worker's first turn reads it.
            std::lock_guard<std::mutex> hold(mutex_);
            pace_.restart(clock->GetTickCount(), delivered_);
        }
        // close locks mutex_ itself, so it has to run before the lock taken for fail.
        if (paceWorker_.start(*clock, [this] { paceTurn(); }) != common::kOk) {
            (void)close();
            std::lock_guard<std::mutex> hold(mutex_);
            return fail(common::kErrAudioBackend, "no thread for the capture");
        }
    }
    return 0;
}

void ScriptedCaptureDevice::paceTurn()
{
    if (deliverDue())
        announceCompleted();
}

bool ScriptedCaptureDevice::deliverDue()
{
    std::lock_guard<std::mutex> hold(mutex_);
    pace_.advance(paceClock_->GetTickCount());
    bool completed = false;
    if (!open_ || !started_ || stalled_) {
        // Time spent stopped or stalled is not owed later.
        pace_.rebase(delivered_);
        return false;
    }
    uint64_t due = pace_.due(format_.samplesPerSec);
    // A block may take several turns to fill. With 100 samples due and one empty 734-byte block,
    // frontFilled_ stops at 200 bytes, nothing is announced, and the next turn writes on from
    // sample 100 of the same block.
    while (delivered_ < due && !queued_.empty()) {
        services::CaptureBlock* block = queued_.front();
        auto* dst = reinterpret_cast<int16_t*>(block->data);
        uint32_t capacity = block->bufferLength / 2;
        while (frontFilled_ / 2 < capacity && delivered_ < due) {
            dst[frontFilled_ / 2] = signal_(delivered_);
            ++delivered_;
            frontFilled_ += 2;
        }
        if (frontFilled_ / 2 >= capacity) {
            completeFront(capacity * 2);
            completed = true;
        }
    }
    if (queued_.empty()) {
        // No block to fill: the samples of this time are lost, as on a real device.
        pace_.rebase(delivered_);
    }
    return completed;
}

int ScriptedCaptureDevice::close()
{
    // Stopped before mutex_ is taken: a turn in progress needs that lock, so waiting for its end
    // while holding it would deadlock.
    paceWorker_.stop();
    std::lock_guard<std::mutex> hold(mutex_);
    if (!open_)
        return fail(common::kErrAudioNotOpen);
    open_ = false;
    dropBlocks();
    return 0;
}

} // namespace support
