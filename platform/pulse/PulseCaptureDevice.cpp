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

// The registered callbacks hold a plain pointer to this device, so they must be taken off before
// its members go.
PulseCaptureDevice::~PulseCaptureDevice()
{
    close();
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

// Rebuilds the list that open's id indexes. A filter matches a source's exact name or any part of
// its description, with case counting: "USB" finds "USB Microphone" but "usb" does not.
unsigned PulseCaptureDevice::deviceCount()
{
    const pulse::ServerDevices server = pulse::QueryServer();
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
    // Taken only after the server has answered, so that the query does not hold up other users of
    // mutex_.
    std::lock_guard<std::mutex> hold(mutex_);
    candidates_ = found;
    if (found.empty())
        describeMissing(server);
    return static_cast<unsigned>(found.size());
}

// The loop's lock and mutex_ are taken in turn here, never mutex_ first and the loop's lock inside
// it: callbacks already hold the loop's lock when they take mutex_, and the opposite order could
// deadlock.
int PulseCaptureDevice::open(unsigned id, const WaveFormat& format)
{
    std::vector<Candidate> candidates;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (open_ || conn_.isOpen())
            return fail(common::kErrAudioAlreadyOpen);
        if (!IsMonoPcm16(format))
            return fail(common::kErrAudioBadFormat);
    }
    // Asked again at every open: the server's devices change under a running tuner.
    deviceCount();
    {
        std::lock_guard<std::mutex> hold(mutex_);
        candidates = candidates_;
        if (id == kDefaultDevice)
            id = 0;
        // With an empty list, describeMissing has just recorded the reason, and that is returned
        // instead of the vaguer "no such input".
        if (id >= candidates.size())
            return lastError_ != 0 ? lastError_ : fail(common::kErrAudioNoDevice, "no such input");
    }
    // A copy of its own, so it can be read below without mutex_.
    const Candidate chosen = candidates[id];

    const std::string why = conn_.open("Zarvio");
    if (!why.empty()) {
        std::lock_guard<std::mutex> hold(mutex_);
        return fail(common::kErrAudioBackend, "the sound server cannot be reached (" + why + ")");
    }
    std::string failure;
    {
        LoopLock lock(conn_.loop());
        pa_context* context = conn_.context();
        pa_context_set_state_callback(context, &OnContextState, this);
        const pa_sample_spec sampleFormat{PA_SAMPLE_S16LE, format.samplesPerSec, 1};
        stream_ = pa_stream_new(context, "Zarvio capture", &sampleFormat, nullptr);
        if (!stream_) {
            failure = conn_.errorText();
        } else {
            // Both callbacks are set before connecting, so that no state change on the way to
            // ready goes unseen.
            pa_stream_set_state_callback(stream_, &OnStreamState, this);
            pa_stream_set_read_callback(stream_, &OnReadable, this);
            // Fragments of about 33 ms, the capture's block: neither late nor too many wake-ups.
            pa_buffer_attr attr;
            std::memset(&attr, 0xFF, sizeof attr); // (uint32_t)-1: the server's choice
            // In bytes, at two per mono sample: 48000 samples a second give 96000 / 30 = 3200
            // bytes, or 1600 samples.
            attr.fragsize = format.samplesPerSec * 2 / 30;
            // A null device leaves the choice to the server, which is what the empty candidate
            // name stands for.
            const char* device = chosen.name.empty() ? nullptr : chosen.name.c_str();
            if (pa_stream_connect_record(stream_, device, &attr, PA_STREAM_ADJUST_LATENCY) < 0)
                failure = conn_.errorText();
            else
                failure = pulse::WaitUntilReady(conn_, stream_);
        }
        if (failure.empty() && chosen.name.empty()) {
            // The default followed: the server (PulseAudio) may move the stream itself when the
            // user picks another default; PipeWire's does not, so the device moves it.
            followDefault_ = true;
            pa_context_set_subscribe_callback(context, &OnSubscription, this);
            pa_operation* op =
                pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr);
            // Gives up only this reference; the request itself still runs.
            if (op)
                pa_operation_unref(op);
        }
    }
    if (!failure.empty()) {
        // Called with neither lock held, as close takes both. As open_ is still false, close fails
        // with its own "not open" error, so the real reason is recorded after it.
        close();
        std::lock_guard<std::mutex> hold(mutex_);
        return fail(common::kErrAudioBackend,
                    "the input \"" + chosen.description + "\" did not open (" + failure + ")");
    }
    // Until open_ is set here, onReadable throws away what arrives. Old blocks and the old failure
    // are cleared under the same lock, so a callback never sees them in the newly opened device.
    std::lock_guard<std::mutex> hold(mutex_);
    dropBlocks();
    failed_ = false;
    open_ = true;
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
    const std::string why =
        pulse::StreamTrouble(conn_, stream_, "the server ended the capture stream");
    if (why.empty())
        return;
    std::lock_guard<std::mutex> hold(mutex_);
    // While opening or closing, open_ is false and the trouble is not recorded here. Later, only
    // the first failure is kept.
    if (!open_ || failed_)
        return;
    // Nothing more is delivered: capture stalls, and closing and opening again recovers.
    failed_ = true;
    fail(common::kErrAudioBackend, why);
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

int PulseCaptureDevice::close()
{
    bool wasOpen = false;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        wasOpen = open_;
        open_ = false; // from here the stream's callbacks fill nothing
        dropBlocks();
    }
    // Tests the connection and not open_, so that an open that failed halfway is cleared up too.
    if (conn_.isOpen()) {
        {
            LoopLock lock(conn_.loop());
            if (stream_) {
                // Callbacks come off before the disconnect, or the stream's own ending would call
                // back into a device that is closing.
                pa_stream_set_state_callback(stream_, nullptr, nullptr);
                pa_stream_set_read_callback(stream_, nullptr, nullptr);
                pa_stream_disconnect(stream_);
                pa_stream_unref(stream_);
                stream_ = nullptr;
            }
            pa_context_set_subscribe_callback(conn_.context(), nullptr, nullptr);
            pa_context_set_state_callback(conn_.context(), nullptr, nullptr);
            followDefault_ = false;
        }
        // The inner block has ended, so the loop's lock is free before the connection closes.
        conn_.close();
    }
    // The clearing up is done by now in either case; this only tells the caller that the device
    // had not been open.
    if (!wasOpen) {
        std::lock_guard<std::mutex> hold(mutex_);
        return fail(common::kErrAudioNotOpen);
    }
    return 0;
}

} // namespace platform
