// The sound system's devices as RtAudio sees them: the APIs tried in order (PulseAudio or
// PipeWire's pulse server, then ALSA, then JACK) and a listing by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct AudioDeviceEntry {
    std::string api;  // "pulse", "alsa", "jack"
    unsigned index;   // RtAudio's device index within that API
    std::string name; // as the sound system names it
    unsigned inputChannels, outputChannels;
    bool defaultInput, defaultOutput;
};

// Every device of every API that has any; an RtAudio failure ends the listing of that API.
std::vector<AudioDeviceEntry> ListAudioDevices();

} // namespace platform
