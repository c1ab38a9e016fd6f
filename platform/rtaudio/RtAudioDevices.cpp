#include "platform/rtaudio/RtAudioDevices.h"

#include "platform/rtaudio/RtAudioApis.h"

#include <RtAudio.h>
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

} // namespace platform
