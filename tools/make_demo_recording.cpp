// Writes the demo recording: the six guitar strings E2 A2 D3 G3 B3 E4 played one after another by
// the tuner's own synthesizer at the capture rate, some slightly out of tune, over faint white
// noise, as a mono 16-bit WAV file; optionally a CSV manifest of when each string sounds.
//
// Usage: make_demo_recording OUT.wav [MANIFEST.csv]
#include "analysis/Trig.h"
#include "audio/Synth.h"
#include "audio/TimbreTable.h"
#include "services/AudioFormat.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using services::kCaptureRate;

namespace {

constexpr int32_t kNoteMs = 3200;             // the tone's duration; its release adds about 0.4 s
constexpr int kGapSamples = kCaptureRate / 2; // silence before each string and at the end
constexpr int kMaxNoteSamples = 5 * kCaptureRate;
constexpr double kNoiseAmplitude = 180.0; // uniform +-180: RMS about 104, -50 dB full scale

struct DemoString {
    const char* name;
    int note;
    double cents;
};

constexpr std::array<DemoString, 6> kStrings = {{
    {"E2", 40, 0.0},
    {"A2", 45, -12.0},
    {"D3", 50, 7.0},
    {"G3", 55, 0.0},
    {"B3", 59, -20.0},
    {"E4", 64, 15.0},
}};

struct Span {
    int start, end; // samples
};

// xorshift32: the same noise on every run and machine.
uint32_t NextRandom(uint32_t& state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

void PutLe(std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

bool WriteWav(const char* path, const std::vector<int16_t>& samples)
{
    const auto dataBytes = static_cast<uint32_t>(samples.size() * 2);
    std::string out;
    out += "RIFF";
    PutLe(out, 36 + dataBytes, 4);
    out += "WAVEfmt ";
    PutLe(out, 16, 4);               // format chunk size
    PutLe(out, 1, 2);                // PCM
    PutLe(out, 1, 2);                // mono
    PutLe(out, kCaptureRate, 4);     // frames per second
    PutLe(out, kCaptureRate * 2, 4); // bytes per second
    PutLe(out, 2, 2);                // bytes per frame
    PutLe(out, 16, 2);               // bits per sample
    out += "data";
    PutLe(out, dataBytes, 4);
    for (int16_t s : samples) {
        PutLe(out, static_cast<uint16_t>(s), 2);
    }
    std::ofstream file(path, std::ios::binary);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    return static_cast<bool>(file.flush());
}

bool WriteManifest(const char* path, const std::array<Span, kStrings.size()>& spans)
{
    std::ofstream file(path);
    file << "start_s,end_s,note,cents\n";
    for (size_t i = 0; i < kStrings.size(); ++i) {
        char line[96];
        std::snprintf(line, sizeof line, "%.4f,%.4f,%s,%.0f\n",
                      spans[i].start / double(kCaptureRate), spans[i].end / double(kCaptureRate),
                      kStrings[i].name, kStrings[i].cents);
        file << line;
    }
    return static_cast<bool>(file.flush());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: make_demo_recording OUT.wav [MANIFEST.csv]\n");
        return 2;
    }
    analysis::BuildTrigTables();
    audio::Synth synth;
    synth.init(kCaptureRate);

    std::vector<int16_t> tone;
    std::array<Span, kStrings.size()> spans{};
    for (size_t i = 0; i < kStrings.size(); ++i) {
        const DemoString& s = kStrings[i];
        tone.insert(tone.end(), kGapSamples, 0);
        const double hz = 440.0 * std::pow(2.0, (s.note - 69 + s.cents / 100.0) / 12.0);
        synth.startVoice(audio::kStringToneProgram,
                         audio::StringToneVolumeCode(static_cast<int8_t>(s.note)),
                         static_cast<float>(hz), kNoteMs);
        spans[i].start = static_cast<int>(tone.size());
        // One sample at a time, so that the end is the exact sample where the voice stops.
        int16_t sample = 0;
        for (int n = 0; n < kMaxNoteSamples && synth.voice(0).active; ++n) {
            synth.render(&sample, 1);
            tone.push_back(sample);
        }
        spans[i].end = static_cast<int>(tone.size());
    }
    tone.insert(tone.end(), kGapSamples, 0);

    uint32_t noiseState = 0x2545F491u;
    for (int16_t& s : tone) {
        // Top 24 bits of the generator as a uniform value in [-1, 1).
        const double u = (NextRandom(noiseState) >> 8) / double(1 << 23) - 1.0;
        const long mixed = s + std::lround(u * kNoiseAmplitude);
        s = static_cast<int16_t>(std::clamp(mixed, -32767L, 32767L));
    }

    if (!WriteWav(argv[1], tone)) {
        std::fprintf(stderr, "make_demo_recording: cannot write %s\n", argv[1]);
        return 1;
    }
    if (argc == 3 && !WriteManifest(argv[2], spans)) {
        std::fprintf(stderr, "make_demo_recording: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
