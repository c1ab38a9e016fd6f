// The RtAudio APIs tried, in order of preference. Internal to platform/rtaudio.
#pragma once

#include <RtAudio.h>
#include <vector>

namespace platform {

struct ApiChoice {
    RtAudio::Api api;
    const char* name;
};

// Those of pulse, alsa and jack that this RtAudio was built with.
inline std::vector<ApiChoice> SoundSystemApis()
{
    std::vector<RtAudio::Api> compiled;
    RtAudio::getCompiledApi(compiled);
    std::vector<ApiChoice> out;
    const ApiChoice preferred[] = {{RtAudio::LINUX_PULSE, "pulse"},
                                   {RtAudio::LINUX_ALSA, "alsa"},
                                   {RtAudio::UNIX_JACK, "jack"}};
    for (const ApiChoice& p : preferred)
        for (RtAudio::Api a : compiled)
            if (a == p.api)
                out.push_back(p);
    return out;
}

} // namespace platform
