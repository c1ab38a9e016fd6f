// Microphone capture through RtAudio (ALSA and JACK; the pulse server is platform/pulse's).
// Device ids: one per usable API (alsa, jack, in that order), each that API's default input, or,
// when a name was given, the inputs whose name contains it. The stream's callbacks (of whatever
// length) fill the queued blocks; a full block moves to the completion queue. The callback never
// allocates or blocks, and holds the lock only to copy. close returns at once: the stream closes on
// the device's closer thread, and its late callbacks fill nothing.
#pragma once

#include "platform/device/BlockDevice.h"
#include "platform/pulse/PulseClient.h"
#include "platform/rtaudio/RtAudioDevices.h"
#include "platform/rtaudio/RtAudioStreams.h"

#include <memory>
#include <string>
#include <vector>

namespace platform {

class RtAudioCaptureDevice final : public BlockCaptureDevice {
public:
    static constexpr size_t kMaxBlocks = 256;

    // nameFilter empty: the default inputs.
    explicit RtAudioCaptureDevice(std::string nameFilter = "");
    // Waits for every stream handed over to have closed.
    ~RtAudioCaptureDevice() override;
    RtAudioCaptureDevice(const RtAudioCaptureDevice&) = delete;
    RtAudioCaptureDevice& operator=(const RtAudioCaptureDevice&) = delete;

    // The sound system's words for the last failure.
    std::string errorText() const;
    // "api: name" of the open device.
    std::string openedName() const;

    unsigned deviceCount() override;
    // deviceCount beside what the pulse server was just found to have.
    unsigned countBeside(const pulse::ServerDevices& server);
    int open(unsigned id, const services::WaveFormat& format) override;
    // Stops delivery at once and leaves the stream's close to the closer thread, since RtAudio's
    // close waits for a blocking read. Never reports a failure of that close.
    int close() override;
    // start and stop only switch delivery: the stream keeps running while stopped and its input
    // is dropped, so that a stop or start from the reader (on the stream's own thread) never waits
    // on the sound system.

    // The stream callback's work (public for the C callbacks), on the stream's thread, for the
    // stream of that generation: false once it has failed or been closed, so that it ends.
    bool onInput(uint64_t generation, const int16_t* samples, unsigned frames);
    bool isRunning(uint64_t generation) const;
    // The stream failed on its thread; the device delivers nothing more until opened again.
    void onStreamError(uint64_t generation, const std::string& text);
    // Closed streams whose close has not finished yet (for tests).
    size_t closesPending() const;

private:
    int openJack(std::unique_ptr<OpenStream> stream, const AudioDeviceEntry& entry,
                 const services::WaveFormat& format);

    std::string nameFilter_;
    std::vector<AudioDeviceEntry> candidates_;
    std::unique_ptr<OpenStream> stream_;
    uint64_t generation_ = 0;     // of the stream being opened or open; 0: none
    uint64_t lastGeneration_ = 0; // the latest given out
    bool failed_ = false;         // the stream reported a failure on its thread
    std::string openedName_;
    StreamCloser closer_; // last: it ends before the state its streams' callbacks use
};

} // namespace platform
