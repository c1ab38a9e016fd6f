// The sound systems' devices: the PulseAudio server's (or PipeWire's pulse server's) as
// libpulse reports them, then ALSA's and JACK's as RtAudio sees them; a listing, the choice of
// the devices to offer, and the quieting of the sound libraries' own chatter. RtAudio's pulse
// backend is never used: Debian's RtAudio 5.2 dereferences NULL while it lists the devices of a
// server without a sink or a source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace platform {

struct AudioDeviceEntry {
    std::string api;  // "pulse", "alsa", "jack"
    unsigned index;   // the position within that API's devices (RtAudio's device index)
    std::string name; // as the sound system names it to people (pulse: the description)
    unsigned inputChannels, outputChannels;
    bool defaultInput, defaultOutput;
    // What opens it when given as the device name: the pulse server's own name for the source
    // or sink ("alsa_input.usb-..."), RtAudio's device name otherwise.
    std::string id;
};

// Every device of every sound system that has any: pulse first (sources, then sinks), then ALSA
// and JACK through RtAudio; a failure ends the listing of that system.
std::vector<AudioDeviceEntry> ListAudioDevices();
// Only ALSA's and JACK's, through RtAudio.
std::vector<AudioDeviceEntry> ListRtAudioDevices();

enum class AudioDirection { Input, Output };

// The devices of that direction among ALSA's and JACK's to offer, in the order tried: per sound
// system its default one (or its first if none is marked default); with a nameFilter, every one
// whose name contains it or whose id is it. RtAudio opens devices by name: devices sharing a name
// appear once (the last of them), and that entry loses its default mark.
std::vector<AudioDeviceEntry> ChooseRtAudioDevices(AudioDirection direction,
                                                   const std::string& nameFilter);

// `zarvio --list-devices`: the input devices' names on out, one a line (each name once, as
// `--device` takes it); with none, one line on err saying what was tried. Returns the exit
// status: 0, or 1 when there is no input device at all.
int PrintInputDevices(std::FILE* out, std::FILE* err);

// The sound libraries' own messages on the terminal (ALSA's "ALSA lib ..." lines on every probe
// of a machine without a sound card): off unless asked for with verbose or ZARVIO_VERBOSE=1 in
// the environment. Call before any device is probed; any thread; the last call wins.
void SetSoundLibraryMessages(bool verbose);
// Applies the choice (or the environment's) to the libraries; called before every probe.
void QuietSoundLibraries();

} // namespace platform
