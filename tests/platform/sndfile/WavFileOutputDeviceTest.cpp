// What SoundOut plays reaches the WAV file, block after block.
#include "platform/sndfile/WavFileOutputDevice.h"

#include "audio/SoundOut.h"
#include "platform/virtual/SimulatedClock.h"
#include "tests/support/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <vector>

namespace {

TEST(WavFileOutputDevice, WritesWhatIsPlayed)
{
    const support::TempFolder dir("zarvio-wavout");
    ASSERT_FALSE(dir.path.empty());
    const std::string path = (dir.path / "out.wav").string();
    {
        // The inner block destroys the output and the device before the file is read. The clock is
        // declared first because both refer to it and it must go last.
        platform::SimulatedClock clock;
        platform::WavFileOutputDevice dev(clock, path);
        audio::SoundOut out(clock, dev);
        ASSERT_EQ(out.open(22050, 4410), 0);
        std::vector<int16_t> data(4410, 1234);
        out.submit(data.data(), 4410); // taken at 200 ms, played from 400 to 600 ms
        clock.sleep(400);
        out.close();
    }
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.samplerate, 22050);
    EXPECT_EQ(info.channels, 1);
    std::vector<short> got(static_cast<size_t>(info.frames));
    sf_readf_short(f, got.data(), info.frames);
    sf_close(f);
    // Blocks of 4410 samples at 22050 Hz last 200 ms, so 600 ms make three. The first two are
    // silence, and the data begins at sample 2 * 4410 = 8820, which is 400 ms.
    ASSERT_EQ(got.size(), 3u * 4410);
    EXPECT_EQ(got[4409], 0);
    EXPECT_EQ(got[8820], 1234);
    EXPECT_EQ(got[3 * 4410 - 1], 1234);

    // Constructing a device on a missing folder reports nothing here; the failure comes out of
    // open() as a code, with the words kept by the device.
    platform::SimulatedClock clock;
    platform::WavFileOutputDevice bad(clock, (dir.path / "no/such/dir/out.wav").string());
    audio::SoundOut out(clock, bad);
    EXPECT_EQ(out.open(22050, 4410), common::kErrAudioFile);
    EXPECT_FALSE(bad.errorText().empty());
}

} // namespace
