#include "platform/rtaudio/RtAudioStreams.h"

#include "platform/rtaudio/RtAudioApis.h"

#include <system_error>

namespace platform {

StreamCloser::~StreamCloser()
{
    finish();
}

void StreamCloser::hand(std::unique_ptr<OpenStream> stream)
{
    if (!stream || (!stream->audio && !stream->jack))
        return; // nothing was opened
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (!thread_.joinable() && !ending_) {
            try {
                thread_ = std::thread([this] { run(); });
            } catch (const std::system_error&) {
                // No thread: close here; a failure to close loses nothing that is still wanted.
            }
        }
        if (thread_.joinable()) {
            queue_.push_back(std::move(stream));
            ++pending_;
            wake_.notify_one();
            return;
        }
    }
    std::string unsaid; // as below: nothing to report
    (void)CloseStream(std::move(stream->audio), unsaid);
}

void StreamCloser::finish()
{
    std::thread ended;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        ending_ = true;
        wake_.notify_one();
        ended = std::move(thread_);
    }
    if (ended.joinable())
        ended.join();
}

size_t StreamCloser::pending() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return pending_;
}

void StreamCloser::run()
{
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
        wake_.wait(hold, [this] { return ending_ || !queue_.empty(); });
        if (queue_.empty())
            return; // ending, and everything handed over is closed
        std::unique_ptr<OpenStream> stream = std::move(queue_.front());
        queue_.pop_front();
        hold.unlock();
        // The stream is gone for its device whatever RtAudio says here: nothing to report.
        std::string unsaid;
        (void)CloseStream(std::move(stream->audio), unsaid);
        stream.reset();
        hold.lock();
        --pending_;
    }
}

} // namespace platform
