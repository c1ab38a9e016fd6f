// Microphone capture through RtAudio. Device ids: one per usable API (pulse, alsa, jack, in
// that order), each that API's default input, or, when a name was given, the inputs whose name
// contains it. The stream's callbacks (of whatever length) fill the queued blocks; a full block
// moves to the completion queue. The callback never allocates or blocks, and holds the lock
// only to copy.
#pragma once

#include "platform/CaptureDevice.h"
#include "platform/rtaudio/RtAudioDevices.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class RtAudio;

namespace platform {

class RtAudioCaptureDevice final : public CaptureDevice {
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
    int queue(CaptureBlock& block) override;
    CaptureBlock* takeCompleted() override;
    int start() override;
    int stop() override;
    int reset() override;
    int close() override;
    int lastError() const override;
    void clearLastError() override;

    // The stream callback's work (public for the C callbacks), on the stream's thread: false once
    // the stream has failed, so that it ends.
    bool onInput(const int16_t* samples, unsigned frames);
    bool isRunning() const;
    // The stream failed on its thread; the device delivers nothing more until opened again.
    void onStreamError(const std::string& text);

private:
    int fail(int code, std::string text = "");

    std::string nameFilter_;
    std::vector<AudioDeviceEntry> candidates_;
    std::unique_ptr<RtAudio> audio_;
    mutable std::mutex mutex_;
    bool open_ = false;
    bool started_ = false;
    bool failed_ = false; // the stream reported a failure on its thread
    BlockQueue<CaptureBlock> queued_{kMaxBlocks};
    BlockQueue<CaptureBlock> done_{kMaxBlocks};
    uint32_t frontFilled_ = 0;
    int lastError_ = 0;
    std::string errorText_;
    std::string openedName_;
};

} // namespace platform
