// A capture device that plays a sound file into the capture blocks at the clock's pace (real or
// simulated), converted to the opened rate, mono 16-bit. At the end of the file the partly
// filled block completes short and endOfFile() turns true; nothing more is delivered.
#pragma once

#include "platform/BlockDevice.h"
#include "platform/Clock.h"
#include "platform/ClockPacing.h"
#include "platform/sndfile/SoundFileReader.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class FileCaptureDevice final : public BlockCaptureDevice {
public:
    FileCaptureDevice(Clock& clock, std::string path);
    ~FileCaptureDevice() override;
    FileCaptureDevice(const FileCaptureDevice&) = delete;
    FileCaptureDevice& operator=(const FileCaptureDevice&) = delete;

    // Why the last open failed ("" when it did not); safe from any thread after the open returns.
    std::string errorText() const;
    bool endOfFile() const { return endOfFile_.load(); }
    uint64_t deliveredSamples() const { return delivered_.load(); }

    unsigned deviceCount() override { return 1; }
    int open(unsigned id, const WaveFormat& format) override;
    int close() override;

private:
    void turn();

    Clock& clock_;
    std::string path_;
    SoundFileReader reader_; // the worker's alone while open
    uint32_t rate_ = 0;
    std::atomic<bool> endOfFile_{false};
    std::atomic<uint64_t> delivered_{0};
    SamplePace pace_; // of the samples delivered
    std::vector<int16_t> chunk_;
    PacingWorker worker_;
};

} // namespace platform
