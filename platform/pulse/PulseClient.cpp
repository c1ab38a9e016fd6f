/*
 * Connects to the sound server through libpulse and turns its asynchronous answers into blocking
 * calls. A caller holds the loop's lock, makes a request and sleeps in a WaitLimit until a
 * callback on the loop thread signals; it then looks at the state again. One WaitLimit spans a
 * whole connection attempt, device listing or stream start, so its steps share one deadline. A
 * deadline that passes sets a process-wide flag, which changes the limit of later waits until a
 * connection succeeds.
 */
#include "platform/pulse/PulseClient.h"

#include "common/ErrorCodes.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace platform::pulse {

namespace {

// Wakes Connection::open on each change of the context's state; the waiter reads the new state
// itself.
void SignalLoop(pa_context*, void* loop)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

// Lives on the stack of QueryDevices, so no request may still be able to call back once that
// returns.
struct Query {
    pa_threaded_mainloop* loop;
    ServerDevices* out;
};

void OnServerInfo(pa_context*, const pa_server_info* info, void* user)
{
    auto* q = static_cast<Query*>(user);
    // info is null when the request failed; the names then stay empty, but the waiter must still
    // be woken.
    if (info) {
        q->out->serverName = info->server_name ? info->server_name : "";
        q->out->defaultSource = info->default_source_name ? info->default_source_name : "";
        q->out->defaultSink = info->default_sink_name ? info->default_sink_name : "";
    }
    pa_threaded_mainloop_signal(q->loop, 0);
}

void OnSourceInfo(pa_context*, const pa_source_info* info, int eol, void* user)
{
    auto* q = static_cast<Query*>(user);
    // Called once for each source and once more with eol set, at the end or on an error: two
    // sources make two entries, then one signal. The strings are copied because info is valid only
    // during the call.
    if (eol == 0 && info && info->name)
        q->out->sources.push_back({info->name, info->description ? info->description : info->name});
    if (eol != 0)
        pa_threaded_mainloop_signal(q->loop, 0);
}

void OnSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* user)
{
    auto* q = static_cast<Query*>(user);
    if (eol == 0 && info && info->name)
        q->out->sinks.push_back({info->name, info->description ? info->description : info->name});
    if (eol != 0)
        pa_threaded_mainloop_signal(q->loop, 0);
}

// A default that names no device (none set, a device since removed, or PipeWire's placeholder
// "@DEFAULT_SINK@") is no default.
void DropMissingDefault(std::string& name, const std::vector<ServerDevice>& devices)
{
    // An empty device list clears the name too, so this must run after the lists are filled.
    if (std::none_of(devices.begin(), devices.end(),
                     [&](const ServerDevice& d) { return d.name == name; }))
        name.clear();
}

} // namespace

// QueryServer compares why with this text to set hung, so each place that reports a silent server
// must use this constant.
const char* const kNoAnswerText = "the sound server did not answer within a second";

namespace {
// Atomic because the loop thread of one connection sets it while other threads may read it.
std::atomic<bool> gServerSilent{false}; // a request went unanswered; no connection since
} // namespace

// The deadline is set here once, not at each wait. The caller holds the loop's lock, since the
// timer joins a loop that is already running.
WaitLimit::WaitLimit(pa_threaded_mainloop* loop) : loop_(loop)
{
    const unsigned ms = gServerSilent.load() ? kSilentAnswerLimitMs : kAnswerLimitMs;
    timeval when;
    pa_gettimeofday(&when);
    pa_timeval_add(&when, pa_usec_t{ms} * PA_USEC_PER_MSEC);
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    event_ = api->time_new(api, &when, &WaitLimit::OnTime, this);
    // Without a timer the waits still end with the server's answer, as they always did.
}

// The timer points at this object, so it must go first, still under the lock and before the loop
// is freed.
WaitLimit::~WaitLimit()
{
    if (event_) {
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
        api->time_free(event_);
    }
}

void WaitLimit::OnTime(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* limit)
{
    auto* self = static_cast<WaitLimit*>(limit);
    self->expired_ = true;
    gServerSilent.store(true);
    pa_threaded_mainloop_signal(self->loop_, 0);
}

// True means only that something woke the loop, so callers check their state and call again. A
// deadline that passes during the sleep still gives true; the next call gives false, which leaves
// one last look at the state.
bool WaitLimit::wait()
{
    if (expired_)
        return false;
    pa_threaded_mainloop_wait(loop_);
    return true;
}

int Connection::open(const char* clientName, std::string& why)
{
    close();
    why.clear();
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) {
        why = "cannot start libpulse's main loop";
        return common::kErrAudioBackend;
    }
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), clientName);
    if (!context_) {
        close();
        why = "cannot create a libpulse context";
        return common::kErrAudioBackend;
    }
    // Set up and connected before the loop thread starts, so no lock is needed up to there.
    pa_context_set_state_callback(context_, &SignalLoop, loop_);
    // Never start a server of our own: a missing server is the user's to start.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        // Read before close, which drops the context the text comes from.
        why = errorText();
        close();
        return common::kErrAudioBackend;
    }
    if (pa_threaded_mainloop_start(loop_) < 0) {
        close();
        why = "cannot start libpulse's main loop thread";
        return common::kErrAudioBackend;
    }
    {
        LoopLock hold(loop_);
        WaitLimit limit(loop_);
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(context_);
            if (state == PA_CONTEXT_READY)
                break;
            if (!PA_CONTEXT_IS_GOOD(state)) {
                why = errorText();
                break;
            }
            if (!limit.wait()) {
                why = kNoAnswerText;
                break;
            }
        }
    }
    // Outside the block above, because close stops the loop thread, which must not be done while
    // holding its lock.
    if (!why.empty()) {
        close();
        return common::kErrAudioBackend;
    }
    gServerSilent.store(false);
    return common::kOk;
}

void Connection::close()
{
    // Once the thread has stopped no callback can run, so the rest needs no lock. The context goes
    // before the loop whose API it uses. The null checks let close run on a half-opened or closed
    // connection.
    if (loop_)
        pa_threaded_mainloop_stop(loop_);
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    if (loop_) {
        pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
    }
}

// Takes over the caller's reference to op; a null op, a request that could not be made, gives
// false. True says that op no longer runs, not that it succeeded.
bool Connection::wait(pa_operation* op, WaitLimit& limit)
{
    if (!op)
        return false;
    bool done = true;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
        if (!limit.wait()) {
            // Keeps a late answer from calling back into a Query that is gone.
            pa_operation_cancel(op);
            done = false;
            break;
        }
    }
    pa_operation_unref(op);
    return done;
}

std::string Connection::errorText() const
{
    if (!context_)
        return "no connection to the sound server";
    // Error 0 would read as success, so it is shown as an unknown error.
    const int error = pa_context_errno(context_);
    return pa_strerror(error != 0 ? error : PA_ERR_UNKNOWN);
}

// The caller holds the loop's lock. The requests go one after another, and the first to fail skips
// the rest.
ServerDevices QueryDevices(Connection& conn)
{
    ServerDevices out;
    Query q{conn.loop(), &out};
    pa_context* c = conn.context();
    WaitLimit limit(conn.loop());
    if (!conn.wait(pa_context_get_server_info(c, &OnServerInfo, &q), limit) ||
        !conn.wait(pa_context_get_source_info_list(c, &OnSourceInfo, &q), limit) ||
        !conn.wait(pa_context_get_sink_info_list(c, &OnSinkInfo, &q), limit)) {
        // Lists filled so far are thrown away, so a result not marked reached never carries
        // devices.
        out = ServerDevices{};
        out.hung = limit.expired();
        out.why = out.hung ? kNoAnswerText : conn.errorText();
        return out;
    }
    out.reached = true;
    DropMissingDefault(out.defaultSource, out.sources);
    DropMissingDefault(out.defaultSink, out.sinks);
    return out;
}

ServerDevices QueryServer()
{
    Connection conn;
    std::string why;
    if (conn.open("Zarvio device list", why) != common::kOk) {
        ServerDevices out;
        out.why = why;
        out.hung = why == kNoAnswerText;
        return out;
    }
    ServerDevices out;
    {
        LoopLock hold(conn.loop());
        out = QueryDevices(conn);
    }
    conn.close();
    return out;
}

int StreamTrouble(const Connection& conn, pa_stream* stream, const char* streamEnded,
                  std::string& why)
{
    // The context is looked at first, since its loss ends the stream too and is the cause to
    // report. A null stream is allowed, for a call before one is made.
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(conn.context()))) {
        why = "the sound server went away: " + conn.errorText();
        return common::kErrAudioBackend;
    }
    if (stream && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
        why = streamEnded;
        return common::kErrAudioBackend;
    }
    return common::kOk;
}

// The stream's state callback must signal the loop, or a change goes unnoticed until something
// else wakes it. The caller holds the lock.
int WaitUntilReady(Connection& conn, pa_stream* stream, std::string& why)
{
    WaitLimit limit(conn.loop());
    for (;;) {
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (state == PA_STREAM_READY)
            return common::kOk;
        if (!PA_STREAM_IS_GOOD(state)) {
            why = conn.errorText();
            return common::kErrAudioBackend;
        }
        if (!limit.wait()) {
            why = kNoAnswerText;
            return common::kErrAudioBackend;
        }
    }
}

// On "mic_a", the name "mic_b" gives true and "mic_a" false, so a stream already there is not
// moved again. Names starting with "@" are placeholders, not devices.
bool IsNewDefault(pa_stream* stream, const char* name)
{
    if (!stream || !name || name[0] == '\0' || name[0] == '@')
        return false;
    const char* current = pa_stream_get_device_name(stream);
    return !current || std::strcmp(current, name) != 0;
}

} // namespace platform::pulse
