/*
 * Sets up and drives one mono libsamplerate state, which open creates and close frees. The push
 * and pull templates run each chunk through process, which keeps the filter's history between
 * calls, and share the scratch buffers sized here. After a failed open there is no state, and
 * process reports an error.
 */
#include "platform/jack/RateConverter.h"

#include "common/ErrorCodes.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <samplerate.h>

namespace platform {

RateConverter::~RateConverter()
{
    close();
}

int RateConverter::open(uint32_t fromRate, uint32_t toRate, int quality, std::string& why)
{
    // Closing first means that each failure below leaves isOpen false, even when a converter was
    // open before.
    close();
    if (fromRate == 0 || toRate == 0) {
        why = "no sample rate";
        return common::kErrAudioBadFormat;
    }
    ratio_ = static_cast<double>(toRate) / fromRate;
    if (!src_is_valid_ratio(ratio_)) {
        why = std::to_string(fromRate) + " Hz cannot be converted to " + std::to_string(toRate) +
              " Hz";
        return common::kErrAudioBadFormat;
    }
    int error = 0;
    state_ = src_new(quality, 1, &error);
    if (!state_) {
        why = src_strerror(error);
        return common::kErrAudioBackend;
    }
    // Room for everything one chunk of input can give (the converter keeps the rest).
    try {
        // From 44100 to 48000 Hz, 256 frames give at most 279 after rounding up, so the buffer
        // holds 295.
        outFloat_.assign(static_cast<size_t>(std::ceil(kChunkFrames * ratio_)) + 16, 0.0f);
        inFloat_.assign(kChunkFrames, 0.0f);
        // Both directions share this buffer: pull asks its source for kChunkFrames samples, push
        // converts up to outFloat_.size().
        shorts_.assign(std::max(kChunkFrames, outFloat_.size()), 0);
    } catch (const std::bad_alloc&) {
        close();
        why = "no memory for the rate conversion";
        return common::kErrNoMemory;
    }
    inStart_ = inCount_ = 0;
    return common::kOk;
}

void RateConverter::close()
{
    if (state_)
        src_delete(state_);
    state_ = nullptr;
    inStart_ = inCount_ = 0;
}

void RateConverter::reset()
{
    if (state_)
        src_reset(state_);
    inStart_ = inCount_ = 0;
}

int RateConverter::process(const float* in, size_t inFrames, float* out, size_t outFrames,
                           size_t& used, size_t& made)
{
    SRC_DATA data{};
    data.data_in = in;
    data.input_frames = static_cast<long>(inFrames);
    data.data_out = out;
    data.output_frames = static_cast<long>(outFrames);
    // The stream has no end here, so the converter holds back its tail for the next call.
    data.end_of_input = 0;
    data.src_ratio = ratio_;
    if (!state_ || src_process(state_, &data) != 0) {
        used = made = 0;
        return common::kErrAudioBackend;
    }
    used = static_cast<size_t>(data.input_frames_used);
    made = static_cast<size_t>(data.output_frames_gen);
    return common::kOk;
}

int16_t RateConverter::ToPcm16(float x)
{
    // The inverse of the playback side's scaling by 1/32768; the converter's ringing may
    // overshoot full scale, so the ends clip.
    const float scaled = x * 32768.0f;
    // Clipping comes before the cast: an input of 1.0 scales to 32768, one more than int16_t
    // holds.
    if (scaled >= 32767.0f)
        return 32767;
    if (scaled <= -32768.0f)
        return -32768;
    return static_cast<int16_t>(std::lrint(scaled));
}

} // namespace platform
