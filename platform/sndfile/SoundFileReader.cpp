#include "platform/sndfile/SoundFileReader.h"

#include "platform/AudioFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <samplerate.h>
#include <sndfile.h>
#include <string>

namespace platform {

namespace {

int16_t ToPcm16(float x)
{
    float scaled = x * 32767.0f;
    if (scaled >= 32767.0f)
        return 32767;
    if (scaled <= -32768.0f)
        return -32768;
    return static_cast<int16_t>(std::lrint(scaled));
}

// libsndfile keeps the reason for a failed open in one buffer for the whole process: readers
// opened on several threads at once (the analyzer's workers) take turns, each taking its reason
// before the next open can overwrite it.
std::mutex openMutex;

} // namespace

int SoundFileReader::open(const std::string& path, uint32_t rate)
{
    close();
    errorText_.clear();
    // libsndfile calls a folder an unknown format; say what it is.
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        errorText_ = path + ": is a folder, not a sound file.";
        return kErrAudioFile;
    }
    SF_INFO info{};
    {
        const std::lock_guard<std::mutex> hold(openMutex);
        file_ = sf_open(path.c_str(), SFM_READ, &info);
        if (!file_) {
            errorText_ = path + ": " + sf_strerror(nullptr);
            return kErrAudioFile;
        }
    }
    if (info.frames <= 0 || info.channels <= 0 || info.samplerate <= 0) {
        errorText_ = path + ": the file holds no samples.";
        close();
        return kErrAudioFile;
    }
    if (rate == 0) {
        errorText_ = path + ": no sample rate asked for.";
        close();
        return kErrAudioFile;
    }
    fileRate_ = static_cast<uint32_t>(info.samplerate);
    channels_ = info.channels;
    fileFrames_ = info.frames;
    // Float data is read as float and scaled by 32767 here: read as 16-bit it would come as 0
    // and +-1, or, with SFC_SET_SCALE_FLOAT_INT_READ, normalised to the file's peak, which
    // changes its level.
    int subtype = info.format & SF_FORMAT_SUBMASK;
    isFloat_ = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
    direct_ = channels_ == 1 && fileRate_ == rate;
    if (direct_) {
        shorts_.resize(kChunkFrames);
        interleaved_.resize(kChunkFrames);
    } else {
        int error = 0;
        resampler_ = src_new(SRC_SINC_MEDIUM_QUALITY, 1, &error);
        if (!resampler_) {
            errorText_ = path + ": " + src_strerror(error);
            close();
            return kErrAudioFile;
        }
        ratio_ = static_cast<double>(rate) / fileRate_;
        // The converter works within a ratio of 256 either way; a file claiming, say, a 1 Hz
        // rate would otherwise size the buffers by that ratio and then play nothing.
        if (!src_is_valid_ratio(ratio_)) {
            errorText_ = path + ": a sample rate of " + std::to_string(fileRate_) +
                         " Hz cannot be converted to " + std::to_string(rate) + " Hz.";
            close();
            return kErrAudioFile;
        }
        interleaved_.resize(kChunkFrames * static_cast<size_t>(channels_));
        mono_.resize(kChunkFrames);
        resampled_.resize(static_cast<size_t>(kChunkFrames * ratio_) + 64);
    }
    out_.resize(std::max(kChunkFrames, resampled_.size()));
    return 0;
}

bool SoundFileReader::refill()
{
    outStart_ = outCount_ = 0;
    if (!file_)
        return false;
    if (direct_) {
        if (inputDone_)
            return false;
        sf_count_t got = isFloat_ ? sf_readf_float(file_, interleaved_.data(), kChunkFrames)
                                  : sf_readf_short(file_, shorts_.data(), kChunkFrames);
        if (got <= 0) {
            inputDone_ = true;
            return false;
        }
        if (isFloat_) {
            for (sf_count_t i = 0; i < got; ++i)
                out_[static_cast<size_t>(i)] = ToPcm16(interleaved_[static_cast<size_t>(i)]);
        } else {
            std::memcpy(out_.data(), shorts_.data(), static_cast<size_t>(got) * 2);
        }
        outCount_ = static_cast<size_t>(got);
        return true;
    }
    // Resampling: feed mono input until the converter gives output or is fully flushed.
    for (;;) {
        if (monoCount_ == 0 && !inputDone_) {
            sf_count_t got = sf_readf_float(file_, interleaved_.data(), kChunkFrames);
            if (got <= 0) {
                inputDone_ = true;
            } else {
                for (sf_count_t f = 0; f < got; ++f) {
                    float sum = 0.0f;
                    for (int c = 0; c < channels_; ++c)
                        sum += interleaved_[static_cast<size_t>(f * channels_ + c)];
                    mono_[static_cast<size_t>(f)] = sum / static_cast<float>(channels_);
                }
                monoStart_ = 0;
                monoCount_ = static_cast<size_t>(got);
            }
        }
        SRC_DATA data{};
        data.data_in = mono_.data() + monoStart_;
        data.input_frames = static_cast<long>(monoCount_);
        data.data_out = resampled_.data();
        data.output_frames = static_cast<long>(resampled_.size());
        data.end_of_input = inputDone_ ? 1 : 0;
        data.src_ratio = ratio_;
        if (src_process(resampler_, &data) != 0) {
            inputDone_ = true;
            return false;
        }
        monoStart_ += static_cast<size_t>(data.input_frames_used);
        monoCount_ -= static_cast<size_t>(data.input_frames_used);
        if (data.output_frames_gen > 0) {
            for (long i = 0; i < data.output_frames_gen; ++i)
                out_[static_cast<size_t>(i)] = ToPcm16(resampled_[static_cast<size_t>(i)]);
            outCount_ = static_cast<size_t>(data.output_frames_gen);
            return true;
        }
        if (inputDone_ && monoCount_ == 0)
            return false; // flushed
    }
}

size_t SoundFileReader::read(int16_t* dst, size_t count)
{
    size_t done = 0;
    while (done < count && !atEnd_) {
        if (outCount_ == 0 && !refill()) {
            atEnd_ = true;
            break;
        }
        size_t n = std::min(count - done, outCount_);
        std::memcpy(dst + done, out_.data() + outStart_, n * 2);
        outStart_ += n;
        outCount_ -= n;
        done += n;
    }
    return done;
}

void SoundFileReader::close()
{
    if (resampler_)
        src_delete(resampler_);
    resampler_ = nullptr;
    if (file_)
        sf_close(file_);
    file_ = nullptr;
    direct_ = inputDone_ = atEnd_ = false;
    monoStart_ = monoCount_ = outStart_ = outCount_ = 0;
}

} // namespace platform
