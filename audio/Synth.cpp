#include "audio/Synth.h"

#include "analysis/Trig.h"
#include "audio/TimbreTable.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

namespace audio {
namespace {

constexpr int32_t kDecayNumerator = 1342177280; // 5 * 2^28: factor = 5 * 2^28 / (time * rate)
constexpr uint32_t kPhaseMask = 0x3FFFFFFF;     // phases wrap at 2^30 per turn
constexpr int kScratchSamples = 128;            // testSynth's throw-away block

// Truncation toward zero of the single-precision phase step. Frequencies whose step would not
// fit 32 bits (far above the output's Nyquist limit) saturate instead of being undefined.
int32_t TruncateStep(float step)
{
    if (std::isnan(step)) {
        return 0;
    }
    if (step >= 2147483648.0f) {
        return std::numeric_limits<int32_t>::max();
    }
    if (step <= -2147483648.0f) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(step);
}

int16_t Saturate16(int32_t x)
{
    return static_cast<int16_t>(std::clamp<int32_t>(x, std::numeric_limits<int16_t>::min(),
                                                    std::numeric_limits<int16_t>::max()));
}

} // namespace

int8_t StringToneVolumeCode(int8_t note)
{
    return static_cast<int8_t>(std::clamp(120 - (note - 36) / 4, 0, 127));
}

void Synth::init(uint32_t sampleRateHz)
{
    assert(sampleRateHz >= 8000 && sampleRateHz <= 48000);
    rate = sampleRateHz;
    idle = true;
    for (SynthVoice& v : voices) {
        v.active = false;
        v.releasing = false;
    }
}

void Synth::playNote(int8_t program, int8_t volumeCode, int8_t note, int32_t durationMs, float a4Hz,
                     float offsetSemitones)
{
    // The ratio is formed in double and rounded to single; the product with the reference is a
    // single-precision product. An offset of 0 leaves the exponent's double exactly as it was.
    const double ratio =
        std::pow(2.0, (static_cast<double>(note - 69) + static_cast<double>(offsetSemitones)) *
                          (1.0 / 12.0));
    const float frequencyHz = static_cast<float>(ratio) * a4Hz;
    startVoice(program, volumeCode, frequencyHz, durationMs);
}

void Synth::startVoice(int8_t program, int8_t volumeCode, float frequencyHz, int32_t durationMs)
{
    // Before init there is no rate to convert times with; such a note is ignored.
    if (rate == 0) {
        return;
    }
    setupVoice(voices[chooseVoice()], program, volumeCode, frequencyHz, durationMs);
    idle = false;
}

int Synth::chooseVoice() const
{
    for (int i = 0; i < kVoiceCount; ++i) {
        if (!voices[i].active) {
            return i; // a voice that is only releasing a tail counts as free
        }
    }
    int oldest = kVoiceCount - 1;
    int32_t maxCount = 0;
    for (int i = 0; i < kVoiceCount; ++i) {
        if (voices[i].count > maxCount) {
            maxCount = voices[i].count;
            oldest = i;
        }
    }
    return oldest;
}

void Synth::setupVoice(SynthVoice& v, int8_t program, int8_t volumeCode, float frequencyHz,
                       int32_t durationMs) const
{
    assert(rate != 0);
    // 1. A stolen voice keeps its last sample as a tail that fades beside the new note.
    if (v.active) {
        v.releasing = true;
        v.tailLevel = v.lastOut;
    }
    v.active = true;
    v.count = 0;
    v.phase = 0;

    // 2. Peak: bits 0-3 of the code are the mantissa (plus 16), bits 4-6 the exponent (plus 3);
    // at most 31 << 10 = 31744.
    const uint32_t code = static_cast<uint8_t>(volumeCode);
    v.peak = static_cast<int16_t>(((code & 15) + 16) << (((code >> 4) & 7) + 3));

    // 3. Duration, about x / 1000 by shifts. x is a 32-bit product that wraps for durations
    // beyond about 97 s at 22050 Hz; the wrap is done unsigned, then read back as signed.
    const int32_t x = static_cast<int32_t>(static_cast<uint32_t>(durationMs) * rate);
    v.durationSamples = (x >> 17) + (x >> 16) + (x >> 10);

    // 4. to 7. The timbre's times and weights at this rate. Products with the rate are 64-bit so
    // that no rate makes them overflow; at every rate init accepts they fit 32 bits anyway.
    const TimbreRow& row = TimbreTable[ChooseTimbreRow(program)];
    v.attackSamples = static_cast<int32_t>((int64_t{row.attack} * rate) >> 10) + 1;
    v.attackStep = (int32_t{1} << 28) / v.attackSamples;
    // The decay factor fits 16 bits for every row at 8000 Hz and above; the limit only keeps a
    // lower rate from wrapping it negative (which would make the envelope grow).
    v.decayFactor = static_cast<int16_t>(std::min<int64_t>(
        kDecayNumerator / (int64_t{row.decay} * rate), std::numeric_limits<int16_t>::max()));
    v.releaseFactor = static_cast<int32_t>(kDecayNumerator / (int64_t{row.release} * rate));
    int32_t weightSum = 0;
    for (int16_t w : row.weights) {
        weightSum += w;
    }
    for (int j = 0; j < 5; ++j) {
        v.harmonic[j] = static_cast<int16_t>(row.weights[j] * 32767 / weightSum);
    }

    // 8. Phase step in single precision: (f * 2^30) / rate, truncated.
    v.phaseStep = TruncateStep(frequencyHz * 1073741824.0f / static_cast<float>(rate));
}

int16_t Synth::oscillate(SynthVoice& v)
{
    const std::array<int32_t, analysis::kTrigTableSize>& sine = analysis::SineTable();
    const uint32_t phi = v.phase;
    // Harmonic weights total at most 32767 and each sine value is within +-32768, so the sum
    // stays within +-2^30 and the result within +-32767.
    int32_t sum = 0;
    for (uint32_t k = 1; k <= 5; ++k) {
        // k * phi passes 32 bits for k >= 4; only bits 20 to 29 index the table, so the product
        // wraps unsigned.
        const uint32_t index = ((k * phi) >> 20) & (analysis::kTrigTableSize - 1);
        const int32_t value = sine[index] >> 16; // Q31 -> Q15
        sum += v.harmonic[k - 1] * value;
    }
    v.phase = (phi + static_cast<uint32_t>(v.phaseStep)) & kPhaseMask;
    return static_cast<int16_t>(sum >> 15);
}

int16_t Synth::stepVoice(SynthVoice& v)
{
    // 1. A silent voice.
    if (!v.active && !v.releasing) {
        return 0;
    }
    // 2. Count the sample; a note that never ends wraps the count rather than overflowing it.
    v.count = static_cast<int32_t>(static_cast<uint32_t>(v.count) + 1u);
    const int32_t k = v.count;

    // 3. The tail of a stolen note fades by 31/32 per sample (arithmetic shift: a negative tail
    // settles at -1).
    int32_t tail = 0;
    if (v.releasing) {
        v.tailLevel = static_cast<int16_t>((v.tailLevel * 31) >> 5);
        if (v.tailLevel == 0) {
            v.releasing = false;
        }
        tail = v.tailLevel;
    }

    // 4. The note itself.
    int16_t out = static_cast<int16_t>(tail);
    if (v.active) {
        if (k < v.attackSamples && k < v.durationSamples) {
            // 4.1 Attack: the first quarter of a sine, index 0 .. 255, Q31 >> 15 -> 0 .. 65535;
            // peak * 65535 < 2^31.
            const std::array<int32_t, analysis::kTrigTableSize>& sine = analysis::SineTable();
            const auto index = static_cast<uint32_t>((int64_t{k} * v.attackStep) >> 20) &
                               (analysis::kTrigTableSize - 1);
            v.envelope = v.peak * (sine[index] >> 15);
        } else if (k % 4 == 0) {
            // 4.2 Decay: lose decayFactor / 65536 of the envelope every fourth sample. The
            // factor is below 65536, so the envelope stays positive.
            v.envelope -= v.decayFactor * (v.envelope >> 16);
            if (v.envelope < 65536) {
                v.active = false; // this sample is still the note's last
            }
        }
        // 4.3 Envelope amplitude (16 bits) x oscillator (Q15) >> 15. A fresh note beside a loud
        // tail can pass 16 bits; it saturates rather than wrapping to the opposite sign.
        const auto term = static_cast<int16_t>(((v.envelope >> 16) * oscillate(v)) >> 15);
        out = Saturate16(tail + term);

        // 4.4 End of the duration: cut to a tail, or decay faster from here on.
        if (k == v.durationSamples) {
            if (v.releaseFactor > 1000) {
                v.active = false;
                v.releasing = true;
                v.tailLevel = out;
            } else {
                v.decayFactor = static_cast<int16_t>(v.releaseFactor);
            }
        }
    }
    // 5. Kept as the tail should the voice be stolen.
    v.lastOut = out;
    return out;
}

void Synth::render(int16_t* dst, int count)
{
    assert(count <= 0 || dst != nullptr);
    bool sounding = false;
    for (int i = 0; i < count; ++i) {
        int32_t sum = 0;
        for (SynthVoice& v : voices) {
            if (v.active) {
                sounding = true;
                sum += stepVoice(v);
            }
        }
        // Symmetric clip: never -32768.
        dst[i] = static_cast<int16_t>(std::clamp<int32_t>(sum, -32767, 32767));
    }
    idle = !sounding;
}

void Synth::testSynth()
{
    playNote(kTestToneProgram, 127, 39, 4, 440.0f);
    std::array<int16_t, kScratchSamples> scratch{};
    do {
        render(scratch.data(), kScratchSamples);
    } while (!idle);
}

} // namespace audio
