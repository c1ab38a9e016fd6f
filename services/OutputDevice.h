// A sound output that plays caller-owned blocks in the order written and reports each finished
// block through a callback on the device's own context (another thread than the caller's).
#pragma once

#include "services/AudioFormat.h"

#include <cstdint>
#include <string>

namespace services {

// A caller-owned block header; the caller must not change a block the device holds.
struct OutputBlock {
    int16_t* data = nullptr;
    uint32_t bufferLength = 0; // bytes to play
    uintptr_t user = 0;
};

class OutputDevice {
public:
    // Called once per finished block, in the order written, on the device's context; it may write
    // the block again. It must not call pause, restart or close.
    using DoneCallback = void (*)(void* context, OutputBlock& block);

    virtual ~OutputDevice() = default;

    // Opens the default output with format, playing (nothing queued). Results are 0 or
    // common::kErrAudio*.
    virtual int open(const WaveFormat& format, DoneCallback done, void* context) = 0;
    // Queues a block behind the others; common::kErrAudioStillPlaying if the device holds it
    // already.
    virtual int write(OutputBlock& block) = 0;
    // Pausing keeps the queued blocks and the position in the current one.
    virtual int pause() = 0;
    virtual int restart() = 0;
    // Drops every queued block without reporting it (and whatever of it the device had taken but
    // not yet played), staying open: for a paused device, so that the next block written is the
    // next heard.
    virtual int flush() = 0;
    // Stops, gives back every block without reporting them, and closes. When it returns no
    // callback runs or will run, and the device refers to no block.
    virtual int close() = 0;

    virtual int lastError() const = 0;
    virtual void clearLastError() = 0;
    // The sound system's own words for the last failure; empty when it said nothing.
    virtual std::string lastErrorText() const { return {}; }
    // The sound system went away under the open stream (a server that died, a sink unloaded):
    // nothing written is heard any more, and only a close and a new open can bring sound back.
    virtual bool lost() const { return false; }
};

} // namespace services
