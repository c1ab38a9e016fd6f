#include "platform/sndfile/SoundFileReader.h"

#include "services/AudioFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sndfile.h>
#include <soxr.h>
#include <string>

namespace platform {

namespace {

// fullScale: 32768 for integer files, whose samples libsndfile reads as float by dividing by
// 32768 (16-bit), so that they come back as they were; 32767 for float files, where +-1 is full
// scale.
int16_t ToPcm16(float x, float fullScale)
{
    float scaled = x * fullScale;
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
        return common::kErrAudioFile;
    }
    SF_INFO info{};
    {
        const std::lock_guard<std::mutex> hold(openMutex);
        file_ = sf_open(path.c_str(), SFM_READ, &info);
        if (!file_) {
            errorText_ = path + ": " + sf_strerror(nullptr);
            return common::kErrAudioFile;
        }
    }
    if (info.frames <= 0 || info.channels <= 0 || info.samplerate <= 0) {
        errorText_ = path + ": the file holds no samples.";
        close();
        return common::kErrAudioFile;
    }
    if (rate == 0) {
        errorText_ = path + ": no sample rate asked for.";
        close();
        return common::kErrAudioFile;
    }
    fileRate_ = static_cast<uint32_t>(info.samplerate);
    channels_ = info.channels;
    fileFrames_ = info.frames;
    seekable_ = info.seekable != 0;
    path_ = path;
    // Float data is read as float and scaled by 32767 here: read as 16-bit it would come as 0
    // and +-1, or, with SFC_SET_SCALE_FLOAT_INT_READ, normalised to the file's peak, which
    // changes its level.
    int subtype = info.format & SF_FORMAT_SUBMASK;
    isFloat_ = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
    is16_ = subtype == SF_FORMAT_PCM_16;
    fullScale_ = isFloat_ ? 32767.0f : 32768.0f;
    // A file at the wanted rate never meets a resampler: mono 16-bit samples are copied as
    // they are, and other files only averaged across their channels.
    direct_ = fileRate_ == rate;
    shorts_.resize(kChunkFrames * static_cast<size_t>(channels_));
    interleaved_.resize(kChunkFrames * static_cast<size_t>(channels_));
    mono_.resize(kChunkFrames);
    if (direct_) {
    } else {
        ratio_ = static_cast<double>(rate) / fileRate_;
        // A file claiming, say, a 1 Hz rate would otherwise size the buffers by the ratio and
        // then play nothing; real recordings stay well within 256 either way.
        if (ratio_ > 256.0 || ratio_ < 1.0 / 256.0) {
            errorText_ = path + ": a sample rate of " + std::to_string(fileRate_) +
                         " Hz cannot be converted to " + std::to_string(rate) + " Hz.";
            close();
            return common::kErrAudioFile;
        }
        // libsoxr's high quality (20-bit, linear phase): about 25 times the speed of
        // libsamplerate's fastest sinc on a 44.1 kHz file and cleaner; the channels are
        // averaged first, so it converts one channel whatever the file holds.
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        resampler_ = soxr_create(fileRate_, rate, 1, &error, &io, &quality, &runtime);
        if (!resampler_ || error) {
            errorText_ = path + ": " + (error ? error : "the rate converter does not start.");
            close();
            return common::kErrAudioFile;
        }
        resampled_.resize(static_cast<size_t>(kChunkFrames * ratio_) + 64);
    }
    out_.resize(std::max(kChunkFrames, resampled_.size()));
    return 0;
}

int64_t SoundFileReader::readMono()
{
    const size_t channels = static_cast<size_t>(channels_);
    // 16-bit files are read as they are stored and averaged here, at full scale +-1 as
    // libsndfile's float read gives them (sample / 32768, exact in float, as are the sums):
    // the same floats bit for bit, in a fraction of the time.
    if (is16_ && channels_ > 1) {
        sf_count_t got = sf_readf_short(file_, shorts_.data(), kChunkFrames);
        const short* in = shorts_.data();
        constexpr float kFullScale = 1.0f / 32768.0f;
        if (channels == 2) {
            for (sf_count_t f = 0; f < got; ++f)
                mono_[static_cast<size_t>(f)] =
                    static_cast<float>(in[2 * f] + in[2 * f + 1]) * kFullScale / 2.0f;
            return got;
        }
        for (sf_count_t f = 0; f < got; ++f, in += channels) {
            int sum = 0;
            for (size_t c = 0; c < channels; ++c)
                sum += in[c];
            mono_[static_cast<size_t>(f)] =
                static_cast<float>(sum) * kFullScale / static_cast<float>(channels_);
        }
        return got;
    }
    if (channels_ == 1)
        return sf_readf_float(file_, mono_.data(), kChunkFrames);
    sf_count_t got = sf_readf_float(file_, interleaved_.data(), kChunkFrames);
    const float* in = interleaved_.data();
    for (sf_count_t f = 0; f < got; ++f, in += channels) {
        float sum = 0.0f;
        for (size_t c = 0; c < channels; ++c)
            sum += in[c];
        mono_[static_cast<size_t>(f)] = sum / static_cast<float>(channels_);
    }
    return got;
}

bool SoundFileReader::refill()
{
    outStart_ = outCount_ = 0;
    if (!file_)
        return false;
    if (direct_) {
        if (inputDone_)
            return false;
        const bool copy = channels_ == 1 && !isFloat_;
        sf_count_t got = copy ? sf_readf_short(file_, shorts_.data(), kChunkFrames) : readMono();
        if (got <= 0) {
            finishInput();
            return false;
        }
        framesRead_ += got;
        if (copy) {
            std::memcpy(out_.data(), shorts_.data(), static_cast<size_t>(got) * 2);
        } else {
            for (sf_count_t i = 0; i < got; ++i)
                out_[static_cast<size_t>(i)] = ToPcm16(mono_[static_cast<size_t>(i)], fullScale_);
        }
        outCount_ = static_cast<size_t>(got);
        return true;
    }
    // Resampling: feed mono input until the converter gives output or is fully flushed.
    for (;;) {
        if (monoCount_ == 0 && !inputDone_) {
            sf_count_t got = readMono();
            if (got <= 0) {
                finishInput();
            } else {
                framesRead_ += got;
                monoStart_ = 0;
                monoCount_ = static_cast<size_t>(got);
            }
        }
        size_t used = 0, made = 0;
        // No input (a null pointer) once the file has ended: the converter then flushes.
        const soxr_error_t error = soxr_process(
            resampler_, inputDone_ ? nullptr : mono_.data() + monoStart_,
            inputDone_ ? 0 : monoCount_, &used, resampled_.data(), resampled_.size(), &made);
        if (error) {
            inputDone_ = true;
            return false;
        }
        monoStart_ += used;
        monoCount_ -= used;
        if (made > 0) {
            for (size_t i = 0; i < made; ++i)
                out_[i] = ToPcm16(resampled_[i], fullScale_);
            outCount_ = made;
            return true;
        }
        if (inputDone_)
            return false; // flushed
    }
}

void SoundFileReader::finishInput()
{
    inputDone_ = true;
    if (seekable_ && framesRead_ < fileFrames_ && !endedEarly_) {
        endedEarly_ = true;
        errorText_ = path_ + ": the file ended before its header's length (" +
                     std::to_string(framesRead_) + " of " + std::to_string(fileFrames_) +
                     " frames).";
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
        soxr_delete(resampler_);
    resampler_ = nullptr;
    if (file_)
        sf_close(file_);
    file_ = nullptr;
    direct_ = inputDone_ = atEnd_ = seekable_ = endedEarly_ = false;
    framesRead_ = 0;
    monoStart_ = monoCount_ = outStart_ = outCount_ = 0;
}

} // namespace platform
