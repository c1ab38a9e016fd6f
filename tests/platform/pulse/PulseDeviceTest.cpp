// The program's sound devices through a real PulseAudio server: capture and tone output on the
// shared server of the test script (a null sink as the default), and servers of a test's own
// for the states a user meets: only a source, nothing at all, a server killed or its last sink
// unloaded under a running stream, and the default device changed under a running stream.
// Without a server the tests skip and say so.
//
// Sections:
//   ---- servers
//   ---- the shared server
//   ---- servers of a test's own
//   ---- following the default
#include "audio/SoundIn.h"
#include "audio/SoundOut.h"
#include "platform/posix/RealClock.h"
#include "platform/rtaudio/RtAudioDevices.h"
#include "platform/rtaudio/SoundSystemDevices.h"
#include "services/AudioFormat.h"
#include "tests/platform/pulse/SoundServerRequired.h"
#include "tests/support/TempFolder.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using services::kCaptureRate;

extern char** environ;

namespace {

using namespace std::chrono_literals;

// ---------------------------------------------------------------- servers

bool SoundServerAnswers()
{
    return std::system("pactl info > /dev/null 2>&1") == 0;
}

#define REQUIRE_SOUND_SERVER()                                                                     \
    REQUIRE_OR_SKIP(SoundServerAnswers(),                                                          \
                    "no PulseAudio/PipeWire server answers (pactl info failed)")

// What a shell command prints (stdout), on the server PULSE_SERVER names.
std::string Output(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        std::array<char, 512> chunk;
        while (size_t n = fread(chunk.data(), 1, chunk.size(), p))
            out.append(chunk.data(), n);
        pclose(p);
    }
    return out;
}

// The name of the source that the record stream "Zarvio capture" records from (or of the sink
// that "Zarvio tones" plays into), from pactl's listing; empty when there is none.
std::string StreamDevice(bool capture)
{
    const std::string kind = capture ? "source" : "sink";
    const std::string streams = Output("pactl list " + kind + (capture ? "-outputs" : "-inputs"));
    const std::string title = capture ? "\"Zarvio capture\"" : "\"Zarvio tones\"";
    const std::string marker = capture ? "Source Output #" : "Sink Input #";
    for (size_t at = streams.find(marker); at != std::string::npos;) {
        const size_t next = streams.find(marker, at + 1);
        const std::string block = streams.substr(at, next == std::string::npos ? next : next - at);
        at = next;
        if (block.find(title) == std::string::npos)
            continue;
        const std::string key = capture ? "\tSource: " : "\tSink: ";
        const size_t p = block.find(key);
        if (p == std::string::npos)
            return "";
        const std::string index =
            block.substr(p + key.size(), block.find('\n', p) - p - key.size());
        // The index to a name through the short listing: "index\tname\t...".
        const std::string list = Output("pactl list short " + kind + "s");
        for (size_t line = 0; line < list.size();) {
            const size_t end = list.find('\n', line);
            const std::string row = list.substr(line, end - line);
            if (row.rfind(index + "\t", 0) == 0)
                return row.substr(index.size() + 1,
                                  row.find('\t', index.size() + 1) - index.size() - 1);
            line = end == std::string::npos ? list.size() : end + 1;
        }
    }
    return "";
}

// A sound server of the test's own with the configuration given, named in PULSE_SERVER for the
// rest of the test (each test runs in a process of its own).
class PrivateServer {
public:
    bool start(const std::string& config)
    {
        if (folder_.path.empty())
            return false;
        const std::string dir = folder_.path.string();
        mkdir((dir + "/rt").c_str(), 0700);
        mkdir((dir + "/home").c_str(), 0700);
        std::ofstream(dir + "/server.pa")
            << "load-module module-native-protocol-unix auth-anonymous=1\n"
            << config;
        const std::string server = "unix:" + dir + "/rt/pulse/native";
        const std::string env =
            "-u PULSE_SERVER XDG_RUNTIME_DIR=" + dir + "/rt HOME=" + dir + "/home";
        const std::string cmd = "exec env " + env +
                                " pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit "
                                "-n -F " +
                                dir + "/server.pa --log-target=file:" + dir + "/pa.log";
        const char* argv[] = {"sh", "-c", cmd.c_str(), nullptr};
        if (posix_spawn(&pid_, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) !=
            0) {
            pid_ = 0;
            return false;
        }
        const std::string probe = "PULSE_SERVER=" + server + " pactl info > /dev/null 2>&1";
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
    ~PrivateServer() { kill(); }

private:
    pid_t pid_ = 0;
    support::TempFolder folder_{"zarvio-pulse-state"};
};

// Each test with a server of its own starts it from its configuration, or skips saying why.
class OwnServer : public ::testing::Test {
protected:
    void startServer(const std::string& config)
    {
        REQUIRE_OR_SKIP(std::system("command -v pulseaudio > /dev/null 2>&1") == 0,
                        "no pulseaudio to start a server of this test's own");
        REQUIRE_OR_SKIP(server.start(config), "the private sound server does not start");
    }

    PrivateServer server;
};

// In a test body: the server of the test's own, or the test ends skipped (or failed).
#define START_SERVER(config)                                                                       \
    startServer(config);                                                                           \
    if (IsSkipped() || HasFatalFailure())                                                          \
    return

const char* const kNullSink = "load-module module-null-sink sink_name=vanish\n"
                              "set-default-sink vanish\n"
                              "set-default-source vanish.monitor\n";

// ---------------------------------------------------------------- the shared server

// Waits up to 5 s for a first frame.
bool FirstFrame(platform::RealClock& clock, audio::SoundIn& in)
{
    std::vector<int16_t> frame(1024);
    for (int waited = 0; waited < 5000; waited += 20) {
        if (in.readFrame(frame.data(), 1024))
            return true;
        clock.sleep(20);
    }
    return false;
}

// ---- the shared server ----

TEST(SoundSystemDevices, ListTheServersDevicesFirst)
{
    REQUIRE_SOUND_SERVER();
    const std::vector<platform::AudioDeviceEntry> list = platform::ListAudioDevices();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.front().api, "pulse");
    bool defaultSource = false;
    for (const platform::AudioDeviceEntry& e : list)
        defaultSource |= e.defaultInput && e.inputChannels > 0 && e.id == "test_sink.monitor";
    EXPECT_TRUE(defaultSource) << "the server's default source, with the name that opens it";
}

TEST(SoundSystemCaptureDevice, DeliversWholeBlocksIntoSoundIn)
{
    REQUIRE_SOUND_SERVER();
    platform::RealClock clock;
    platform::SoundSystemCaptureDevice dev;
    audio::SoundIn in(clock, dev);
    ASSERT_EQ(in.open(kCaptureRate, 367, 30), 0) << dev.lastErrorText();
    EXPECT_EQ(dev.openedName().rfind("pulse", 0), 0u) << dev.openedName();
    ASSERT_TRUE(FirstFrame(clock, in));
    EXPECT_EQ((in.availableSamples() + in.deliveredSamples()) % 367, 0u) << "whole blocks only";
    in.shutdown();
}

TEST(SoundSystemOutputDevice, TakesSubmittedBlocksAtTheDevicePace)
{
    REQUIRE_SOUND_SERVER();
    platform::RealClock clock;
    platform::SoundSystemOutputDevice dev;
    audio::SoundOut out(clock, dev);
    ASSERT_EQ(out.open(22050, 4410), 0) << dev.lastErrorText();
    std::vector<int16_t> tone(4410);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>((i % 50) * 400 - 10000);
    const auto t0 = std::chrono::steady_clock::now();
    for (int b = 0; b < 7; ++b)
        EXPECT_EQ(out.submit(tone.data(), 4410), 4410);
    // Two blocks go out at once; the other five wait a block's time (0.2 s) each.
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GT(took, 0.6);
    EXPECT_LT(took, 1.6);
    clock.sleep(50);
    EXPECT_EQ(out.writeCount(), 7u);
    EXPECT_EQ(out.waitFailCount(), 0);
    out.pause();
    EXPECT_EQ(out.submit(tone.data(), 4410), 4410);
    EXPECT_EQ(out.waitFailCount(), 1);
    out.resume();
    out.close();
}

// What the server says when a stream does not open reaches the device's text, beside the code.
TEST(SoundSystemDevices, AStreamTheServerRefusesSaysWhy)
{
    REQUIRE_SOUND_SERVER();
    platform::SoundSystemCaptureDevice capture;
    ASSERT_GE(capture.deviceCount(), 1u);
    EXPECT_EQ(capture.open(0, services::MonoPcm16(1000000)), common::kErrAudioBackend);
    EXPECT_NE(capture.lastErrorText().find("did not open (Invalid argument)"), std::string::npos)
        << capture.lastErrorText();
    platform::SoundSystemCaptureDevice named("no input is called like this");
    EXPECT_EQ(named.deviceCount(), 0u);
    EXPECT_NE(named.lastErrorText().find("no input called \"no input is called like this\""),
              std::string::npos)
        << named.lastErrorText();
}

// ---- servers of a test's own ----

// ---------------------------------------------------------------- servers of a test's own

// Debian's RtAudio crashed listing or opening on each of these; now each is a code and a line
// that says what is missing.
struct ServerState {
    const char* what;
    const char* config;
    unsigned inputs;        // capture device ids
    const char* captureWhy; // in the capture's text when there is no input
    const char* outputWhy;  // in the output's text
};
const ServerState kStates[] = {
    {"only a source", "load-module module-sine-source source_name=sine frequency=440\n", 1, "",
     "has no output device (sink)"},
    {"neither source nor sink", "", 0, "has no input device (source)",
     "has no output device (sink)"},
};

using ServerStates = OwnServer;

TEST_F(ServerStates, EachMissingDeviceIsACodeAndALine)
{
    for (const ServerState& s : kStates) {
        SCOPED_TRACE(s.what);
        PrivateServer fresh;
        REQUIRE_OR_SKIP(fresh.start(s.config), "the private sound server does not start");
        platform::RealClock clock;
        {
            platform::SoundSystemCaptureDevice dev;
            audio::SoundIn in(clock, dev);
            EXPECT_EQ(dev.deviceCount(), s.inputs);
            if (s.inputs > 0) {
                ASSERT_EQ(in.open(kCaptureRate, 367, 30), 0) << dev.lastErrorText();
                EXPECT_TRUE(FirstFrame(clock, in)) << "the source delivers";
                in.shutdown();
            } else {
                EXPECT_NE(in.open(kCaptureRate, 367, 30), 0);
                EXPECT_NE(dev.lastErrorText().find(s.captureWhy), std::string::npos)
                    << dev.lastErrorText();
            }
        }
        platform::SoundSystemOutputDevice out;
        audio::SoundOut stream(clock, out);
        EXPECT_EQ(stream.open(22050, 4410), common::kErrAudioNoDevice) << out.lastErrorText();
        EXPECT_NE(out.lastErrorText().find(s.outputWhy), std::string::npos) << out.lastErrorText();

        char* text = nullptr;
        size_t size = 0;
        FILE* err = open_memstream(&text, &size);
        FILE* listing = std::fopen("/dev/null", "w");
        EXPECT_EQ(platform::PrintInputDevices(listing, err), s.inputs > 0 ? 0 : 1);
        std::fclose(listing);
        std::fclose(err);
        const std::string said(text, size);
        std::free(text);
        if (s.inputs == 0) {
            EXPECT_NE(said.find("no audio input device found"), std::string::npos) << said;
        }
    }
}

using CaptureOnOwnServer = OwnServer;
using OutputOnOwnServer = OwnServer;

// A lost server must stop the delivery, so that the capture stalls and the engine's close and
// reopen take over; the reopen then says why it fails.
TEST_F(CaptureOnOwnServer, DeliversNothingOnceTheServerHasGone)
{
    START_SERVER(kNullSink);
    platform::RealClock clock;
    platform::SoundSystemCaptureDevice dev;
    audio::SoundIn in(clock, dev);
    ASSERT_EQ(in.open(kCaptureRate, 367, 30), 0) << dev.lastErrorText();
    ASSERT_TRUE(FirstFrame(clock, in));

    server.kill();
    clock.sleep(300); // what was under way when the server went
    std::vector<int16_t> frame(1024);
    in.readLatest(frame.data(), 1024);
    clock.sleep(500);
    EXPECT_EQ(in.availableSamples(), 0u);
    EXPECT_EQ(dev.lastError(), common::kErrAudioBackend) << dev.lastErrorText();
    in.closeDevice();
    dev.clearLastError();
    EXPECT_EQ(dev.deviceCount(), 0u);
    EXPECT_NE(dev.lastErrorText().find("cannot be reached"), std::string::npos)
        << dev.lastErrorText();
}

// A tone stream whose server dies, or whose last sink is unloaded, reports itself lost (so the
// stream paces itself and the next tone opens a new one) and closes without a crash.
TEST_F(OutputOnOwnServer, IsLostWhenTheServerOrItsLastSinkGoes)
{
    START_SERVER("load-module module-sine-source source_name=sine\n"
                 "load-module module-null-sink sink_name=only\nset-default-sink only\n");
    for (const bool killServer : {false, true}) {
        if (killServer) { // a sink again, for the server to die under
            ASSERT_EQ(std::system("pactl load-module module-null-sink sink_name=only > /dev/null"),
                      0);
        }
        SCOPED_TRACE(killServer ? "server killed" : "last sink unloaded");
        platform::RealClock clock;
        platform::SoundSystemOutputDevice dev;
        audio::SoundOut out(clock, dev);
        ASSERT_EQ(out.open(22050, 4410), 0) << dev.lastErrorText();
        std::vector<int16_t> block(4410, 100);
        (void)out.submit(block.data(), 4410);
        EXPECT_FALSE(dev.lost());
        if (killServer)
            server.kill();
        else
            ASSERT_EQ(std::system("pactl unload-module module-null-sink"), 0);
        for (int waited = 0; waited < 2000 && !dev.lost(); waited += 20)
            clock.sleep(20);
        EXPECT_TRUE(dev.lost());
        EXPECT_FALSE(dev.lastErrorText().empty());
        // The stream goes on at the blocks' pace, silently.
        const auto t0 = std::chrono::steady_clock::now();
        for (int b = 0; b < 3; ++b)
            EXPECT_EQ(out.submit(block.data(), 4410), 4410);
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_GT(took, 0.4);
        EXPECT_LT(took, 1.2);
        out.close();
        if (!killServer) {
            // And the next open says there is nothing to play into.
            EXPECT_EQ(out.open(22050, 4410), common::kErrAudioNoDevice);
            EXPECT_NE(dev.lastErrorText().find("no output device"), std::string::npos)
                << dev.lastErrorText();
        }
    }
}

// ---------------------------------------------------------------- following the default

// PipeWire with its pulse server and its session manager (which needs a D-Bus session), each
// started by hand in a runtime folder of the test's own and stopped by pid; named in
// PULSE_SERVER for the rest of the test.
class PipeWireServer {
public:
    bool start()
    {
        if (dir_.empty())
            return false;
        mkdir((dir_ + "/rt").c_str(), 0700);
        mkdir((dir_ + "/home").c_str(), 0700);
        const std::string script =
            "cd " + dir_ + " && export XDG_RUNTIME_DIR=" + dir_ + "/rt HOME=" + dir_ +
            "/home && unset PULSE_SERVER && "
            "dbus-daemon --session --fork --print-address=3 --print-pid=4 3>rt/bus 4>dbus.pid && "
            "export DBUS_SESSION_BUS_ADDRESS=$(cat rt/bus) && "
            "{ pipewire > pw.log 2>&1 & echo $! > pw.pid; } && "
            "for i in $(seq 100); do [ -S rt/pipewire-0 ] && break; sleep 0.05; done && "
            "{ wireplumber > wp.log 2>&1 & echo $! > wp.pid; } && "
            "{ pipewire-pulse > pp.log 2>&1 & echo $! > pp.pid; }";
        if (std::system(("sh -c '" + script + "' < /dev/null > /dev/null 2>&1").c_str()) != 0)
            return false;
        const std::string server = "unix:" + dir_ + "/rt/pulse/native";
        // Ready when the pulse server answers and the session manager has made its defaults.
        const std::string probe = "PULSE_SERVER=" + server + " pactl info > /dev/null 2>&1";
        for (int i = 0; i < 100; ++i) {
            if (std::system(probe.c_str()) == 0) {
                setenv("PULSE_SERVER", server.c_str(), 1);
                return true;
            }
            usleep(50000);
        }
        return false;
    }
    ~PipeWireServer()
    {
        for (const char* name : {"pp", "wp", "pw", "dbus"}) {
            std::ifstream in(dir_ + "/" + name + ".pid");
            pid_t pid = 0;
            if (in >> pid && pid > 0)
                ::kill(pid, SIGTERM);
        }
        usleep(300000);
    }

private:
    support::TempFolder folder_{"zarvio-pipewire"};
    std::string dir_ = folder_.path.string();
};

// The server of PULSE_SERVER has null sinks "one" and "two", "one" the default: streams opened
// on the defaults move to "two" within two seconds of the user picking it.
void ExpectStreamsFollowTheDefault(const char* server)
{
    platform::RealClock clock;
    platform::SoundSystemCaptureDevice capture;
    audio::SoundIn in(clock, capture);
    ASSERT_EQ(in.open(kCaptureRate, 367, 30), 0) << capture.lastErrorText();
    platform::SoundSystemOutputDevice output;
    audio::SoundOut out(clock, output);
    ASSERT_EQ(out.open(22050, 4410), 0) << output.lastErrorText();
    EXPECT_EQ(StreamDevice(true), "one.monitor");
    EXPECT_EQ(StreamDevice(false), "one");

    ASSERT_EQ(std::system("pactl set-default-source two.monitor && pactl set-default-sink two"), 0);
    const auto t0 = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - t0 < 3s &&
           (StreamDevice(true) != "two.monitor" || StreamDevice(false) != "two"))
        std::this_thread::sleep_for(20ms);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%s: followed the new defaults in %.3f s\n", server, took);
    EXPECT_EQ(StreamDevice(true), "two.monitor");
    EXPECT_EQ(StreamDevice(false), "two");
    EXPECT_LT(took, 2.0);
    out.close();
    in.shutdown();
}

// A stream on the default device moves with the default when the user picks another (on
// PulseAudio the server moves it; the device moves it where the server does not).
TEST_F(OwnServer, StreamsOnTheDefaultFollowANewDefault)
{
    START_SERVER("load-module module-null-sink sink_name=one\n"
                 "load-module module-null-sink sink_name=two\n"
                 "set-default-sink one\nset-default-source one.monitor\n");
    ExpectStreamsFollowTheDefault("PulseAudio");
}

// The same through PipeWire's pulse server, Debian 12's desktop default.
TEST(PipeWire, StreamsOnTheDefaultFollowANewDefault)
{
    if (std::system("command -v pipewire pipewire-pulse wireplumber dbus-daemon > /dev/null") != 0)
        GTEST_SKIP() << "pipewire, pipewire-pulse, wireplumber or dbus-daemon is not installed";
    PipeWireServer server;
    ASSERT_TRUE(server.start()) << "PipeWire's pulse server did not answer";
    ASSERT_EQ(std::system("pactl load-module module-null-sink sink_name=one > /dev/null && "
                          "pactl load-module module-null-sink sink_name=two > /dev/null && "
                          "pactl set-default-sink one && pactl set-default-source one.monitor"),
              0);
    // The session manager takes the new defaults a moment later.
    for (int i = 0; i < 100 && Output("pactl get-default-source") != "one.monitor\n"; ++i)
        std::this_thread::sleep_for(20ms);
    ExpectStreamsFollowTheDefault("PipeWire");
}

} // namespace
