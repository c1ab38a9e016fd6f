// The assembled program on its real capture and output devices, windowed (the offscreen
// platform) and headless, while a private PulseAudio server is killed and started again: the
// tuner reads notes again within 2 s of the server's return, no box stops the loop meanwhile,
// and the window says while the input is gone. Skips, saying why, when pulseaudio is not installed.
//
// Sections:
//   ---- processes
//   ---- the tone server
//   ---- the run
#include "app/TunerEngine.h"
#include "platform/posix/RealClock.h"
#include "platform/rtaudio/SoundSystemDevices.h"
#include "platform/virtual/MemorySettingsStore.h"
#include "programs/zarvio/ShellProgram.h"
#include "services/AudioFormat.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using services::kCaptureRate;

namespace zarvio {
namespace {

using SteadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr double kToneHz = 220.0; // A3
constexpr double kAllowanceS = 2.0;

// ---------------------------------------------------------------- processes

double SecondsSince(SteadyClock::time_point t0)
{
    return std::chrono::duration<double>(SteadyClock::now() - t0).count();
}

// Runs argv to its end, its output dropped; its exit status, or -1.
int RunQuiet(const std::vector<std::string>& argv)
{
    support::ChildProcess child(argv, {}, "/dev/null", "/dev/null");
    const support::ChildOutcome outcome = child.wait(60s);
    return outcome.finished && outcome.exited ? outcome.status : -1;
}

// ---------------------------------------------------------------- the tone server

// A server of the test's own with a null sink, its monitor the default input, and a 220 Hz tone
// played into it over and over (a player loop that retries while the server is away). Its socket
// is given to this process (and so to the program's devices, pactl and the players) through
// PULSE_SERVER; the server runs in a runtime folder of its own.
class ToneServer {
public:
    ToneServer()
    {
        const std::string root = dir_.path.string();
        rt_ = root + "/rt";
        home_ = root + "/home";
        ::mkdir(rt_.c_str(), 0700);
        ::mkdir(home_.c_str(), 0700);
        config_ = root + "/server.pa";
        log_ = root + "/pa.log";
        tone_ = root + "/tone.raw";
        std::FILE* f = std::fopen(config_.c_str(), "w");
        std::fputs("load-module module-native-protocol-unix\n"
                   "load-module module-null-sink sink_name=test_sink\n"
                   "set-default-sink test_sink\nset-default-source test_sink.monitor\n",
                   f);
        std::fclose(f);
        // Three seconds of the tone at 11025 Hz, 16-bit mono.
        f = std::fopen(tone_.c_str(), "wb");
        for (uint32_t i = 0; i < 3 * kCaptureRate; ++i) {
            const auto v =
                static_cast<int16_t>(8000.0 * std::sin(2 * M_PI * kToneHz * i / kCaptureRate));
            std::fwrite(&v, sizeof v, 1, f);
        }
        std::fclose(f);
        ::setenv("PULSE_SERVER", ("unix:" + rt_ + "/pulse/native").c_str(), 1);
    }

    // Starts the server and waits until it answers and its sink runs: a fresh null sink's
    // monitor starts about 2 s late unless a reader keeps it warm and a short silence has been
    // played through.
    bool start()
    {
        const std::string script = "XDG_RUNTIME_DIR='" + rt_ + "' HOME='" + home_ +
                                   "' exec pulseaudio --daemonize=no --exit-idle-time=-1 "
                                   "--disallow-exit -n -F '" +
                                   config_ + "' --log-target=file:'" + log_ + "'";
        server_.emplace(std::vector<std::string>{"/bin/sh", "-c", script},
                        std::vector<std::string>{}, "/dev/null", "/dev/null");
        bool answers = false;
        for (int i = 0; server_->started() && i < 200 && !answers; ++i) {
            answers = RunQuiet({"/usr/bin/pactl", "info"}) == 0;
            if (!answers) {
                std::this_thread::sleep_for(25ms);
            }
        }
        if (!answers) {
            return false;
        }
        answeredAt_ = SteadyClock::now();
        warm_.emplace(std::vector<std::string>{"/usr/bin/parec", "--latency-msec=10", "-d",
                                               "test_sink.monitor"},
                      std::vector<std::string>{}, "/dev/null", "/dev/null");
        RunQuiet({"/bin/sh", "-c",
                  "head -c 4410 /dev/zero | timeout 10 pacat --rate=22050 --channels=1 "
                  "--format=s16le --latency-msec=20 -d test_sink"});
        if (!player_) {
            player_.emplace(std::vector<std::string>{"/bin/sh", "-c",
                                                     "while :; do pacat --rate=" +
                                                         std::to_string(kCaptureRate) +
                                                         " --channels=1 "
                                                         "--format=s16le --latency-msec=50 '" +
                                                         tone_ + "' || sleep 0.1; done"},
                            std::vector<std::string>{}, "/dev/null", "/dev/null",
                            support::ChildOptions{.group = support::Group::Own});
        }
        return true;
    }
    // Kills the server and its reader at once (what the destructor of each child does).
    void kill()
    {
        warm_.reset();
        server_.reset();
    }
    SteadyClock::time_point answeredAt() const { return answeredAt_; }

private:
    support::TempFolder dir_{"zarvio-tone-server"};
    std::string rt_, home_, config_, log_, tone_;
    // Declared after the folder, so they end before it is removed; the player outlives restarts.
    std::optional<support::ChildProcess> player_, server_, warm_;
    SteadyClock::time_point answeredAt_;
};

// ---------------------------------------------------------------- the run

// Keeps what the program's printer does and stamps every yielded reading with the wall clock.
class StampingObserver final : public app::EngineObserver {
public:
    StampingObserver(app::EngineObserver* inner, SteadyClock::time_point t0)
        : inner_(inner), t0_(t0)
    {
    }
    void frameAnalysed(const app::FrameReport& report) override
    {
        inner_->frameAnalysed(report);
        if (report.hasFrame && report.yields && std::abs(report.freqHz - kToneHz) < 3.0) {
            std::lock_guard<std::mutex> hold(lock_);
            stamps_.push_back(SecondsSince(t0_));
        }
    }
    bool endWait() override { return inner_->endWait(); }
    std::vector<double> stamps() const
    {
        std::lock_guard<std::mutex> hold(lock_);
        return stamps_;
    }

private:
    app::EngineObserver* inner_;
    SteadyClock::time_point t0_;
    mutable std::mutex lock_;
    std::vector<double> stamps_;
};

struct RecoveryCase {
    const char* name;
    bool headless;
};

class ShellServerRecovery : public ::testing::TestWithParam<RecoveryCase> {};

TEST_P(ShellServerRecovery, ReadsNotesAgainWithinTwoSecondsOfTheServersReturn)
{
    if (access("/usr/bin/pulseaudio", X_OK) != 0 || access("/usr/bin/pactl", X_OK) != 0) {
        GTEST_SKIP() << "pulseaudio or pactl is not installed";
    }
    ToneServer server;
    ASSERT_TRUE(server.start()) << "the private server did not start";

    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    platform::WindowConfig config;
    config.scale = 1;
    config.headless = GetParam().headless;
    config.out = out;
    config.err = err;
    platform::RealClock clock;
    platform::SoundSystemCaptureDevice capture;
    platform::SoundSystemOutputDevice output;
    platform::MemorySettingsStore store;
    ShellProgram program(config, ProgramDevices{clock, capture, output, store, {}});
    const auto t0 = SteadyClock::now();
    StampingObserver stamps(program.engine().observer(), t0);
    program.engine().setObserver(&stamps);

    // The outage, on a thread of its own while the window's loop runs here.
    std::atomic<double> killedS{-1}, answeredS{-1}, backS{-1};
    std::atomic<bool> restarted{false};
    std::thread outage([&] {
        std::this_thread::sleep_for(4000ms);
        killedS = SecondsSince(t0);
        server.kill();
        std::this_thread::sleep_for(2000ms);
        restarted = server.start();
        answeredS = std::chrono::duration<double>(server.answeredAt() - t0).count();
        backS = SecondsSince(t0); // its sink runs
    });
    // What the window shows while the input is gone, sampled as the loop runs.
    // The last samples are those taken once the tuner has had its allowance to come back; the
    // loop may be too busy under load to turn in any fixed last half second, so every sample
    // after that point counts, the last one standing for the end.
    bool modalSeen = false;
    size_t errorBoxesSeen = 0;
    bool aBoxWentAway = false;
    int samplesAfterReturn = 0;
    QString wordDuringOutage, wordAtTheEnd;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        modalSeen |= QApplication::activeModalWidget() != nullptr;
        const size_t boxes = program.window().errorBoxes().size();
        aBoxWentAway |= boxes < errorBoxesSeen;
        errorBoxesSeen = std::max(errorBoxesSeen, boxes);
        const double now = SecondsSince(t0);
        if (killedS >= 0 && answeredS < 0 && now > killedS + 1.0 && wordDuringOutage.isEmpty()) {
            wordDuringOutage = program.window().statusWord();
        }
        if (backS >= 0 && now > backS + kAllowanceS) {
            wordAtTheEnd = program.window().statusWord();
            ++samplesAfterReturn;
        }
    });
    probe.start(50);
    EXPECT_EQ(program.run(12), 0);
    probe.stop();
    outage.join();
    ASSERT_TRUE(restarted) << "the private server did not start again";

    int before = 0, after = 0;
    double firstAfterS = -1;
    for (double s : stamps.stamps()) {
        if (s < killedS) {
            ++before;
        } else if (s >= backS) {
            if (after++ == 0) {
                firstAfterS = s;
            }
        }
    }
    std::rewind(err);
    std::string errText;
    for (int c; (c = std::fgetc(err)) != EOF;) {
        errText += static_cast<char>(c);
    }
    std::fclose(out);
    std::fclose(err);
    std::printf("%s: readings of %.0f Hz before the outage: %d, after: %d; the first %.2f s after "
                "the server's sink ran again (%.2f s after it answered)\n%s",
                GetParam().name, kToneHz, before, after, firstAfterS - backS,
                firstAfterS - answeredS, errText.c_str());
    EXPECT_GE(before, 10);
    ASSERT_GE(after, 10) << "the tuner did not come back";
    EXPECT_LE(firstAfterS - backS, kAllowanceS);
    if (!GetParam().headless) {
        EXPECT_FALSE(modalSeen) << "a modal box stopped the loop";
        // A failed reopen is reported once at most, and its box is still up while the tuner
        // comes back: it stops nothing. Whether a reopen fails at all depends on where the
        // outage meets the capture's restarts (some runs reopen only once the server is back),
        // so no box is also a pass.
        EXPECT_LE(errorBoxesSeen, 1u);
        EXPECT_FALSE(aBoxWentAway) << "an error box closed without the user";
        EXPECT_EQ(wordDuringOutage, QStringLiteral("NO INPUT"));
        ASSERT_GT(samplesAfterReturn, 0) << "the window was never sampled after the return";
        EXPECT_EQ(wordAtTheEnd, QString());
    }
}

INSTANTIATE_TEST_SUITE_P(Shell, ShellServerRecovery,
                         ::testing::Values(RecoveryCase{"windowed", false},
                                           RecoveryCase{"headless", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace zarvio
