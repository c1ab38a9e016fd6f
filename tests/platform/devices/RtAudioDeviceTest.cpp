// Capture and tone output through a real sound server. Runs only when a PulseAudio (or
// PipeWire pulse) server answers; the test script starts a private one with a null sink.
#include "audio/SoundIn.h"
#include "audio/SoundOut.h"
#include "platform/posix/RealClock.h"
#include "platform/rtaudio/RtAudioCaptureDevice.h"
#include "platform/rtaudio/RtAudioDevices.h"
#include "platform/rtaudio/RtAudioOutputDevice.h"
#include "tests/platform/devices/SoundServerRequired.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

bool SoundServerAnswers()
{
    return std::system("pactl info > /dev/null 2>&1") == 0;
}

#define REQUIRE_SOUND_SERVER()                                                                     \
    REQUIRE_OR_SKIP(SoundServerAnswers(),                                                          \
                    "no PulseAudio/PipeWire server answers (pactl info failed)")

TEST(RtAudioDevices, ListsTheServersDevices)
{
    REQUIRE_SOUND_SERVER();
    std::vector<platform::AudioDeviceEntry> list = platform::ListAudioDevices();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.front().api, "pulse");
}

TEST(RtAudioCaptureDevice, DeliversWholeBlocksIntoSoundIn)
{
    REQUIRE_SOUND_SERVER();
    platform::RealClock clock;
    platform::RtAudioCaptureDevice dev;
    audio::SoundIn in(clock, dev);
    ASSERT_EQ(in.open(11025, 367, 30), 0) << dev.errorText();
    EXPECT_EQ(dev.openedName().rfind("pulse", 0), 0u) << dev.openedName();
    // A fresh null-sink monitor may stall for a second or two before its first samples.
    std::vector<int16_t> frame(1024);
    for (int waited = 0; waited < 4000 && !in.readFrame(frame.data(), 1024); waited += 20)
        clock.sleep(20);
    EXPECT_GE(in.deliveredSamples(), 1024u);
    EXPECT_EQ((in.availableSamples() + in.deliveredSamples()) % 367, 0u) << "whole blocks only";
    in.shutdown();
}

TEST(RtAudioOutputDevice, TakesSubmittedBlocksAtTheDevicePace)
{
    REQUIRE_SOUND_SERVER();
    platform::RealClock clock;
    platform::RtAudioOutputDevice dev;
    audio::SoundOut out(clock, dev);
    ASSERT_EQ(out.open(22050, 4410), 0) << dev.errorText();
    std::vector<int16_t> tone(4410);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>((i % 50) * 400 - 10000);
    for (int b = 0; b < 5; ++b)
        EXPECT_EQ(out.submit(tone.data(), 4410), 4410);
    // The device's context counts a block just after it releases the waiting submit.
    clock.sleep(50);
    EXPECT_EQ(out.writeCount(), 5u);
    EXPECT_EQ(out.waitFailCount(), 0);
    out.pause();
    EXPECT_EQ(out.submit(tone.data(), 4410), 4410);
    EXPECT_EQ(out.waitFailCount(), 1);
    out.resume();
    out.close();
}

TEST(RtAudioCaptureDevice, NoMatchingDeviceFailsWithACode)
{
    platform::RtAudioCaptureDevice dev("no device is called like this");
    EXPECT_EQ(dev.deviceCount(), 0u);
    EXPECT_EQ(dev.open(0, platform::MonoPcm16(11025)), platform::kErrAudioNoDevice);
    platform::RtAudioOutputDevice out("no device is called like this");
    EXPECT_NE(out.open(
                  platform::MonoPcm16(22050), [](void*, platform::OutputBlock&) {}, nullptr),
              0);
}

// A sound server of this test's own, so that it can be taken away under a running capture.
class PrivateServer {
public:
    bool start()
    {
        char pattern[] = "/tmp/zarvio-vanish.XXXXXX";
        if (!mkdtemp(pattern))
            return false;
        dir_ = pattern;
        mkdir((dir_ + "/rt").c_str(), 0700);
        mkdir((dir_ + "/home").c_str(), 0700);
        std::ofstream(dir_ + "/server.pa")
            << "load-module module-native-protocol-unix auth-anonymous=1\n"
               "load-module module-null-sink sink_name=vanish\n"
               "set-default-sink vanish\n"
               "set-default-source vanish.monitor\n";
        // Not the server that the test script may have started and named in PULSE_SERVER.
        std::string server = "unix:" + dir_ + "/rt/pulse/native";
        std::string env = "-u PULSE_SERVER XDG_RUNTIME_DIR=" + dir_ + "/rt HOME=" + dir_ + "/home";
        std::string cmd = "exec env " + env +
                          " pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n -F " +
                          dir_ + "/server.pa --log-target=file:" + dir_ + "/pa.log";
        const char* argv[] = {"sh", "-c", cmd.c_str(), nullptr};
        if (posix_spawn(&pid_, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) !=
            0) {
            pid_ = 0;
            return false;
        }
        std::string probe = "PULSE_SERVER=" + server + " pactl info > /dev/null 2>&1";
        for (int i = 0; i < 100; ++i) {
            if (std::system(probe.c_str()) == 0) {
                setenv("PULSE_SERVER", server.c_str(), 1);
                return true;
            }
            usleep(50000);
        }
        return false;
    }
    void kill()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = 0;
    }
    ~PrivateServer()
    {
        kill();
        if (!dir_.empty())
            std::system(("rm -rf " + dir_).c_str());
    }

private:
    pid_t pid_ = 0;
    std::string dir_;
};

// Tests that kill the sound server need one of their own: a fresh private server per test.
class OwnServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_OR_SKIP(std::system("command -v pulseaudio > /dev/null 2>&1") == 0,
                        "no pulseaudio to start a server of this test's own");
        REQUIRE_OR_SKIP(server.start(), "the private sound server does not start");
    }

    PrivateServer server;
};
using CaptureOnOwnServer = OwnServer;
using OutputOnOwnServer = OwnServer;

// A lost server keeps RtAudio's stream calling back at once with stale input; the device must
// deliver nothing more, so that the capture stalls and the engine's close and reopen take over.
TEST_F(CaptureOnOwnServer, DeliversNothingOnceTheServerHasGone)
{
    platform::RealClock clock;
    platform::RtAudioCaptureDevice dev;
    audio::SoundIn in(clock, dev);
    ASSERT_EQ(in.open(11025, 367, 30), 0) << dev.errorText();
    std::vector<int16_t> frame(1024);
    for (int waited = 0; waited < 5000 && !in.readFrame(frame.data(), 1024); waited += 20)
        clock.sleep(20);
    ASSERT_GE(in.deliveredSamples(), 1024u);

    server.kill();
    clock.sleep(300); // what was under way when the server went
    in.readLatest(frame.data(), 1024);
    clock.sleep(500);
    EXPECT_EQ(in.availableSamples(), 0u);
    EXPECT_EQ(in.overflowCount(), 0);
    EXPECT_EQ(dev.lastError(), platform::kErrAudioBackend) << dev.errorText();
    in.closeDevice();
}

// A fresh null sink's monitor holds back a new stream's first block for a second or two, and
// RtAudio's close waits for it. The device leaves that wait to its closer thread, so the
// engine's stall restart (close, pause, open) goes on at once, and the new stream delivers.
TEST_F(CaptureOnOwnServer, ClosesAtOnceAStreamStillWaitingForItsFirstBlock)
{
    platform::RealClock clock;
    platform::RtAudioCaptureDevice dev;
    audio::SoundIn in(clock, dev);
    ASSERT_EQ(in.open(11025, 367, 30), 0) << dev.errorText();
    in.closeDevice();
    EXPECT_EQ(dev.closesPending(), 1u) << "the close waited for the stream";
    in.reopen();
    EXPECT_EQ(dev.lastError(), 0) << dev.errorText();
    std::vector<int16_t> frame(1024);
    for (int waited = 0; waited < 5000 && !in.readFrame(frame.data(), 1024); waited += 20)
        clock.sleep(20);
    EXPECT_GE(in.deliveredSamples(), 1024u);
    EXPECT_EQ((in.availableSamples() + in.deliveredSamples()) % 367, 0u) << "whole blocks only";
    in.shutdown();
}

} // namespace

namespace {

// A lost server keeps RtAudio's stream calling back at once; the output must go on finishing its
// blocks at the pace they would have played (silently), so that a tone neither races through
// nor stalls the hand-overs, and the stream's thread does not spin.
TEST_F(OutputOnOwnServer, KeepsItsPaceOnceTheServerHasGone)
{
    platform::RealClock clock;
    platform::RtAudioOutputDevice dev;
    audio::SoundOut out(clock, dev);
    ASSERT_EQ(out.open(22050, 4410), 0) << dev.errorText();
    std::vector<int16_t> block(4410, 100);
    (void)out.submit(block.data(), 4410);

    server.kill();
    clock.sleep(300);
    const uint32_t before = out.writeCount() + out.underflowCount();
    clock.sleep(1000);
    const uint32_t blocks = out.writeCount() + out.underflowCount() - before;
    // Five blocks of 0.2 s a second; a racing stream finishes thousands.
    EXPECT_GE(blocks, 2u);
    EXPECT_LE(blocks, 12u);
    EXPECT_EQ(dev.lastError(), platform::kErrAudioBackend) << dev.errorText();
    out.close();
}

} // namespace
