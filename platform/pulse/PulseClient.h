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
    std::string why;
    std::string serverName;    // "PulseAudio (on PipeWire 0.3.65)", "pulseaudio"
    std::string defaultSource; // empty when the server names none that exists
    std::string defaultSink;
    std::vector<ServerDevice> sources; // sink monitors included
    std::vector<ServerDevice> sinks;
};

// Asks the server (the one PULSE_SERVER or the user's session names) what it has. Never starts a
// server. Engine thread or any thread but a libpulse one.
ServerDevices QueryServer();

// A threaded main loop and a context connected to the server. Not thread-safe: one owner opens
// and closes it; callbacks run on the loop's thread, which holds the loop's lock.
class Connection {
public:
    Connection() = default;
    ~Connection() { close(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Starts the loop and connects, waiting until the context is ready or has failed: "" on
    // success, otherwise libpulse's words for the failure.
    std::string open(const char* clientName);
    // Disconnects and ends the loop's thread (waiting for a callback under way). Not from a
    // callback. Safe when not open.
    void close();

    bool isOpen() const { return loop_ != nullptr; }
    pa_threaded_mainloop* loop() const { return loop_; }
    pa_context* context() const { return context_; }

    // The caller holds the lock: waits until op is no longer running, then drops it. False when
    // op is null (the request could not be made).
    bool wait(pa_operation* op);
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

// The caller holds the lock: the server's defaults and devices, through conn.
ServerDevices QueryDevices(Connection& conn);

// For a device's state callback (the loop's thread): "" while conn's context and the stream
// (null: none yet) are good, else why not, streamEnded when the server ended the stream alone.
std::string StreamTrouble(const Connection& conn, pa_stream* stream, const char* streamEnded);

// The caller holds the lock, and the stream's state callback signals the loop: waits until the
// stream just connected runs. "" then, else the server's words for why it did not.
std::string WaitUntilReady(Connection& conn, pa_stream* stream);

// For a device that follows the server's default: true when name is a default to move the
// stream to (a real device, not where the stream already is). PipeWire names a missing default
// "@DEFAULT_SOURCE@" or "@DEFAULT_SINK@": nothing to move to.
bool IsNewDefault(pa_stream* stream, const char* name);

} // namespace platform::pulse
