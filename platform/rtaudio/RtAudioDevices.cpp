#include "platform/rtaudio/RtAudioDevices.h"

#include "common/PrintableText.h"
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
#include <mutex>
#include <set>
#include <sys/stat.h>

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

namespace {

// ALSA's devices as RtAudio probes them. The probe opens every card and plugin (the pulse
// plugin connects to the server several times), so it is made again only when what it sees
// may have changed: a card came or went (the device folder changed), or the pulse server came,
// went or stopped answering. A tuner without an input asks every half second.
struct AlsaProbe {
    bool probed = false;
    bool serverReached = false;
    bool serverHung = false;
    struct timespec cards {};
    std::vector<AudioDeviceEntry> devices;
};

struct timespec CardsChanged()
{
    struct stat info {};
    if (stat("/dev/snd", &info) != 0)
        return {};
    return info.st_ctim;
}

std::vector<AudioDeviceEntry> ProbeAlsa(const pulse::ServerDevices& server)
{
    std::vector<AudioDeviceEntry> list;
    try {
        RtAudio audio(RtAudio::LINUX_ALSA);
        audio.showWarnings(false);
        unsigned count = audio.getDeviceCount();
        for (unsigned i = 0; i < count; ++i) {
            RtAudio::DeviceInfo info = audio.getDeviceInfo(i);
            if (!info.probed)
                continue;
            // With a pulse server up, ALSA's "default" and "pulse" are that server again (the
            // pulseaudio package's ALSA plugin): offered through libpulse only, or a server
            // without a source would seem to have one.
            if (server.reached && (info.name == "default" || info.name == "pulse"))
                continue;
            list.push_back({"alsa", i, info.name, info.inputChannels, info.outputChannels,
                            info.isDefaultInput, info.isDefaultOutput, info.name});
        }
    } catch (const RtAudioError&) {
        // ALSA is unusable here; the others may still serve.
    }
    return list;
}

std::vector<AudioDeviceEntry> AlsaDevices(const pulse::ServerDevices& server)
{
    static std::mutex lock;
    static AlsaProbe last;
    const struct timespec cards = CardsChanged();
    std::lock_guard<std::mutex> hold(lock);
    if (!last.probed || last.serverReached != server.reached || last.serverHung != server.hung ||
        last.cards.tv_sec != cards.tv_sec || last.cards.tv_nsec != cards.tv_nsec) {
        last.devices = ProbeAlsa(server);
        last.probed = true;
        last.serverReached = server.reached;
        last.serverHung = server.hung;
        last.cards = cards;
    }
    return last.devices;
}

} // namespace

// With a server that does not answer, ALSA is not probed at all: its pulse plugin would wait for
// that server for as long as it says nothing.
std::vector<AudioDeviceEntry> RtAudioDevicesBeside(const pulse::ServerDevices& server)
{
    std::vector<AudioDeviceEntry> list;
    for (const ApiChoice& choice : SoundSystemApis()) {
        if (choice.api == RtAudio::UNIX_JACK)
            AppendJackDevices(list); // by port, opened by the tuner's own JACK clients
        else if (choice.api == RtAudio::LINUX_ALSA && !server.hung)
            for (AudioDeviceEntry& e : AlsaDevices(server))
                list.push_back(std::move(e));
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

std::vector<AudioDeviceEntry> ChooseRtAudioDevices(AudioDirection direction,
                                                   const std::string& nameFilter)
{
    return Choose(ListRtAudioDevices(), direction, nameFilter);
}

std::vector<AudioDeviceEntry> ChooseRtAudioDevicesBeside(AudioDirection direction,
                                                         const std::string& nameFilter,
                                                         const pulse::ServerDevices& server)
{
    return Choose(RtAudioDevicesBeside(server), direction, nameFilter);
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
            std::fprintf(out, "%s\n", common::PrintableText(entry.name).c_str());
    if (!seen.empty())
        return 0;
    const std::string pulseSays =
        !server.reached ? "no sound server answers (" + server.why + ")"
                        : "the sound server (" + server.serverName + ") has no source";
    if (server.hung)
        std::fprintf(err,
                     "zarvio: no audio input device found: %s; ALSA not asked (it would wait "
                     "for that server), and JACK has none\n",
                     common::PrintableText(pulseSays).c_str());
    else
        std::fprintf(err, "zarvio: no audio input device found: %s, and ALSA and JACK have none\n",
                     common::PrintableText(pulseSays).c_str());
    return 1;
}

} // namespace platform
