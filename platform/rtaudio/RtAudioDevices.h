// The sound system's devices as RtAudio sees them: the APIs tried in order (PulseAudio or
// PipeWire's pulse server, then ALSA, then JACK), a listing, and the choice of the devices to
// offer.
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

enum class AudioDirection { Input, Output };

// The devices of that direction to offer: per API, in the order tried, its default one (or its
// first if none is marked default); with a nameFilter, every one whose name contains it.
// RtAudio's pulse backend names devices by their description and opens them by explicit name:
// devices sharing a description appear once (the last of them), that entry loses its default
// mark, and PULSE_SOURCE / PULSE_SINK have no effect. A name filter is the way to choose.
std::vector<AudioDeviceEntry> ChooseAudioDevices(AudioDirection direction,
                                                 const std::string& nameFilter);

} // namespace platform
