// The RtAudio APIs tried, in order of preference, and what the devices do with RtAudio's streams
// alike. Internal to platform/rtaudio.
#pragma once

#include "common/ErrorCodes.h"
#include "platform/pulse/PulseClient.h"
#include "platform/rtaudio/RtAudioDevices.h"
#include "platform/rtaudio/RtAudioStreams.h"

#include <RtAudio.h>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct ApiChoice {
    RtAudio::Api api;
    const char* name;
};

// Those of alsa and jack that this RtAudio was built with. Never its pulse backend, which
// crashes listing a server without a sink or a source: platform/pulse serves PulseAudio.
inline std::vector<ApiChoice> SoundSystemApis()
{
    QuietSoundLibraries();
    std::vector<RtAudio::Api> compiled;
    RtAudio::getCompiledApi(compiled);
    std::vector<ApiChoice> out;
    const ApiChoice preferred[] = {{RtAudio::LINUX_ALSA, "alsa"}, {RtAudio::UNIX_JACK, "jack"}};
    for (const ApiChoice& p : preferred)
        for (RtAudio::Api a : compiled)
            if (a == p.api)
                out.push_back(p);
    return out;
}

// ALSA's and JACK's devices beside what the pulse server (as just asked) has.
std::vector<AudioDeviceEntry> RtAudioDevicesBeside(const pulse::ServerDevices& server);
// ChooseRtAudioDevices on that listing.
std::vector<AudioDeviceEntry> ChooseRtAudioDevicesBeside(AudioDirection direction,
                                                         const std::string& nameFilter,
                                                         const pulse::ServerDevices& server);

// The API of that name among those above, or ALSA (never UNSPECIFIED, which would be pulse).
inline RtAudio::Api ApiByName(const std::string& name)
{
    for (const ApiChoice& c : SoundSystemApis())
        if (name == c.name)
            return c.api;
    return RtAudio::LINUX_ALSA;
}

// Stops audio's stream without draining it, closes it and ends audio (waiting for a running
// stream callback: call it without the lock that the callback takes). 0, or
// common::kErrAudioBackend with RtAudio's words in why when it failed.
inline int CloseStream(std::unique_ptr<RtAudio> audio, std::string& why)
{
    int code = common::kOk;
    try {
        if (audio && audio->isStreamRunning())
            audio->abortStream();
        if (audio && audio->isStreamOpen())
            audio->closeStream();
    } catch (const RtAudioError& e) {
        why = e.getMessage();
        code = common::kErrAudioBackend;
    }
    audio.reset();
    return code;
}

// RtAudio's error callback carries no user value. A running stream reports its failures on its
// own thread, right after calling the stream callback there: the stream callback sets stream,
// and report passes the failure to that stream's device (the sound system has gone), which
// ignores it when the stream has been handed over for closing. On any other thread report
// throws what RtAudio would have thrown.
template <typename Device> struct StreamErrors {
    static inline thread_local const OpenStream* stream = nullptr;

    static void report(RtAudioError::Type type, const std::string& text)
    {
        if (stream)
            static_cast<Device*>(stream->device)->onStreamError(stream->generation, text);
        else if (type != RtAudioError::WARNING)
            throw RtAudioError(text, type);
    }
};

} // namespace platform
