/*
 * Gathers the machine's sound devices into flat lists of entries and narrows a list to the ones to
 * offer. Each listing queries the pulse server once and uses the answer twice: to fill the pulse
 * entries and to decide which ALSA entries are left out as doubles. Nothing found is cached here,
 * so a later call sees devices that came or went; only the wish for library messages outlives a
 * call.
 */
#include "platform/rtaudio/RtAudioDevices.h"

#include "platform/PrintableText.h"
#include "platform/pulse/PulseClient.h"
#include "platform/rtaudio/RtAudioApis.h"
#include "platform/rtaudio/RtAudioJack.h"

#include <RtAudio.h>
#include <algorithm>
#include <alsa/asoundlib.h>
#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>

namespace platform {

namespace {

std::atomic<bool> gVerbose{false};

// Either source is enough: a false flag does not silence what the environment asks for. Unset,
// empty and exactly "0" count as no; any other value, even "00", counts as yes.
bool VerboseWanted()
{
    const char* env = std::getenv("ZARVIO_VERBOSE");
    return gVerbose.load() || (env && *env && std::strcmp(env, "0") != 0);
}

void SilentAlsa(const char*, int, const char*, int, const char*, ...) {}

void AddPulse(std::vector<AudioDeviceEntry>& list, const pulse::ServerDevices& server)
{
    // Runs on from the sources into the sinks: with two sources, the first sink gets index 2. The
    // channel counts of 1 and 0 below only mark the direction and are not the device's real count.
    unsigned index = 0;
    for (const pulse::ServerDevice& d : server.sources)
        list.push_back(
            {"pulse", index++, d.description, 1, 0, d.name == server.defaultSource, false, d.name});
    for (const pulse::ServerDevice& d : server.sinks)
        list.push_back(
            {"pulse", index++, d.description, 0, 1, false, d.name == server.defaultSink, d.name});
}

std::vector<AudioDeviceEntry> Choose(const std::vector<AudioDeviceEntry>& all,
                                     AudioDirection direction, const std::string& nameFilter)
{
    const bool input = direction == AudioDirection::Input;
    std::vector<AudioDeviceEntry> found;
    for (const AudioDeviceEntry& e : all) {
        if ((input ? e.inputChannels : e.outputChannels) == 0)
            continue;
        if (!nameFilter.empty()) {
            // The name may match in part, with case counting, but the id only as a whole; default
            // marks play no part here.
            if (e.name.find(nameFilter) != std::string::npos || e.id == nameFilter)
                found.push_back(e);
            continue;
        }
        // Without a filter one entry per API is kept, and a default one replaces a non-default one
        // in place. Of ALSA's A, B (default) and C (default), A goes in, B takes its position and
        // C is passed over, so the order of the APIs holds.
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

} // namespace

void SetSoundLibraryMessages(bool verbose)
{
    // Stored first, because the call below reads it to pick the handler.
    gVerbose.store(verbose);
    QuietSoundLibraries();
}

void QuietSoundLibraries()
{
    // ALSA prints its probe failures (no card, no configuration for "default") itself; the
    // devices report what matters in their own error text.
    (void)snd_lib_error_set_handler(VerboseWanted() ? nullptr : &SilentAlsa);
}

// With a pulse server up, ALSA's "default" and "pulse" are that server again (the pulseaudio
// package's ALSA plugin): offered through libpulse only, or a server without a source would
// seem to have one.
static std::vector<AudioDeviceEntry> RtAudioDevicesBeside(const pulse::ServerDevices& server)
{
    std::vector<AudioDeviceEntry> list;
    for (const ApiChoice& choice : SoundSystemApis()) {
        if (choice.api == RtAudio::UNIX_JACK) {
            AppendJackDevices(list); // by port, opened by the tuner's own JACK clients
            continue;
        }
        // One try per API: entries already added stay when a later probe throws, and the loop goes
        // on with the next API.
        try {
            RtAudio audio(choice.api);
            audio.showWarnings(false);
            unsigned count = audio.getDeviceCount();
            for (unsigned i = 0; i < count; ++i) {
                RtAudio::DeviceInfo info = audio.getDeviceInfo(i);
                // The index stored is RtAudio's own, which opening needs, not the position in this
                // list: with device 1 of three unprobed, the entries keep 0 and 2.
                if (!info.probed)
                    continue;
                if (server.reached && choice.api == RtAudio::LINUX_ALSA &&
                    (info.name == "default" || info.name == "pulse"))
                    continue;
                list.push_back({choice.name, i, info.name, info.inputChannels, info.outputChannels,
                                info.isDefaultInput, info.isDefaultOutput, info.name});
            }
        } catch (const RtAudioError&) {
            // This API is unusable here; the others may still serve.
        }
    }
    return list;
}

std::vector<AudioDeviceEntry> ListRtAudioDevices()
{
    // The server is asked although its devices are not listed: whether it answers decides if
    // ALSA's "default" and "pulse" are kept.
    return RtAudioDevicesBeside(pulse::QueryServer());
}

std::vector<AudioDeviceEntry> ListAudioDevices()
{
    const pulse::ServerDevices server = pulse::QueryServer();
    std::vector<AudioDeviceEntry> list;
    AddPulse(list, server);
    for (AudioDeviceEntry& e : RtAudioDevicesBeside(server))
        list.push_back(std::move(e));
    return list;
}

std::vector<AudioDeviceEntry> ChooseAudioDevices(AudioDirection direction,
                                                 const std::string& nameFilter)
{
    return Choose(ListAudioDevices(), direction, nameFilter);
}

std::vector<AudioDeviceEntry> ChooseRtAudioDevices(AudioDirection direction,
                                                   const std::string& nameFilter)
{
    return Choose(ListRtAudioDevices(), direction, nameFilter);
}

int PrintInputDevices(std::FILE* out, std::FILE* err)
{
    const pulse::ServerDevices server = pulse::QueryServer();
    std::vector<AudioDeviceEntry> list;
    AddPulse(list, server);
    for (AudioDeviceEntry& e : RtAudioDevicesBeside(server))
        list.push_back(std::move(e));
    std::set<std::string> seen; // a device reachable through several sound systems, once
    for (const AudioDeviceEntry& entry : list)
        if (entry.inputChannels > 0 && seen.insert(entry.name).second)
            std::fprintf(out, "%s\n", PrintableText(entry.name).c_str());
    // Each pulse source counts one input channel and would be in seen, so "has no source" below
    // holds whenever it is printed.
    if (!seen.empty())
        return 0;
    const std::string pulseSays =
        !server.reached ? "no sound server answers (" + server.why + ")"
                        : "the sound server (" + server.serverName + ") has no source";
    std::fprintf(err, "zarvio: no audio input device found: %s, and ALSA and JACK have none\n",
                 PrintableText(pulseSays).c_str());
    return 1;
}

} // namespace platform
