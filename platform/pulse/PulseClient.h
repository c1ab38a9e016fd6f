// A connection to the PulseAudio server (or PipeWire's pulse server) through libpulse: a threaded
// main loop with a connected context, and what the server holds (its sources, its sinks and
// its defaults). The capture and output devices each own one connection while open; listing
// uses a short-lived one. Internal to platform/pulse and its devices.
#pragma once

#include <pulse/pulseaudio.h>
#include <string>
#include <vector>

namespace platform::pulse {

struct ServerDevice {
    std::string name;        // the server's name for it, which opens it ("alsa_input.pci...")
    std::string description; // what the desktop's sound settings show
};

// What the server holds, as seen by one query. When the server cannot be reached, reached is
// false and why says what libpulse said.
struct ServerDevices {
    bool reached = false;
    // A server that took the connection and then did not answer in time (stopped, hung): ALSA's
    // pulse plugin, which waits for it without a limit, must not be asked either.
    bool hung = false;
    std::string why;
    std::string serverName;    // "PulseAudio (on PipeWire 0.3.65)", "pulseaudio"
    std::string defaultSource; // empty when the server names none that exists
    std::string defaultSink;
    std::vector<ServerDevice> sources; // sink monitors included
    std::vector<ServerDevice> sinks;
};

// Asks the server (the one PULSE_SERVER or the user's session names) what it has. Never starts a
// server; gives up on one that does not answer within kAnswerLimitMs. Engine thread or any
// thread but a libpulse one.
ServerDevices QueryServer();

// How long any request to the server may take: a server that is stopped (SIGSTOP) or hung
// accepts the connection and then says nothing, and every wait on it would hold the window's
// thread for as long. Once a request has gone unanswered, the next ones wait only
// kSilentAnswerLimitMs, until a connection is answered again: a tuner retrying every second
// then stops for a fifth of a second each time, and a server that goes on answers in a few
// milliseconds.
constexpr unsigned kAnswerLimitMs = 1000;
constexpr unsigned kSilentAnswerLimitMs = 200;
// Why a request gave up: the server did not answer in time.
extern const char* const kNoAnswerText;

// A time limit on the waits of one request: a timer on the connection's loop that wakes the
// waiter when it runs out. Made, used and destroyed with the loop's lock held.
class WaitLimit {
public:
    // The limit by the last answer (kAnswerLimitMs, or kSilentAnswerLimitMs after a silence).
    explicit WaitLimit(pa_threaded_mainloop* loop);
    ~WaitLimit();
    WaitLimit(const WaitLimit&) = delete;
    WaitLimit& operator=(const WaitLimit&) = delete;

    // Waits for the loop's next signal, or for the limit; false, without waiting, once the limit
    // has passed.
    bool wait();
    bool expired() const { return expired_; }

private:
    static void OnTime(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* limit);

    pa_threaded_mainloop* loop_;
    pa_time_event* event_ = nullptr;
    bool expired_ = false;
};

// A threaded main loop and a context connected to the server. Not thread-safe: one owner opens
// and closes it; callbacks run on the loop's thread, which holds the loop's lock.
class Connection {
public:
    Connection() = default;
    ~Connection() { close(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Starts the loop and connects, waiting until the context is ready or has failed, at most
    // kAnswerLimitMs: 0, or common::kErrAudioBackend with libpulse's words for the failure (or
    // kNoAnswerText) in why.
    [[nodiscard]] int open(const char* clientName, std::string& why);
    // Disconnects and ends the loop's thread (waiting for a callback under way). Not from a
    // callback. Safe when not open.
    void close();

    bool isOpen() const { return loop_ != nullptr; }
    pa_threaded_mainloop* loop() const { return loop_; }
    pa_context* context() const { return context_; }

    // The caller holds the lock: waits until op is no longer running or the limit has passed
    // (then op is cancelled: its callback runs no more), and drops it. False when op is null
    // (the request could not be made) or the limit passed.
    bool wait(pa_operation* op, WaitLimit& limit);
    // libpulse's words for the context's last error.
    std::string errorText() const;

private:
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
};

// The caller's scope holds the loop's lock.
class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop)
    {
        pa_threaded_mainloop_lock(loop_);
    }
    ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

// The caller holds the lock: the server's defaults and devices, through conn, within
// kAnswerLimitMs.
ServerDevices QueryDevices(Connection& conn);

// For a device's state callback (the loop's thread): 0 while conn's context and the stream
// (null: none yet) are good, else common::kErrAudioBackend with why not in why (streamEnded when
// the server ended the stream alone).
[[nodiscard]] int StreamTrouble(const Connection& conn, pa_stream* stream, const char* streamEnded,
                                std::string& why);

// The caller holds the lock, and the stream's state callback signals the loop: waits until the
// stream just connected runs, at most kAnswerLimitMs. 0 then, else common::kErrAudioBackend with
// the server's words for why it did not (or kNoAnswerText) in why.
[[nodiscard]] int WaitUntilReady(Connection& conn, pa_stream* stream, std::string& why);

// For a device that follows the server's default: true when name is a default to move the
// stream to (a real device, not where the stream already is). PipeWire names a missing default
// "@DEFAULT_SOURCE@" or "@DEFAULT_SINK@": nothing to move to.
bool IsNewDefault(pa_stream* stream, const char* name);

} // namespace platform::pulse
