// Sound files as capture input: any rate and channel count arrives as mono 16-bit at the opened
// rate; blocks come at the clock's pace; the end of the file and unreadable files are reported.
#include "platform/sndfile/FileCaptureDevice.h"

#include "audio/SoundIn.h"
#include "platform/posix/RealClock.h"
#include "platform/sndfile/SoundFileReader.h"
#include "platform/virtual/SimulatedClock.h"
#include "services/AudioFormat.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <iterator>
#include <sndfile.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

using services::kCaptureRate;

namespace {

namespace fs = std::filesystem;

struct TempDir {
    support::TempFolder folder{"zarvio-sndfile"};
    std::string file(const char* name) const { return (folder.path / name).string(); }
};

// A 440 Hz tone with a slow 3 Hz swell, seconds long, at rate, in every channel.
std::vector<float> Tone(int rate, int channels, double seconds)
{
    size_t frames = static_cast<size_t>(rate * seconds);
    std::vector<float> v(frames * static_cast<size_t>(channels));
    for (size_t f = 0; f < frames; ++f) {
        double t = static_cast<double>(f) / rate;
        float x = static_cast<float>(0.3 * std::sin(2 * M_PI * 440 * t) *
                                     (1 + 0.5 * std::sin(2 * M_PI * 3 * t)));
        for (int c = 0; c < channels; ++c)
            v[f * static_cast<size_t>(channels) + static_cast<size_t>(c)] = x;
    }
    return v;
}

void Write(const std::string& path, int format, int rate, int channels, const std::vector<float>& v)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    sf_writef_float(f, v.data(), static_cast<sf_count_t>(v.size() / static_cast<size_t>(channels)));
    sf_close(f);
}

// A 16-bit mono 11025 Hz file whose sample i is i, in tmp: every sample can be told apart.
std::string WriteRamp(TempDir& tmp, size_t samples)
{
    std::string path = tmp.file("ramp.wav");
    std::vector<float> ramp(samples);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i) / 32768.0f;
    Write(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kCaptureRate, 1, ramp);
    return path;
}

std::vector<int16_t> ReadAll(const std::string& path, uint32_t rate, std::string* error = nullptr)
{
    platform::SoundFileReader r;
    if (r.open(path, rate) != 0) {
        if (error)
            *error = r.errorText();
        return {};
    }
    std::vector<int16_t> all, chunk(1000);
    while (size_t n = r.read(chunk.data(), chunk.size()))
        all.insert(all.end(), chunk.begin(), chunk.begin() + static_cast<long>(n));
    EXPECT_TRUE(r.atEnd());
    return all;
}

TEST(SoundFileReader, AnyRateAndChannelCountMatchesTheMonoVersion)
{
    TempDir tmp;
    std::string mono = tmp.file("mono.wav");
    Write(mono, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kCaptureRate, 1, Tone(kCaptureRate, 1, 1.0));
    std::vector<int16_t> reference = ReadAll(mono, kCaptureRate);
    ASSERT_EQ(reference.size(), kCaptureRate);

    struct Case {
        const char* name;
        int format, rate, channels;
    };
    const Case cases[] = {
        {"stereo44.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2},
        {"stereo44.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2},
        {"float48.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = tmp.file(c.name);
        Write(path, c.format, c.rate, c.channels, Tone(c.rate, c.channels, 1.0));
        std::vector<int16_t> got = ReadAll(path, kCaptureRate);
        ASSERT_NEAR(static_cast<double>(got.size()), kCaptureRate, 2.0);
        // Away from the ends, where the converter's filter lacks input, within 1 % of full scale.
        int worst = 0;
        for (size_t i = 200; i + 200 < reference.size(); ++i)
            worst = std::max(worst, std::abs(got[i] - reference[i]));
        EXPECT_LT(worst, 330);
    }
}

// A file at the wanted rate meets no converter: its channels are only averaged, so a stereo
// 16-bit file with the same samples in both gives the mono file's samples exactly (a converter,
// even at a ratio of 1, would smear them).
TEST(SoundFileReader, FilesAtTheWantedRateAreOnlyAveraged)
{
    TempDir tmp;
    std::string mono = tmp.file("mono.wav");
    std::string stereo = tmp.file("stereo.wav");
    std::string mixed = tmp.file("mixed.wav");
    Write(mono, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kCaptureRate, 1, Tone(kCaptureRate, 1, 0.5));
    Write(stereo, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kCaptureRate, 2, Tone(kCaptureRate, 2, 0.5));
    std::vector<float> leftOnly = Tone(kCaptureRate, 2, 0.5);
    for (size_t i = 1; i < leftOnly.size(); i += 2)
        leftOnly[i] = 0.0f;
    Write(mixed, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kCaptureRate, 2, leftOnly);
    std::vector<int16_t> reference = ReadAll(mono, kCaptureRate);
    ASSERT_EQ(reference.size(), 5512u);
    EXPECT_EQ(ReadAll(stereo, kCaptureRate), reference);
    // One channel silent: half of each sample, the odd halves rounded to even.
    std::vector<int16_t> half = ReadAll(mixed, kCaptureRate);
    ASSERT_EQ(half.size(), reference.size());
    for (size_t i = 0; i < half.size(); ++i)
        ASSERT_EQ(half[i], static_cast<int16_t>(std::lrint(reference[i] / 2.0))) << i;
}

TEST(SoundFileReader, FloatFilesKeepTheirLevel)
{
    TempDir tmp;
    std::string path = tmp.file("float.wav");
    Write(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, kCaptureRate, 1, std::vector<float>(100, 0.5f));
    std::vector<int16_t> got = ReadAll(path, kCaptureRate);
    ASSERT_EQ(got.size(), 100u);
    EXPECT_NEAR(got[50], 16384, 1);
}

TEST(SoundFileReader, UnreadableFilesGiveClearErrors)
{
    TempDir tmp;
    std::string garbage = tmp.file("garbage.wav");
    std::ofstream(garbage) << "this is not a sound file at all, just some words in a row";
    std::string empty = tmp.file("empty.wav");
    std::ofstream{empty};
    std::string noSamples = tmp.file("nosamples.wav");
    Write(noSamples, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kCaptureRate, 1, {});
    std::string oneHertz = tmp.file("onehertz.wav"); // beyond what the converter can take
    Write(oneHertz, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 1, std::vector<float>(8, 0.5f));

    struct Case {
        std::string path, expected;
    };
    const Case cases[] = {
        {tmp.file("missing.wav"), "No such file or directory"},
        {garbage, "Format not recognised"},
        {empty, "empty"},
        {noSamples, "no samples"},
        {oneHertz, "a sample rate of 1 Hz cannot be converted to 11025 Hz"},
        {tmp.file(""), "is a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        EXPECT_TRUE(ReadAll(c.path, kCaptureRate, &error).empty());
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        EXPECT_EQ(error.rfind(c.path, 0), 0u) << "the text names the file: " << error;
    }

    platform::SimulatedClock clock;
    platform::FileCaptureDevice dev(clock, garbage);
    EXPECT_EQ(dev.open(0, services::MonoPcm16(kCaptureRate)), common::kErrAudioFile);
    EXPECT_EQ(dev.lastError(), common::kErrAudioFile);
    EXPECT_NE(dev.errorText().find("Format not recognised"), std::string::npos);
}

// A regular file that shrinks under the reader (truncated while it is read) ends early, and
// says so; one read to its header's length does not.
TEST(SoundFileReader, AFileCutShortWhileItIsReadSaysSo)
{
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "cut to 1000 samples after the first read" : "read whole");
        TempDir tmp;
        const std::string path = WriteRamp(tmp, 12000);
        platform::SoundFileReader r;
        ASSERT_EQ(r.open(path, kCaptureRate), 0) << r.errorText();
        std::vector<int16_t> chunk(500);
        ASSERT_EQ(r.read(chunk.data(), chunk.size()), chunk.size());
        if (cut)
            fs::resize_file(path, 44 + 2 * 1000);
        while (r.read(chunk.data(), chunk.size()) > 0) {
        }
        EXPECT_EQ(r.endedEarly(), cut);
        EXPECT_EQ(r.errorText().find("ended before its header's length") != std::string::npos, cut)
            << r.errorText();
    }
}

TEST(FileCaptureDevice, FeedsSoundInAtTheClockPaceUntilTheEndOfTheFile)
{
    TempDir tmp;
    const std::string path = WriteRamp(tmp, 2000);

    platform::SimulatedClock clock;
    platform::FileCaptureDevice dev(clock, path);
    audio::SoundIn in(clock, dev);
    ASSERT_EQ(in.open(kCaptureRate, 367, 30), 0);
    clock.sleep(105); // 1157 samples due: three whole blocks
    EXPECT_EQ(in.availableSamples(), 3u * 367);
    EXPECT_FALSE(dev.endOfFile());
    clock.sleep(200);
    EXPECT_TRUE(dev.endOfFile());
    // 2000 = 5 x 367 + 165: the last block comes short and is padded to a whole one.
    EXPECT_EQ(dev.deliveredSamples(), 2000u);
    ASSERT_EQ(in.availableSamples(), 6u * 367);
    std::vector<int16_t> all(6 * 367);
    ASSERT_TRUE(in.readFrame(all.data(), 6 * 367));
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(all[static_cast<size_t>(i)], i) << i;
    for (size_t i = 2000; i < all.size(); ++i)
        ASSERT_EQ(all[i], 0) << i;
    in.shutdown();
}

TEST(FileCaptureDevice, AFileOfWholeBlocksEndsWithItsLastAndOneSampleMoreMakesOneMore)
{
    struct Case {
        size_t samples;
        unsigned blocks;
    };
    const Case cases[] = {{5 * 367 - 1, 5}, {5 * 367, 5}, {5 * 367 + 1, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.samples);
        TempDir tmp;
        const std::string path = WriteRamp(tmp, c.samples);
        platform::SimulatedClock clock;
        platform::FileCaptureDevice dev(clock, path);
        audio::SoundIn in(clock, dev);
        ASSERT_EQ(in.open(kCaptureRate, 367, 30), 0);
        clock.sleep(1000);
        ASSERT_TRUE(dev.endOfFile());
        EXPECT_EQ(dev.deliveredSamples(), c.samples);
        ASSERT_EQ(in.availableSamples(), c.blocks * 367u);
        std::vector<int16_t> all(c.blocks * 367u);
        ASSERT_TRUE(in.readFrame(all.data(), c.blocks * 367u));
        for (size_t i = 0; i < all.size(); ++i)
            ASSERT_EQ(all[i], i < c.samples ? static_cast<int16_t>(i) : 0) << i;
        in.shutdown();
    }
}

// Played on the real clock, the device hands over each block on its worker, which wakes the
// reader: no one polls. Polled (the default, for simulated clocks) it does not.
TEST(FileCaptureDevice, ANotifyingDeviceWakesTheReaderForEachBlock)
{
    TempDir tmp;
    const std::string path = WriteRamp(tmp, 2000);

    platform::RealClock clock;
    {
        platform::FileCaptureDevice polled(clock, path);
        audio::SoundIn in(clock, polled);
        ASSERT_EQ(in.open(kCaptureRate, 367, 30), 0);
        EXPECT_FALSE(in.wakesOnDelivery());
        in.shutdown();
    }
    platform::FileCaptureDevice dev(clock, path, platform::FileCaptureDevice::Completion::Notified);
    audio::SoundIn in(clock, dev);
    ASSERT_EQ(in.open(kCaptureRate, 367, 30), 0);
    ASSERT_TRUE(in.wakesOnDelivery());
    std::vector<int16_t> frame(367);
    for (int block = 0; block < 5; ++block) {
        while (in.availableSamples() < 367)
            ASSERT_TRUE(in.waitForDelivery(1000)) << "no wake for block " << block;
        ASSERT_TRUE(in.readFrame(frame.data(), 367));
        for (int i = 0; i < 367; ++i)
            ASSERT_EQ(frame[static_cast<size_t>(i)], block * 367 + i) << block << ", " << i;
    }
    in.shutdown();
}

TEST(FileCaptureDevice, OpensTheFileOnceAndAReopenGoesOnWithTheStream)
{
    TempDir tmp;
    const std::string path = WriteRamp(tmp, 8000);

    platform::SimulatedClock clock;
    platform::FileCaptureDevice dev(clock, path);
    ASSERT_EQ(dev.openSource(kCaptureRate), 0);
    // Once open, the name no longer matters: what a pipe would do to a second open.
    fs::remove(path);
    audio::SoundIn in(clock, dev);
    ASSERT_EQ(in.open(kCaptureRate, 367, 30), 0);
    clock.sleep(105);
    std::vector<int16_t> first(3 * 367);
    ASSERT_TRUE(in.readFrame(first.data(), 3 * 367));
    for (size_t i = 0; i < first.size(); ++i)
        ASSERT_EQ(first[i], static_cast<int16_t>(i)) << i;

    in.closeDevice();
    in.reopen(); // as after a stall: the samples go on from where the file stands
    clock.sleep(105);
    ASSERT_GE(in.availableSamples(), 367u);
    std::vector<int16_t> next(367);
    ASSERT_TRUE(in.readFrame(next.data(), 367));
    EXPECT_GE(next[0], 3 * 367) << "the file started again";
    for (size_t i = 1; i < next.size(); ++i)
        ASSERT_EQ(next[i], next[0] + static_cast<int>(i)) << i;
    in.shutdown();
}

// A named pipe read by a notifying device: its writer comes late and stalls after about a
// second. No call of the reader's waits for the pipe: the capture stalls, a restart returns
// after its pause, and the samples go on in order when the writer does.
TEST(FileCaptureDevice, APipeThatStallsHoldsNoCallAndGoesOnWhereItStopped)
{
    TempDir tmp;
    const std::string wav = ReadAll(WriteRamp(tmp, 16000), kCaptureRate).empty()
                                ? std::string()
                                : tmp.file("ramp.wav"); // 44 header bytes, then the samples
    ASSERT_FALSE(wav.empty());
    std::string bytes;
    {
        std::ifstream in(wav, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string fifo = tmp.file("in.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const size_t firstPart = 44 + 2 * 10000; // the ramp is exact up to 16384

    platform::RealClock clock;
    platform::FileCaptureDevice dev(clock, fifo, platform::FileCaptureDevice::Completion::Notified);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(dev.openSource(kCaptureRate), 0) << dev.errorText(); // no writer yet: not waited for
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1500));
    audio::SoundIn in(clock, dev);
    ASSERT_EQ(in.open(kCaptureRate, 367, 30), 0);

    std::promise<void> goOn;
    std::thread writer([&, go = goOn.get_future()]() mutable {
        std::ofstream out(fifo, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(firstPart)).flush();
        go.wait();
        out.write(bytes.data() + firstPart, static_cast<std::streamsize>(bytes.size() - firstPart));
    });
    std::vector<int16_t> got;
    std::vector<int16_t> frame(367);
    const auto readFor = [&](int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            (void)in.waitForDelivery(50);
            while (in.readFrame(frame.data(), 367))
                got.insert(got.end(), frame.begin(), frame.end());
        }
    };
    readFor(2500); // more than the part written, at the capture's pace
    const size_t beforeStall = got.size();
    ASSERT_GE(beforeStall, 8u * 367) << "the first part was not delivered";
    const auto restart = std::chrono::steady_clock::now();
    in.closeDevice();
    in.reopen(); // its 500 ms pause, and nothing more
    EXPECT_LT(std::chrono::steady_clock::now() - restart, std::chrono::milliseconds(900));
    goOn.set_value();
    readFor(1500);
    writer.join();
    in.shutdown();
    // Up to the file's last sample (the end's short block is the end's business).
    const auto last = std::find(got.begin() + static_cast<long>(beforeStall), got.end(), 15999);
    ASSERT_NE(last, got.end()) << "the rest did not come after the stall";
    got.erase(last + 1, got.end());
    EXPECT_TRUE(dev.gaveSamples());
    // In order on both sides; the restart drops at most the block under way, as on a microphone.
    for (size_t i = 1; i < got.size(); ++i) {
        if (i == beforeStall)
            continue;
        ASSERT_EQ(got[i], got[i - 1] + 1) << "out of order at " << i;
    }
    EXPECT_GT(got[beforeStall], got[beforeStall - 1]);
    EXPECT_LE(got[beforeStall], got[beforeStall - 1] + 1 + 367);
}

} // namespace
