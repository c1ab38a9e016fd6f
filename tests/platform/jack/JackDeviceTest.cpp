// Capture and tone output through a real JACK server at 48000 Hz, one of each test's own
// (jackd's dummy driver, a private server name), reached by port name so that a PulseAudio
// server beside it is not chosen: what the core sees must be what it sees from PulseAudio at
// the tuner's own rates, and a server that goes away must neither flood nor stall it.
#include "audio/SoundIn.h"
#include "audio/SoundOut.h"
#include "platform/jack/JackStream.h"
#include "platform/posix/RealClock.h"
#include "platform/rtaudio/RtAudioCaptureDevice.h"
#include "platform/rtaudio/RtAudioOutputDevice.h"
#include "services/AudioFormat.h"
#include "tests/support/TempFolder.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <signal.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using services::kCaptureRate;

namespace {

// jackd -d dummy at 48000 Hz under a name of this process's own, named in JACK_DEFAULT_SERVER.
class JackServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // jackd comes with the build's packages (jackd1): its absence is a failure.
        ASSERT_EQ(std::system("command -v jackd > /dev/null 2>&1"), 0)
            << "jackd is not installed (make deps installs jackd1)";
        // As in the programs: libjack writes to the socket of a server that has gone.
        signal(SIGPIPE, SIG_IGN);
        name_ = "zarvio-devices-" + std::to_string(getpid());
        setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
        startServer();
    }
    void TearDown() override { kill(SIGTERM); }

    // Not realtime: libjack touches the whole stack of a realtime client's thread in advance,
    // which under ThreadSanitizer runs past its end. The server ends with this process, however
    // it ends. Its messages go to a file, for the failure below.
    void startServer()
    {
        const std::string log = (folder_.path / "jackd.log").string();
        const char* argv[] = {"jackd", "--no-realtime", "-n",   name_.c_str(), "-d", "dummy",
                              "-r",    "48000",         nullptr};
        pid_ = fork();
        ASSERT_GE(pid_, 0) << "no process for jackd";
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) {
                dup2(fd, 1);
                dup2(fd, 2);
            }
            execvp("jackd", const_cast<char**>(argv));
            _exit(127);
        }
        // Up once the driver's ports are there (clients that come sooner may find no room).
        for (int i = 0; i < 200; ++i) {
            for (const platform::JackPortInfo& p : platform::ListJackPorts())
                if (p.name == "system:capture_1")
                    return;
            usleep(25000);
        }
        std::ifstream said(log);
        std::string line, last;
        while (std::getline(said, line))
            last = line;
        FAIL() << "the JACK server " << name_ << " did not come up: " << last;
    }
    void kill(int signal)
    {
        if (pid_ > 0) {
            ::kill(pid_, signal);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = 0;
    }

    support::TempFolder folder_{"zarvio-jackd"};
    std::string name_;
    pid_t pid_ = 0;
};
using JackCapture = JackServer;
using JackOutput = JackServer;

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The server runs at 48000 Hz; the tuner gets 11025 samples a second, in whole 367-sample blocks.
TEST_F(JackCapture, DeliversWholeBlocksAtTheTunersRate)
{
    platform::RealClock clock;
    platform::RtAudioCaptureDevice dev("system:capture_1");
    audio::SoundIn in(clock, dev);
    ASSERT_EQ(in.open(kCaptureRate, 367, 30), 0) << dev.errorText();
    EXPECT_EQ(dev.openedName(), "jack: system:capture_1");
    std::vector<int16_t> frame(1024);
    for (int waited = 0; waited < 2000 && in.availableSamples() == 0; waited += 5)
        clock.sleep(5);
    in.readLatest(frame.data(), 1024);
    const uint32_t first = in.deliveredSamples();
    const auto start = std::chrono::steady_clock::now();
    clock.sleep(1000);
    in.readLatest(frame.data(), 1024);
    const double rate = (in.deliveredSamples() - first) / SecondsSince(start);
    // Within a block or two of 11025 a second (48000 would be a rate left unconverted).
    EXPECT_GT(rate, kCaptureRate * 0.8);
    EXPECT_LT(rate, kCaptureRate * 1.2);
    EXPECT_EQ(in.deliveredSamples() % 367, 0u) << "whole blocks only";
    EXPECT_EQ(in.overflowCount(), 0);
    in.shutdown();
}

// Two blocks of 0.2 s circulate: five hand-overs take about a second, none waiting in vain.
TEST_F(JackOutput, TakesSubmittedBlocksAtTheDevicePace)
{
    platform::RealClock clock;
    platform::RtAudioOutputDevice dev("system:playback_1");
    audio::SoundOut out(clock, dev);
    ASSERT_EQ(out.open(22050, 4410), 0) << dev.errorText();
    EXPECT_EQ(dev.openedName(), "jack: system:playback_1");
    std::vector<int16_t> tone(4410);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>((i % 50) * 400 - 10000);
    const auto start = std::chrono::steady_clock::now();
    for (int b = 0; b < 5; ++b)
        EXPECT_EQ(out.submit(tone.data(), 4410), 4410);
    const double took = SecondsSince(start);
    EXPECT_GT(took, 0.7) << "blocks taken faster than they play";
    EXPECT_LT(took, 1.6);
    EXPECT_EQ(out.waitFailCount(), 0);
    out.close();
}

// A server killed under a running capture: at most a moment's worth of what was under way
// arrives (libjack calls a dead server's clients back at once with a stale period, tens of
// seconds' worth within a fraction of one), then nothing, with the reason; after the server's
// return the stall restart (close, open) delivers again. The output meanwhile goes on taking
// its blocks at their pace, silently, and the next tone after the return is played again.
TEST_F(JackCapture, SurvivesTheServersDeathAndRecoversOnItsReturn)
{
    platform::RealClock clock;
    platform::RtAudioCaptureDevice dev("system:capture_1");
    platform::RtAudioOutputDevice outDev("system:playback_1");
    audio::SoundIn in(clock, dev);
    audio::SoundOut out(clock, outDev);
    ASSERT_EQ(in.open(kCaptureRate, 367, 30), 0) << dev.errorText();
    ASSERT_EQ(out.open(22050, 4410), 0) << outDev.errorText();
    std::vector<int16_t> frame(1024);
    for (int waited = 0; waited < 2000 && !in.readFrame(frame.data(), 1024); waited += 5)
        clock.sleep(5);
    in.readLatest(frame.data(), 1024);
    const uint32_t before = in.deliveredSamples();

    kill(SIGKILL);
    clock.sleep(500);
    in.readLatest(frame.data(), 1024);
    EXPECT_LT(in.deliveredSamples() - before, kCaptureRate) << "a flood of stale input";
    // How soon libjack tells its clients depends on the machine's load (seconds under the
    // thread checker on a busy machine); it must tell, and nothing may arrive after that.
    for (int waited = 0; waited < 5000 && dev.lastError() == 0; waited += 20)
        clock.sleep(20);
    in.readLatest(frame.data(), 1024);
    clock.sleep(300);
    EXPECT_EQ(in.availableSamples(), 0u);
    EXPECT_EQ(dev.lastError(), common::kErrAudioBackend);
    EXPECT_NE(dev.errorText().find("JACK server has gone"), std::string::npos) << dev.errorText();
    std::vector<int16_t> block(4410, 100);
    const auto start = std::chrono::steady_clock::now();
    for (int b = 0; b < 3; ++b)
        (void)out.submit(block.data(), 4410);
    EXPECT_GT(SecondsSince(start), 0.35) << "blocks raced through";
    EXPECT_EQ(out.waitFailCount(), 0) << "the hand-overs stalled";

    startServer();
    in.closeDevice();
    in.reopen();
    ASSERT_EQ(dev.lastError(), 0) << dev.errorText();
    const uint32_t reopened = in.deliveredSamples() + in.availableSamples();
    for (int waited = 0; waited < 2000 && in.availableSamples() < 1024; waited += 5)
        clock.sleep(5);
    EXPECT_GE(in.availableSamples(), 1024u) << "no sound after the server's return";
    EXPECT_EQ((in.deliveredSamples() + in.availableSamples() - reopened) % 367, 0u);
    // The next tone's wake opens the output anew, and its blocks play at their pace.
    ASSERT_EQ(out.wake(), 0) << out.lastErrorText();
    EXPECT_FALSE(outDev.lost());
    bool onNewServer = false;
    for (const platform::JackPortInfo& p : platform::ListJackPorts())
        onNewServer = onNewServer || p.name.rfind("Zarvio tones", 0) == 0;
    EXPECT_TRUE(onNewServer) << "the tones still go to the server that died";
    const uint32_t written = out.writeCount();
    const auto again = std::chrono::steady_clock::now();
    for (int b = 0; b < 4; ++b)
        (void)out.submit(block.data(), 4410);
    EXPECT_GT(SecondsSince(again), 0.35) << "blocks raced through";
    clock.sleep(50); // the device's context counts a block just after it releases the submit
    EXPECT_EQ(out.writeCount() - written, 4u) << "the tones went nowhere";
    EXPECT_EQ(out.waitFailCount(), 0);
    out.close();
    in.shutdown();
}

} // namespace
