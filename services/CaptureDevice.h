// A sound input that fills caller-owned blocks in queue order and hands each completed block back
// through a completion queue, which its reader drains.
#pragma once

#include "services/AudioFormat.h"

#include <cstdint>
#include <functional>
#include <string>

namespace services {

// A caller-owned block header. The device writes bytesRecorded (and the data) between queue and
// completion; the caller must not touch a queued block.
struct CaptureBlock {
    uint8_t* data = nullptr;
    uint32_t bufferLength = 0;  // bytes
    uint32_t bytesRecorded = 0; // bytes, written by the device, at most bufferLength
    uintptr_t user = 0;         // the caller's value, carried through
};

// The engine thread opens, starts, stops, resets and closes; the reader (a capture thread, or the
// device's own thread inside notify) drains completions and queues blocks again (and may stop or
// start). Implementations are thread-safe
// for that use. Results are 0 or a common::kErrAudio* code.
class CaptureDevice {
public:
    static constexpr unsigned kDefaultDevice = 0xFFFFFFFFu;

    virtual ~CaptureDevice() = default;

    // Input devices available; ids run from 0 (the system's default input) to the count - 1.
    virtual unsigned deviceCount() = 0;
    // Opens device id (or kDefaultDevice) with format; stopped, no blocks queued.
    virtual int open(unsigned id, const WaveFormat& format) = 0;
    // Appends a block to the fill queue; its bytesRecorded is reset to 0.
    virtual int queue(CaptureBlock& block) = 0;
    // The oldest completed block not yet taken, or null. Never waits.
    virtual CaptureBlock* takeCompleted() = 0;
    // Starts or resumes filling. A stop keeps the queued blocks, including a partly filled one.
    virtual int start() = 0;
    virtual int stop() = 0;
    // Stops and takes back every block: afterwards the device refers to none of them, and the
    // completion queue is empty.
    virtual int reset() = 0;
    virtual int close() = 0;

    // The code of the last failed call, or 0; and its text (empty when there is none).
    virtual int lastError() const = 0;
    virtual void clearLastError() = 0;
    // The sound system's own words for the last failure (a rate refused, a busy or missing
    // device, a server that cannot be reached); empty when it said nothing.
    virtual std::string lastErrorText() const { return {}; }

    // Asks the device to call notify each time blocks complete, on the device's own thread and
    // outside its lock, so that the reader can take them there and then: notify may call
    // takeCompleted, queue, start and stop, but not open, reset or close. Null stops the calls;
    // once it returns, no call of the old notify is under way. Engine thread, while capture is
    // stopped. False, and nothing changed, for a device that does not notify: its blocks are
    // polled for.
    virtual bool setCompletionNotify(std::function<void()> notify)
    {
        static_cast<void>(notify);
        return false;
    }
};

} // namespace services
