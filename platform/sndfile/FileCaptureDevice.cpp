// A sound file played as the microphone; see FileCaptureDevice.h.
//
// Sections:
//   ---- the feeder
//   ---- the device
#include "platform/sndfile/FileCaptureDevice.h"

#include "common/ErrorCodes.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// A source whose reads may wait without end: anything but a regular file (a named pipe, a pipe
// or terminal on standard input). One that cannot be looked at is opened as a file, which says
// why it fails.
bool MayWaitForEver(const std::string& path)
{
    struct stat info {};
    const int found = path == "-" ? fstat(STDIN_FILENO, &info) : stat(path.c_str(), &info);
    return found == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

} // namespace

FileCaptureDevice::FileCaptureDevice(services::Clock& clock, std::string path,
                                     Completion completion)
    : BlockCaptureDevice(0), clock_(clock), path_(std::move(path)),
      fed_(completion == Completion::Notified && MayWaitForEver(path_))
{
    notifies_ = completion == Completion::Notified;
}

FileCaptureDevice::~FileCaptureDevice()
{
    close();
    if (feed_) {
        std::lock_guard<std::mutex> hold(feed_->lock);
        feed_->abandoned = true;
        feed_->changed.notify_all();
    }
}

// ---------------------------------------------------------------- the feeder

void FileCaptureDevice::Feeder(std::shared_ptr<Feed> feed, std::string path, uint32_t rate)
{
    SoundFileReader reader;
    const int opened = reader.open(path, rate); // waits for a pipe's writer and header
    {
        std::lock_guard<std::mutex> hold(feed->lock);
        feed->state = opened == 0 ? Feed::State::Open : Feed::State::Failed;
        feed->why = reader.errorText();
        feed->changed.notify_all();
    }
    if (opened != 0)
        return;
    std::vector<int16_t> chunk(1024);
    for (;;) {
        size_t room = 0;
        {
            std::unique_lock<std::mutex> hold(feed->lock);
            feed->changed.wait(hold,
                               [&] { return feed->abandoned || feed->count < Feed::kSamples; });
            if (feed->abandoned)
                return;
            room = Feed::kSamples - feed->count;
        }
        const size_t got = reader.read(chunk.data(), std::min(room, chunk.size())); // may wait
        std::lock_guard<std::mutex> hold(feed->lock);
        for (size_t i = 0; i < got; ++i)
            feed->ring[(feed->start + feed->count + i) % Feed::kSamples] = chunk[i];
        feed->count += got;
        if (got == 0 || reader.atEnd()) {
            feed->state = Feed::State::Ended;
            return;
        }
    }
}

void FileCaptureDevice::startFeed(uint32_t rate)
{
    if (feed_)
        return;
    feed_ = std::make_shared<Feed>();
    try {
        std::thread(&FileCaptureDevice::Feeder, feed_, path_, rate).detach();
    } catch (const std::system_error&) {
        feed_->state = Feed::State::Failed;
        feed_->why = path_ + ": no thread to read it.";
    }
}

size_t FileCaptureDevice::takeFed(int16_t* to, size_t count)
{
    std::lock_guard<std::mutex> hold(feed_->lock);
    const size_t got = std::min(count, feed_->count);
    for (size_t i = 0; i < got; ++i)
        to[i] = feed_->ring[(feed_->start + i) % Feed::kSamples];
    feed_->start = (feed_->start + got) % Feed::kSamples;
    feed_->count -= got;
    if (got > 0)
        feed_->changed.notify_all();
    return got;
}

bool FileCaptureDevice::feedOver()
{
    std::lock_guard<std::mutex> hold(feed_->lock);
    if (feed_->state == Feed::State::Failed)
        errorText_ = feed_->why;
    return feed_->count == 0 &&
           (feed_->state == Feed::State::Failed || feed_->state == Feed::State::Ended);
}

// ---------------------------------------------------------------- the device

std::string FileCaptureDevice::errorText() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return errorText_;
}

int FileCaptureDevice::openSourceLocked(uint32_t rate)
{
    if (sourceRate_ == rate)
        return 0;
    if (fed_) {
        if (feed_)
            return fail(common::kErrAudioFile, path_ + ": opened for another rate.");
        startFeed(rate);
        sourceRate_ = rate;
        chunk_.assign(4096, 0);
        staged_.assign(chunk_.size(), 0);
        stagedStart_ = 0;
        stagedCount_ = 0;
        return 0;
    }
    sourceRate_ = 0;
    if (reader_.open(path_, rate) != 0) {
        errorText_ = reader_.errorText();
        return common::kErrAudioFile;
    }
    errorText_.clear();
    sourceRate_ = rate;
    chunk_.assign(4096, 0);
    staged_.assign(chunk_.size(), 0);
    stagedStart_ = 0;
    stagedCount_ = 0;
    return 0;
}

int FileCaptureDevice::openSource(uint32_t rate)
{
    std::shared_ptr<Feed> feed;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (open_)
            return common::kErrAudioAlreadyOpen;
        const int code = openSourceLocked(rate);
        if (code != 0 || !fed_)
            return code;
        feed = feed_;
    }
    // A pipe whose writer comes at once is refused for a bad header as a file is.
    std::unique_lock<std::mutex> hold(feed->lock);
    feed->changed.wait_for(hold, std::chrono::milliseconds(kFeedOpenWaitMs),
                           [&] { return feed->state != Feed::State::Opening; });
    if (feed->state != Feed::State::Failed)
        return 0;
    const std::string why = feed->why;
    hold.unlock();
    std::lock_guard<std::mutex> device(mutex_);
    errorText_ = why;
    return common::kErrAudioFile;
}

int FileCaptureDevice::open(unsigned id, const services::WaveFormat& format)
{
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (open_)
            return fail(common::kErrAudioAlreadyOpen);
        if (id != 0 && id != kDefaultDevice)
            return fail(common::kErrAudioNoDevice);
        if (!services::IsMonoPcm16(format))
            return fail(common::kErrAudioBadFormat);
        if (openSourceLocked(format.samplesPerSec) != 0)
            return fail(common::kErrAudioFile);
        open_ = true;
        dropBlocks();
        rate_ = format.samplesPerSec;
        endOfFile_.store(false);
        delivered_.store(0);
        pace_.restart(clock_.GetTickCount(), 0);
    }
    if (worker_.startPaced(clock_, [this] { return turn(); }) != common::kOk) {
        (void)close();
        std::lock_guard<std::mutex> hold(mutex_);
        return fail(common::kErrAudioBackend, "no thread for the capture");
    }
    return 0;
}

size_t FileCaptureDevice::take(int16_t* to, size_t count)
{
    const size_t fromStage = std::min(count, stagedCount_);
    std::memcpy(to, staged_.data() + stagedStart_, fromStage * 2);
    stagedStart_ += fromStage;
    stagedCount_ -= fromStage;
    if (stagedCount_ == 0)
        stagedStart_ = 0;
    if (fromStage == count)
        return count;
    if (fed_)
        return fromStage + takeFed(to + fromStage, count - fromStage);
    return fromStage + reader_.read(to + fromStage, count - fromStage);
}

void FileCaptureDevice::stage(size_t count)
{
    count = std::min(count, staged_.size());
    if (stagedCount_ >= count)
        return;
    if (stagedStart_ > 0) {
        std::memmove(staged_.data(), staged_.data() + stagedStart_, stagedCount_ * 2);
        stagedStart_ = 0;
    }
    int16_t* to = staged_.data() + stagedCount_;
    stagedCount_ +=
        fed_ ? takeFed(to, count - stagedCount_) : reader_.read(to, count - stagedCount_);
}

uint32_t FileCaptureDevice::turn()
{
    bool completed = false;
    const uint32_t waitMs = deliverDue(completed);
    if (completed)
        announceCompleted();
    return waitMs;
}

uint32_t FileCaptureDevice::deliverDue(bool& completed)
{
    std::lock_guard<std::mutex> hold(mutex_);
    pace_.advance(clock_.GetTickCount());
    uint64_t delivered = delivered_.load();
    if (!open_ || !started_ || endOfFile_.load()) {
        pace_.rebase(delivered);
        // Closed or played out, nothing happens until the next open restarts the worker; a start
        // is waited for at the millisecond.
        return !open_ || endOfFile_.load() ? kIdleWaitMs : 1;
    }
    uint64_t due = pace_.due(rate_);
    while (delivered < due && !queued_.empty()) {
        services::CaptureBlock* block = queued_.front();
        uint32_t capacity = block->bufferLength / 2;
        uint64_t want = std::min<uint64_t>(
            {due - delivered, capacity - frontFilled_ / 2, uint64_t{chunk_.size()}});
        size_t got = take(chunk_.data(), static_cast<size_t>(want));
        std::memcpy(block->data + frontFilled_, chunk_.data(), got * 2);
        frontFilled_ += static_cast<uint32_t>(got * 2);
        delivered += got;
        if (got > 0)
            gaveSamples_.store(true);
        if (got < want && fed_ && !feedOver()) {
            // The pipe has nothing yet: the capture stalls, and the samples of this time are
            // not owed when the writer goes on.
            delivered_.store(delivered);
            pace_.rebase(delivered);
            return kFedPollMs;
        }
        bool end = got < want;
        if (frontFilled_ / 2 >= capacity || (end && frontFilled_ > 0)) {
            completeFront(frontFilled_);
            completed = true;
        }
        if (end) {
            if (!fed_ && reader_.endedEarly()) {
                errorText_ = reader_.errorText();
                endedEarly_.store(true);
            }
            endOfFile_.store(true);
            break;
        }
    }
    delivered_.store(delivered);
    if (queued_.empty()) {
        // Nowhere to put the samples of this time: lost, as on a real device. A block queued
        // is waited for at the millisecond.
        pace_.rebase(delivered);
        return 1;
    }
    if (endOfFile_.load())
        return kIdleWaitMs;
    // 3. Nothing changes for anyone before the front block fills, or the file ends inside it:
    //    the samples it still lacks are read ahead to know which comes first, and the next turn
    //    is due at the millisecond the turns of every millisecond would have completed it.
    const uint64_t room = queued_.front()->bufferLength / 2 - frontFilled_ / 2;
    stage(static_cast<size_t>(room));
    const uint64_t target = stagedCount_ >= room ? delivered + room : delivered + stagedCount_ + 1;
    return static_cast<uint32_t>(std::min<uint64_t>(pace_.msUntil(target, rate_), kIdleWaitMs));
}

int FileCaptureDevice::close()
{
    worker_.stop();
    std::lock_guard<std::mutex> hold(mutex_);
    if (!open_)
        return fail(common::kErrAudioNotOpen);
    open_ = false;
    dropBlocks();
    // The source stays open where it stands: a pipe cannot be opened again.
    return 0;
}

} // namespace platform
