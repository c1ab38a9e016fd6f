// The desktop program end to end through a real PulseAudio server, with its real capture and
// output devices: a spiral tap whose tone is recorded from a null sink's monitor, and a server
// that dies and comes back mid-run while the window's loop must keep turning. (The demo
// recording read back note by note is tests/system/pulse/e2e-demo.sh.) Each test gets a whole
// server of its own, so that tests running beside it are not heard (see PrivateServer for why a
// null sink of its own is not enough). Without a server the tests skip and say so.
//
// Sections:
//   Processes   spawning, waiting, reading back
//   Server      pactl, a private server, the program's capture stream
//   Analysis    readout lines, a tone's period
//   Tests       tap tone, a capture that never delivers, server restart
//   States      servers without a sink or a source, the last sink unloaded mid-run, a tone's
//               start after standby and after an outage
//   Faults      a stopped server, a chosen input that goes and comes back, the clients a
//               stalled or missing input makes
#include "analysis/NoteMath.h"
#include "services/AudioFormat.h"
#include "services/CommandIds.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using services::kCaptureRate;

extern char** environ;

namespace {

// The sound server tools' option for a raw stream at the tuner's rate.
const std::string kRateOption = "--rate=" + std::to_string(kCaptureRate);

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// ---- Processes ---------------------------------------------------------------------------------

using Env = std::vector<std::string>; // "NAME=value", overriding the inherited ones

double SecondsSince(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

struct Child {
    pid_t pid = -1;
    int stdinFd = -1;  // write end, when asked for
    int stdoutFd = -1; // read end, when asked for
};

enum class Pipe { None, In, Out };

// Starts argv in a process group of its own (so that a shell loop can be stopped whole, by its
// id). stdout goes to outPath unless Pipe::Out; stderr to errPath; stdin is /dev/null unless
// Pipe::In.
Child Spawn(const std::vector<std::string>& argv, const Env& env, const std::string& outPath,
            const std::string& errPath, Pipe pipeKind = Pipe::None)
{
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        const bool overridden = std::any_of(env.begin(), env.end(), [&](const std::string& o) {
            return o.substr(0, o.find('=')) == name;
        });
        if (!overridden)
            envStrings.push_back(entry);
    }
    envStrings.insert(envStrings.end(), env.begin(), env.end());
    std::vector<char*> envp, args;
    for (std::string& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argCopy = argv;
    for (std::string& s : argCopy)
        args.push_back(s.data());
    args.push_back(nullptr);

    int fds[2] = {-1, -1};
    if (pipeKind != Pipe::None && pipe2(fds, O_CLOEXEC) != 0)
        return {};
    Child child;
    child.pid = fork();
    if (child.pid == 0) {
        // The child: only async-signal-safe calls until exec.
        setpgid(0, 0);
        const int in = pipeKind == Pipe::In ? fds[0] : open("/dev/null", O_RDONLY);
        const int out = pipeKind == Pipe::Out
                            ? fds[1]
                            : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0)
            _exit(125);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    if (pipeKind == Pipe::In) {
        close(fds[0]);
        child.stdinFd = fds[1];
    } else if (pipeKind == Pipe::Out) {
        close(fds[1]);
        child.stdoutFd = fds[0];
    }
    return child;
}

// Waits up to `limit` for the child; false (and the child killed) when it is still running.
bool WaitExit(Child& child, std::chrono::milliseconds limit, int* status = nullptr)
{
    if (child.pid <= 0)
        return false;
    const auto deadline = Clock::now() + limit;
    int wstatus = 0;
    for (;;) {
        const pid_t done = waitpid(child.pid, &wstatus, WNOHANG);
        if (done == child.pid)
            break;
        if (Clock::now() > deadline) {
            kill(-child.pid, SIGKILL);
            waitpid(child.pid, &wstatus, 0);
            child.pid = -1;
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    child.pid = -1;
    if (status)
        *status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return true;
}

// Stops the child's whole process group with the signal and reaps the child.
void Stop(Child& child, int signal = SIGTERM)
{
    if (child.pid <= 0)
        return;
    kill(-child.pid, signal);
    if (!WaitExit(child, 3000ms))
        return; // killed by WaitExit
}

// Runs a program to its end (at most `limit`) and returns its exit status, -1 if it did not end.
int Run(const std::vector<std::string>& argv, const Env& env, std::string* out = nullptr,
        std::chrono::milliseconds limit = 10000ms)
{
    char tmpl[] = "/tmp/zarvio-e2e-run-XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd < 0)
        return -1;
    close(fd);
    Child child = Spawn(argv, env, tmpl, "/dev/null");
    int status = -1;
    if (!WaitExit(child, limit, &status))
        status = -1;
    if (out) {
        std::ifstream in(tmpl);
        *out = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    unlink(tmpl);
    return status;
}

std::string ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int CountOf(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

struct TempDir : support::TempFolder {
    TempDir() : TempFolder("zarvio-e2e") {}
};

// What every run of the program gets: its own settings folder (a fresh settings store, so
// Guitar mode and A4 = 440 Hz), and libpulse's leaks out of the sanitizer's report.
Env ProgramEnv(const fs::path& home)
{
    return {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
            std::string("LSAN_OPTIONS=suppressions=") + E2E_LSAN_SUPPRESSIONS};
}

// "event loop: longest gap N ms" from the program's stderr; -1 when missing.
long LongestGapMs(const std::string& err)
{
    const std::string key = "event loop: longest gap ";
    const size_t p = err.rfind(key);
    return p == std::string::npos ? -1 : std::strtol(err.c_str() + p + key.size(), nullptr, 10);
}

// ---- Server ------------------------------------------------------------------------------------

bool ServerAnswers(const Env& env = {})
{
    return Run({"/usr/bin/pactl", "info"}, env, nullptr, 3000ms) == 0;
}

// The index of a source by name in `pactl list short sources`; -1 when absent.
int SourceIndex(const std::string& name, const Env& env)
{
    std::string out;
    if (Run({"/usr/bin/pactl", "list", "short", "sources"}, env, &out) != 0)
        return -1;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        int index = -1;
        std::string sourceName;
        if (fields >> index >> sourceName && sourceName == name)
            return index;
    }
    return -1;
}

// Whether the program's capture stream (named "Zarvio capture") records from the source.
bool CaptureStreamOn(int sourceIndex, const Env& env)
{
    std::string out;
    if (Run({"/usr/bin/pactl", "list", "source-outputs"}, env, &out) != 0)
        return false;
    const std::string marker = "Source Output #";
    for (size_t at = out.find(marker); at != std::string::npos;) {
        const size_t next = out.find(marker, at + 1);
        const std::string block = out.substr(at, next == std::string::npos ? next : next - at);
        at = next;
        if (block.find("\tSource: " + std::to_string(sourceIndex) + "\n") != std::string::npos &&
            block.find("\"Zarvio capture\"") != std::string::npos)
            return true;
    }
    return false;
}

// Keeps a low-latency reader on a monitor and waits out a fresh null sink's slow start with a
// fifth of a second of silence played to its end. A null sink's monitor without such a reader
// starts every new record stream about 2 s late.
Child WarmUp(const std::string& sink, const Env& env)
{
    Child reader = Spawn({"/usr/bin/parec", "--latency-msec=10", "-d", sink + ".monitor"}, env,
                         "/dev/null", "/dev/null");
    Run({"/bin/sh", "-c",
         "head -c 4410 /dev/zero | pacat --rate=22050 --channels=1 --format=s16le "
         "--latency-msec=20 -d \"$0\"",
         sink},
        env, nullptr, 10000ms);
    return reader;
}

// A sound server of the test's own (the configuration with-pulseaudio.sh uses, or the one named
// by ZARVIO_TEST_PULSE_CONFIG), so that its default sink "test_sink" and source
// "test_sink.monitor" serve the test alone. A null sink of the test's own on the shared server
// does not: RtAudio opens its devices by name (PULSE_SINK and PULSE_SOURCE go unheard) and lists
// the null sinks, which share one description, as one device naming the sink listed last, so a
// sink that a test beside it loads a moment later takes the program's streams.
class PrivateServer {
public:
    // modules: the server's configuration after its protocol module (a server state of the
    // test's own, whose clients then name no device); empty: the test script's.
    explicit PrivateServer(const std::string& modules = "")
    {
        const fs::path rt = tmp_.path / "rt", home = tmp_.path / "home";
        fs::create_directories(rt);
        fs::create_directories(home);
        fs::permissions(rt, fs::perms::owner_all, fs::perm_options::replace);
        const char* shared = std::getenv("ZARVIO_TEST_PULSE_CONFIG");
        if (!modules.empty())
            std::ofstream(config()) << "load-module module-native-protocol-unix\n" << modules;
        else if (shared && fs::exists(shared))
            fs::copy_file(shared, config());
        else
            std::ofstream(config()) << "load-module module-native-protocol-unix\n"
                                       "load-module module-null-sink sink_name=test_sink\n"
                                       "set-default-sink test_sink\n"
                                       "set-default-source test_sink.monitor\n";
        env_ = {"XDG_RUNTIME_DIR=" + rt.string(), "HOME=" + home.string(),
                "PULSE_SERVER=unix:" + (rt / "pulse" / "native").string()};
        if (modules.empty()) {
            env_.push_back("PULSE_SINK=test_sink");
            env_.push_back("PULSE_SOURCE=test_sink.monitor");
        }
    }
    ~PrivateServer() { kill(); }
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    // Starts the server (again) and waits for it to answer; false when it does not.
    bool start()
    {
        server_ = Spawn({"/usr/bin/pulseaudio", "--daemonize=no", "--exit-idle-time=-1",
                         "--disallow-exit", "-n", "-F", config().string(),
                         "--log-target=file:" + (tmp_.path / "pa.log").string()},
                        env_, "/dev/null", "/dev/null");
        for (int i = 0; i < 100; ++i) {
            if (ServerAnswers(env_))
                return true;
            std::this_thread::sleep_for(30ms);
        }
        return false;
    }
    void kill() { Stop(server_, SIGKILL); }
    // SIGSTOP: the server keeps its socket and takes connections, and answers nothing.
    void freeze() { ::kill(server_.pid, SIGSTOP); }
    void thaw() { ::kill(server_.pid, SIGCONT); }
    // What a client of this server needs.
    const Env& env() const { return env_; }
    // The program's environment on this server, with its settings in dir.
    Env programEnv(const fs::path& dir) const
    {
        Env env = ProgramEnv(dir);
        for (const std::string& e : env_)
            if (e.rfind("HOME=", 0) != 0)
                env.push_back(e);
        return env;
    }

private:
    fs::path config() const { return tmp_.path / "server.pa"; }

    TempDir tmp_;
    Env env_;
    Child server_;
};

// Waits until the program's capture stream records from the monitor.
bool WaitForCapture(const std::string& monitor, const Env& env, std::chrono::milliseconds limit)
{
    const int index = SourceIndex(monitor, env);
    const auto deadline = Clock::now() + limit;
    while (index >= 0 && Clock::now() < deadline) {
        if (CaptureStreamOn(index, env))
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// Why no capture stream came: the program's stderr (did it end, did its capture fail to open?)
// and the server's record streams (is it recording from some other source?).
std::string CaptureMissing(const fs::path& errPath, const Env& env)
{
    std::string streams;
    Run({"/usr/bin/pactl", "list", "source-outputs"}, env, &streams);
    std::string sources;
    Run({"/usr/bin/pactl", "list", "short", "sources"}, env, &sources);
    return "no capture stream appeared\nthe program's stderr:\n" + ReadFile(errPath) +
           "\npactl list short sources:\n" + sources + "\npactl list source-outputs:\n" + streams;
}

// ---- Analysis ----------------------------------------------------------------------------------

struct Readout {
    double timeS = 0;    // the capture's own clock
    double arrivedS = 0; // wall clock since the run began, when read through a pipe
    std::string note;
    double cents = 0;
    double hz = 0;
};

// "12.3456 s  E2    -3.2 cents  82.26 Hz"; false for any other line.
bool ParseReadout(const std::string& line, Readout& r)
{
    std::istringstream in(line);
    std::string s, centsWord;
    if (!(in >> r.timeS >> s >> r.note >> r.cents >> centsWord) || s != "s" || centsWord != "cents")
        return false;
    in >> r.hz;
    return true;
}

std::vector<int16_t> ReadSamples(const fs::path& p)
{
    const std::string bytes = ReadFile(p);
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// Normalised cross-correlation of x[a, a + w) with x[a + lag, a + lag + w).
double Correlation(const std::vector<int16_t>& x, size_t a, size_t w, size_t lag)
{
    double xy = 0, xx = 0, yy = 0;
    for (size_t i = 0; i < w; ++i) {
        const double p = x[a + i], q = x[a + lag + i];
        xy += p * q;
        xx += p * p;
        yy += q * q;
    }
    return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0;
}

// The best lag in [lo, hi] to a fraction of a sample (a parabola through the peak and its
// neighbours).
double BestLag(const std::vector<int16_t>& x, size_t a, size_t w, size_t lo, size_t hi)
{
    size_t best = lo;
    double bestValue = -2;
    for (size_t lag = lo; lag <= hi; ++lag) {
        const double c = Correlation(x, a, w, lag);
        if (c > bestValue) {
            bestValue = c;
            best = lag;
        }
    }
    if (best == lo || best == hi)
        return static_cast<double>(best);
    const double l = Correlation(x, a, w, best - 1), r = Correlation(x, a, w, best + 1);
    const double denom = l - 2 * bestValue + r;
    return static_cast<double>(best) + (denom != 0 ? 0.5 * (l - r) / denom : 0);
}

// The period in samples of the tone in x[a, a + span): the first strong autocorrelation peak
// (periods of 40 Hz to 1 kHz), then refined over 10 and then as many periods as the span holds,
// each stage's estimate telling the next how many periods its lag spans.
double TonePeriod(const std::vector<int16_t>& x, size_t a, size_t span)
{
    const size_t w = 1024;
    const size_t minLag = kCaptureRate / 1000, maxLag = kCaptureRate / 40;
    std::vector<double> c(maxLag + 2, 0);
    double peak = 0;
    for (size_t lag = minLag; lag <= maxLag + 1; ++lag) {
        c[lag] = Correlation(x, a, w, lag);
        peak = std::max(peak, c[lag]);
    }
    double period = 0;
    for (size_t lag = minLag + 1; lag <= maxLag; ++lag) {
        if (c[lag] >= 0.9 * peak && c[lag] >= c[lag - 1] && c[lag] >= c[lag + 1]) {
            period = BestLag(x, a, w, lag - 1, lag + 1);
            break;
        }
    }
    if (period <= 0)
        return 0;
    for (double periods : {10.0, std::floor((static_cast<double>(span - w) - period) / period)}) {
        if (periods < 2)
            break;
        const double guess = periods * period;
        const auto lo = static_cast<size_t>(guess - period / 2);
        const auto hi = static_cast<size_t>(guess + period / 2);
        if (a + hi + w + 1 >= x.size())
            break;
        period = BestLag(x, a, w, lo, hi) / periods;
    }
    return period;
}

// ---- Tests -------------------------------------------------------------------------------------

// Each test starts a server of its own; one answering already shows that servers run here.
#define REQUIRE_SERVER()                                                                           \
    do {                                                                                           \
        if (access("/usr/bin/pulseaudio", X_OK) != 0)                                              \
            GTEST_SKIP() << "pulseaudio is not installed";                                         \
        if (!ServerAnswers())                                                                      \
            GTEST_SKIP() << "no sound server answers (run the tests under "                        \
                            "tests/system/pulse/with-pulseaudio.sh, as make test does)";           \
    } while (0)

// A tap on a spiral slot plays the string tone through the real output; recorded from the
// server's sink monitor, its fundamental is the note's frequency within 0.5 cent and it sounds
// about 5 s. In 1/4-comma meantone the tone is the tempered pitch: C3 lies 10.3 cents above its
// equal-tempered place once A is at 440 Hz.
struct TapToneCase {
    const char* name;
    int note;
    int x, y; // the note's slot in Guitar mode, whose window starts at note 36 around (120, 135)
    std::vector<std::string> options;
    double offsetCents; // the temperament's offset of note
};

class SoundServerTapTone : public ::testing::TestWithParam<TapToneCase> {};

TEST_P(SoundServerTapTone, SpiralTapPlaysTheNotesTone)
{
    REQUIRE_SERVER();
    const TapToneCase& c = GetParam();
    PrivateServer server;
    ASSERT_TRUE(server.start()) << "the private server did not start";
    Child warm = WarmUp("test_sink", server.env());
    TempDir tmp;
    const fs::path recording = tmp.path / "monitor.raw";
    Child recorder = Spawn({"/usr/bin/parec", kRateOption, "--channels=1", "--format=s16le",
                            "--latency-msec=20", "-d", "test_sink.monitor"},
                           server.env(), recording.string(), "/dev/null");

    const Env env = server.programEnv(tmp.path);
    const auto t0 = Clock::now();
    std::vector<std::string> args = {
        ZARVIO_APP_PATH, "--headless", "--play-tones", "--control", "-",
        "--seconds",     "20",         "--loop-report"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    Child zarvio = Spawn(args, env, (tmp.path / "out.txt").string(),
                         (tmp.path / "err.txt").string(), Pipe::In);
    ASSERT_TRUE(WaitForCapture("test_sink.monitor", server.env(), 20000ms))
        << CaptureMissing(tmp.path / "err.txt", server.env());
    std::this_thread::sleep_for(500ms);
    const std::string commands = "command " + std::to_string(services::kCmdGuitar) + "\ntap " +
                                 std::to_string(c.x) + " " + std::to_string(c.y) + "\n";
    ASSERT_EQ(write(zarvio.stdinFd, commands.data(), commands.size()),
              static_cast<ssize_t>(commands.size()));
    std::this_thread::sleep_for(7000ms);
    ASSERT_EQ(write(zarvio.stdinFd, "quit\n", 5), 5);
    close(zarvio.stdinFd);
    int status = -1;
    ASSERT_TRUE(WaitExit(zarvio, 30000ms, &status)) << "still running past its time limit";
    const double ranS = SecondsSince(t0);
    std::this_thread::sleep_for(300ms);
    Stop(recorder);
    Stop(warm);
    const std::string err = ReadFile(tmp.path / "err.txt");
    EXPECT_EQ(status, 0) << err;
    EXPECT_LT(ranS, 15.0) << "the control 'quit' did not end the run";
    EXPECT_EQ(err.find("refused"), std::string::npos) << err;

    // The tone: from the first to the last sample above a small threshold (the sink is
    // otherwise digital silence).
    const std::vector<int16_t> x = ReadSamples(recording);
    size_t first = x.size(), last = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        if (std::abs(x[i]) > 16) {
            first = std::min(first, i);
            last = i;
        }
    }
    ASSERT_LT(first, last) << "nothing was heard on the monitor (" << x.size() << " samples)";
    const double durationS = static_cast<double>(last - first) / kCaptureRate;
    // The period over the tone's first three settled seconds.
    const size_t from = first + kCaptureRate / 2;
    const size_t span = std::min<size_t>(3 * kCaptureRate, last - from);
    const double period = TonePeriod(x, from, span);
    ASSERT_GT(period, 0) << "no periodic tone found";
    const double freqHz = kCaptureRate / period;
    const double expectedHz = analysis::NoteToFreq(static_cast<float>(c.note), 440.0f) *
                              std::exp2(c.offsetCents / 1200.0);
    const double centsOff = 1200 * std::log2(freqHz / expectedHz);
    std::printf("tone %.4f Hz (note %d %.4f Hz, %+.3f cents), sounding %.2f s; %s", freqHz, c.note,
                expectedHz, centsOff, durationS, err.c_str());
    EXPECT_NEAR(centsOff, 0, 0.5);
    EXPECT_NEAR(durationS, 5.0, 0.75);
    // While a tone sounds the loop turns once per output block (each tick waits for the output
    // to take its block), so the gap is reported here, not bounded.
    EXPECT_GE(LongestGapMs(err), 0) << "no event-loop report";
}

// A2 (slot base + 9, 55 pixels left of the centre) in equal temperament; C3 (base + 12, straight
// above the centre, 22 pixels further out) in meantone, where A lies three quarter-comma fifths
// above C (less an octave), 10.26 cents below 900: with A at the reference, C is that much sharp.
const double kQuarterCommaFifth = 1200.0 * std::log2(1.5) - 1200.0 * std::log2(81.0 / 80.0) / 4;
const double kMeantoneC = 900.0 - (3.0 * kQuarterCommaFifth - 1200.0);
INSTANTIATE_TEST_SUITE_P(
    Temperaments, SoundServerTapTone,
    ::testing::Values(TapToneCase{"EqualA2", 45, 65, 135, {}, 0.0},
                      TapToneCase{
                          "MeantoneC3", 48, 120, 75, {"--temperament", "meantone4"}, kMeantoneC}),
    [](const ::testing::TestParamInfo<TapToneCase>& info) { return std::string(info.param.name); });

// A4 played at a -45 dBFS peak, under the level the tuner needs as captured, into the server's
// sink while a headless tuner listens to its monitor with no sensitivity chosen: Auto raises it
// and the A4 is read in tune, and the peak lines show it raised by the full +30 dB.
TEST(SoundServer, AQuietA4IsReadWithoutChoosingASensitivity)
{
    REQUIRE_SERVER();
    PrivateServer server;
    ASSERT_TRUE(server.start()) << "the private server did not start";
    Child warm = WarmUp("test_sink", server.env());
    TempDir tmp;
    const fs::path tone = tmp.path / "a4.raw";
    {
        // The fundamental and its octave at half its amplitude: the peak is 1.3 times the first.
        const double amplitude = 32768.0 * std::pow(10.0, -45.0 / 20) / 1.299;
        std::vector<int16_t> samples(4 * kCaptureRate);
        for (size_t i = 0; i < samples.size(); ++i) {
            const double p = 2 * M_PI * 440.0 * static_cast<double>(i) / kCaptureRate;
            samples[i] = static_cast<int16_t>(
                std::lround(amplitude * (std::sin(p) + 0.5 * std::sin(2 * p))));
        }
        std::ofstream(tone, std::ios::binary)
            .write(reinterpret_cast<const char*>(samples.data()),
                   static_cast<std::streamsize>(samples.size() * 2));
    }
    const Env env = server.programEnv(tmp.path);
    Child zarvio = Spawn({ZARVIO_APP_PATH, "--headless", "--seconds", "15"}, env,
                         (tmp.path / "out.txt").string(), (tmp.path / "err.txt").string());
    ASSERT_TRUE(WaitForCapture("test_sink.monitor", server.env(), 20000ms))
        << CaptureMissing(tmp.path / "err.txt", server.env());
    std::this_thread::sleep_for(1000ms);
    EXPECT_EQ(::Run({"/usr/bin/paplay", "--raw", kRateOption, "--channels=1", "--format=s16le",
                     tone.string()},
                    server.env(), nullptr, 15000ms),
              0);
    std::this_thread::sleep_for(500ms);
    Stop(zarvio);
    Stop(warm);

    // Guitar mode (a fresh settings file) names the nearest string, E4, 500 cents below: the
    // frequency says whether it is A4 in tune, within a cent (0.25 Hz).
    const std::string out = ReadFile(tmp.path / "out.txt");
    int inTune = 0, other = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        Readout r;
        if (!ParseReadout(line, r))
            continue;
        std::istringstream words(line);
        std::string word;
        double hz = 0;
        for (int i = 0; i < 5; ++i)
            words >> word;
        words >> hz;
        if (std::fabs(hz - 440.0) < 0.25)
            ++inTune;
        else
            ++other;
    }
    EXPECT_GT(inTune, 60) << out; // of about 120 frames in the tone's 4 s
    EXPECT_LT(other, 5) << out;
    EXPECT_NE(out.find("input peak -15."), std::string::npos) << out;
}

// A cold null-sink monitor starts every new record stream about 2 s late, longer than the
// tuner's 500 ms stall restart, so the capture restarts for ever; the time limit must still end
// the run on time, and closing streams that never delivered must not stop the window's loop.
TEST(SoundServer, TimeLimitEndsARunWhoseCaptureNeverDelivers)
{
    REQUIRE_SERVER();
    PrivateServer server; // no reader keeps its monitor warm
    ASSERT_TRUE(server.start()) << "the private server did not start";
    TempDir tmp;
    const Env env = server.programEnv(tmp.path);
    const auto t0 = Clock::now();
    Child zarvio = Spawn({ZARVIO_APP_PATH, "--headless", "--seconds", "3", "--loop-report"}, env,
                         (tmp.path / "out.txt").string(), (tmp.path / "err.txt").string());
    int status = -1;
    ASSERT_TRUE(WaitExit(zarvio, 20000ms, &status)) << "the time limit did not end the run";
    const double ranS = SecondsSince(t0);
    const std::string err = ReadFile(tmp.path / "err.txt");
    std::printf("ran %.2f s, %d readout lines; %s", ranS,
                CountOf(ReadFile(tmp.path / "out.txt"), "\n"), err.c_str());
    EXPECT_EQ(status, 0) << err;
    // Start-up, the limit, and the exit's wait for the streams still closing (each waits for its
    // late first block, up to 2 s).
    EXPECT_LT(ranS, 9.0);
    ASSERT_GE(LongestGapMs(err), 0) << "no event-loop report";
    EXPECT_LT(LongestGapMs(err), 100) << err;
}

// The readouts of a running program, each with the time it arrived.
class ReadoutLog {
public:
    ReadoutLog(Child& child, Clock::time_point t0)
        : reader_([this, &child, t0] {
              FILE* out = fdopen(child.stdoutFd, "r");
              char line[256];
              while (out && std::fgets(line, sizeof line, out)) {
                  Readout r;
                  if (ParseReadout(line, r)) {
                      r.arrivedS = SecondsSince(t0);
                      std::lock_guard<std::mutex> hold(lock_);
                      readouts_.push_back(r);
                  }
              }
              if (out)
                  std::fclose(out);
          })
    {
    }
    // After the program has ended.
    std::vector<Readout> join()
    {
        reader_.join();
        return readouts_;
    }

private:
    std::mutex lock_;
    std::vector<Readout> readouts_;
    std::thread reader_;
};

// The test's server killed in the middle of a run and started again: the tuner shows notes again
// within 2 s of the server's return, reports the failed resume once, and its event loop never stops
// turning for 100 ms.
TEST(SoundServer, TunerRecoversWhenTheServerComesBack)
{
    REQUIRE_SERVER();
    TempDir tmp;
    PrivateServer server;
    const Env& serverEnv = server.env();
    struct Cleanup {
        std::vector<Child*> children;
        ~Cleanup()
        {
            for (Child* c : children)
                Stop(*c, SIGKILL);
        }
    };
    Child warm, player, zarvio;
    Cleanup cleanup{{&zarvio, &player, &warm}};

    ASSERT_TRUE(server.start()) << "the private server did not start";
    warm = WarmUp("test_sink", serverEnv);
    // The recording over and over; while the server is away paplay fails and is tried again.
    player = Spawn(
        {"/bin/sh", "-c", "while :; do paplay \"$0\" || sleep 0.1; done", TUNER_DEMO_RECORDING},
        serverEnv, "/dev/null", "/dev/null");

    const Env env = server.programEnv(tmp.path);
    const auto t0 = Clock::now();
    zarvio = Spawn({ZARVIO_APP_PATH, "--headless", "--seconds", "14", "--loop-report"}, env, "",
                   (tmp.path / "err.txt").string(), Pipe::Out);
    ReadoutLog log(zarvio, t0);

    std::this_thread::sleep_for(5000ms);
    const double killedS = SecondsSince(t0);
    Stop(warm, SIGKILL);
    server.kill();
    std::this_thread::sleep_for(2000ms);
    const bool restarted = server.start();
    const double backS = SecondsSince(t0);
    // A fresh null sink starts its clock about 2 s late, whoever connects: the server is back
    // for the tuner once a played block has come through, as in with-pulseaudio.sh.
    if (restarted)
        warm = WarmUp("test_sink", serverEnv);
    const double runningS = SecondsSince(t0);
    int status = -1;
    const bool ended = WaitExit(zarvio, 40000ms, &status);
    const std::vector<Readout> readouts = log.join();
    ASSERT_TRUE(restarted) << "the private server did not start again";
    ASSERT_TRUE(ended) << "still running past its time limit";
    const std::string err = ReadFile(tmp.path / "err.txt");
    EXPECT_EQ(status, 0) << err;

    int before = 0, during = 0, after = 0;
    double firstAfterS = -1;
    for (const Readout& r : readouts) {
        if (r.arrivedS < killedS)
            ++before;
        else if (r.arrivedS < backS)
            ++during;
        else {
            if (after++ == 0)
                firstAfterS = r.arrivedS;
        }
    }
    const long gap = LongestGapMs(err);
    std::printf("readouts before the server died: %d, while away: %d, after: %d; first after "
                "%.2f s of the server's answer, %.2f s after its sink ran; longest event-loop "
                "gap %ld ms\nstderr:\n%s",
                before, during, after, firstAfterS - backS, firstAfterS - runningS, gap,
                err.c_str());
    EXPECT_GE(before, 10);
    ASSERT_GE(after, 10) << "the tuner did not come back";
    EXPECT_LE(firstAfterS - runningS, 2.0);
    EXPECT_EQ(CountOf(err, "Sound input lost"), 1) << err;
    ASSERT_GE(gap, 0) << "no event-loop report";
    // The restarts close streams that the restarted server's fresh sink has not yet served; such
    // a close waits for the server's first block, on the capture's closer thread, not here.
    EXPECT_LT(gap, 100);
}

// ---- States ------------------------------------------------------------------------------------

// parec on a monitor through a pipe: every sample, with the time its chunk came out of the pipe.
class Recorder {
public:
    Recorder(const std::string& monitor, const Env& env)
    {
        child_ = Spawn({"/usr/bin/parec", kRateOption, "--channels=1", "--format=s16le",
                        "--latency-msec=10", "-d", monitor},
                       env, "", "/dev/null", Pipe::Out);
        thread_ = std::thread([this] { read(); });
    }
    ~Recorder() { stop(); }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    void stop()
    {
        Stop(child_);
        if (thread_.joinable())
            thread_.join();
    }
    size_t samples() const
    {
        std::lock_guard<std::mutex> hold(lock_);
        return samples_.size();
    }
    // Seconds from `from` until the first sample above the threshold came out of the pipe
    // (parec's own latency of about 10 ms included); -1 when none did.
    double firstSoundAfter(Clock::time_point from) const
    {
        std::lock_guard<std::mutex> hold(lock_);
        size_t chunk = 0;
        for (size_t i = 0; i < samples_.size(); ++i) {
            while (chunks_[chunk].end <= i)
                ++chunk;
            if (std::abs(samples_[i]) > 16 && chunks_[chunk].arrived >= from)
                return std::chrono::duration<double>(chunks_[chunk].arrived - from).count();
        }
        return -1;
    }

private:
    void read()
    {
        std::vector<char> odd;
        char buf[2048];
        for (;;) {
            const ssize_t n = ::read(child_.stdoutFd, buf, sizeof buf);
            if (n <= 0)
                break;
            const auto now = Clock::now();
            odd.insert(odd.end(), buf, buf + n);
            const size_t whole = odd.size() / 2;
            std::lock_guard<std::mutex> hold(lock_);
            for (size_t i = 0; i < whole; ++i) {
                int16_t v;
                std::memcpy(&v, odd.data() + 2 * i, 2);
                samples_.push_back(v);
            }
            odd.erase(odd.begin(), odd.begin() + static_cast<long>(whole * 2));
            chunks_.push_back({samples_.size(), now});
        }
        close(child_.stdoutFd);
    }

    struct Chunk {
        size_t end; // samples up to here had arrived
        Clock::time_point arrived;
    };
    Child child_;
    std::thread thread_;
    mutable std::mutex lock_;
    std::vector<int16_t> samples_;
    std::vector<Chunk> chunks_;
};

// The program's tone stream on the server: "" when there is none, else "corked" or "playing".
std::string ToneStream(const Env& env)
{
    std::string out;
    if (::Run({"/usr/bin/pactl", "list", "sink-inputs"}, env, &out) != 0)
        return "";
    const std::string marker = "Sink Input #";
    for (size_t at = out.find(marker); at != std::string::npos;) {
        const size_t next = out.find(marker, at + 1);
        const std::string block = out.substr(at, next == std::string::npos ? next : next - at);
        at = next;
        if (block.find("\"Zarvio tones\"") != std::string::npos)
            return block.find("Corked: yes") != std::string::npos ? "corked" : "playing";
    }
    return "";
}

// A live input without a sink: module-pipe-source reading a FIFO that a shell loop keeps fed
// with a 441 Hz tone (25 samples a period, 49 periods a chunk, a chunk about every 0.1 s).
// module-sine-source would be simpler, but its fixed 2 s latency delivers in bursts that the
// tuner's 500 ms stall restart cuts off before the first one.
class PipeTone {
public:
    explicit PipeTone(const fs::path& dir) : fifo_(dir / "tone.fifo"), chunk_(dir / "tone.raw")
    {
        std::vector<int16_t> tone(49 * 25);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * static_cast<double>(i) / 25));
        std::ofstream(chunk_, std::ios::binary)
            .write(reinterpret_cast<const char*>(tone.data()),
                   static_cast<std::streamsize>(tone.size() * 2));
    }
    ~PipeTone() { Stop(feeder_); }
    // The server's module line.
    std::string module() const
    {
        return "load-module module-pipe-source source_name=tone file=" + fifo_.string() +
               " format=s16le rate=" + std::to_string(kCaptureRate) + " channels=1\n";
    }
    // After the server has made the FIFO.
    void feed()
    {
        feeder_ = Spawn({"/bin/sh", "-c", "while :; do cat \"$0\"; sleep 0.1; done > \"$1\"",
                         chunk_.string(), fifo_.string()},
                        {}, "/dev/null", "/dev/null");
    }

private:
    fs::path fifo_, chunk_;
    Child feeder_;
};

// Debian's RtAudio crashed (SIGSEGV in its pulse backend's device listing) on each of these
// servers, in every way of starting the program. Now each run ends normally, says what is
// missing in one line, and tunes wherever there is an input.
TEST(SoundServerStates, NoSinkOrNoSourceIsALineNotACrash)
{
    REQUIRE_SERVER();
    struct State {
        const char* what;
        bool hasInput;
    };
    const State states[] = {{"only a source", true}, {"neither source nor sink", false}};
    for (const State& state : states) {
        SCOPED_TRACE(state.what);
        TempDir tmp;
        PipeTone tone(tmp.path);
        // An empty configuration would be the test script's: a comment adds no device.
        PrivateServer server(state.hasInput ? tone.module() : "# no devices\n");
        ASSERT_TRUE(server.start()) << "the private server did not start";
        const Env env = server.programEnv(tmp.path);
        if (state.hasInput)
            tone.feed();

        std::string listed;
        const int listStatus = ::Run({ZARVIO_APP_PATH, "--list-devices"}, env, &listed);
        const std::string listErr = [&] {
            Child c = Spawn({ZARVIO_APP_PATH, "--list-devices"}, env, "/dev/null",
                            (tmp.path / "list.err").string());
            WaitExit(c, 10000ms);
            return ReadFile(tmp.path / "list.err");
        }();
        if (state.hasInput) {
            EXPECT_EQ(listStatus, 0);
            EXPECT_NE(listed.find("tone.fifo"), std::string::npos) << listed;
        } else {
            EXPECT_EQ(listStatus, 1);
            EXPECT_EQ(CountOf(listErr, "\n"), 1) << listErr;
            EXPECT_NE(listErr.find("no audio input device found"), std::string::npos) << listErr;
        }

        // A normal start with tones, and a file as the input with tones.
        const std::vector<std::vector<std::string>> runs = {
            {ZARVIO_APP_PATH, "--headless", "--play-tones", "--seconds", "3"},
            {ZARVIO_APP_PATH, "--headless", "--play-tones", "--seconds", "3", "--input",
             TUNER_DEMO_RECORDING}};
        for (const std::vector<std::string>& argv : runs) {
            const bool fromFile = argv.size() > 5;
            SCOPED_TRACE(fromFile ? "--input FILE --play-tones" : "--play-tones");
            Child zarvio =
                Spawn(argv, env, (tmp.path / "out.txt").string(), (tmp.path / "err.txt").string());
            int status = -1;
            ASSERT_TRUE(WaitExit(zarvio, 30000ms, &status)) << "did not end";
            const std::string out = ReadFile(tmp.path / "out.txt");
            const std::string err = ReadFile(tmp.path / "err.txt");
            std::printf("%s, %s: status %d, %d readouts; stderr:\n%s", state.what,
                        fromFile ? "from a file" : "live", status, CountOf(out, "\n"), err.c_str());
            EXPECT_LT(status, 128) << "ended by a signal";
            if (fromFile || state.hasInput) {
                EXPECT_NE(err.find("Audio output not available"), std::string::npos) << err;
                EXPECT_NE(err.find("has no output device (sink)"), std::string::npos) << err;
                EXPECT_EQ(status, 0) << err;
                EXPECT_GE(CountOf(out, "\n"), 5) << "the tuner keeps tuning";
            } else {
                EXPECT_NE(err.find("Audio Input not available"), std::string::npos) << err;
                EXPECT_NE(err.find("has no input device (source)"), std::string::npos) << err;
                EXPECT_NE(err.find("--list-devices"), std::string::npos) << err;
            }
        }
    }
}

// Guitar mode's A2 slot (see SpiralTapPlaysTheNotesTone).
const char* const kTapA2 = "tap 65 135\n";

bool Send(Child& child, const std::string& text)
{
    // A tuner that has already ended must fail the test with what it printed, not end the test
    // by SIGPIPE before anything is reported.
    std::signal(SIGPIPE, SIG_IGN);
    return write(child.stdinFd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// Lines in a file the program writes.
int LinesIn(const fs::path& p)
{
    return CountOf(ReadFile(p), "\n");
}

// The last sink unloaded under a running tuner that plays a tone and records from another
// source: no crash, the tuning goes on, a tap meanwhile is silent, and once there is a sink
// again the next tap is heard there.
TEST(SoundServerStates, LastSinkUnloadedMidToneOnlySilencesTones)
{
    REQUIRE_SERVER();
    TempDir tmp;
    PipeTone tone(tmp.path);
    PrivateServer server(tone.module() + "load-module module-null-sink sink_name=only\n"
                                         "set-default-sink only\nset-default-source tone\n");
    ASSERT_TRUE(server.start()) << "the private server did not start";
    tone.feed();
    const Env env = server.programEnv(tmp.path);
    const fs::path out = tmp.path / "out.txt", errPath = tmp.path / "err.txt";
    Child zarvio =
        Spawn({ZARVIO_APP_PATH, "--headless", "--play-tones", "--control", "-", "--seconds", "60"},
              env, out.string(), errPath.string(), Pipe::In);
    for (int i = 0; i < 200 && LinesIn(out) < 5; ++i)
        std::this_thread::sleep_for(50ms);
    ASSERT_GE(LinesIn(out), 5) << ReadFile(errPath);

    ASSERT_TRUE(Send(zarvio, std::string("command ") + std::to_string(services::kCmdGuitar) + "\n" +
                                 kTapA2));
    std::this_thread::sleep_for(1000ms);
    EXPECT_EQ(ToneStream(server.env()), "playing");
    ASSERT_EQ(::Run({"/usr/bin/pactl", "unload-module", "module-null-sink"}, server.env()), 0);
    // The rest of the tone goes unheard at its pace; then the tuning goes on (a sounding tone
    // only drains the capture).
    std::this_thread::sleep_for(5500ms);
    const int toneEnded = LinesIn(out);
    std::this_thread::sleep_for(2000ms);
    const int afterUnload = LinesIn(out) - toneEnded;
    ASSERT_TRUE(Send(zarvio, kTapA2)); // nothing to play into
    std::this_thread::sleep_for(5500ms);

    // A sink again: the next tone is heard on it.
    ASSERT_EQ(::Run({"/usr/bin/pactl", "load-module", "module-null-sink", "sink_name=back"},
                    server.env()),
              0);
    ASSERT_EQ(::Run({"/usr/bin/pactl", "set-default-sink", "back"}, server.env()), 0);
    Child warm = WarmUp("back", server.env());
    Recorder recorder("back.monitor", server.env());
    std::this_thread::sleep_for(500ms);
    const auto tapped = Clock::now();
    ASSERT_TRUE(Send(zarvio, kTapA2));
    std::this_thread::sleep_for(1500ms);
    const double heardS = recorder.firstSoundAfter(tapped);
    recorder.stop();
    Stop(warm);
    ASSERT_TRUE(Send(zarvio, "quit\n"));
    close(zarvio.stdinFd);
    int status = -1;
    ASSERT_TRUE(WaitExit(zarvio, 30000ms, &status)) << "did not end";
    const std::string err = ReadFile(errPath);
    std::printf("readouts in 2 s after the unheard tone: %d; the tone on the new sink %.3f s after "
                "the tap; stderr:\n%s",
                afterUnload, heardS, err.c_str());
    EXPECT_EQ(status, 0) << err;
    EXPECT_GE(afterUnload, 10) << "the tuning went on"; // about 11 a second
    EXPECT_GE(heardS, 0) << "no tone on the new sink";
    EXPECT_LT(heardS, 0.5);
}

// Between tones there is no tone stream (a corked one would still hold its sink at the tones'
// short latency, waking the server every few milliseconds); a tap's tone comes out of the
// sink's monitor within 50 ms plus the recorder's own latency and a tick's wait for the tap
// line; after the server died and came back, the next tap is heard again.
TEST(SoundServerStates, TonesStartQuicklyFromStandbyAndComeBackAfterAnOutage)
{
    REQUIRE_SERVER();
    PrivateServer server;
    ASSERT_TRUE(server.start()) << "the private server did not start";
    Child warm = WarmUp("test_sink", server.env());
    TempDir tmp;
    const Env env = server.programEnv(tmp.path);
    const fs::path errPath = tmp.path / "err.txt";
    Child zarvio =
        Spawn({ZARVIO_APP_PATH, "--headless", "--play-tones", "--control", "-", "--seconds", "40"},
              env, (tmp.path / "out.txt").string(), errPath.string(), Pipe::In);
    ASSERT_TRUE(WaitForCapture("test_sink.monitor", server.env(), 20000ms))
        << CaptureMissing(errPath, server.env());
    ASSERT_TRUE(
        Send(zarvio, std::string("command ") + std::to_string(services::kCmdGuitar) + "\n"));
    std::this_thread::sleep_for(1500ms);
    const std::string idleStream = ToneStream(server.env());

    // Three taps, each after the last tone has ended and the stream has gone to standby.
    std::vector<double> latencies;
    for (int i = 0; i < 3; ++i) {
        Recorder recorder("test_sink.monitor", server.env());
        std::this_thread::sleep_for(400ms);
        const auto tapped = Clock::now();
        ASSERT_TRUE(Send(zarvio, kTapA2));
        std::this_thread::sleep_for(1000ms);
        latencies.push_back(recorder.firstSoundAfter(tapped));
        recorder.stop();
        std::this_thread::sleep_for(5000ms); // the tone dies away, the stream goes again
    }

    Stop(warm, SIGKILL);
    server.kill();
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(server.start()) << "the private server did not start again";
    const auto back = Clock::now();
    warm = WarmUp("test_sink", server.env());
    Recorder recorder("test_sink.monitor", server.env());
    std::this_thread::sleep_for(400ms);
    const auto tapped = Clock::now();
    ASSERT_TRUE(Send(zarvio, kTapA2));
    std::this_thread::sleep_for(1500ms);
    const double afterOutage = recorder.firstSoundAfter(tapped);
    recorder.stop();
    Stop(warm);
    ASSERT_TRUE(Send(zarvio, "quit\n"));
    close(zarvio.stdinFd);
    int status = -1;
    ASSERT_TRUE(WaitExit(zarvio, 30000ms, &status)) << "did not end";
    const std::string err = ReadFile(errPath);
    std::printf("idle tone stream: %s; tap to sound %.3f, %.3f, %.3f s; after the outage %.3f s "
                "(tap %.2f s after the server answered again)\nstderr:\n%s",
                idleStream.empty() ? "none" : idleStream.c_str(), latencies[0], latencies[1],
                latencies[2], afterOutage, std::chrono::duration<double>(tapped - back).count(),
                err.c_str());
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(idleStream, "") << "an idle tuner holds a tone stream";
    for (double l : latencies) {
        EXPECT_GE(l, 0) << "a tap was not heard";
        // 50 ms, the recorder's 10 ms, and up to one tick (33 ms) before the tap line is read.
        EXPECT_LT(l, 0.095);
    }
    EXPECT_GE(afterOutage, 0) << "tones did not come back after the outage";
    EXPECT_LT(afterOutage, 0.5);
}

// ---- Faults ------------------------------------------------------------------------------------

// A raw tone of one period repeated (11025 Hz mono, 16-bit) played into a sink over and over.
class SinkTone {
public:
    SinkTone(const fs::path& dir, const std::string& sink, int samplesPerPeriod, const Env& env)
        : raw_(dir / (sink + ".raw"))
    {
        std::vector<int16_t> tone(static_cast<size_t>(samplesPerPeriod) * 400);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = static_cast<int16_t>(
                8000 * std::sin(2 * M_PI * static_cast<double>(i) / samplesPerPeriod));
        std::ofstream(raw_, std::ios::binary)
            .write(reinterpret_cast<const char*>(tone.data()),
                   static_cast<std::streamsize>(tone.size() * 2));
        play(sink, env);
    }
    ~SinkTone() { Stop(player_, SIGKILL); }
    // Again from the start, into sink (a player whose sink went was moved elsewhere).
    void play(const std::string& sink, const Env& env)
    {
        Stop(player_, SIGKILL);
        player_ = Spawn({"/bin/sh", "-c",
                         "while :; do pacat --raw " + kRateOption +
                             " --channels=1 --format=s16le "
                             "--latency-msec=30 -d \"$0\" \"$1\" || sleep 0.1; done",
                         sink, raw_.string()},
                        env, "/dev/null", "/dev/null");
    }

private:
    fs::path raw_;
    Child player_;
};

// `pactl subscribe` on the server: the clients that connect while it runs.
class ClientCounter {
public:
    ClientCounter(const fs::path& dir, const Env& env) : log_(dir / "events.txt")
    {
        watcher_ = Spawn({"/usr/bin/pactl", "subscribe"}, env, log_.string(), "/dev/null");
        std::this_thread::sleep_for(300ms);
    }
    ~ClientCounter() { Stop(watcher_); }
    int newClients() const { return CountOf(ReadFile(log_), "'new' on client"); }

private:
    fs::path log_;
    Child watcher_;
};

// A server stopped with SIGSTOP takes connections and then says nothing. No wait on it holds
// the program for more than about a second, and after the first, a fifth of one: the listing
// says so and ends, a window started meanwhile opens (with no input), keeps turning and quits
// at once on a signal, and a headless run keeps its loop turning and reads notes again once
// the server goes on.
TEST(SoundServerFaults, AStoppedServerHoldsNothingLongerThanASecond)
{
    REQUIRE_SERVER();
    TempDir tmp;
    PrivateServer server;
    ASSERT_TRUE(server.start()) << "the private server did not start";
    Child warm = WarmUp("test_sink", server.env());
    SinkTone tone(tmp.path, "test_sink", 25, server.env()); // 441 Hz
    const Env env = server.programEnv(tmp.path);

    server.freeze();
    auto t0 = Clock::now();
    Child list = Spawn({ZARVIO_APP_PATH, "--list-devices"}, env, "/dev/null",
                       (tmp.path / "list.err").string());
    int listStatus = -1;
    const bool listEnded = WaitExit(list, 10000ms, &listStatus);
    const double listS = SecondsSince(t0);
    const std::string listErr = ReadFile(tmp.path / "list.err");

    Env windowEnv = env;
    windowEnv.push_back("QT_QPA_PLATFORM=offscreen");
    Child window = Spawn({ZARVIO_APP_PATH, "--loop-report"}, windowEnv, "/dev/null",
                         (tmp.path / "window.err").string());
    std::this_thread::sleep_for(5000ms);
    t0 = Clock::now();
    Stop(window, SIGTERM);
    const double quitS = SecondsSince(t0);
    const std::string windowErr = ReadFile(tmp.path / "window.err");
    server.thaw();

    t0 = Clock::now();
    Child zarvio = Spawn({ZARVIO_APP_PATH, "--headless", "--seconds", "14", "--loop-report"}, env,
                         "", (tmp.path / "err.txt").string(), Pipe::Out);
    ReadoutLog log(zarvio, t0);
    std::this_thread::sleep_for(3000ms);
    server.freeze();
    const double frozenS = SecondsSince(t0);
    std::this_thread::sleep_for(5000ms);
    server.thaw();
    const double thawedS = SecondsSince(t0);
    int status = -1;
    const bool ended = WaitExit(zarvio, 30000ms, &status);
    const std::vector<Readout> readouts = log.join();
    Stop(warm, SIGKILL);
    const std::string err = ReadFile(tmp.path / "err.txt");
    int before = 0, after = 0;
    double firstAfterS = -1;
    for (const Readout& r : readouts) {
        if (r.arrivedS < frozenS)
            ++before;
        else if (r.arrivedS > thawedS && after++ == 0)
            firstAfterS = r.arrivedS - thawedS;
    }
    std::printf("listing with the server stopped: %.2f s, status %d: %s"
                "window: SIGTERM took %.2f s; stderr:\n%s"
                "headless: %d readouts before the stop, %d after (the first %.2f s after it went "
                "on); stderr:\n%s",
                listS, listStatus, listErr.c_str(), quitS, windowErr.c_str(), before, after,
                firstAfterS, err.c_str());
    ASSERT_TRUE(listEnded) << "the listing waits for the stopped server";
    EXPECT_EQ(listStatus, 1);
    EXPECT_LT(listS, 4.0);
    EXPECT_NE(listErr.find("did not answer"), std::string::npos) << listErr;
    EXPECT_NE(windowErr.find("no audio input is working"), std::string::npos) << windowErr;
    EXPECT_LT(quitS, 1.0) << "the window did not quit at once";
    EXPECT_LT(LongestGapMs(windowErr), 600) << windowErr;
    ASSERT_TRUE(ended) << "the headless run did not end";
    EXPECT_EQ(status, 0) << err;
    EXPECT_GE(before, 10);
    EXPECT_GE(after, 10) << "no notes once the server went on";
    ASSERT_GE(LongestGapMs(err), 0) << "no event-loop report";
    EXPECT_LT(LongestGapMs(err), 600) << err;
}

// With two null sinks, --device picks the second's monitor (by server name or by description)
// and reads it in every run. When that sink goes, the server moves the stream to the default
// source: the tuner shows nothing from there, says which input is missing, and reads the chosen
// one again soon after it is back.
TEST(SoundServerFaults, AChosenInputIsReadAndWaitedForWhileItIsGone)
{
    REQUIRE_SERVER();
    TempDir tmp;
    const std::string second =
        "load-module module-null-sink sink_name=second sink_properties=device.description=Second\n";
    PrivateServer server("load-module module-null-sink sink_name=test_sink\n" + second +
                         "set-default-sink test_sink\nset-default-source test_sink.monitor\n");
    ASSERT_TRUE(server.start()) << "the private server did not start";
    SinkTone chosenTone(tmp.path, "second", 25, server.env());     // 441 Hz: A4
    SinkTone defaultTone(tmp.path, "test_sink", 40, server.env()); // 275.6 Hz: C#4
    const Env env = server.programEnv(tmp.path);

    // Guitar mode (a fresh settings folder) names the nearest string: told apart by the hertz.
    const auto chosen = [](const Readout& r) { return r.hz > 400; };
    for (const char* device : {"second.monitor", "Second", "second.monitor", "Second"}) {
        SCOPED_TRACE(device);
        std::string out;
        EXPECT_EQ(::Run({ZARVIO_APP_PATH, "--headless", "--device", device, "--seconds", "3"}, env,
                        &out, 20000ms),
                  0);
        int ofChosen = 0, ofOther = 0;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            Readout r;
            if (ParseReadout(line, r))
                ++(chosen(r) ? ofChosen : ofOther);
        }
        EXPECT_GE(ofChosen, 5) << out;
        EXPECT_EQ(ofOther, 0) << out;
    }

    const auto t0 = Clock::now();
    Child zarvio =
        Spawn({ZARVIO_APP_PATH, "--headless", "--device", "second.monitor", "--seconds", "16"}, env,
              "", (tmp.path / "err.txt").string(), Pipe::Out);
    ReadoutLog log(zarvio, t0);
    std::this_thread::sleep_for(4000ms);
    std::string modules;
    ::Run({"/usr/bin/pactl", "list", "short", "modules"}, server.env(), &modules);
    std::string index;
    std::istringstream lines(modules);
    for (std::string line; std::getline(lines, line);)
        if (line.find("sink_name=second") != std::string::npos)
            index = line.substr(0, line.find('\t'));
    ASSERT_EQ(::Run({"/usr/bin/pactl", "unload-module", index}, server.env()), 0);
    const double goneS = SecondsSince(t0);
    std::this_thread::sleep_for(5000ms);
    ASSERT_EQ(::Run({"/usr/bin/pactl", "load-module", "module-null-sink", "sink_name=second",
                     "sink_properties=device.description=Second"},
                    server.env()),
              0);
    const double backS = SecondsSince(t0);
    chosenTone.play("second", server.env());
    int status = -1;
    const bool ended = WaitExit(zarvio, 30000ms, &status);
    const std::vector<Readout> readouts = log.join();
    const std::string err = ReadFile(tmp.path / "err.txt");
    int before = 0, whileGone = 0, other = 0;
    double usedAgainS = -1;
    for (const Readout& r : readouts) {
        if (!chosen(r))
            ++other;
        else if (r.arrivedS < goneS)
            ++before;
        else if (r.arrivedS < backS)
            ++whileGone;
        else if (usedAgainS < 0)
            usedAgainS = r.arrivedS - backS;
    }
    std::printf("readouts of the chosen input before it went: %d, while gone: %d, of another "
                "input: %d; used again %.2f s after it was back; stderr:\n%s",
                before, whileGone, other, usedAgainS, err.c_str());
    ASSERT_TRUE(ended);
    EXPECT_EQ(status, 0) << err;
    EXPECT_GE(before, 10);
    EXPECT_LE(whileGone, 2) << "what was under way when it went";
    EXPECT_EQ(other, 0) << "another input's reading shown as the chosen one's";
    EXPECT_NE(err.find("second.monitor"), std::string::npos) << "no line names the missing input";
    EXPECT_GE(usedAgainS, 0) << "the input that came back was not used again";
    EXPECT_LT(usedAgainS, 4.0);
}

// A capture that delivers nothing is restarted every half second, and a tuner with no input at
// all tries again every second: neither connects to the server each time with a full listing.
TEST(SoundServerFaults, RestartsAndRetriesMakeFewClients)
{
    REQUIRE_SERVER();
    struct Case {
        const char* what;
        const char* modules; // "": the usual null sink, suspended
        std::vector<std::string> argv;
        int mostNewClients; // in the 4 s watched
    };
    const Case cases[] = {
        {"a suspended source, headless", "", {ZARVIO_APP_PATH, "--headless", "--seconds", "7"}, 0},
        {"no input at all, the window", "# no devices\n", {ZARVIO_APP_PATH, "--seconds", "7"}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        PrivateServer server(c.modules);
        ASSERT_TRUE(server.start()) << "the private server did not start";
        if (c.modules[0] == '\0') {
            ASSERT_EQ(::Run({"/usr/bin/pactl", "suspend-sink", "test_sink", "1"}, server.env()), 0);
        }
        Env env = server.programEnv(tmp.path);
        env.push_back("QT_QPA_PLATFORM=offscreen");
        Child zarvio = Spawn(c.argv, env, "/dev/null", (tmp.path / "err.txt").string());
        std::this_thread::sleep_for(2000ms); // started, and restarted a few times
        int made = 0;
        {
            ClientCounter clients(tmp.path, server.env());
            std::this_thread::sleep_for(4000ms);
            made = clients.newClients();
        }
        int status = -1;
        ASSERT_TRUE(WaitExit(zarvio, 20000ms, &status));
        std::printf("%s: %d new clients in 4 s\n", c.what, made);
        EXPECT_EQ(status, 0) << ReadFile(tmp.path / "err.txt");
        EXPECT_LE(made, c.mostNewClients);
    }
}

} // namespace
