// A capture device for long runs on the simulated clock: blocks fill at the clock's pace from a
// signal function of the sample index, and a stall can be scripted at sample positions that
// repeat, so that it always begins on a block boundary. Its queues are fixed arrays: after open
// it allocates nothing, however long it runs. Samples cut off by a reset or close (a partly filled
// block) are counted, so a run's samples can be accounted for exactly. One thread (the simulated
// clock's): the capture thread's turns run inside the engine's sleeps.
#pragma once

#include "services/CaptureDevice.h"
#include "services/Clock.h"

#include <array>
#include <cstdint>
#include <memory>

namespace soak {

class GeneratorCaptureDevice : public services::CaptureDevice {
public:
    using Signal = int16_t (*)(uint64_t sampleIndex);

    GeneratorCaptureDevice(services::Clock& clock, Signal signal) : clock_(clock), signal_(signal)
    {
    }
    ~GeneratorCaptureDevice() override { (void)close(); }
    GeneratorCaptureDevice(const GeneratorCaptureDevice&) = delete;
    GeneratorCaptureDevice& operator=(const GeneratorCaptureDevice&) = delete;

    // From sample index `first` on, every `period` samples, nothing arrives for `ms` of clock
    // time (as if the headset were pulled out and put back).
    void stallEvery(uint64_t first, uint64_t period, uint32_t ms)
    {
        nextStall_ = first;
        stallPeriod_ = period;
        stallMs_ = ms;
    }

    uint64_t generatedSamples() const { return generated_; } // into blocks, partial ones too
    uint64_t takenSamples() const { return taken_; }         // in completed blocks handed out
    uint64_t cutSamples() const { return cut_; }             // in partial blocks taken back
    uint64_t stalls() const { return stalls_; }
    int opens() const { return opens_; }

    unsigned deviceCount() override { return 1; }
    int open(unsigned, const services::WaveFormat& format) override
    {
        if (open_)
            return fail(common::kErrAudioAlreadyOpen);
        if (!services::IsMonoPcm16(format))
            return fail(common::kErrAudioBadFormat);
        open_ = true;
        started_ = false;
        rate_ = format.samplesPerSec;
        ++opens_;
        stop_ = clock_.createEvent();
        lastTick_ = clock_.GetTickCount();
        elapsedMs_ = originMs_ = 0;
        originSamples_ = generated_;
        task_ = clock_.startPeriodic(1, *stop_, [this] { turn(); });
        return 0;
    }
    int queue(services::CaptureBlock& block) override
    {
        if (!open_)
            return fail(common::kErrAudioNotOpen);
        if (queued_.full())
            return fail(common::kErrAudioBadFormat); // more blocks than any caller queues
        block.bytesRecorded = 0;
        queued_.push(&block);
        return 0;
    }
    services::CaptureBlock* takeCompleted() override
    {
        if (done_.empty())
            return nullptr;
        services::CaptureBlock* block = done_.pop();
        taken_ += block->bytesRecorded / 2;
        return block;
    }
    int start() override
    {
        if (!open_)
            return fail(common::kErrAudioNotOpen);
        started_ = true;
        return 0;
    }
    int stop() override
    {
        if (!open_)
            return fail(common::kErrAudioNotOpen);
        started_ = false;
        return 0;
    }
    int reset() override
    {
        if (!open_)
            return fail(common::kErrAudioNotOpen);
        started_ = false;
        takeBack();
        return 0;
    }
    int close() override
    {
        if (task_) {
            stop_->set();
            task_->join();
            task_.reset();
            stop_.reset();
        }
        if (!open_)
            return fail(common::kErrAudioNotOpen);
        open_ = started_ = false;
        takeBack();
        return 0;
    }
    int lastError() const override { return lastError_; }
    void clearLastError() override { lastError_ = 0; }

private:
    // A fixed-capacity FIFO of block pointers.
    struct Fifo {
        std::array<services::CaptureBlock*, 64> items{};
        uint32_t head = 0, count = 0;
        bool empty() const { return count == 0; }
        bool full() const { return count == items.size(); }
        void push(services::CaptureBlock* b)
        {
            items[(head + count) % items.size()] = b;
            ++count;
        }
        services::CaptureBlock* front() const { return items[head]; }
        services::CaptureBlock* pop()
        {
            services::CaptureBlock* b = items[head];
            head = static_cast<uint32_t>((head + 1) % items.size());
            --count;
            return b;
        }
        void clear() { head = count = 0; }
    };

    int fail(int code)
    {
        lastError_ = code;
        return code;
    }

    void takeBack()
    {
        cut_ += frontFilled_;
        frontFilled_ = 0;
        queued_.clear();
        done_.clear();
    }

    // Every millisecond: the samples due by now go into the queued blocks. Time spent stopped,
    // stalled or without a block to fill is not owed later.
    void turn()
    {
        const uint32_t tick = clock_.GetTickCount();
        elapsedMs_ += tick - lastTick_; // modulo 2^32, like the tick count
        lastTick_ = tick;
        if (stalling_ && tick - stallStartTick_ >= stallMs_)
            stalling_ = false;
        if (!open_ || !started_ || stalling_) {
            originMs_ = elapsedMs_;
            originSamples_ = generated_;
            return;
        }
        const uint64_t due = originSamples_ + (elapsedMs_ - originMs_) * rate_ / 1000u;
        while (generated_ < due && !queued_.empty()) {
            if (stallPeriod_ != 0 && generated_ == nextStall_) {
                nextStall_ += stallPeriod_;
                ++stalls_;
                stalling_ = true;
                stallStartTick_ = tick;
                originMs_ = elapsedMs_;
                originSamples_ = generated_;
                return;
            }
            services::CaptureBlock* block = queued_.front();
            auto* dst = reinterpret_cast<int16_t*>(block->data);
            const uint32_t capacity = block->bufferLength / 2;
            dst[frontFilled_] = signal_(generated_);
            ++generated_;
            if (++frontFilled_ == capacity) {
                block->bytesRecorded = capacity * 2;
                done_.push(queued_.pop());
                frontFilled_ = 0;
            }
        }
        if (queued_.empty()) {
            originMs_ = elapsedMs_;
            originSamples_ = generated_;
        }
    }

    services::Clock& clock_;
    Signal signal_;
    bool open_ = false;
    bool started_ = false;
    uint32_t rate_ = 0;
    int lastError_ = 0;
    int opens_ = 0;
    Fifo queued_, done_;
    uint32_t frontFilled_ = 0; // samples already in the oldest queued block

    uint64_t generated_ = 0, taken_ = 0, cut_ = 0, stalls_ = 0;
    uint64_t nextStall_ = 0, stallPeriod_ = 0;
    uint32_t stallMs_ = 0;
    bool stalling_ = false;
    uint32_t stallStartTick_ = 0; // the clock's tick count; a stall outlasts a close and open

    uint32_t lastTick_ = 0;
    uint64_t elapsedMs_ = 0, originMs_ = 0, originSamples_ = 0;
    std::unique_ptr<services::Event> stop_;
    std::unique_ptr<services::PeriodicTask> task_;
};

} // namespace soak
