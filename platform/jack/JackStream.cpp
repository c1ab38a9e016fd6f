// The tuner's own JACK clients; see JackStream.h.
//
// Sections:
//   ---- libjack
//   ---- opening and connecting
//   ---- the process thread
//   ---- after the server and closing
#include "platform/jack/JackStream.h"

#include "common/ErrorCodes.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <jack/jack.h>

namespace platform {

namespace {

// ---------------------------------------------------------------- libjack

// libjack prints its complaints (no server, a refused connection) on stderr by itself; the
// devices report their own reasons instead.
void Quiet(const char*) {}

void SilenceLibjack()
{
    static const bool once = [] {
        jack_set_error_function(Quiet);
        jack_set_info_function(Quiet);
        return true;
    }();
    (void)once;
}

std::string OpenFailure(jack_status_t status)
{
    if (status & JackServerFailed)
        return "no JACK server is running";
    if (status & JackVersionError)
        return "the JACK server speaks another protocol version";
    if (status & JackShmFailure)
        return "JACK's shared memory cannot be reached";
    return "the JACK server refused a new client";
}

jack_client_t* OpenClient(const char* name, std::string& why)
{
    SilenceLibjack();
    jack_status_t status{};
    jack_client_t* client = jack_client_open(name, JackNoStartServer, &status);
    if (!client)
        why = OpenFailure(status);
    return client;
}

} // namespace

std::vector<JackPortInfo> ListJackPorts(std::string* why)
{
    std::vector<JackPortInfo> ports;
    std::string failure;
    jack_client_t* client = OpenClient("Zarvio probe", failure);
    if (!client) {
        if (why)
            *why = failure;
        return ports;
    }
    if (const char** names = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, 0)) {
        for (const char** n = names; *n; ++n) {
            jack_port_t* port = jack_port_by_name(client, *n);
            if (!port)
                continue;
            const int flags = jack_port_flags(port);
            ports.push_back(
                {*n, (flags & JackPortIsOutput) != 0, (flags & JackPortIsPhysical) != 0});
        }
        std::free(names); // libjack's array, allocated with malloc
    }
    jack_client_close(client);
    return ports;
}

// ---------------------------------------------------------------- opening and connecting

JackStream::JackStream(Direction direction, const Callbacks& callbacks)
    : direction_(direction), callbacks_(callbacks)
{
}

std::unique_ptr<JackStream> JackStream::openCapture(const std::string& clientName,
                                                    const std::string& sourcePort, uint32_t rate,
                                                    const Callbacks& callbacks, std::string& why)
{
    std::unique_ptr<JackStream> stream(new JackStream(Direction::Capture, callbacks));
    if (stream->open(clientName, rate, why) != common::kOk ||
        stream->connect(sourcePort, why) != common::kOk)
        return nullptr;
    return stream;
}

std::unique_ptr<JackStream> JackStream::openPlayback(const std::string& clientName,
                                                     const std::string& sinkPort, uint32_t rate,
                                                     const Callbacks& callbacks, std::string& why)
{
    std::unique_ptr<JackStream> stream(new JackStream(Direction::Playback, callbacks));
    if (stream->open(clientName, rate, why) != common::kOk ||
        stream->connect(sinkPort, why) != common::kOk)
        return nullptr;
    // The sound card's next output beside a card's output, for a mono tone in both ears.
    jack_port_t* sink = jack_port_by_name(stream->client_, sinkPort.c_str());
    if (sink && (jack_port_flags(sink) & JackPortIsPhysical)) {
        if (const char** cards = jack_get_ports(stream->client_, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                                JackPortIsPhysical | JackPortIsInput)) {
            for (const char** n = cards; *n && n[1]; ++n) {
                if (sinkPort == *n) {
                    // A second side that does not connect leaves the first playing.
                    (void)jack_connect(stream->client_, jack_port_name(stream->port_), n[1]);
                    break;
                }
            }
            std::free(cards);
        }
    }
    return stream;
}

int JackStream::open(const std::string& clientName, uint32_t rate, std::string& why)
{
    client_ = OpenClient(clientName.c_str(), why);
    if (!client_)
        return common::kErrAudioBackend;
    serverRate_ = jack_get_sample_rate(client_);
    const bool capture = direction_ == Direction::Capture;
    std::string refused;
    const int converted =
        capture ? converter_.open(serverRate_, rate, RateConverter::kDefaultQuality, refused)
                : converter_.open(rate, serverRate_, RateConverter::kDefaultQuality, refused);
    if (converted != common::kOk) {
        why = "the JACK server's rate of " + std::to_string(serverRate_) +
              " Hz cannot be converted: " + refused;
        return converted;
    }
    port_ = jack_port_register(client_, capture ? "input" : "output", JACK_DEFAULT_AUDIO_TYPE,
                               capture ? JackPortIsInput : JackPortIsOutput, 0);
    if (!port_) {
        why = "the JACK server refused the client's port";
        return common::kErrAudioBackend;
    }
    if (!capture) {
        discarded_.assign(RateConverter::kChunkFrames, 0);
        try {
            pacer_ = std::thread([this] { playWithoutServer(); });
        } catch (const std::system_error&) {
            why = "no thread for the output";
            return common::kErrNoThread;
        }
    }
    jack_set_process_callback(client_, &JackStream::Process, this);
    jack_on_info_shutdown(
        client_,
        [](jack_status_t code, const char* reason, void* self) {
            Shutdown(static_cast<int>(code), reason, self);
        },
        this);
    if (jack_activate(client_) != 0) {
        why = "the JACK server did not start the client";
        return common::kErrAudioBackend;
    }
    return common::kOk;
}

int JackStream::connect(const std::string& peerPort, std::string& why)
{
    const char* own = jack_port_name(port_);
    const bool capture = direction_ == Direction::Capture;
    if (jack_connect(client_, capture ? peerPort.c_str() : own, capture ? own : peerPort.c_str()) !=
        0) {
        why = "the JACK port " + peerPort + " cannot be connected";
        return common::kErrAudioBackend;
    }
    return common::kOk;
}

// ---------------------------------------------------------------- the process thread

bool JackStream::inTime(uint32_t frames)
{
    // In the moment between a server's death and libjack noticing it, the process callback is
    // called again and again, often at once, with the last period's stale buffer: up to tens of
    // seconds of a looped period within a fraction of one. Such a cycle is no new cycle of the
    // server's: its frame time has not moved on.
    const uint32_t cycleStart = jack_last_frame_time(client_);
    const bool repeated = haveCycle_ && cycleStart == lastCycleStart_;
    haveCycle_ = true;
    lastCycleStart_ = cycleStart;
    if (repeated)
        return false;
    // And, should a server's frame time move on without its clock, no more periods than the
    // clock allows: the allowance runs 1 % fast and holds at most two periods and 20 ms, so
    // that a sound card's clock never loses a period to the system's.
    const int64_t nowNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count();
    const double cap = 2.0 * frames + serverRate_ / 50.0;
    if (lastCallNs_ == 0)
        creditFrames_ = cap;
    else
        creditFrames_ = std::min(cap, creditFrames_ + static_cast<double>(nowNs - lastCallNs_) *
                                                          1e-9 * serverRate_ * 1.01);
    lastCallNs_ = nowNs;
    if (creditFrames_ < frames)
        return false;
    creditFrames_ -= frames;
    return true;
}

int JackStream::Process(uint32_t frames, void* self)
{
    auto* s = static_cast<JackStream*>(self);
    void* user = s->callbacks_.user;
    if (s->lost_.load() || !s->inTime(frames)) {
        if (s->direction_ == Direction::Playback) {
            auto* out = static_cast<float*>(jack_port_get_buffer(s->port_, frames));
            std::fill(out, out + frames, 0.0f);
        }
        return 0;
    }
    if (s->direction_ == Direction::Capture) {
        const auto* in = static_cast<const float*>(jack_port_get_buffer(s->port_, frames));
        // A conversion failure drops this period; the next tries again.
        (void)s->converter_.push(in, frames, [s, user](const int16_t* samples, size_t n) {
            s->callbacks_.input(user, samples, n);
        });
    } else {
        auto* out = static_cast<float*>(jack_port_get_buffer(s->port_, frames));
        // A conversion failure plays silence for the rest of this period.
        (void)s->converter_.pull(out, frames, [s, user](int16_t* samples, size_t n) {
            s->callbacks_.output(user, samples, n);
        });
    }
    return 0;
}

void JackStream::Shutdown(int, const char* reason, void* self)
{
    auto* s = static_cast<JackStream*>(self);
    if (s->lost_.exchange(true))
        return;
    std::string why = "the JACK server has gone";
    if (reason && *reason)
        why += std::string(" (") + reason + ")";
    if (s->callbacks_.lost)
        s->callbacks_.lost(s->callbacks_.user, why);
    std::lock_guard<std::mutex> hold(s->mutex_);
    s->wake_.notify_all();
}

// ---------------------------------------------------------------- after the server and closing

void JackStream::playWithoutServer()
{
    std::unique_lock<std::mutex> hold(mutex_);
    wake_.wait(hold, [this] { return ending_ || lost_.load(); });
    while (!ending_) {
        hold.unlock();
        callbacks_.output(callbacks_.user, discarded_.data(), discarded_.size());
        hold.lock();
    }
}

JackStream::~JackStream()
{
    closeClient();
}

void JackStream::closeClient()
{
    if (client_) {
        // With the server gone both only find its socket closed (EPIPE, SIGPIPE being ignored).
        if (!lost_.load())
            (void)jack_deactivate(client_);
        (void)jack_client_close(client_);
        client_ = nullptr;
    }
    {
        std::lock_guard<std::mutex> hold(mutex_);
        ending_ = true;
        wake_.notify_all();
    }
    if (pacer_.joinable())
        pacer_.join();
}

} // namespace platform
