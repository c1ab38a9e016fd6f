// The eight-voice tone synthesizer of the reference and test tones. Each voice sums harmonics 1
// to 5 of its note, shaped by a sine-shaped attack and an exponential decay taken from the timbre
// table; the mix is clipped to 16 bits. Playing the samples is left to the output stream.
//
// Engine thread only: no locks. Nothing is allocated; render may run in the frame cycle.
#pragma once

#include <array>
#include <cstdint>

namespace audio {

// One voice. All fields are zero before the first note. The fixed-point formats: `envelope` has
// the amplitude in its upper 16 bits, `decayFactor` and `releaseFactor` are in 1/65536 of the
// envelope per four samples, `phase` and `phaseStep` carry 2^30 units per turn of the fundamental.
struct SynthVoice {
    bool active = false;    // the note is sounding
    bool releasing = false; // a fading tail of an earlier note is being added
    int16_t peak = 0;       // amplitude reached at the end of the attack
    int32_t durationSamples = 0;
    int32_t attackSamples = 0;
    int32_t attackStep = 0; // 2^28 / attackSamples
    int16_t decayFactor = 0;
    // 32 bits where 16 would do for every other row: programs whose release is 1 give factors
    // such as 60869 (at 22050 Hz), which must not wrap to a negative value.
    int32_t releaseFactor = 0;
    int32_t phaseStep = 0;
    std::array<int16_t, 5> harmonic{}; // weights of harmonics 1 to 5, total <= 32767
    int32_t count = 0;                 // samples since the note started
    int16_t lastOut = 0;
    int32_t envelope = 0;
    int16_t tailLevel = 0;
    uint32_t phase = 0; // kept below 2^30
};

// A string tone's volume code: 120 - (note - 36) / 4, truncated toward zero; limited to 0..127
// so that notes far outside the spiral still give a valid code.
int8_t StringToneVolumeCode(int8_t note);

inline constexpr int32_t kStringToneDurationMs = 5000;

class Synth {
public:
    static constexpr int kVoiceCount = 8;

    // Must be called before the first note, after analysis::BuildTrigTables. rate is the output
    // rate in hertz, 8000 .. 48000 (the engine uses 22050): at far higher rates the decay factors
    // round to zero and notes would no longer end.
    void init(uint32_t rate);

    // Plays a note of the equal-tempered scale (A4 = 69) tuned to a4Hz, moved by a temperament's
    // offsetSemitones (0: the equal-tempered note).
    void playNote(int8_t program, int8_t volumeCode, int8_t note, int32_t durationMs, float a4Hz,
                  float offsetSemitones = 0.0f);

    // Starts a note on a free voice, or steals the oldest one; clears idle. volumeCode's low four
    // bits are the peak's mantissa and the next three its exponent (127 is the loudest).
    void startVoice(int8_t program, int8_t volumeCode, float frequencyHz, int32_t durationMs);

    // Writes count mixed samples to dst (count <= 0 writes nothing). Afterwards isIdle tells
    // whether no voice was sounding at any of them.
    void render(int16_t* dst, int count);

    bool isIdle() const { return idle; }

    // The Test Synth command: plays a short test tone and renders it, with any notes already
    // sounding, to the end into a scratch buffer; nothing is played. Ends idle.
    void testSynth();

    // The voice startVoice takes: the first inactive one, else the one with the largest count
    // (lowest index among equals, voice 7 when every count is 0).
    int chooseVoice() const;

    // Sets a voice up for a note at this synthesizer's rate.
    void setupVoice(SynthVoice& voice, int8_t program, int8_t volumeCode, float frequencyHz,
                    int32_t durationMs) const;

    // One sample of a voice's harmonic sum at its current phase, then the phase advances.
    static int16_t oscillate(SynthVoice& voice);

    // One sample of a voice: its envelope and oscillator plus any fading tail.
    static int16_t stepVoice(SynthVoice& voice);

    const SynthVoice& voice(int index) const { return voices[index]; }
    uint32_t sampleRate() const { return rate; }

private:
    bool idle = true;
    uint32_t rate = 0;
    std::array<SynthVoice, kVoiceCount> voices{};
};

} // namespace audio
