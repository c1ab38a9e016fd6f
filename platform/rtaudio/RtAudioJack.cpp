/*
 * Turns JACK's ports into device entries and opens the streams that connect a port to a device.
 * The callbacks carry one untyped pointer, here the OpenStream, from which the lambdas find the
 * device on each call. That OpenStream must therefore have its device set beforehand and stay at
 * its address until the JACK stream has closed.
 */
#include "platform/rtaudio/RtAudioJack.h"

#include "platform/rtaudio/RtAudioCaptureDevice.h"
#include "platform/rtaudio/RtAudioOutputDevice.h"

namespace platform {

void AppendJackDevices(std::vector<AudioDeviceEntry>& list)
{
    const std::vector<JackPortInfo> ports = ListJackPorts();
    for (size_t i = 0; i < ports.size(); ++i) {
        const JackPortInfo& p = ports[i];
        // Each port becomes a device with one channel in one direction. Several physical ports can
        // be marked default; the choice without a name filter then keeps the first.
        list.push_back({"jack", static_cast<unsigned>(i), p.name, p.source ? 1u : 0u,
                        p.source ? 0u : 1u, p.source && p.physical, !p.source && p.physical,
                        p.name});
    }
}

std::unique_ptr<JackStream> OpenJackCapture(const OpenStream& stream, const std::string& port,
                                            uint32_t rate, std::string& why)
{
    JackStream::Callbacks callbacks;
    // The cast only fits the pointer to the untyped field; the lambdas read it back as const.
    callbacks.user = const_cast<OpenStream*>(&stream);
    callbacks.input = [](void* user, const int16_t* samples, size_t frames) {
        const auto* s = static_cast<const OpenStream*>(user);
        // A stale generation (the device closed) fills nothing; the stream ends with its close.
        (void)static_cast<RtAudioCaptureDevice*>(s->device)->onInput(s->generation, samples,
                                                                     static_cast<unsigned>(frames));
    };
    callbacks.lost = [](void* user, const std::string& text) {
        const auto* s = static_cast<const OpenStream*>(user);
        static_cast<RtAudioCaptureDevice*>(s->device)->onStreamError(s->generation, text);
    };
    return JackStream::openCapture("Zarvio capture", port, rate, callbacks, why);
}

std::unique_ptr<JackStream> OpenJackPlayback(const OpenStream& stream, const std::string& port,
                                             uint32_t rate, std::string& why)
{
    JackStream::Callbacks callbacks;
    callbacks.user = const_cast<OpenStream*>(&stream);
    // No generation goes along, as onOutput takes none; it fills the whole buffer, with silence
    // where nothing is queued.
    callbacks.output = [](void* user, int16_t* samples, size_t frames) {
        const auto* s = static_cast<const OpenStream*>(user);
        static_cast<RtAudioOutputDevice*>(s->device)->onOutput(samples,
                                                               static_cast<unsigned>(frames));
    };
    callbacks.lost = [](void* user, const std::string& text) {
        const auto* s = static_cast<const OpenStream*>(user);
        static_cast<RtAudioOutputDevice*>(s->device)->onStreamError(s->generation, text);
    };
    return JackStream::openPlayback("Zarvio tones", port, rate, callbacks, why);
}

} // namespace platform
