// Reads any sound file libsndfile reads, at any rate and channel count, as 16-bit mono samples
// at a chosen rate: channels averaged, then the rate converted with libsoxr. Streams the file in
// small chunks, so memory stays bounded however long it is. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct sf_private_tag;
struct soxr;

namespace platform {

class SoundFileReader {
public:
    SoundFileReader() = default;
    ~SoundFileReader() { close(); }
    SoundFileReader(const SoundFileReader&) = delete;
    SoundFileReader& operator=(const SoundFileReader&) = delete;

    // 0, or common::kErrAudioFile with errorText() saying why (missing, unreadable, not a sound
    // file, no samples).
    int open(const std::string& path, uint32_t rate);
    // Up to count samples into dst; fewer only at the end of the file.
    size_t read(int16_t* dst, size_t count);
    bool atEnd() const { return atEnd_; }
    // The file (a regular one, whose header says how long it is) ended before that length:
    // truncated, or cut short while it was read. errorText() then says so.
    bool endedEarly() const { return endedEarly_; }
    void close();

    const std::string& errorText() const { return errorText_; }
    uint32_t fileRate() const { return fileRate_; }
    int fileChannels() const { return channels_; }
    int64_t fileFrames() const { return fileFrames_; }

private:
    static constexpr size_t kChunkFrames = 4096;

    bool refill();      // decodes the next chunk into out_; false when nothing more comes
    void finishInput(); // the file gave no more frames: ended, early or not
    int64_t readMono(); // the next chunk into mono_, the channels averaged; frames read

    sf_private_tag* file_ = nullptr;
    soxr* resampler_ = nullptr; // none when the file is at the wanted rate
    double ratio_ = 1.0;
    uint32_t fileRate_ = 0;
    int channels_ = 0;
    int64_t fileFrames_ = 0;
    bool direct_ = false;        // at the wanted rate: no conversion of rate
    bool isFloat_ = false;       // float or double data
    bool is16_ = false;          // 16-bit integer data
    float fullScale_ = 32767.0f; // what +-1.0 is in 16-bit samples (see ToPcm16)
    bool inputDone_ = false;     // the file is read to its end
    bool seekable_ = false;      // a regular file: its header's length is the length
    bool endedEarly_ = false;
    int64_t framesRead_ = 0; // of the file's frames
    std::string path_;
    bool atEnd_ = false; // and everything decoded has been handed out
    std::string errorText_;
    std::vector<short> shorts_;
    std::vector<float> interleaved_;
    std::vector<float> mono_;
    size_t monoStart_ = 0, monoCount_ = 0; // unconsumed input frames in mono_
    std::vector<float> resampled_;
    std::vector<int16_t> out_;
    size_t outStart_ = 0, outCount_ = 0;
};

} // namespace platform
