// A mono sample-rate converter (libsamplerate) for an audio callback: everything it needs is
// allocated by open, and push and pull then neither allocate nor wait. Capture pushes the
// sound system's float samples in and gets 16-bit samples at the tuner's rate out; playback
// pulls float samples at the sound system's rate and is fed 16-bit samples at the tuner's rate.
// One thread at a time (the audio callback's, once open has returned).
#pragma once

#include "common/ErrorCodes.h"

#include <cstddef>
#include <cstdint>
#include <samplerate.h>
#include <string>
#include <vector>

namespace platform {

class RateConverter {
public:
    // Samples of either side per libsamplerate call: the scratch buffers' size.
    static constexpr size_t kChunkFrames = 256;
    // The converter the sound devices use (libsamplerate's fastest band-limited sinc; see
    // bench/RateConverterBench.cpp for what the others cost).
    static constexpr int kDefaultQuality = SRC_SINC_FASTEST;

    RateConverter() = default;
    ~RateConverter();
    RateConverter(const RateConverter&) = delete;
    RateConverter& operator=(const RateConverter&) = delete;

    // fromRate and toRate in Hz; quality one of libsamplerate's converter types. 0, or with the
    // reason in why: common::kErrAudioBadFormat for rates it cannot convert (none, or a ratio
    // beyond 256 either way), common::kErrAudioBackend when libsamplerate refuses,
    // common::kErrNoMemory.
    [[nodiscard]] int open(uint32_t fromRate, uint32_t toRate, int quality, std::string& why);
    void close();
    bool isOpen() const { return state_ != nullptr; }
    // Forgets the samples under way (after an outage), as if just opened.
    void reset();

    // Capture: converts frames float samples (full scale +-1) and hands the result, in pieces of
    // at most outputChunk() samples, to sink(const int16_t*, size_t). 0, or
    // common::kErrAudioBackend when libsamplerate failed (the input is then dropped).
    template <typename Sink> int push(const float* in, size_t frames, Sink&& sink);
    // Playback: fills frames float samples, taking the input from source(int16_t*, size_t), which
    // must fill exactly the kChunkFrames samples asked for. On a libsamplerate failure the rest
    // is silence and the result common::kErrAudioBackend.
    template <typename Source> int pull(float* out, size_t frames, Source&& source);

    size_t outputChunk() const { return outFloat_.size(); }

private:
    // One libsamplerate call; common::kErrAudioBackend on its failure.
    int process(const float* in, size_t inFrames, float* out, size_t outFrames, size_t& used,
                size_t& made);
    static int16_t ToPcm16(float x);

    SRC_STATE* state_ = nullptr;
    double ratio_ = 1.0;
    std::vector<float> inFloat_; // playback: converted input not yet used
    size_t inStart_ = 0, inCount_ = 0;
    std::vector<int16_t> shorts_; // 16-bit samples either way
    std::vector<float> outFloat_; // capture: converted output
};

template <typename Sink> int RateConverter::push(const float* in, size_t frames, Sink&& sink)
{
    while (frames > 0) {
        size_t used = 0, made = 0;
        const size_t take = frames < kChunkFrames ? frames : kChunkFrames;
        if (process(in, take, outFloat_.data(), outFloat_.size(), used, made) != common::kOk ||
            (used == 0 && made == 0))
            return common::kErrAudioBackend;
        for (size_t i = 0; i < made; ++i)
            shorts_[i] = ToPcm16(outFloat_[i]);
        if (made > 0)
            sink(static_cast<const int16_t*>(shorts_.data()), made);
        in += used;
        frames -= used;
    }
    return common::kOk;
}

template <typename Source> int RateConverter::pull(float* out, size_t frames, Source&& source)
{
    while (frames > 0) {
        if (inCount_ == 0) {
            source(shorts_.data(), kChunkFrames);
            for (size_t i = 0; i < kChunkFrames; ++i)
                inFloat_[i] = static_cast<float>(shorts_[i]) * (1.0f / 32768.0f);
            inStart_ = 0;
            inCount_ = kChunkFrames;
        }
        size_t used = 0, made = 0;
        if (process(inFloat_.data() + inStart_, inCount_, out, frames, used, made) != common::kOk ||
            (used == 0 && made == 0)) {
            for (size_t i = 0; i < frames; ++i)
                out[i] = 0.0f;
            return common::kErrAudioBackend;
        }
        inStart_ += used;
        inCount_ -= used;
        out += made;
        frames -= made;
    }
    return common::kOk;
}

} // namespace platform
