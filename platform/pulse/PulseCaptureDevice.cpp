// Microphone capture through libpulse; see PulseCaptureDevice.h.
//
// Sections:
//   ---- callbacks into the device
//   ---- listing and opening
//   ---- on the loop thread
//   ---- closing
#include "platform/pulse/PulseCaptureDevice.h"

#include <cstring>

namespace platform {

// ---------------------------------------------------------------- callbacks into the device

namespace {

using pulse::LoopLock;

// The void pointer is the device that open registered. libpulse calls these functions on the loop
// thread with the loop's lock held, so the methods they reach may use the stream without taking
// it.
void OnReadable(pa_stream*, size_t, void* device)
{
    static_cast<PulseCaptureDevice*>(device)->onReadable();
}

void OnStreamState(pa_stream*, void* device)
{
    static_cast<PulseCaptureDevice*>(device)->onStateChanged();
}

void OnMoved(pa_stream*, void* device)
{
    static_cast<PulseCaptureDevice*>(device)->onMoved();
}

void OnContextState(pa_context*, void* device)
{
    static_cast<PulseCaptureDevice*>(device)->onStateChanged();
}

void OnSubscription(pa_context*, pa_subscription_event_type_t type, uint32_t, void* device)
{
    // type packs the facility and the kind of event into one number; the mask leaves the facility,
    // so that only changes of the server itself pass.
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SERVER)
        static_cast<PulseCaptureDevice*>(device)->onServerChanged();
}

void OnServerInfo(pa_context*, const pa_server_info* info, void* device)
{
    // info is null when the query failed; the stream then stays where it is.
    if (info)
        static_cast<PulseCaptureDevice*>(device)->onDefaultSource(info->default_source_name);
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

// ---------------------------------------------------------------- listing and opening

PulseCaptureDevice::PulseCaptureDevice(std::string nameFilter)
    : BlockCaptureDevice(kMaxBlocks), nameFilter_(std::move(nameFilter))
{
    notifies_ = true; // blocks complete on the connection's loop thread
}

PulseCaptureDevice::~PulseCaptureDevice()
{
    {
        std::lock_guard<std::mutex> hold(mutex_);
        open_ = false;
    }
    release();
}

// Returns a copy made under the lock, since the loop thread rewrites the name when the default
// input changes.
std::string PulseCaptureDevice::openedName() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return openedName_;
}

// Called with mutex_ held. The tests run from the broadest cause to the narrowest, and the first
// that fits is recorded.
void PulseCaptureDevice::describeMissing(const pulse::ServerDevices& server)
{
    if (!server.reached)
        fail(common::kErrAudioNoDevice, "the sound server cannot be reached (" + server.why + ")");
    else if (server.sources.empty())
        fail(common::kErrAudioNoDevice,
             "the sound server (" + server.serverName + ") has no input device (source)");
    else if (!nameFilter_.empty())
        fail(common::kErrAudioNoDevice,
             "the sound server has no input called \"" + nameFilter_ + "\"");
    else
        fail(common::kErrAudioNoDevice, "the sound server names no default input (source)");
}

unsigned PulseCaptureDevice::deviceCount()
{
    return countFrom(pulse::QueryServer());
}

unsigned PulseCaptureDevice::countFrom(const pulse::ServerDevices& server)
{
    std::lock_guard<std::mutex> hold(mutex_);
    return choose(server);
}

unsigned PulseCaptureDevice::choose(const pulse::ServerDevices& server)
{
    std::vector<Candidate> found;
    if (nameFilter_.empty()) {
        // One: the default, opened as "the server's default", so that it is followed.
        for (const pulse::ServerDevice& d : server.sources)
            if (d.name == server.defaultSource)
                found.push_back({"", d.description});
    } else {
        for (const pulse::ServerDevice& d : server.sources)
            if (d.name == nameFilter_ || Contains(d.description, nameFilter_))
                found.push_back({d.name, d.description});
    }
    candidates_ = found;
    listed_ = !found.empty();
    if (found.empty())
        describeMissing(server);
    return static_cast<unsigned>(found.size());
}

int PulseCaptureDevice::open(unsigned id, const services::WaveFormat& format)
{
    if (id == kDefaultDevice)
        id = 0;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (open_)
            return fail(common::kErrAudioAlreadyOpen);
        if (!services::IsMonoPcm16(format))
            return fail(common::kErrAudioBadFormat);
        if (parked_ && !failed_ && listed_ && id == parkedId_ &&
            format.samplesPerSec == parkedRate_) {
            parked_ = false;
            dropBlocks();
            open_ = true;
            return 0;
        }
    }
    release(); // a stream kept for another input, or one that has failed since
    std::string why;
    if (conn_.open("Zarvio", why) != common::kOk) {
        std::lock_guard<std::mutex> hold(mutex_);
        listed_ = false;
        return fail(common::kErrAudioBackend, "the sound server cannot be reached (" + why + ")");
    }
    std::string failure;
    Candidate chosen;
    {
        LoopLock lock(conn_.loop());
        // The devices listed last serve a reopen of the same input (a stalled capture restarted
        // every half second), so that it costs one connection; they are asked again, on this
        // connection, after a failure, since the server's devices change under a running tuner.
        bool listed = false;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            listed = listed_;
        }
        const pulse::ServerDevices server =
            listed ? pulse::ServerDevices{} : pulse::QueryDevices(conn_);
        std::lock_guard<std::mutex> hold(mutex_);
        if (!listed)
            choose(server);
        if (id >= candidates_.size()) {
            listed_ = false;
            failure = "missing";
        } else {
            chosen = candidates_[id];
        }
    }
    if (!failure.empty()) {
        conn_.close(); // no stream yet, no callback of ours on the context
        std::lock_guard<std::mutex> hold(mutex_);
        return lastError_ != 0 ? lastError_ : fail(common::kErrAudioNoDevice, "no such input");
    }
    {
        LoopLock lock(conn_.loop());
        pa_context* context = conn_.context();
        pa_context_set_state_callback(context, &OnContextState, this);
        const pa_sample_spec sampleFormat{PA_SAMPLE_S16LE, format.samplesPerSec, 1};
        stream_ = pa_stream_new(context, "Zarvio capture", &sampleFormat, nullptr);
        if (!stream_) {
            failure = conn_.errorText();
        } else {
            pa_stream_set_state_callback(stream_, &OnStreamState, this);
            pa_stream_set_read_callback(stream_, &OnReadable, this);
            pa_stream_set_moved_callback(stream_, &OnMoved, this);
            // Fragments of about 33 ms, the capture's block: neither late nor too many wake-ups.
            pa_buffer_attr attr;
            std::memset(&attr, 0xFF, sizeof attr); // (uint32_t)-1: the server's choice
            attr.fragsize = format.samplesPerSec * 2 / 30;
            const char* device = chosen.name.empty() ? nullptr : chosen.name.c_str();
            if (pa_stream_connect_record(stream_, device, &attr, PA_STREAM_ADJUST_LATENCY) < 0)
                failure = conn_.errorText();
            else if (std::string why; pulse::WaitUntilReady(conn_, stream_, why) != common::kOk)
                failure = why;
        }
        if (failure.empty() && chosen.name.empty()) {
            // The default followed: the server (PulseAudio) may move the stream itself when the
            // user picks another default; PipeWire's does not, so the device moves it.
            followDefault_ = true;
            pa_context_set_subscribe_callback(context, &OnSubscription, this);
            pa_operation* op =
                pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr);
            if (op)
                pa_operation_unref(op);
        }
    }
    if (!failure.empty()) {
        close();
        std::lock_guard<std::mutex> hold(mutex_);
        listed_ = false;
        return fail(common::kErrAudioBackend,
                    "the input \"" + chosen.description + "\" did not open (" + failure + ")");
    }
    std::lock_guard<std::mutex> hold(mutex_);
    dropBlocks();
    failed_ = false;
    open_ = true;
    parkedId_ = id;
    parkedRate_ = format.samplesPerSec;
    chosenName_ = chosen.name;
    chosenDescription_ = chosen.description;
    openedName_ = "pulse: " + chosen.description;
    return 0;
}

// ---------------------------------------------------------------- on the loop thread

void PulseCaptureDevice::onReadable()
{
    const void* data = nullptr;
    size_t bytes = 0;
    bool completed = false;
    while (stream_ && pa_stream_readable_size(stream_) > 0) {
        // Zero bytes means the buffer is empty, and then there is nothing to drop.
        if (pa_stream_peek(stream_, &data, &bytes) < 0 || bytes == 0)
            break;
        if (data) { // null: a hole in the server's buffer, nothing to keep
            std::lock_guard<std::mutex> hold(mutex_);
            if (open_ && started_ && !failed_)
                completed |= fill(static_cast<const uint8_t*>(data), bytes);
        }
        // Needed for holes and unwanted data as well: without the drop, the next peek would return
        // the same fragment.
        pa_stream_drop(stream_);
    }
    // Once for the whole batch, and after mutex_ is released.
    if (completed)
        announceCompleted();
}

void PulseCaptureDevice::onStateChanged()
{
    pa_threaded_mainloop_signal(conn_.loop(), 0); // open may be waiting for the state
    std::string why;
    if (pulse::StreamTrouble(conn_, stream_, "the server ended the capture stream", why) ==
        common::kOk)
        return;
    std::lock_guard<std::mutex> hold(mutex_);
    if (failed_)
        return;
    // Nothing more is delivered: capture stalls, and closing and opening again recovers (a
    // stream kept by a close is not used again).
    failed_ = true;
    listed_ = false; // the device may have gone with the stream
    if (open_)
        fail(common::kErrAudioBackend, why);
}

// A chosen input that goes away has its stream moved by the server to the default source:
// what comes from there is not the chosen input's sound. Nothing more is delivered, so capture
// stalls (the window says NO INPUT) and the restarts look for the chosen input until it is back.
void PulseCaptureDevice::onMoved()
{
    const char* now = stream_ ? pa_stream_get_device_name(stream_) : nullptr;
    std::lock_guard<std::mutex> hold(mutex_);
    if (chosenName_.empty() || failed_ || (now && chosenName_ == now))
        return;
    failed_ = true;
    listed_ = false;
    if (open_)
        fail(common::kErrAudioNoDevice, "the input \"" + chosenDescription_ + "\" went away");
}

// The event does not say what changed, so the server is asked; the answer comes back through
// OnServerInfo to onDefaultSource.
void PulseCaptureDevice::onServerChanged()
{
    pa_operation* op = pa_context_get_server_info(conn_.context(), &OnServerInfo, this);
    if (op)
        pa_operation_unref(op);
}

// followDefault_ is set only when no filter was given, so an input chosen by name is never moved.
// It is guarded by the loop's lock, not by mutex_.
void PulseCaptureDevice::onDefaultSource(const char* name)
{
    if (!followDefault_ || !pulse::IsNewDefault(stream_, name))
        return;
    pa_operation* op = pa_context_move_source_output_by_name(
        conn_.context(), pa_stream_get_index(stream_), name, nullptr, nullptr);
    if (op)
        pa_operation_unref(op);
    std::lock_guard<std::mutex> hold(mutex_);
    openedName_ = std::string("pulse: ") + name;
}

// ---------------------------------------------------------------- closing

// A stream that still runs is kept through a close, for the next open of the same input: the
// engine restarts a capture that has delivered nothing for half a second, and a new stream on a
// null sink's monitor (or any source whose sink renders in long blocks) waits up to two seconds
// for its first fragment, so a new stream at each restart would never be read. The stream goes
// once it fails, at an open of another input, and with the device.
int PulseCaptureDevice::close()
{
    bool wasOpen = false;
    bool keep = false;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        wasOpen = open_;
        open_ = false; // from here the stream's callbacks fill nothing
        dropBlocks();
        keep = wasOpen && stream_ && !failed_;
        parked_ = keep;
    }
    if (!keep)
        release();
    if (!wasOpen) {
        std::lock_guard<std::mutex> hold(mutex_);
        return fail(common::kErrAudioNotOpen);
    }
    return 0;
}

bool PulseCaptureDevice::keepsStream() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return parked_ && !failed_;
}

void PulseCaptureDevice::release()
{
    if (conn_.isOpen()) {
        {
            LoopLock lock(conn_.loop());
            if (stream_) {
                pa_stream_set_state_callback(stream_, nullptr, nullptr);
                pa_stream_set_read_callback(stream_, nullptr, nullptr);
                pa_stream_set_moved_callback(stream_, nullptr, nullptr);
                pa_stream_disconnect(stream_);
                pa_stream_unref(stream_);
                stream_ = nullptr;
            }
            pa_context_set_subscribe_callback(conn_.context(), nullptr, nullptr);
            pa_context_set_state_callback(conn_.context(), nullptr, nullptr);
            followDefault_ = false;
        }
        conn_.close();
    }
    std::lock_guard<std::mutex> hold(mutex_);
    parked_ = false;
}

} // namespace platform
