// The tuner's real window on a real X server: Xvfb (on a free display found with -displayfd) with
// openbox as the window manager, at 1366 x 768 and 1920 x 1080. Each test starts both and the
// program, checks the window's default size, drives the Input menu and the pause with synthetic
// key events (xdotool), checks what the screen shows, and saves
// screenshots (x-shot) into the folder named by ZARVIO_SHOTS_DIR (default: shots/ beside the test).
// The program plays the demo recording as its microphone, so the pictures show a string being
// tuned; the Input menu lists the sound server's devices (the tests run under with-pulseaudio.sh).
// Without Xvfb, xdotool or a sound server the tests skip and say so.
//
// Sections:
//   Processes   spawning, stopping, waiting
//   Display     the X server, the window manager, windows, screenshots
//   Tests       window size, input menu and pause per screen; Guitar and General pictures
#include "gfx/DrawingArea.h"
#include "services/CommandIds.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"
#include "tuning/TunerSettings.h"

#include <QColor>
#include <QImage>
#include <algorithm>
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
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Env = std::vector<std::string>; // "NAME=value", overriding the inherited ones

// ---- Processes ---------------------------------------------------------------------------------

// How the test's children start: argv[0] found on PATH, in a process group of their own; keep
// stays open in the child (Xvfb's -displayfd).
support::ChildOptions Options(int keep = -1)
{
    return {
        .lookup = support::Lookup::OnPath, .group = support::Group::Own, .keepDescriptor = keep};
}

// Starts argv with env over the inherited environment, stdout and stderr to log.
void Spawn(std::optional<support::ChildProcess>& child, const std::vector<std::string>& argv,
           const Env& env, const fs::path& log, int keep = -1)
{
    child.reset();
    child.emplace(argv, env, log, log, Options(keep));
}

// Ends what a test started: TERM, then KILL after two seconds.
void Stop(std::optional<support::ChildProcess>& child)
{
    if (!child)
        return;
    child->signal(SIGTERM);
    child->wait(2000ms);
    child.reset();
}

// Runs argv to its end (at most 10 s) and returns what it printed.
std::string RunTool(const std::vector<std::string>& argv, const Env& env)
{
    const support::TempFolder folder("zarvio-xvfb-run");
    const fs::path log = folder.path / "out.txt";
    support::ChildProcess child(argv, env, log, log, Options());
    child.wait(10000ms);
    return child.out();
}

bool OnPath(const char* program)
{
    return RunTool({"/bin/sh", "-c", std::string("command -v ") + program}, {}).find('/') !=
           std::string::npos;
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// ---- Display -----------------------------------------------------------------------------------

struct Geometry {
    long window = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

// One X server with a window manager and the tuner on it, all stopped at the end.
class Desktop {
public:
    Desktop(int width, int height) : width_(width), height_(height)
    {
        if (!dir_.empty()) {
            fs::create_directories(dir_ / "rt");
            fs::permissions(dir_ / "rt", fs::perms::owner_all);
        }
    }
    ~Desktop()
    {
        Stop(zarvio_);
        Stop(wm_);
        Stop(xvfb_);
    }

    // Xvfb on the first free display (it says which on the pipe), then openbox.
    bool start(std::string& why)
    {
        if (dir_.empty()) {
            why = "no temporary folder";
            return false;
        }
        int fds[2];
        if (pipe(fds) != 0) {
            why = "no pipe";
            return false;
        }
        const std::string size = std::to_string(width_) + "x" + std::to_string(height_) + "x24";
        Spawn(xvfb_,
              {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", size, "-nolisten",
               "tcp", "-noreset"},
              {}, dir_ / "xvfb.log", fds[1]);
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        const auto end = Clock::now() + 10s;
        while (number.find('\n') == std::string::npos && Clock::now() < end) {
            if (poll(&p, 1, 100) > 0) {
                char c[16];
                const ssize_t got = read(fds[0], c, sizeof c);
                if (got <= 0)
                    break;
                number.append(c, static_cast<size_t>(got));
            }
        }
        close(fds[0]);
        if (number.find('\n') == std::string::npos) {
            why = "Xvfb did not start: " + ReadFile(dir_ / "xvfb.log");
            return false;
        }
        display_ = ":" + number.substr(0, number.find('\n'));
        Spawn(wm_, {"openbox", "--sm-disable"}, env(), dir_ / "openbox.log");
        // The manager is up when it has claimed the root window.
        for (int i = 0; i < 100; ++i) {
            if (RunTool({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, env()).find("window id") !=
                std::string::npos)
                return true;
            std::this_thread::sleep_for(50ms);
        }
        why = "openbox did not start: " + ReadFile(dir_ / "openbox.log");
        return false;
    }

    Env env() const
    {
        return {"DISPLAY=" + display_, "XDG_RUNTIME_DIR=" + (dir_ / "rt").string(),
                "XDG_CONFIG_HOME=" + (dir_ / "config").string(), "QT_QPA_PLATFORM=xcb",
                "LSAN_OPTIONS=suppressions=" ZARVIO_LSAN_SUPPRESSIONS};
    }
    const fs::path& dir() const { return dir_; }

    // The tuner with these arguments; its output goes to zarvio.log.
    void startTuner(const std::vector<std::string>& args, const Env& extra = {})
    {
        std::vector<std::string> argv = {ZARVIO_APP_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        Env e = env();
        e.insert(e.end(), extra.begin(), extra.end());
        Spawn(zarvio_, argv, e, dir_ / "zarvio.log");
    }
    pid_t tuner() const { return zarvio_ ? zarvio_->pid() : -1; }
    // The tuner's exit status (128 + the signal's number when one ended it) once it has ended
    // within timeout; nothing while it runs on.
    std::optional<int> waitTuner(std::chrono::milliseconds timeout)
    {
        if (!zarvio_ || !zarvio_->ended(timeout))
            return std::nullopt;
        const support::ChildOutcome& end = zarvio_->outcome();
        return end.exited ? end.status : 128 + end.status;
    }
    std::string tunerLog() const { return ReadFile(dir_ / "zarvio.log"); }
    // The X server gone, as when it crashes or the session's display goes away.
    void killXServer()
    {
        if (xvfb_)
            xvfb_->signal(SIGKILL);
    }

    // Ctrl+Q as a user presses it on the window, and the tuner's exit status. The key goes to
    // the focused window, and on a loaded machine the focus may not yet be back on the tuner
    // after a box closed, so the window is activated first and the key pressed again while
    // the tuner runs on (a second Ctrl+Q during the shutdown is harmless).
    std::optional<int> quitWithCtrlQ(long window)
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            xdotool({"windowactivate", std::to_string(window)});
            xdotool({"key", "ctrl+q"});
            if (const std::optional<int> status = waitTuner(4000ms))
                return status;
        }
        return std::nullopt;
    }

    // The tuner's main window once it is shown (the one whose title starts with "Zarvio"), or
    // the one whose title matches title.
    std::optional<Geometry> tunerWindow(std::chrono::milliseconds timeout = 15000ms,
                                        const std::string& title = "^Zarvio")
    {
        const auto end = Clock::now() + timeout;
        while (Clock::now() < end) {
            const std::string ids = RunTool({"xdotool", "search", "--onlyvisible", "--pid",
                                             std::to_string(tuner()), "--name", title},
                                            env());
            const long id = std::atol(ids.c_str());
            if (id > 0) {
                const std::string shell =
                    RunTool({"xdotool", "getwindowgeometry", "--shell", std::to_string(id)}, env());
                Geometry g;
                g.window = id;
                std::sscanf(shell.c_str(), "WINDOW=%*d X=%d Y=%d WIDTH=%d HEIGHT=%d", &g.x, &g.y,
                            &g.width, &g.height);
                if (g.width > 0)
                    return g;
            }
            std::this_thread::sleep_for(100ms);
        }
        return std::nullopt;
    }

    // xdotool with these arguments (keys go to the focused window, as a user's would).
    void xdotool(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        RunTool(argv, env());
    }

    // Where the pointer is, in screen coordinates.
    QPoint pointer()
    {
        const std::string shell = RunTool({"xdotool", "getmouselocation", "--shell"}, env());
        int x = -1, y = -1;
        std::sscanf(shell.c_str(), "X=%d Y=%d", &x, &y);
        return QPoint(x, y);
    }

    // The whole screen now, saved as name.png in the shots folder, or the window alone.
    QImage shot(const std::string& name, long window = 0)
    {
        const fs::path path = shotsDir() / (name + ".png");
        std::vector<std::string> argv = {X_SHOT_PATH, path.string()};
        if (window)
            argv.push_back(std::to_string(window));
        RunTool(argv, env());
        return QImage(QString::fromStdString(path.string()));
    }

    static fs::path shotsDir()
    {
        const char* dir = std::getenv("ZARVIO_SHOTS_DIR");
        const fs::path path = dir && *dir ? fs::path(dir) : fs::path(DEFAULT_SHOTS_DIR);
        fs::create_directories(path);
        return path;
    }

private:
    int width_, height_;
    const support::TempFolder folder_{"zarvio-xvfb"};
    const fs::path dir_ = folder_.path;
    std::string display_;
    std::optional<support::ChildProcess> xvfb_, wm_, zarvio_;
};

bool Light(QRgb c)
{
    return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200;
}

// A pixel of an open menu: its light background or the selected item's blue.
bool InMenu(QRgb c)
{
    return Light(c) || (qBlue(c) > 150 && qBlue(c) > qRed(c) + 60);
}

// The box of the pause button's teal bars within the bar (the only teal there), in image
// coordinates; empty when not found.
QRect TealIn(const QImage& image, const QRect& area)
{
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb c = image.pixel(x, y);
            if (qRed(c) < 60 && qGreen(c) > 100 && qBlue(c) > 100)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

#define REQUIRE_DESKTOP()                                                                          \
    do {                                                                                           \
        for (const char* tool : {"Xvfb", "xdotool", "openbox", "xprop"}) {                         \
            if (!OnPath(tool))                                                                     \
                GTEST_SKIP() << tool << " is not installed";                                       \
        }                                                                                          \
        if (!std::getenv("PULSE_SERVER"))                                                          \
            GTEST_SKIP()                                                                           \
                << "no sound server (run the tests under tests/system/pulse/with-pulseaudio.sh)";  \
    } while (0)

// ---- Tests -------------------------------------------------------------------------------------

struct Screen {
    int width, height, scale;
};

class XvfbWindow : public ::testing::TestWithParam<Screen> {};

// The default size, then the Input menu opened (Alt+P) and a device chosen with the keys, then
// the pause (Space) and the quit (Ctrl+Q).
TEST_P(XvfbWindow, OpensAtTheScaleThatFitsAndTheInputMenuAndPauseWork)
{
    REQUIRE_DESKTOP();
    const Screen screen = GetParam();
    const std::string tag = std::to_string(screen.width) + "x" + std::to_string(screen.height);
    Desktop desktop(screen.width, screen.height);
    std::string why;
    ASSERT_TRUE(desktop.start(why)) << why;
    desktop.startTuner({"--input", TUNER_DEMO_RECORDING, "--seconds", "60"});
    const std::optional<Geometry> window = desktop.tunerWindow();
    ASSERT_TRUE(window) << "no window\n" << desktop.tunerLog();
    const int s = screen.scale;
    EXPECT_EQ(window->width, gfx::kDrawingWidth * s) << desktop.tunerLog();
    EXPECT_EQ(window->height, gfx::kWindowHeight * s);
    std::this_thread::sleep_for(1500ms); // a string sounding
    desktop.shot(tag + "-window", window->window);

    // The bar's buttons, at the scale: Input right of Instrument, the pause after Help. Clicks
    // go to window coordinates; the screen's (for the menu, a window of its own) are the
    // pointer's.
    const std::string id = std::to_string(window->window);
    const QImage before = desktop.shot(tag + "-before-menu");
    const QImage windowBefore = desktop.shot(tag + "-window-before", window->window);
    ASSERT_FALSE(before.isNull()) << "x-shot wrote nothing";
    ASSERT_EQ(windowBefore.size(), QSize(gfx::kDrawingWidth * s, gfx::kWindowHeight * s));
    // The pointer rests on the Input button (to know where the menu shows); the key opens it.
    desktop.xdotool(
        {"mousemove", "--window", id, std::to_string(107 * s), std::to_string(281 * s)});
    desktop.xdotool({"key", "alt+p"});
    const QPoint pointer = desktop.pointer();
    // The menu pops up over the picture (above the bar, or below it where there is room): rows
    // of the pointer's column take the menu's light background or its selection's blue. (Shots are
    // taken until it shows, for a loaded machine.)
    int lightRows = 0;
    for (int attempt = 0; attempt < 25 && lightRows <= 40 * s; ++attempt) {
        std::this_thread::sleep_for(200ms);
        const QImage menu = desktop.shot(tag + "-input-menu");
        lightRows = 0;
        for (int y = 0; y < menu.height(); ++y) {
            const QPoint p(pointer.x(), y);
            if (InMenu(menu.pixel(p)) && !InMenu(before.pixel(p)))
                ++lightRows;
        }
    }
    EXPECT_GT(lightRows, 40 * s) << "the Input menu did not open";
    // With the keys: the menu opens on its first entry, the system default; the next is the
    // server's device (the default sink's monitor, remembered by the server's name for it).
    desktop.xdotool({"key", "Down", "Return"});
    const fs::path prefsFile = desktop.dir() / "config" / "Ovik" / "desktop";
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (ReadFile(prefsFile).find("input.device=test_sink.monitor\n") != std::string::npos)
            break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_NE(ReadFile(prefsFile).find("input.device=test_sink.monitor\n"), std::string::npos)
        << "the choice was not made\n"
        << ReadFile(prefsFile);
    desktop.shot(tag + "-after-choice", window->window);

    // The pause, from the keyboard: the button's box takes the checked look.
    const QRect bar(0, gfx::kDrawingHeight * s, gfx::kDrawingWidth * s, gfx::kMenuBarHeight * s);
    const QRect teal = TealIn(windowBefore, bar);
    ASSERT_FALSE(teal.isEmpty()) << "no pause button in the bar";
    const QPoint beside(teal.left() - 2 * s, bar.top() + 2 * s);
    EXPECT_EQ(QColor(windowBefore.pixel(beside)).name().toStdString(), "#303030");
    desktop.xdotool({"key", "space"}); // Space presses the pause button
    std::string look;
    for (int attempt = 0; attempt < 25 && look != "#606060"; ++attempt) {
        std::this_thread::sleep_for(200ms);
        look = QColor(desktop.shot(tag + "-paused", window->window).pixel(beside))
                   .name()
                   .toStdString();
    }
    EXPECT_EQ(look, "#606060") << "the pause button shows no check";
    const std::optional<int> status = desktop.quitWithCtrlQ(window->window);
    ASSERT_TRUE(status) << "Ctrl+Q did not end the tuner";
    EXPECT_EQ(*status, 0) << desktop.tunerLog();

    // Remembered at the end: the scale, the place, and still the device.
    const std::string prefs = ReadFile(prefsFile);
    EXPECT_NE(prefs.find("window.scale=" + std::to_string(s) + "\n"), std::string::npos) << prefs;
    EXPECT_NE(prefs.find("window.x="), std::string::npos) << prefs;
    EXPECT_NE(prefs.find("input.device=test_sink.monitor\n"), std::string::npos) << prefs;
}

// A remembered input that is not there at start: the system default with one line saying so,
// and the choice kept for when the device is back.
TEST(XvfbRememberedInput, AGoneDeviceFallsBackToTheDefaultWithOneLine)
{
    REQUIRE_DESKTOP();
    Desktop desktop(1366, 768);
    std::string why;
    ASSERT_TRUE(desktop.start(why)) << why;
    const fs::path prefsFile = desktop.dir() / "config" / "Ovik" / "desktop";
    fs::create_directories(prefsFile.parent_path());
    std::ofstream(prefsFile) << "input.device=usb_mic.unplugged\nwindow.scale=1\n";
    desktop.startTuner({"--seconds", "60"});
    const std::optional<Geometry> window = desktop.tunerWindow();
    ASSERT_TRUE(window) << desktop.tunerLog();
    EXPECT_EQ(window->width, gfx::kDrawingWidth); // the remembered scale
    EXPECT_EQ(desktop.quitWithCtrlQ(window->window), std::optional<int>(0)) << desktop.tunerLog();
    const std::string log = desktop.tunerLog();
    const std::string line =
        "zarvio: the input device \"usb_mic.unplugged\" is not there; using the system default\n";
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line), log.rfind(line)) << "said more than once";
    EXPECT_EQ(log.find("no audio input is working"), std::string::npos) << log; // the default works
    EXPECT_NE(ReadFile(prefsFile).find("input.device=usb_mic.unplugged\n"), std::string::npos);
}

// No sound server at all: the window opens all the same (after the box about the missing
// output), says over the picture that no input works, offers the Input menu, and quits cleanly.
TEST(XvfbNoInput, TheWindowStaysOpenAndSaysSo)
{
    REQUIRE_DESKTOP();
    Desktop desktop(1366, 768);
    std::string why;
    ASSERT_TRUE(desktop.start(why)) << why;
    desktop.startTuner({"--seconds", "60"}, {"PULSE_SERVER=unix:/nonexistent/socket"});
    const std::optional<Geometry> window = desktop.tunerWindow();
    ASSERT_TRUE(window) << desktop.tunerLog();
    // The box about the missing output stands over the window, not in a corner of the screen.
    const std::optional<Geometry> box = desktop.tunerWindow(10000ms, "^Error$");
    ASSERT_TRUE(box) << "no error box\n" << desktop.tunerLog();
    const QRect windowRect(window->x, window->y, window->width, window->height);
    EXPECT_TRUE(windowRect.contains(QRect(box->x, box->y, box->width, box->height).center()))
        << "the box at " << box->x << "," << box->y;
    // The notice is a grey box with a light border in the middle of the picture.
    const QPoint middle(240, 268);
    std::string look;
    for (int attempt = 0; attempt < 50 && look != "#303030"; ++attempt) {
        std::this_thread::sleep_for(200ms);
        desktop.xdotool({"key", "Return"}); // the output's box, if it is still up
        look = QColor(desktop.shot("no-input", window->window).pixel(middle)).name().toStdString();
    }
    EXPECT_EQ(look, "#303030") << "no notice over the picture\n" << desktop.tunerLog();
    EXPECT_NE(desktop.tunerLog().find("zarvio: no audio input is working"), std::string::npos)
        << desktop.tunerLog();
    EXPECT_EQ(desktop.quitWithCtrlQ(window->window), std::optional<int>(0)) << desktop.tunerLog();
}

// Along the bar by the keys, as a user does: F10, then Right round every menu and Left back,
// each key at once and again after a pause, while sound devices come and go so that the Input
// menu lists something else each time it opens. The tuner lives through it and quits cleanly.
TEST(XvfbKeyboardWalk, MovingBetweenTheMenusNeverEndsTheTuner)
{
    REQUIRE_DESKTOP();
    Desktop desktop(1366, 768);
    std::string why;
    ASSERT_TRUE(desktop.start(why)) << why;
    desktop.startTuner({"--input", TUNER_DEMO_RECORDING, "--seconds", "60"});
    const std::optional<Geometry> window = desktop.tunerWindow();
    ASSERT_TRUE(window) << desktop.tunerLog();
    std::this_thread::sleep_for(500ms);
    std::vector<std::string> modules;
    auto addDevice = [&] {
        const std::string index = RunTool({"pactl", "load-module", "module-null-sink",
                                           "sink_name=walk_sink_" + std::to_string(modules.size())},
                                          desktop.env());
        modules.push_back(index.substr(0, index.find('\n')));
    };
    desktop.xdotool({"windowactivate", std::to_string(window->window)});
    desktop.xdotool({"key", "F10"});
    // Instrument, Input and Help: three steps round each way, twice.
    for (const char* key : {"Right", "Right", "Right", "Left", "Left", "Left", "Right", "Left"}) {
        std::this_thread::sleep_for(150ms);
        addDevice();
        desktop.xdotool({"key", key});
        desktop.xdotool({"key", "--delay", "0", key, key});
    }
    desktop.xdotool({"key", "Escape"});
    for (const std::string& index : modules)
        RunTool({"pactl", "unload-module", index}, desktop.env());
    EXPECT_FALSE(desktop.waitTuner(500ms)) << "the tuner ended\n" << desktop.tunerLog();
    EXPECT_EQ(desktop.quitWithCtrlQ(window->window), std::optional<int>(0)) << desktop.tunerLog();
}

// A 16-bit mono WAV of sine tones at 44100 Hz: each piece a frequency (0: silence) and seconds.
void WriteTones(const fs::path& path, const std::vector<std::pair<double, double>>& pieces)
{
    constexpr int kRate = 44100;
    std::vector<int16_t> samples;
    double phase = 0.0;
    for (const auto& [hz, seconds] : pieces) {
        for (int i = 0; i < static_cast<int>(seconds * kRate); ++i) {
            samples.push_back(hz > 0 ? static_cast<int16_t>(12000.0 * std::sin(phase)) : 0);
            phase = std::fmod(phase + 2.0 * M_PI * hz / kRate, 2.0 * M_PI);
        }
    }
    std::ofstream out(path, std::ios::binary);
    const auto put32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto put16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const auto bytes = static_cast<uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
    put32(36 + bytes);
    out.write("WAVEfmt ", 8);
    put32(16);
    put16(1);
    put16(1);
    put32(kRate);
    put32(kRate * 2);
    put16(2);
    put16(16);
    out.write("data", 4);
    put32(bytes);
    out.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

std::string WindowName(Desktop& desktop, long window)
{
    return RunTool({"xdotool", "getwindowname", std::to_string(window)}, desktop.env());
}

// The Record key pressed on the window while tones play into the sound server's null sink that
// the tuner listens to, and again to stop: the take is in the music folder the desktop names
// (xdg-user-dir, here a folder of the test's own), under Zarvio, and the analyzer reads it note
// by note, each at its detune. While it records the title shows the mark and the time.
TEST(XvfbRecordTake, ATakeOfTonesFromTheServerIsReportedNoteByNote)
{
    REQUIRE_DESKTOP();
    if (!OnPath("paplay") || !OnPath("xdg-user-dir"))
        GTEST_SKIP() << "paplay or xdg-user-dir is not installed";
    Desktop desktop(1366, 768);
    std::string why;
    ASSERT_TRUE(desktop.start(why)) << why;
    const fs::path home = desktop.dir() / "home";
    fs::create_directories(home);
    fs::create_directories(desktop.dir() / "config");
    std::ofstream(desktop.dir() / "config" / "user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/Songs\"\n";
    const fs::path tones = desktop.dir() / "tones.wav";
    // A4 in tune, a rest, then E5 15 cents flat and C5 10 sharp.
    WriteTones(tones, {{0, 0.3},
                       {440.0, 1.5},
                       {0, 0.4},
                       {659.255 * std::exp2(-15 / 1200.0), 1.5},
                       {0, 0.4},
                       {523.251 * std::exp2(10 / 1200.0), 1.5},
                       {0, 0.3}});
    desktop.startTuner({"--seconds", "60"}, {"HOME=" + home.string()});
    const std::optional<Geometry> window = desktop.tunerWindow();
    ASSERT_TRUE(window) << desktop.tunerLog();
    std::this_thread::sleep_for(500ms);
    desktop.xdotool({"windowactivate", std::to_string(window->window)});
    desktop.xdotool({"key", "ctrl+r"});
    std::this_thread::sleep_for(300ms);
    RunTool({"paplay", tones.string()}, desktop.env()); // returns once played
    std::this_thread::sleep_for(300ms);
    EXPECT_NE(WindowName(desktop, window->window).find("\u25cf 0:0"), std::string::npos)
        << WindowName(desktop, window->window);
    desktop.xdotool({"windowactivate", std::to_string(window->window)});
    desktop.xdotool({"key", "ctrl+r"});
    // The take's report opens by itself, and its analysis is done within a few seconds.
    long report = 0;
    for (int i = 0; i < 100 && report == 0; ++i) {
        std::this_thread::sleep_for(100ms);
        report = std::atol(RunTool({"xdotool", "search", "--onlyvisible", "--pid",
                                    std::to_string(desktop.tuner()), "--name", "Report —"},
                                   desktop.env())
                               .c_str());
    }
    EXPECT_NE(report, 0) << desktop.tunerLog();
    EXPECT_EQ(WindowName(desktop, window->window).find("\u25cf"), std::string::npos);
    if (report != 0) {
        std::this_thread::sleep_for(2000ms);
        desktop.shot("report-of-a-take");
    }

    std::vector<fs::path> takes;
    if (fs::is_directory(home / "Songs" / "Zarvio")) {
        for (const auto& entry : fs::directory_iterator(home / "Songs" / "Zarvio"))
            takes.push_back(entry.path());
    }
    ASSERT_EQ(takes.size(), 1u) << desktop.tunerLog();
    EXPECT_EQ(takes[0].extension(), ".flac");
    EXPECT_EQ(takes[0].filename().string().rfind("Take 20", 0), 0u) << takes[0];
    const std::string notes =
        RunTool({ZARVIO_ANALYZE_PATH, "--notes", "--format", "text", takes[0].string()}, {});
    std::istringstream lines(notes);
    std::string line;
    std::getline(lines, line); // the heading
    std::vector<std::pair<std::string, double>> rows;
    while (std::getline(lines, line)) {
        double start, end, cents;
        char name[8];
        if (std::sscanf(line.c_str(), "%lf %lf %7s %lf", &start, &end, name, &cents) == 4)
            rows.emplace_back(name, cents);
    }
    ASSERT_EQ(rows.size(), 3u) << notes;
    const std::pair<const char*, double> expected[] = {{"A4", 0.0}, {"E5", -15.0}, {"C5", 10.0}};
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].first, expected[i].first) << notes;
        EXPECT_NEAR(rows[i].second, expected[i].second, 1.5) << notes;
    }
    EXPECT_EQ(desktop.quitWithCtrlQ(window->window), std::optional<int>(0)) << desktop.tunerLog();
}

// The X server dies under the window: Qt ends the program ("The X11 connection broke"), and a
// mode chosen a moment before is in the settings record, as after a quit.
TEST(XvfbDisplayLost, TheRunsChangesAreSavedWhenTheXServerDies)
{
    REQUIRE_DESKTOP();
    Desktop desktop(1366, 768);
    std::string why;
    ASSERT_TRUE(desktop.start(why)) << why;
    const fs::path control = desktop.dir() / "control";
    ASSERT_EQ(mkfifo(control.c_str(), 0600), 0);
    desktop.startTuner({"--control", control.string(), "--seconds", "60"});
    // The tuner opens the pipe before its window, and waits for this end.
    int writer = -1;
    for (int i = 0; i < 1500 && writer < 0; ++i) {
        writer = open(control.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_GE(writer, 0) << desktop.tunerLog();
    const std::optional<Geometry> window = desktop.tunerWindow();
    ASSERT_TRUE(window) << desktop.tunerLog();
    const std::string line = "command " + std::to_string(services::kCmdViola) + "\n";
    ASSERT_EQ(write(writer, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    // Taken at the loop's next turn; the X server goes before the half second after which a
    // change is stored anyway.
    for (int i = 0; i < 100; ++i) {
        int unread = -1;
        ioctl(writer, FIONREAD, &unread);
        if (unread == 0)
            break;
        std::this_thread::sleep_for(5ms);
    }
    std::this_thread::sleep_for(60ms);
    desktop.killXServer();
    const std::optional<int> status = desktop.waitTuner(10000ms);
    close(writer);
    const std::string log = desktop.tunerLog();
    ASSERT_TRUE(status) << "still running without its X server\n" << log;
    EXPECT_NE(log.find("The X11 connection broke"), std::string::npos) << log;
    const std::string record = ReadFile(desktop.dir() / "config" / "Ovik" / "257");
    ASSERT_EQ(record.size(), 104u) << log;
    int32_t modeCode = 0;
    std::memcpy(&modeCode, record.data() + 4, sizeof modeCode);
    EXPECT_EQ(tuning::ModeOfCode(modeCode), tuning::Mode::Viola) << log;
}

INSTANTIATE_TEST_SUITE_P(Screens, XvfbWindow,
                         ::testing::Values(Screen{1366, 768, 2}, Screen{1920, 1080, 3}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

// HiDPI screens: a fractional ratio (1.5, set for the program) and a desktop's 150 % (Xft.dpi
// 144, which the program rounds to a ratio of 2). At each the window is as large on the screen as
// at a ratio of 1 (the scale, 3 on 1920 x 1080, counts the screen's own pixels), and the picture
// fills its drawing area, each of its pixels a whole 3 x 3 block of device pixels.
struct HiDpiCase {
    const char* name;
    const char* dpi;         // the desktop's Xft.dpi, or nullptr
    const char* scaleFactor; // QT_SCALE_FACTOR, or nullptr
};

class XvfbHiDpi : public ::testing::TestWithParam<HiDpiCase> {};

TEST_P(XvfbHiDpi, ThePictureFillsTheWindowInWholeBlocks)
{
    REQUIRE_DESKTOP();
    const HiDpiCase c = GetParam();
    Desktop desktop(1920, 1080);
    std::string why;
    ASSERT_TRUE(desktop.start(why)) << why;
    if (c.dpi)
        RunTool({"xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
                 std::string("Xft.dpi:\t") + c.dpi + "\n"},
                desktop.env());
    Env extra;
    if (c.scaleFactor)
        extra.push_back(std::string("QT_SCALE_FACTOR=") + c.scaleFactor);
    desktop.startTuner({"--input", TUNER_DEMO_RECORDING, "--seconds", "30"}, extra);
    const std::optional<Geometry> window = desktop.tunerWindow();
    ASSERT_TRUE(window) << desktop.tunerLog();
    const int s = 3;
    EXPECT_GE(window->width, gfx::kDrawingWidth * s) << desktop.tunerLog();
    EXPECT_GE(window->height, gfx::kWindowHeight * s);
    std::this_thread::sleep_for(1500ms);
    const QImage shot = desktop.shot(std::string("hidpi-") + c.name, window->window);
    ASSERT_GE(shot.width(), gfx::kDrawingWidth * s);
    ASSERT_GE(shot.height(), gfx::kWindowHeight * s);
    // The drawing area (the bar's text is drawn by Qt at the device's resolution) lies centred
    // across, at the top here (the window is only a row or two taller than the picture).
    const int x0 = (shot.width() - gfx::kDrawingWidth * s) / 2;
    int mixed = 0, lit = 0, litTopLeft = 0, litRight = 0;
    for (int y = 0; y < gfx::kDrawingHeight * s; y += s) {
        for (int x = x0; x < x0 + gfx::kDrawingWidth * s; x += s) {
            const QRgb colour = shot.pixel(x, y);
            const bool on = colour != qRgb(0, 0, 0);
            lit += on;
            litTopLeft += on && y < 9 * s && x < x0 + 40 * s; // the mode's name
            litRight += on && x >= x0 + 218 * s;              // the cent meter
            bool whole = true;
            for (int dy = 0; dy < s && whole; ++dy)
                for (int dx = 0; dx < s && whole; ++dx)
                    whole = shot.pixel(x + dx, y + dy) == colour;
            mixed += !whole;
        }
    }
    EXPECT_GT(lit, 2000); // the picture is there
    EXPECT_GT(litTopLeft, 10) << "the picture does not start at the drawing area's corner";
    EXPECT_GT(litRight, 100) << "the picture does not reach the drawing area's right edge";
    EXPECT_EQ(mixed, 0) << "blocks that are not one colour";
    EXPECT_EQ(desktop.quitWithCtrlQ(window->window), std::optional<int>(0)) << desktop.tunerLog();
}

INSTANTIATE_TEST_SUITE_P(Ratios, XvfbHiDpi,
                         ::testing::Values(HiDpiCase{"ratio1_5", nullptr, "1.5"},
                                           HiDpiCase{"desktop150", "144", nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

// The pictures the README shows: the window at scale 2 in Guitar and in General mode while the
// demo recording's A string (12 cents flat) sounds.
TEST(XvfbPictures, GuitarAndGeneralAtScaleTwo)
{
    REQUIRE_DESKTOP();
    for (const char* mode : {"guitar", "general"}) {
        SCOPED_TRACE(mode);
        Desktop desktop(1366, 768);
        std::string why;
        ASSERT_TRUE(desktop.start(why)) << why;
        const fs::path control = desktop.dir() / "control.txt";
        std::ofstream(control) << (std::string(mode) == "general" ? "command 40024\n" : "");
        desktop.startTuner(
            {"--input", TUNER_DEMO_RECORDING, "--seconds", "30", "--control", control.string()});
        const std::optional<Geometry> window = desktop.tunerWindow();
        ASSERT_TRUE(window) << desktop.tunerLog();
        ASSERT_EQ(window->width, 480);
        std::this_thread::sleep_for(6500ms); // into the A string
        const QImage picture = desktop.shot(std::string("window-") + mode, window->window);
        EXPECT_EQ(picture.size(), QSize(480, 588));
        EXPECT_EQ(desktop.quitWithCtrlQ(window->window), std::optional<int>(0))
            << desktop.tunerLog();
    }
}

} // namespace
