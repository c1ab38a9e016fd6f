// JACK clients of the tuner's own: one mono port at the server's rate, converted to and from the
// tuner's rate (RateConverter), and the server's ports for choosing one. Used by the RtAudio
// devices for the JACK sound system, since RtAudio's JACK streams open only at the server's
// rate and close themselves on a thread of their own when the server goes.
//
// A server that goes away is reported once through the lost callback; the client stays until
// the stream is destroyed. A playback stream then keeps calling its output function on a
// thread of its own, so that the blocks queued on it still finish (the output function paces
// itself, as the devices' output does once their sound system has gone). Nothing here starts a
// server. The process must ignore SIGPIPE: libjack writes to the server's socket when it closes
// a client, and the socket of a server that has gone is closed.
#pragma once

#include "platform/jack/RateConverter.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

namespace platform {

struct JackPortInfo {
    std::string name; // "client:port"
    bool source;      // it sends sound (a capture can listen to it); otherwise it takes sound
    bool physical;    // a port of the sound card
};

// The audio ports of the server that JACK_DEFAULT_SERVER names (or the default server), in the
// server's order; empty with why set when no server answers.
std::vector<JackPortInfo> ListJackPorts(std::string* why = nullptr);

class JackStream {
public:
    // 16-bit samples at the tuner's rate. input and output run on the JACK process thread,
    // output also on the stream's own thread once the server has gone (never both at once);
    // output fills exactly frames samples. lost runs once, on a JACK thread, when the server has
    // gone, with the reason.
    struct Callbacks {
        void (*input)(void* user, const int16_t* samples, size_t frames) = nullptr;
        void (*output)(void* user, int16_t* samples, size_t frames) = nullptr;
        void (*lost)(void* user, const std::string& why) = nullptr;
        void* user = nullptr;
    };

    // A client named clientName whose input port listens to sourcePort, delivering samples at
    // rate. Null with the reason in why when it cannot.
    static std::unique_ptr<JackStream> openCapture(const std::string& clientName,
                                                   const std::string& sourcePort, uint32_t rate,
                                                   const Callbacks& callbacks, std::string& why);
    // A client whose output port plays into sinkPort (and, when that is a port of the sound
    // card, into the card's next port too, so that both sides of a stereo output sound), taking
    // samples at rate.
    static std::unique_ptr<JackStream> openPlayback(const std::string& clientName,
                                                    const std::string& sinkPort, uint32_t rate,
                                                    const Callbacks& callbacks, std::string& why);

    // Closes the client: when it returns no callback runs or will run.
    ~JackStream();
    JackStream(const JackStream&) = delete;
    JackStream& operator=(const JackStream&) = delete;

    uint32_t serverRate() const { return serverRate_; }
    bool lost() const { return lost_.load(); }

private:
    enum class Direction { Capture, Playback };

    JackStream(Direction direction, const Callbacks& callbacks);
    // 0, or a code with why saying what failed: the steps of the factories above.
    [[nodiscard]] int open(const std::string& clientName, uint32_t rate, std::string& why);
    [[nodiscard]] int connect(const std::string& peerPort, std::string& why);
    void closeClient();

    static int Process(uint32_t frames, void* self);
    // Whether a period of frames is a new cycle of the server's, keeping to the clock.
    bool inTime(uint32_t frames);
    static void Shutdown(int code, const char* reason, void* self);
    void playWithoutServer();

    const Direction direction_;
    const Callbacks callbacks_;
    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    uint32_t serverRate_ = 0;
    RateConverter converter_;
    std::atomic<bool> lost_{false};
    // The process thread's: its last call's time (ns of the steady clock; 0: none yet) and the
    // frames the time since allows.
    int64_t lastCallNs_ = 0;
    double creditFrames_ = 0.0;
    bool haveCycle_ = false; // lastCycleStart_ holds the last cycle's start (server frames)
    uint32_t lastCycleStart_ = 0;

    // Playback after the server has gone.
    std::mutex mutex_;
    std::condition_variable wake_;
    bool ending_ = false;
    std::thread pacer_;
    std::vector<int16_t> discarded_; // what output gives while there is no server to hear it
};

} // namespace platform
