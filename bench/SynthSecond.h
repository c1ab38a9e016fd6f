// The synthesizer's heaviest second, shared by the synthesizer's own benchmark and its comparison
// with real time: eight string tones from E2 up by fourths, every one sounding through the whole
// second at 22050 Hz.
#pragma once

#include "audio/Synth.h"

#include <cstdint>
#include <vector>

namespace bench {

inline constexpr uint32_t kSynthRate = 22050;

// Starts the eight tones afresh and renders one second of them into buf (kSynthRate samples).
inline void RenderEightVoiceSecond(audio::Synth& synth, std::vector<int16_t>& buf)
{
    synth.init(kSynthRate);
    for (int i = 0; i < audio::Synth::kVoiceCount; ++i) {
        const auto note = static_cast<int8_t>(40 + 5 * i);
        synth.playNote(27, audio::StringToneVolumeCode(note), note, 5000, 440.0f);
    }
    synth.render(buf.data(), static_cast<int>(buf.size()));
}

} // namespace bench
