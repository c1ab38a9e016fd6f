// Tone output through RtAudio: the default output of the first API that opens (alsa, jack; the
// pulse server is platform/pulse's), or the first output whose name contains a given text. The
// stream callback plays the queued blocks in turn and, outside its lock, reports each finished one
// through the done callback, which may write it again; it never allocates or blocks.
#pragma once

#include "platform/device/BlockDevice.h"
#include "platform/rtaudio/RtAudioDevices.h"
#include "platform/rtaudio/RtAudioStreams.h"

#include <memory>
#include <string>

namespace platform {

class RtAudioOutputDevice final : public BlockOutputDevice {
public:
    explicit RtAudioOutputDevice(std::string nameFilter = "");
    ~RtAudioOutputDevice() override;
    RtAudioOutputDevice(const RtAudioOutputDevice&) = delete;
    RtAudioOutputDevice& operator=(const RtAudioOutputDevice&) = delete;

    std::string errorText() const;
    std::string openedName() const;

    int open(const services::WaveFormat& format, DoneCallback done, void* context) override;
    int close() override;
    // The sound system went away under the stream (a JACK server that stopped, an ALSA error),
    // so that the stream's owner closes it and opens anew.
    bool lost() const override;

    // The stream callback's work (public for the C callback).
    void onOutput(int16_t* samples, unsigned frames);
    // The stream's error report: the sound system has gone. Only one stream is ever open, so its
    // generation is not checked.
    void onStreamError(uint64_t generation, const std::string& text);

private:
    static constexpr size_t kMaxBlocks = 8;

    void flushed() override { frontPlayed_ = 0; }

    std::string nameFilter_;
    std::unique_ptr<OpenStream> stream_;
    bool lost_ = false;        // the sound system went away: blocks finish silently at their pace
    uint32_t rate_ = 0;        // samples per second of the open stream
    uint32_t frontPlayed_ = 0; // bytes of the front block already played
    std::string openedName_;
};

} // namespace platform
