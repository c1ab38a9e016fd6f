// Microphone capture from the PulseAudio server (or PipeWire's pulse server) through libpulse.
// Device ids: without a name, one: the server's default source, which the stream follows when
// the user changes the default; with a name, every source whose server name is it or whose
// description contains it. Whatever size the server's fragments have, they fill the queued
// blocks in turn; a full block moves to the completion queue. The stream's callbacks run on
// the connection's loop thread, never allocate, and hold the device's lock only to copy.
// A close keeps a stream that still runs for the next open of the same input, which then
// neither lists the devices nor connects; a source chosen by name whose stream the server moves
// elsewhere (the source went) delivers nothing more, so that capture stalls.
#pragma once

#include "platform/device/BlockDevice.h"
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
    // deviceCount on what the server was just found to have.
    unsigned countFrom(const pulse::ServerDevices& server);
    int open(unsigned id, const services::WaveFormat& format) override;
    int close() override;
    // Closed with its stream kept, still good, for the next open of the same id.
    bool keepsStream() const;

    // The connection's callbacks (public for the C callbacks), on the loop thread.
    void onReadable();
    void onStateChanged();
    void onMoved();
    void onServerChanged();
    void onDefaultSource(const char* name);

private:
    struct Candidate {
        std::string name; // empty: the server's default, followed
        std::string description;
    };
    // Ends the stream and the connection, also one kept by close. Engine thread, not open.
    void release();
    // The caller holds mutex_: the candidates among the server's devices; fails when none.
    unsigned choose(const pulse::ServerDevices& server);
    // The caller holds mutex_.
    void describeMissing(const pulse::ServerDevices& server);

    std::string nameFilter_;
    std::vector<Candidate> candidates_;
    bool listed_ = false;    // candidates_ hold for the next open; cleared by a failure
    pulse::Connection conn_; // engine thread only, like open and close
    pa_stream* stream_ = nullptr;
    bool followDefault_ = false;
    bool failed_ = false; // the stream or the connection failed; nothing more is delivered
    bool parked_ = false; // closed, with its stream kept for the next open of parkedId_
    unsigned parkedId_ = 0;
    uint32_t parkedRate_ = 0;
    std::string openedName_;
    std::string chosenName_; // of the source opened by name; empty: the default, followed
    std::string chosenDescription_;
};

} // namespace platform
