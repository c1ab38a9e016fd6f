// An open RtAudio stream with what its callbacks are told, and the thread that closes such
// streams. Internal to platform/rtaudio.
//
// RtAudio's close of a pulse stream takes the stream's lock, which its thread holds through a
// blocking read or write, and then joins that thread: closing a capture stream that has not yet
// delivered (a fresh null sink's first 2 s) waits for the server's first block. The devices
// therefore hand their streams to a StreamCloser and return at once; a callback of a stream
// handed over finds its generation stale and touches nothing of the device.
#pragma once

#include "platform/jack/JackStream.h"

#include <RtAudio.h>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {

// What a stream's callbacks are given. audio is last, so that it closes its stream (and waits
// for the stream's thread) before the rest goes.
struct OpenStream {
    void* device = nullptr;  // the device whose stream it is; outlives every stream it hands over
    uint64_t generation = 0; // set before the stream opens, never changed
    std::unique_ptr<RtAudio> audio;
    std::unique_ptr<JackStream> jack; // instead of audio on JACK (RtAudioJack.h); closes first
};

// Closes the streams handed to it, in turn, on a thread of its own (started with the first).
// Thread-safe.
class StreamCloser {
public:
    StreamCloser() = default;
    ~StreamCloser();
    StreamCloser(const StreamCloser&) = delete;
    StreamCloser& operator=(const StreamCloser&) = delete;

    // Returns at once. When no thread can be started, or after finish, the stream is closed
    // here, waiting.
    void hand(std::unique_ptr<OpenStream> stream);
    // Waits until every stream handed over has closed and been freed, and ends the thread for
    // good. The owner calls this before the state its streams' callbacks use goes.
    void finish();
    // Streams handed over and not yet freed.
    size_t pending() const;

private:
    void run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::unique_ptr<OpenStream>> queue_;
    size_t pending_ = 0; // queued or being closed
    bool ending_ = false;
    std::thread thread_;
};

} // namespace platform
