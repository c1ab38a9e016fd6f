// The program ended by a signal, as a logout (SIGTERM), a Ctrl+C (SIGINT), a closed terminal
// (SIGHUP) or Ctrl+\ (SIGQUIT) ends it: each is a normal quit, so a mode chosen in the run is in
// the settings record afterwards, and the exit status names the signal (128 + its number). And
// two runs at once: the later change of the mode is the one in the record, whichever quits last.
// zarvio runs as a child process on a tone file, with --control on a named pipe, its settings
// and runtime folders in a fresh temporary folder.
#include "services/CommandIds.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ToneWav.h"
#include "tuning/TunerSettings.h"

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Folder : support::TempFolder {
    Folder() : TempFolder("zarvio-quit-signal") {}
};

// The writing end of the control pipe, once the program has opened its end (it may take a
// while to start under the sanitizers); -1 if it never does.
int OpenControlWriter(const fs::path& fifo, support::ChildProcess& child)
{
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline && child.running()) {
        const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            return fd;
        std::this_thread::sleep_for(20ms);
    }
    return -1;
}

bool ServerAnswers()
{
    return std::system("pactl info >/dev/null 2>&1") == 0;
}

struct SignalCase {
    int number;
    const char* name;
};

void RunAndSignal(bool windowed, const SignalCase& c)
{
    SCOPED_TRACE(std::string(windowed ? "windowed, " : "headless, ") + c.name);
    const Folder folder;
    ASSERT_FALSE(folder.path.empty());
    const fs::path config = folder.path / "config", runtime = folder.path / "runtime";
    fs::create_directory(config);
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    const fs::path tone = folder.path / "tone.wav", fifo = folder.path / "control";
    support::WriteToneWav(tone, 30, 196);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    std::vector<std::string> args{ZARVIO_EXECUTABLE, "--input", tone.string(), "--control",
                                  fifo.string()};
    if (!windowed)
        args.push_back("--headless");
    support::ChildProcess child(
        args,
        {"XDG_CONFIG_HOME=" + config.string(), "XDG_RUNTIME_DIR=" + runtime.string(),
         "QT_QPA_PLATFORM=offscreen",
         // The libraries' own leaks (Qt's caches, libpulse's context) are not the program's.
         "LSAN_OPTIONS=suppressions=" + (fs::path(__FILE__).parent_path() / "lsan.supp").string()},
        folder.path / "out.txt", folder.path / "err.txt");
    ASSERT_TRUE(child.started());
    const int control = OpenControlWriter(fifo, child);
    ASSERT_GE(control, 0) << child.err();
    // Violin, then (headless) the information text, whose line says the command was applied.
    const std::string lines = windowed ? "command 40020\n" : "command 40020\ncommand 40032\n";
    ASSERT_EQ(write(control, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (;;) {
        int unread = -1;
        ioctl(control, FIONREAD, &unread);
        const bool applied = windowed
                                 ? unread == 0
                                 : child.out().find("Instrument Information") != std::string::npos;
        if (applied || std::chrono::steady_clock::now() > deadline || !child.running())
            break;
        std::this_thread::sleep_for(20ms);
    }
    // The window applies what it has read at its next turn.
    std::this_thread::sleep_for(windowed ? 1000ms : 100ms);
    child.signal(c.number);
    const support::ChildOutcome outcome = child.wait(20s);
    close(control);
    ASSERT_TRUE(outcome.finished) << "still running 20 s after " << c.name;
    EXPECT_TRUE(outcome.exited) << "ended by signal " << outcome.status << "\n" << child.err();
    EXPECT_EQ(outcome.status, 128 + c.number) << child.err();

    const std::string record = support::ReadWholeFile(config / "Ovik" / "257");
    ASSERT_EQ(record.size(), static_cast<size_t>(tuning::kSettingsBytes)) << child.err();
    int32_t modeCode = 0;
    std::memcpy(&modeCode, record.data() + 4, 4);
    EXPECT_EQ(tuning::ModeOfCode(modeCode), tuning::Mode::Violin);
}

constexpr SignalCase kQuitSignals[] = {
    {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}, {SIGQUIT, "SIGQUIT"}};

TEST(QuitSignals, EachEndsAHeadlessRunAsAQuitWithTheSettingsSaved)
{
    for (const SignalCase& c : kQuitSignals)
        RunAndSignal(false, c);
}

TEST(QuitSignals, EachEndsAWindowedRunAsAQuitWithTheSettingsSaved)
{
    // The window opens the sound output; without a server it would wait on its error box.
    if (!ServerAnswers())
        GTEST_SKIP() << "no sound server answers (run under tests/system/pulse/with-pulseaudio.sh)";
    for (const SignalCase& c : kQuitSignals)
        RunAndSignal(true, c);
}

// A headless run changes the mode to Viola; a window started later changes it to Cello and
// quits; then the headless run quits: the record says Cello, the later change.
TEST(OverlappingRuns, TheLaterChangeIsTheOneKept)
{
    if (!ServerAnswers())
        GTEST_SKIP() << "no sound server answers (run under tests/system/pulse/with-pulseaudio.sh)";
    const Folder folder;
    ASSERT_FALSE(folder.path.empty());
    const fs::path config = folder.path / "config", runtime = folder.path / "runtime";
    fs::create_directory(config);
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    const fs::path tone = folder.path / "tone.wav";
    support::WriteToneWav(tone, 60, 196);
    const std::vector<std::string> env{
        "XDG_CONFIG_HOME=" + config.string(), "XDG_RUNTIME_DIR=" + runtime.string(),
        "QT_QPA_PLATFORM=offscreen",
        "LSAN_OPTIONS=suppressions=" + (fs::path(__FILE__).parent_path() / "lsan.supp").string()};
    const auto send = [](int fd, const std::string& lines) {
        return write(fd, lines.data(), lines.size()) == static_cast<ssize_t>(lines.size());
    };

    const fs::path headlessFifo = folder.path / "headless.control";
    ASSERT_EQ(mkfifo(headlessFifo.c_str(), 0600), 0);
    support::ChildProcess headless({ZARVIO_EXECUTABLE, "--headless", "--input", tone.string(),
                                    "--control", headlessFifo.string()},
                                   env, folder.path / "headless.out", folder.path / "headless.err");
    const int headlessControl = OpenControlWriter(headlessFifo, headless);
    ASSERT_GE(headlessControl, 0) << headless.err();
    // Viola, then the information text, whose line says the command was applied.
    ASSERT_TRUE(send(headlessControl,
                     "command " + std::to_string(services::kCmdViola) + "\ncommand 40032\n"));
    for (int i = 0; i < 1000 && headless.out().find("Instrument Information") == std::string::npos;
         ++i)
        std::this_thread::sleep_for(20ms);
    std::this_thread::sleep_for(1000ms); // stored within the half second after the change

    const fs::path windowFifo = folder.path / "window.control";
    ASSERT_EQ(mkfifo(windowFifo.c_str(), 0600), 0);
    support::ChildProcess window(
        {ZARVIO_EXECUTABLE, "--input", tone.string(), "--control", windowFifo.string()}, env,
        folder.path / "window.out", folder.path / "window.err");
    const int windowControl = OpenControlWriter(windowFifo, window);
    ASSERT_GE(windowControl, 0) << window.err();
    ASSERT_TRUE(send(windowControl, "command " + std::to_string(services::kCmdCello) + "\n"));
    std::this_thread::sleep_for(1000ms);
    ASSERT_TRUE(send(windowControl, "quit\n"));
    const support::ChildOutcome windowEnd = window.wait(20s);
    close(windowControl);
    ASSERT_TRUE(windowEnd.finished) << window.err();
    EXPECT_EQ(windowEnd.status, 0) << window.err();

    ASSERT_TRUE(send(headlessControl, "quit\n"));
    const support::ChildOutcome headlessEnd = headless.wait(20s);
    close(headlessControl);
    ASSERT_TRUE(headlessEnd.finished) << headless.err();
    EXPECT_EQ(headlessEnd.status, 0) << headless.err();

    const std::string record = support::ReadWholeFile(config / "Ovik" / "257");
    ASSERT_EQ(record.size(), static_cast<size_t>(tuning::kSettingsBytes));
    int32_t modeCode = 0;
    std::memcpy(&modeCode, record.data() + 4, 4);
    EXPECT_EQ(tuning::ModeOfCode(modeCode), tuning::Mode::Cello)
        << "the earlier change of the mode was kept";
}

} // namespace
