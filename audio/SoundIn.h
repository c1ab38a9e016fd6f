// The program's capture module: one SndinDevice configured for the tuner, the history of the
// newest 4096 samples read, the capture counters and the frame reads of the engine's cycle.
// Every member is called on the engine thread; nSndinOverflow alone is written by the capture
// thread. Each owner builds its own instance with a clock and a capture device: the programs
// with the real ones (or a recording on the simulated clock), the tests with scripted ones.
#pragma once

#include "audio/AutoGain.h"
#include "audio/InputLevel.h"
#include "audio/SndinDevice.h"
#include "services/SampleSink.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace audio {

class SoundIn {
public:
    static constexpr uint32_t kHistorySize = 4096;
    static constexpr uint32_t kReopenPauseMs = 500;
    // The sensitivity: a gain on every captured sample before it enters the ring, as a
    // microphone preamp would apply it. 0 dB leaves every sample as captured.
    static constexpr int kMaxGainDb = 30;
    static constexpr int kGainStepDb = 3; // the steps offered to the user
    // A fixed step is applied as the device delivers; Auto is chosen and applied as the engine
    // reads, once it has seen the samples it is for (AutoGain.h).
    enum class GainMode { Fixed, Auto };
    // What the user chose: a fixed step of db, or Auto (db unused).
    struct Sensitivity {
        GainMode mode = GainMode::Fixed;
        int db = 0;
        bool operator==(const Sensitivity&) const = default;
    };

    // Reports a failure to the user (the program connects its error box): message, code.
    using ErrorReport = std::function<void(const char* message, int code)>;
    static constexpr const char* kResumeFailedMessage =
        "Sound input lost: the capture device did not open again. Zarvio keeps trying; check "
        "that the sound server runs and the input is there.";

    SoundIn() = default;
    SoundIn(services::Clock& clock, services::CaptureDevice& device) { attach(clock, device); }
    SoundIn(const SoundIn&) = delete;
    SoundIn& operator=(const SoundIn&) = delete;

    // Before the first open.
    void attach(services::Clock& clock, services::CaptureDevice& device);
    void setErrorReport(ErrorReport report) { errorReport = std::move(report); }

    // 0 on success, kErrNoAudioInput when the device cannot be configured or opened. The engine
    // passes (11025, 367, 30).
    int open(uint32_t rate, uint32_t samplesPerBlock, uint32_t blockCount);
    void closeDevice();
    // Pauses 500 ms and opens the device again; the first failure of a run is reported with
    // kResumeFailedMessage, the device's words for it and its last error, later ones are
    // silent.
    void reopen();
    // The capture device's words for its last failure (empty when it said nothing).
    std::string lastErrorText() const { return driver ? driver->lastErrorText() : std::string(); }
    void shutdown();

    // Exactly n new samples into dst[0..n-1] (n >= 1), or false with nothing changed.
    bool readFrame(int16_t* dst, uint32_t n);
    // Drains every waiting sample into the history, then fills dst[0..n-1] with the newest n
    // history samples, oldest first; n above 4096 counts as 4096. Returns the samples drained;
    // 0 leaves dst untouched.
    uint32_t readLatest(int16_t* dst, uint32_t n);
    // True when the capture thread stores blocks as the device completes them and says so:
    // waitForDelivery then wakes when samples arrive. False: the caller polls.
    bool wakesOnDelivery() const { return device.isWokenByDevice(); }
    // Waits up to ms for the capture thread to store a block; false on time-out. A block stored
    // since the last wait ends the next one at once.
    bool waitForDelivery(uint32_t ms) { return delivered->wait(ms); }
    // Waiting samples as a whole percentage of the ring.
    unsigned fillPercent();
    unsigned availableSamples();
    uint32_t sampleRate() const { return rate; }
    // "nSndinOverflow = %ld\ntotalSndin = %d\n\nDump = 0" into text (size bytes, truncated and
    // NUL-terminated); returns what snprintf returns.
    int formatStats(char* text, size_t size) const;
    std::string formatStats() const;

    // A fixed step of 0..30 dB (any whole number; common::kErrBadArgument and nothing changed
    // otherwise). Any time, also while open: blocks completed from then on get the new gain.
    [[nodiscard]] int setGainDb(int db);
    // The automatic sensitivity from the next read on, starting from 0 dB; common::kErrNoMemory
    // (the mode unchanged) when its buffers cannot be made.
    [[nodiscard]] int setAutoGain();
    GainMode gainMode() const { return mode; }
    // Either of the two above, with its code (nothing changed on a failure).
    [[nodiscard]] int setSensitivity(Sensitivity chosen);
    Sensitivity sensitivity() const { return {mode, gain}; }
    // The gain in use, in whole dB: the fixed step, or Auto's at the last read.
    int gainDb() const;
    const AutoGain& autoGain() const { return automatic; }
    // round(65536 x 10^(db / 20)).
    static uint32_t GainQ16(int db);
    // The level of the samples read (after the gain).
    const InputLevel& level() const { return inputLevel; }

    // Every sample read from here on, after both gains, also goes to sink (null: none), once
    // and in order: a take records what the tuner hears. Not owned.
    void setSampleSink(services::SampleSink* sink) { sampleSink = sink; }

    bool opened() const { return isOpen; }
    long overflowCount() const { return nSndinOverflow.load(std::memory_order_relaxed); }
    uint32_t deliveredSamples() const { return totalSndin; }
    SndinDevice& sndinDevice() { return device; }

private:
    // The samples just taken from the ring, in place: Auto's gain, then the history.
    void takeSamples(int16_t* samples, uint32_t n);
    void appendHistory(const int16_t* samples, uint32_t n);

    services::CaptureDevice* driver = nullptr;
    services::Clock* clock = nullptr;
    std::unique_ptr<services::Event> delivered; // set by the capture thread for each stored block
    ErrorReport errorReport;
    SndinDevice device;

    bool isOpen = false;
    bool resumeFailureReported = false;
    uint32_t rate = 0;
    uint32_t samplesPerBlock = 0;
    uint32_t blockCount = 0;
    uint32_t ringSamples = 0;
    int16_t history[kHistorySize] = {};
    uint32_t historyWrite = 0;
    std::atomic<int32_t> nSndinOverflow{0}; // written by the capture thread
    uint32_t totalSndin = 0;                // wraps; shown as a signed 32-bit count
    int gain = 0;                           // dB, the fixed step
    GainMode mode = GainMode::Fixed;
    AutoGain automatic;
    InputLevel inputLevel;
    services::SampleSink* sampleSink = nullptr;
};

} // namespace audio
