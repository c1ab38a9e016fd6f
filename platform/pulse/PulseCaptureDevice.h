// Microphone capture from the PulseAudio server (or PipeWire's pulse server) through libpulse.
// Device ids: without a name, one: the server's default source, which the stream follows when
// the user changes the default; with a name, every source whose server name is it or whose
// description contains it. Whatever size the server's fragments have, they fill the queued
// blocks in turn; a full block moves to the completion queue. The stream's callbacks run on
// the connection's loop thread, never allocate, and hold the device's lock only to copy.
#pragma once

#include "platform/BlockDevice.h"
#include "platform/pulse/PulseClient.h"

#include <string>
#include <vector>

namespace platform {

class PulseCaptureDevice final : public BlockCaptureDevice {
public:
    static constexpr size_t kMaxBlocks = 256;

    // nameFilter empty: the server's default source.
    explicit PulseCaptureDevice(std::string nameFilter = "");
    ~PulseCaptureDevice() override;
    PulseCaptureDevice(const PulseCaptureDevice&) = delete;
    PulseCaptureDevice& operator=(const PulseCaptureDevice&) = delete;

    // "pulse: description" of the source recorded from.
    std::string openedName() const;

    // Asks the server; 0 when it cannot be reached or has no such source (lastErrorText says
    // which).
    unsigned deviceCount() override;
    int open(unsigned id, const WaveFormat& format) override;
    int close() override;

    // The connection's callbacks (public for the C callbacks), on the loop thread.
    void onReadable();
    void onStateChanged();
    void onServerChanged();
    void onDefaultSource(const char* name);

private:
    struct Candidate {
        std::string name; // empty: the server's default, followed
        std::string description;
    };
    // The caller holds mutex_.
    void describeMissing(const pulse::ServerDevices& server);

    std::string nameFilter_;
    std::vector<Candidate> candidates_;
    pulse::Connection conn_; // engine thread only, like open and close
    pa_stream* stream_ = nullptr;
    bool followDefault_ = false;
    bool failed_ = false; // the stream or the connection failed; nothing more is delivered
    std::string openedName_;
};

} // namespace platform
