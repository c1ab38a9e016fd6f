// TakeRecorder: a take of what the tuner hears, written as a FLAC file (16-bit mono at the
// capture rate) while the tuner goes on. The engine thread hands it the samples (SampleSink);
// a thread of its own encodes and writes them, so that a slow or full disk never holds up the
// frame cycle. The file is written under a temporary name beside the final one and renamed when
// the take stops; a write that fails (a full disk, a file too large) stops the take there and
// what was written before it stays a valid file, which the stop still names.
// start, stop and the queries: engine thread. takeSamples: engine thread.
#pragma once

#include "services/AudioFormat.h"
#include "services/SampleSink.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {

class TakeRecorder final : public services::SampleSink {
public:
    // How the take's name is given: chosen by the user (an existing file of that name is
    // replaced, and the folder may be reached through a link), or made by the program (an
    // existing take is never replaced: " (2)", " (3)" ... are tried, and a folder that is a
    // link is refused).
    enum class Naming { Given, Made };
    // Samples waiting for the writer at most: 20 s of capture. More than that (a disk that
    // stalls for so long) stops the take as a failed write would.
    static constexpr size_t kQueueSamples = 20 * services::kCaptureRate;

    TakeRecorder() = default;
    ~TakeRecorder() override;
    TakeRecorder(const TakeRecorder&) = delete;
    TakeRecorder& operator=(const TakeRecorder&) = delete;

    // Begins a take into folder/name at rate. 0, or an errno value with errorText() saying
    // why (the folder missing or not writable, a name that is not a file name).
    [[nodiscard]] int start(const std::string& folder, const std::string& name, uint32_t rate,
                            Naming naming);
    // Ends the take: the last samples written, the file completed and renamed to its name.
    // 0, or an errno value with errorText(); a take whose writing failed earlier still returns
    // that failure, after keeping what was written. Nothing to do when no take runs.
    [[nodiscard]] int stop();

    bool recording() const { return running_; }
    // The writing failed (errorText says why): the take should be stopped.
    bool failed() const { return failed_.load(std::memory_order_relaxed); }
    // Seconds of sound taken so far (also the length of the file once stopped).
    double seconds() const;
    // The take's file: the path it has once stopped (with a " (2)" made for it, if any).
    const std::string& path() const { return path_; }
    const std::string& errorText() const { return error_; }

    void takeSamples(const int16_t* samples, uint32_t count) override;

private:
    struct Writer; // the libsndfile side, on the writer thread
    void writerLoop();
    void fail(int code, const std::string& why);

    std::string path_;
    std::string error_;
    uint32_t rate_ = 0;
    bool running_ = false;
    uint64_t taken_ = 0; // samples handed over since start
    int folderFd_ = -1;
    std::string tempName_;
    std::string name_;
    Naming naming_ = Naming::Given;
    Writer* writer_ = nullptr;

    std::mutex lock_; // guards queue_, stopping_, failCode_, failText_
    std::condition_variable wake_;
    std::vector<int16_t> queue_;
    bool stopping_ = false;
    int failCode_ = 0;
    std::string failText_;
    std::atomic<bool> failed_{false};
    std::thread thread_;
};

} // namespace platform
