// What the capture and output devices share: one lock over a device's state, the open flag, the
// last error and its text, and the queues of caller-owned blocks with the calls that only move
// blocks or flags (queue, take, start, stop, reset; write, pause, restart). Each device adds its
// open and close and the code that fills or plays the blocks, under the same lock.
#pragma once

#include "platform/device/BlockQueue.h"
#include "services/CaptureDevice.h"
#include "services/OutputDevice.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

namespace platform {

template <typename Interface> class DeviceBase : public Interface {
public:
    int lastError() const override
    {
        std::lock_guard<std::mutex> hold(mutex_);
        return lastError_;
    }
    void clearLastError() override
    {
        std::lock_guard<std::mutex> hold(mutex_);
        lastError_ = 0;
    }
    std::string lastErrorText() const override
    {
        std::lock_guard<std::mutex> hold(mutex_);
        return errorText_;
    }

protected:
    // The caller holds mutex_. A text, when given, replaces the last one.
    int fail(int code, std::string text = {})
    {
        lastError_ = code;
        if (!text.empty())
            errorText_ = std::move(text);
        return code;
    }

    mutable std::mutex mutex_; // guards this and every field of the device
    bool open_ = false;
    int lastError_ = 0;
    std::string errorText_;
};

// Blocks are filled in queue order, from frontFilled_ bytes into the front block, and complete
// onto done_, which takeCompleted drains.
class BlockCaptureDevice : public DeviceBase<services::CaptureDevice> {
public:
    int queue(services::CaptureBlock& block) override
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (!open_)
            return fail(common::kErrAudioNotOpen);
        block.bytesRecorded = 0;
        if ((maxBlocks_ != 0 && queued_.size() + done_.size() >= maxBlocks_) ||
            !queued_.push(&block))
            return fail(common::kErrAudioQueueFull);
        return 0;
    }
    services::CaptureBlock* takeCompleted() override
    {
        std::lock_guard<std::mutex> hold(mutex_);
        return done_.pop();
    }
    int start() override
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (!open_)
            return fail(common::kErrAudioNotOpen);
        started_ = true;
        ++starts_;
        return 0;
    }
    int stop() override
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (!open_)
            return fail(common::kErrAudioNotOpen);
        started_ = false;
        ++stops_;
        return 0;
    }
    int reset() override
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (!open_)
            return fail(common::kErrAudioNotOpen);
        dropBlocks();
        ++resets_;
        return 0;
    }
    bool setCompletionNotify(std::function<void()> notify) override
    {
        if (!notifies_)
            return false;
        // Under the announcing lock: once this returns, no call of the old notify is under way.
        std::lock_guard<std::mutex> hold(notifyMutex_);
        notify_ = std::move(notify);
        return true;
    }

protected:
    // maxBlocks: how many blocks the device holds at most, queued and completed together; with a
    // limit the queues never allocate after construction. 0: no limit (the queues grow).
    explicit BlockCaptureDevice(size_t maxBlocks)
        : queued_(maxBlocks), done_(maxBlocks), maxBlocks_(maxBlocks)
    {
    }

    // The rest is for the caller holding mutex_.

    // Stopped, holding no block (on open, reset and close).
    void dropBlocks()
    {
        started_ = false;
        queued_.clear();
        done_.clear();
        frontFilled_ = 0;
    }
    // The front queued block completes with bytesRecorded bytes; the caller announces it once it
    // lets go of mutex_.
    void completeFront(uint32_t bytesRecorded)
    {
        services::CaptureBlock* block = queued_.pop();
        block->bytesRecorded = bytesRecorded;
        done_.push(block); // never full: it holds only blocks taken from queued_
        frontFilled_ = 0;
    }
    // Copies n bytes on into the queued blocks, completing each that fills up; what finds no block
    // is dropped. True when a block completed. Neither allocates nor waits when the device has a
    // block limit.
    bool fill(const uint8_t* bytes, size_t n)
    {
        bool completed = false;
        while (n > 0) {
            services::CaptureBlock* block = queued_.front();
            if (!block)
                break;
            size_t part = std::min<size_t>(n, block->bufferLength - frontFilled_);
            std::memcpy(block->data + frontFilled_, bytes, part);
            frontFilled_ += static_cast<uint32_t>(part);
            bytes += part;
            n -= part;
            if (frontFilled_ >= block->bufferLength) {
                completeFront(frontFilled_);
                completed = true;
            }
        }
        return completed;
    }

    // Not holding mutex_, on the thread that completed blocks: tells the reader of a device that
    // notifies, which may take and queue blocks from inside the call.
    void announceCompleted()
    {
        std::lock_guard<std::mutex> hold(notifyMutex_);
        if (notify_)
            notify_();
    }

    // Set by a device whose blocks complete on a thread of its own (a sound server's callbacks, a
    // file played on the real clock), which then hands them over there through
    // setCompletionNotify; a device paced by a simulated clock (files, scripts) keeps being
    // polled, on that clock's schedule.
    bool notifies_ = false;
    bool started_ = false;
    BlockQueue<services::CaptureBlock> queued_;
    BlockQueue<services::CaptureBlock> done_;
    uint32_t frontFilled_ = 0;
    int starts_ = 0, stops_ = 0, resets_ = 0; // calls that took effect

private:
    size_t maxBlocks_;
    std::mutex notifyMutex_; // guards notify_ and is held while it runs; taken before mutex_
    std::function<void()> notify_;
};

// Blocks play in the order written; finished ones are reported through done_(context_).
class BlockOutputDevice : public DeviceBase<services::OutputDevice> {
public:
    int write(services::OutputBlock& block) override
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (!open_)
            return fail(common::kErrAudioNotOpen);
        if (queued_.contains(&block))
            return fail(common::kErrAudioStillPlaying);
        if (!queued_.push(&block))
            return fail(common::kErrAudioQueueFull);
        return 0;
    }
    int pause() override
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (!open_)
            return fail(common::kErrAudioNotOpen);
        paused_ = true;
        return 0;
    }
    int restart() override
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (!open_)
            return fail(common::kErrAudioNotOpen);
        paused_ = false;
        return 0;
    }
    int flush() override
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (!open_)
            return fail(common::kErrAudioNotOpen);
        queued_.clear();
        flushed();
        return 0;
    }

protected:
    // After flush dropped the queue, under mutex_: forget the position in the front block.
    virtual void flushed() {}

    // maxBlocks: how many blocks may be queued (0: no limit; the queue grows).
    explicit BlockOutputDevice(size_t maxBlocks) : queued_(maxBlocks) {}

    // The caller holds mutex_: playing, nothing queued, finished blocks going to done(context).
    void beginOpen(DoneCallback done, void* context)
    {
        paused_ = false;
        queued_.clear();
        done_ = done;
        context_ = context;
    }

    bool paused_ = false;
    DoneCallback done_ = nullptr;
    void* context_ = nullptr;
    BlockQueue<services::OutputBlock> queued_;
};

} // namespace platform
