// Tone output to the PulseAudio server (or PipeWire's pulse server) through libpulse: the
// server's default sink, followed when the user changes the default, or the sink of a given
// name. The server asks for a few tens of milliseconds at a time; each request is served from
// the queued blocks in turn, and each block finished is reported through the done callback
// (which may write it again) on the connection's loop thread, outside the device's lock.
#pragma once

#include "platform/device/BlockDevice.h"
#include "platform/pulse/PulseClient.h"

#include <string>

namespace platform {

class PulseOutputDevice final : public BlockOutputDevice {
public:
    // How much the server holds ahead of what is heard: the tone's latency once a block is
    // written, and the pace at which blocks are taken.
    static constexpr uint32_t kTargetLatencyMs = 30;

    // sinkName empty: the server's default sink.
    explicit PulseOutputDevice(std::string sinkName = "");
    ~PulseOutputDevice() override;
    PulseOutputDevice(const PulseOutputDevice&) = delete;
    PulseOutputDevice& operator=(const PulseOutputDevice&) = delete;

    std::string openedName() const;

    int open(const services::WaveFormat& format, DoneCallback done, void* context) override;
    int write(services::OutputBlock& block) override;
    int pause() override;
    int restart() override;
    // Also drops what the server holds of the stream and has not played.
    int flush() override;
    int close() override;
    bool lost() const override;

    // The connection's callbacks (public for the C callbacks), on the loop thread.
    void onWritable();
    void onStateChanged();
    void onServerChanged();
    void onDefaultSink(const char* name);

private:
    static constexpr size_t kMaxBlocks = 8;

    void flushed() override { frontPlayed_ = 0; }

    // A new stream to streamDevice_, waited for until it runs; the failure's words, or "".
    // Under the loop's lock, as is disconnectStream. 0, or common::kErrAudioBackend with the
    // server's words in why (the stream then gone again).
    [[nodiscard]] int connectStream(std::string& why);
    void disconnectStream();
    // Writes what the server asks for, from the queued blocks; loop thread or under its lock.
    void pump();
    // pump, taking the loop's lock unless on the loop thread.
    void kick();

    std::string sinkName_;
    pulse::Connection conn_;
    pa_stream* stream_ = nullptr; // under the loop's lock
    bool followDefault_ = false;
    bool pumping_ = false;     // loop thread: a pump is under way (a done callback writes again)
    bool lost_ = false;        // under mutex_
    uint32_t frontPlayed_ = 0; // under mutex_: bytes of the front block already written
    uint32_t rate_ = 0;
    std::string streamDevice_;  // the sink the stream connects to; empty: the default
    std::string connectedSink_; // the sink the last stream ran on
    std::string openedName_;
};

} // namespace platform
