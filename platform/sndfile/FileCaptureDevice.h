// A capture device that plays a sound file into the capture blocks at the clock's pace (real or
// simulated), converted to the opened rate, mono 16-bit. At the end of the file the partly
// filled block completes short and endOfFile() turns true; nothing more is delivered.
// The file is opened once, by openSource or the first open, and read on from where it stands
// by every later open: so a named pipe or standard input ("-") is read like a file, and a
// capture restart goes on with the stream rather than starting it again.
// A notified device on a source that is not a regular file (a named pipe, a pipe on standard
// input) opens and reads it on a feeder thread of its own into a bounded buffer, since such a
// source may keep its writer (or its next bytes) away for ever: the capture then stalls, as a
// microphone would, and the run, its time limit and its quit go on.
#pragma once

#include "platform/device/BlockDevice.h"
#include "platform/device/ClockPacing.h"
#include "platform/sndfile/SoundFileReader.h"
#include "services/Clock.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {

class FileCaptureDevice final : public BlockCaptureDevice {
public:
    // Notified: the device hands each block it completes to its reader on its own worker, so
    // that no one polls (a program on the real clock). Polled: the capture thread takes the
    // blocks on the clock's schedule, so that a run on a simulated clock goes the same
    // way step for step.
    enum class Completion { Polled, Notified };

    FileCaptureDevice(services::Clock& clock, std::string path,
                      Completion completion = Completion::Polled);
    ~FileCaptureDevice() override;
    FileCaptureDevice(const FileCaptureDevice&) = delete;
    FileCaptureDevice& operator=(const FileCaptureDevice&) = delete;

    // Why the last open failed ("" when it did not); safe from any thread after the open returns.
    // For a fed source, also why it failed later (a header that came bad).
    std::string errorText() const;
    bool endOfFile() const { return endOfFile_.load(); }
    // The end came before the file's header said it would (errorText() says so).
    bool endedEarly() const { return endedEarly_.load(); }
    uint64_t deliveredSamples() const { return delivered_.load(); }
    // Whether any sample was delivered since the device was made.
    bool gaveSamples() const { return gaveSamples_.load(); }

    // Opens the file for the given rate now (an open at that rate then uses it), so that a
    // program can refuse a bad file before anything else starts. 0, or common::kErrAudioFile with
    // errorText() saying why; common::kErrAudioAlreadyOpen while the device is open. A fed source
    // is waited for up to kFeedOpenWaitMs: one whose writer has not come by then is 0, and is
    // opened when it comes.
    int openSource(uint32_t rate);
    static constexpr uint32_t kFeedOpenWaitMs = 1000;

    unsigned deviceCount() override { return 1; }
    int open(unsigned id, const services::WaveFormat& format) override;
    int close() override;

    // The longest wait between two turns while nothing is due.
    static constexpr uint32_t kIdleWaitMs = 100;
    // How often a fed source that has nothing is looked at again.
    static constexpr uint32_t kFedPollMs = 10;

private:
    // What the feeder thread and the device share; the thread keeps it alive, so that a device
    // gone while its feeder still waits for a writer leaves it nothing dangling.
    struct Feed {
        enum class State { Opening, Open, Failed, Ended };
        static constexpr size_t kSamples = 16384; // about 1.5 s at the capture's rate

        std::mutex lock;
        std::condition_variable changed; // a state or room for the feeder, both ways
        State state = State::Opening;
        bool abandoned = false; // the device is gone: the feeder stops at its next turn
        std::string why;        // of Failed
        std::vector<int16_t> ring = std::vector<int16_t>(kSamples);
        size_t start = 0, count = 0;
    };
    static void Feeder(std::shared_ptr<Feed> feed, std::string path, uint32_t rate);
    // Starts the feeder once; under mutex_.
    void startFeed(uint32_t rate);
    // Samples from the feed (what it holds now, never waiting).
    size_t takeFed(int16_t* to, size_t count);
    // The feed ended or failed and holds nothing more; a failure's words into errorText_.
    bool feedOver();

    // Opens reader_ unless it is open at rate already; under mutex_.
    int openSourceLocked(uint32_t rate);
    // Delivers what is due and announces the blocks it completed; returns the milliseconds until
    // the next turn has something to do.
    uint32_t turn();
    // turn's work under mutex_; completed says whether a block completed.
    uint32_t deliverDue(bool& completed);
    // count samples into to: the read-ahead ones first, then from the file.
    size_t take(int16_t* to, size_t count);
    // Reads ahead until count samples (at most the chunk's size) wait to be delivered.
    void stage(size_t count);

    services::Clock& clock_;
    std::string path_;
    SoundFileReader reader_; // the worker's alone while open
    uint32_t rate_ = 0;
    uint32_t sourceRate_ = 0; // the rate reader_ is open for; 0: not open
    std::atomic<bool> endOfFile_{false};
    std::atomic<uint64_t> delivered_{0};
    std::atomic<bool> gaveSamples_{false};
    std::atomic<bool> endedEarly_{false};
    const bool fed_; // read through the feeder (see above)
    std::shared_ptr<Feed> feed_;
    SamplePace pace_; // of the samples delivered
    std::vector<int16_t> chunk_;
    std::vector<int16_t> staged_; // read from the file ahead of their delivery
    size_t stagedStart_ = 0;
    size_t stagedCount_ = 0;
    PacingWorker worker_;
};

} // namespace platform
