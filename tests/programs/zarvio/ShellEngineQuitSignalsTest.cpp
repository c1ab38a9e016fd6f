// The program ended by a signal, as a logout (SIGTERM), a Ctrl+C (SIGINT), a closed terminal
// (SIGHUP) or Ctrl+\ (SIGQUIT) ends it: each is a normal quit, so a mode chosen in the run is in
// the settings record afterwards, and the exit status names the signal (128 + its number).
// zarvio runs as a child process on a tone file, with --control on a named pipe, its settings
// and runtime folders in a fresh temporary folder.
#include "platform/CommandIds.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"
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

struct Folder : testsupport::TempFolder {
    Folder() : TempFolder("zarvio-quit-signal") {}
};

// seconds of a 196 Hz tone, 11025 Hz mono 16-bit.
void WriteToneWav(const fs::path& path, int seconds)
{
    const uint32_t frames = 11025u * static_cast<uint32_t>(seconds);
    std::vector<uint8_t> b;
    auto put = [&b](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    put(36 + frames * 2, 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(16, 4), put(1, 2), put(1, 2), put(11025, 4), put(22050, 4), put(2, 2), put(16, 2);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put(frames * 2, 4);
    for (uint32_t i = 0; i < frames; ++i)
        put(static_cast<uint16_t>(std::lround(9000.0 * std::sin(2 * M_PI * 196.0 * i / 11025.0))),
            2);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// The writing end of the control pipe, once the program has opened its end (it may take a
// while to start under the sanitizers); -1 if it never does.
int OpenControlWriter(const fs::path& fifo, testsupport::ChildProcess& child)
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
    WriteToneWav(tone, 30);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    std::vector<std::string> args{ZARVIO_EXECUTABLE, "--input", tone.string(), "--control",
                                  fifo.string()};
    if (!windowed)
        args.push_back("--headless");
    testsupport::ChildProcess child(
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
    const testsupport::ChildOutcome outcome = child.wait(20s);
    close(control);
    ASSERT_TRUE(outcome.finished) << "still running 20 s after " << c.name;
    EXPECT_TRUE(outcome.exited) << "ended by signal " << outcome.status << "\n" << child.err();
    EXPECT_EQ(outcome.status, 128 + c.number) << child.err();

    const std::string record = testsupport::ReadWholeFile(config / "Ovik" / "257");
    ASSERT_EQ(record.size(), static_cast<size_t>(tuning::kSettingsBytes)) << child.err();
    int32_t command = 0;
    std::memcpy(&command, record.data() + 4, 4);
    EXPECT_EQ(command, platform::kCmdViolin);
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
        GTEST_SKIP() << "no sound server answers (run under tests/pulse/with-pulseaudio.sh)";
    for (const SignalCase& c : kQuitSignals)
        RunAndSignal(true, c);
}

} // namespace
