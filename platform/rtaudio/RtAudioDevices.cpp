#include "platform/rtaudio/RtAudioDevices.h"

#include "platform/rtaudio/RtAudioApis.h"

#include <RtAudio.h>
#include <algorithm>
#include <memory>

namespace platform {

std::vector<AudioDeviceEntry> ListAudioDevices()
{
    std::vector<AudioDeviceEntry> list;
    for (const ApiChoice& choice : SoundSystemApis()) {
        try {
            RtAudio audio(choice.api);
            audio.showWarnings(false);
            unsigned count = audio.getDeviceCount();
            for (unsigned i = 0; i < count; ++i) {
                RtAudio::DeviceInfo info = audio.getDeviceInfo(i);
                if (!info.probed)
                    continue;
                list.push_back({choice.name, i, info.name, info.inputChannels, info.outputChannels,
                                info.isDefaultInput, info.isDefaultOutput});
            }
        } catch (const RtAudioError&) {
            // This API is unusable here; the others may still serve.
        }
    }
    return list;
}

std::vector<AudioDeviceEntry> ChooseAudioDevices(AudioDirection direction,
                                                 const std::string& nameFilter)
{
    const bool input = direction == AudioDirection::Input;
    std::vector<AudioDeviceEntry> found;
    for (const AudioDeviceEntry& e : ListAudioDevices()) {
        if ((input ? e.inputChannels : e.outputChannels) == 0)
            continue;
        if (!nameFilter.empty()) {
            if (e.name.find(nameFilter) != std::string::npos)
                found.push_back(e);
            continue;
        }
        auto same = std::find_if(found.begin(), found.end(),
                                 [&](const AudioDeviceEntry& f) { return f.api == e.api; });
        if (same == found.end())
            found.push_back(e);
        else if ((input ? e.defaultInput && !same->defaultInput
                        : e.defaultOutput && !same->defaultOutput))
            *same = e;
    }
    return found;
}

} // namespace platform
