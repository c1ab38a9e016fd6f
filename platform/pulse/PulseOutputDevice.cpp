// Tone output through libpulse; see PulseOutputDevice.h.
//
// Sections:
//   ---- callbacks into the device
//   ---- opening
//   ---- writing, pause and flush
//   ---- on the loop thread
//   ---- the stream
//   ---- closing
#include "platform/pulse/PulseOutputDevice.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

using pulse::LoopLock;

// ---------------------------------------------------------------- callbacks into the device

void OnWritable(pa_stream*, size_t, void* device)
{
    static_cast<PulseOutputDevice*>(device)->onWritable();
}

void OnStreamState(pa_stream*, void* device)
{
    static_cast<PulseOutputDevice*>(device)->onStateChanged();
}

void OnContextState(pa_context*, void* device)
{
    static_cast<PulseOutputDevice*>(device)->onStateChanged();
}

void OnSubscription(pa_context*, pa_subscription_event_type_t type, uint32_t, void* device)
{
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SERVER)
        static_cast<PulseOutputDevice*>(device)->onServerChanged();
}

void OnServerInfo(pa_context*, const pa_server_info* info, void* device)
{
    if (info)
        static_cast<PulseOutputDevice*>(device)->onDefaultSink(info->default_sink_name);
}

} // namespace

// ---------------------------------------------------------------- opening

PulseOutputDevice::PulseOutputDevice(std::string sinkName)
    : BlockOutputDevice(kMaxBlocks), sinkName_(std::move(sinkName))
{
}

PulseOutputDevice::~PulseOutputDevice()
{
    close();
}

std::string PulseOutputDevice::openedName() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return openedName_;
}

bool PulseOutputDevice::lost() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return open_ && lost_;
}

int PulseOutputDevice::open(const services::WaveFormat& format, DoneCallback done, void* context)
{
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (open_ || conn_.isOpen())
            return fail(common::kErrAudioAlreadyOpen);
        if (!services::IsMonoPcm16(format) || !done)
            return fail(common::kErrAudioBadFormat);
        beginOpen(done, context);
        frontPlayed_ = 0;
        lost_ = false;
    }
    std::string why;
    if (conn_.open("Zarvio", why) != common::kOk) {
        std::lock_guard<std::mutex> hold(mutex_);
        return fail(common::kErrAudioBackend, "the sound server cannot be reached (" + why + ")");
    }
    int code = 0;
    std::string failure;
    std::string description;
    {
        LoopLock lock(conn_.loop());
        // A server without a sink has nothing to play into; say so rather than let the stream
        // fail with a bare "No such entity".
        const pulse::ServerDevices server = pulse::QueryDevices(conn_);
        const pulse::ServerDevice* sink = nullptr;
        const std::string& wanted = sinkName_.empty() ? server.defaultSink : sinkName_;
        for (const pulse::ServerDevice& d : server.sinks)
            if (d.name == wanted ||
                (!sinkName_.empty() && d.description.find(sinkName_) != std::string::npos))
                sink = &d;
        if (!sink && sinkName_.empty() && !server.sinks.empty())
            sink = &server.sinks.front(); // no default named: the server will pick one
        if (!server.reached) {
            code = common::kErrAudioBackend;
            failure = "the sound server did not answer (" + server.why + ")";
        } else if (server.sinks.empty()) {
            code = common::kErrAudioNoDevice;
            failure = "the sound server (" + server.serverName + ") has no output device (sink)";
        } else if (!sink) {
            code = common::kErrAudioNoDevice;
            failure = "the sound server has no output called \"" + sinkName_ + "\"";
        } else {
            description = sink->description;
            pa_context* c = conn_.context();
            pa_context_set_state_callback(c, &OnContextState, this);
            rate_ = format.samplesPerSec;
            streamDevice_ = sinkName_.empty() ? std::string() : sink->name;
            connectedSink_.clear();
            code = connectStream(failure);
            if (code != common::kOk)
                failure = "the output \"" + description + "\" did not open (" + failure + ")";
            if (failure.empty() && sinkName_.empty()) {
                followDefault_ = true;
                pa_context_set_subscribe_callback(c, &OnSubscription, this);
                pa_operation* op =
                    pa_context_subscribe(c, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr);
                if (op)
                    pa_operation_unref(op);
            }
        }
        if (failure.empty()) {
            std::lock_guard<std::mutex> hold(mutex_);
            open_ = true;
            openedName_ = "pulse: " + description;
        }
    }
    if (!failure.empty()) {
        close();
        std::lock_guard<std::mutex> hold(mutex_);
        return fail(code, failure);
    }
    kick(); // the server asked for its first bytes before the stream was ours
    return 0;
}

// ---------------------------------------------------------------- writing, pause and flush

int PulseOutputDevice::write(services::OutputBlock& block)
{
    const int code = BlockOutputDevice::write(block);
    if (code == 0)
        kick();
    return code;
}

// A stream counts in the latency its sink is run at even while corked: left connected at the
// tones' 30 ms it would keep the sound card (and every capture from its monitor) waking every few
// milliseconds while nothing sounds. So a pause lets the stream go, and the restart before the
// next tone connects a new one on the same connection: a round trip, well within a tick.
int PulseOutputDevice::pause()
{
    const int code = BlockOutputDevice::pause();
    if (code == 0 && conn_.isOpen()) {
        LoopLock lock(conn_.loop());
        disconnectStream();
    }
    return code;
}

int PulseOutputDevice::restart()
{
    const int code = BlockOutputDevice::restart();
    if (code == 0 && conn_.isOpen()) {
        LoopLock lock(conn_.loop());
        if (!stream_) {
            std::string why;
            if (connectStream(why) != common::kOk) {
                // As a stream the server ended: the next tone opens the device again.
                std::lock_guard<std::mutex> hold(mutex_);
                lost_ = true;
                return fail(common::kErrAudioBackend,
                            "the tone stream did not open again (" + why + ")");
            }
        }
        pump();
    }
    return code;
}

int PulseOutputDevice::flush()
{
    const int code = BlockOutputDevice::flush();
    if (code == 0 && conn_.isOpen()) {
        LoopLock lock(conn_.loop());
        if (stream_) {
            pa_operation* op = pa_stream_flush(stream_, nullptr, nullptr);
            if (op)
                pa_operation_unref(op);
        }
    }
    return code;
}

void PulseOutputDevice::kick()
{
    if (!conn_.isOpen())
        return;
    if (pa_threaded_mainloop_in_thread(conn_.loop())) {
        pump();
    } else {
        LoopLock lock(conn_.loop());
        pump();
    }
}

// ---------------------------------------------------------------- on the loop thread

void PulseOutputDevice::onWritable()
{
    pump();
}

void PulseOutputDevice::pump()
{
    // A done callback writes its block again, which comes back here: the pump under way takes it.
    if (pumping_ || !stream_)
        return;
    pumping_ = true;
    for (;;) {
        const size_t room = pa_stream_writable_size(stream_);
        if (room == 0 || room == static_cast<size_t>(-1))
            break;
        services::OutputBlock* finished = nullptr;
        DoneCallback done = nullptr;
        void* context = nullptr;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            services::OutputBlock* block = open_ && !paused_ && !lost_ ? queued_.front() : nullptr;
            if (!block)
                break; // paused or run dry: the server hears nothing from us meanwhile
            const size_t n = std::min<size_t>(room, block->bufferLength - frontPlayed_);
            // libpulse copies the bytes (no free callback), so the block stays the caller's.
            if (n > 0 && pa_stream_write(
                             stream_, reinterpret_cast<const uint8_t*>(block->data) + frontPlayed_,
                             n, nullptr, 0, PA_SEEK_RELATIVE) < 0)
                break;
            frontPlayed_ += static_cast<uint32_t>(n);
            if (frontPlayed_ >= block->bufferLength) {
                finished = queued_.pop();
                frontPlayed_ = 0;
                done = done_;
                context = context_;
            }
        }
        // Outside the lock: the callback writes the block again.
        if (finished)
            done(context, *finished);
    }
    pumping_ = false;
}

void PulseOutputDevice::onStateChanged()
{
    pa_threaded_mainloop_signal(conn_.loop(), 0); // open may be waiting for the state
    std::string why;
    if (pulse::StreamTrouble(conn_, stream_,
                             "the server ended the tone stream (its sink went away?)",
                             why) == common::kOk)
        return;
    std::lock_guard<std::mutex> hold(mutex_);
    if (!open_ || lost_)
        return;
    lost_ = true;
    fail(common::kErrAudioBackend, why);
}

void PulseOutputDevice::onServerChanged()
{
    pa_operation* op = pa_context_get_server_info(conn_.context(), &OnServerInfo, this);
    if (op)
        pa_operation_unref(op);
}

void PulseOutputDevice::onDefaultSink(const char* name)
{
    if (!followDefault_ || !pulse::IsNewDefault(stream_, name))
        return;
    pa_operation* op = pa_context_move_sink_input_by_name(
        conn_.context(), pa_stream_get_index(stream_), name, nullptr, nullptr);
    if (op)
        pa_operation_unref(op);
    std::lock_guard<std::mutex> hold(mutex_);
    openedName_ = std::string("pulse: ") + name;
}

// ---------------------------------------------------------------- the stream

int PulseOutputDevice::connectStream(std::string& why)
{
    const pa_sample_spec sampleFormat{PA_SAMPLE_S16LE, rate_, 1};
    stream_ = pa_stream_new(conn_.context(), "Zarvio tones", &sampleFormat, nullptr);
    if (!stream_) {
        why = conn_.errorText();
        return common::kErrAudioBackend;
    }
    pa_stream_set_state_callback(stream_, &OnStreamState, this);
    pa_stream_set_write_callback(stream_, &OnWritable, this);
    const uint32_t bytesPerMs = rate_ * 2 / 1000;
    pa_buffer_attr attr;
    std::memset(&attr, 0xFF, sizeof attr); // (uint32_t)-1: the server's choice
    attr.tlength = bytesPerMs * kTargetLatencyMs;
    attr.minreq = bytesPerMs * 10;
    // Playback starts with the first bytes written: a tone is heard at once.
    attr.prebuf = 0;
    const char* device = streamDevice_.empty() ? nullptr : streamDevice_.c_str();
    int code = common::kErrAudioBackend;
    if (pa_stream_connect_playback(stream_, device, &attr, PA_STREAM_ADJUST_LATENCY, nullptr,
                                   nullptr) < 0)
        why = conn_.errorText();
    else
        code = pulse::WaitUntilReady(conn_, stream_, why);
    if (code != common::kOk) {
        disconnectStream();
        return code;
    }
    // A stream to the default may find another sink than the last one did: the name follows.
    const char* name = pa_stream_get_device_name(stream_);
    const std::string sink = name ? name : "";
    if (!connectedSink_.empty() && sink != connectedSink_) {
        std::lock_guard<std::mutex> hold(mutex_);
        openedName_ = "pulse: " + sink;
    }
    connectedSink_ = sink;
    return common::kOk;
}

void PulseOutputDevice::disconnectStream()
{
    if (!stream_)
        return;
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
}

// ---------------------------------------------------------------- closing

int PulseOutputDevice::close()
{
    bool wasOpen = false;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        wasOpen = open_;
        open_ = false; // a callback still running plays and reports nothing more
    }
    if (conn_.isOpen()) {
        {
            LoopLock lock(conn_.loop());
            disconnectStream();
            pa_context_set_subscribe_callback(conn_.context(), nullptr, nullptr);
            pa_context_set_state_callback(conn_.context(), nullptr, nullptr);
            followDefault_ = false;
        }
        conn_.close();
    }
    std::lock_guard<std::mutex> hold(mutex_);
    queued_.clear();
    frontPlayed_ = 0;
    return wasOpen ? 0 : fail(common::kErrAudioNotOpen);
}

} // namespace platform
