// The RtAudio devices' JACK side: JACK's ports as devices, and the devices' streams opened as
// JACK clients of their own (platform/jack) at the server's rate rather than through RtAudio,
// whose JACK streams take only the server's rate. Internal to platform/rtaudio.
#pragma once

#include "platform/jack/JackStream.h"
#include "platform/rtaudio/RtAudioDevices.h"
#include "platform/rtaudio/RtAudioStreams.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Appends every JACK port as a device of api "jack" named by its port name: the ports that send
// sound as inputs, those that take it as outputs; the sound card's own ports are the defaults.
// Nothing when no JACK server answers.
void AppendJackDevices(std::vector<AudioDeviceEntry>& list);

// A capture stream for stream.device (an RtAudioCaptureDevice) listening to port, delivering
// samples at rate through the device's onInput with stream.generation; the server's loss goes
// to its onStreamError. Null with the reason in why.
std::unique_ptr<JackStream> OpenJackCapture(const OpenStream& stream, const std::string& port,
                                            uint32_t rate, std::string& why);
// The same for tones (an RtAudioOutputDevice's onOutput) played into port.
std::unique_ptr<JackStream> OpenJackPlayback(const OpenStream& stream, const std::string& port,
                                             uint32_t rate, std::string& why);

} // namespace platform
