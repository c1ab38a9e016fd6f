// Microphone capture through RtAudio. Device ids: one per usable API (pulse, alsa, jack, in
// that order), each that API's default input, or, when a name was given, the inputs whose name
// contains it. The stream's callbacks (of whatever length) fill the queued blocks; a full block
// moves to the completion queue. The callback never allocates or blocks, and holds the lock
// only to copy.
#pragma once

#include "platform/BlockDevice.h"
#include "platform/rtaudio/RtAudioDevices.h"

#include <memory>
#include <string>
#include <vector>

class RtAudio;

namespace platform {

class RtAudioCaptureDevice final : public BlockCaptureDevice {
public:
    static constexpr size_t kMaxBlocks = 256;

    // nameFilter empty: the default inputs.
    explicit RtAudioCaptureDevice(std::string nameFilter = "");
    ~RtAudioCaptureDevice() override;
    RtAudioCaptureDevice(const RtAudioCaptureDevice&) = delete;
    RtAudioCaptureDevice& operator=(const RtAudioCaptureDevice&) = delete;

    // The sound system's words for the last failure.
    std::string errorText() const;
    // "api: name" of the open device.
    std::string openedName() const;

    unsigned deviceCount() override;
    int open(unsigned id, const WaveFormat& format) override;
    int close() override;
    // start and stop only switch delivery: the stream keeps running while stopped and its input
    // is dropped, so that a stop or start from the capture thread never waits on the sound system.

    // The stream callback's work (public for the C callbacks), on the stream's thread: false once
    // the stream has failed, so that it ends.
    bool onInput(const int16_t* samples, unsigned frames);
    bool isRunning() const;
    // The stream failed on its thread; the device delivers nothing more until opened again.
    void onStreamError(const std::string& text);

private:
    std::string nameFilter_;
    std::vector<AudioDeviceEntry> candidates_;
    std::unique_ptr<RtAudio> audio_;
    bool failed_ = false; // the stream reported a failure on its thread
    std::string openedName_;
};

} // namespace platform
