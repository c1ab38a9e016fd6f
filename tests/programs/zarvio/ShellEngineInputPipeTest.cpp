// A named pipe as the microphone that never gives anything, or stalls after its first second:
// the time limit and the quit signals end the run whatever the pipe does, and a pipe that gave
// nothing is said in one line. zarvio runs headless as a child process, its settings and runtime
// folders in a fresh temporary folder.
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ToneWav.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct PipeCase {
    const char* what;
    bool writesFirstSecond; // else no writer ever comes
    bool timeLimit;         // --seconds 3, else SIGTERM after 3 s
};

TEST(InputPipe, TheTimeLimitAndTheQuitSignalsEndTheRunWhateverThePipeDoes)
{
    const PipeCase cases[] = {
        {"never written, --seconds", false, true},
        {"never written, SIGTERM", false, false},
        {"stalled after a second, --seconds", true, true},
    };
    for (const PipeCase& c : cases) {
        SCOPED_TRACE(c.what);
        const support::TempFolder folder("zarvio-input-pipe");
        const fs::path config = folder.path / "config", runtime = folder.path / "runtime";
        fs::create_directory(config);
        fs::create_directory(runtime);
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
        const fs::path fifo = folder.path / "in.fifo";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

        std::vector<std::string> args{ZARVIO_EXECUTABLE, "--headless", "--input", fifo.string()};
        if (c.timeLimit) {
            args.push_back("--seconds");
            args.push_back("3");
        }
        const auto t0 = Clock::now();
        support::ChildProcess child(args,
                                    {"XDG_CONFIG_HOME=" + config.string(),
                                     "XDG_RUNTIME_DIR=" + runtime.string(),
                                     "LSAN_OPTIONS=suppressions=" +
                                         (fs::path(__FILE__).parent_path() / "lsan.supp").string()},
                                    folder.path / "out.txt", folder.path / "err.txt");
        ASSERT_TRUE(child.started());
        // The writer holds the pipe open, silent after its first second, until the run is over.
        int writer = -1;
        if (c.writesFirstSecond) {
            for (int i = 0; i < 1000 && writer < 0 && child.running(); ++i) {
                writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                std::this_thread::sleep_for(10ms);
            }
            ASSERT_GE(writer, 0) << "the program did not open the pipe";
            fcntl(writer, F_SETFL, 0);
            const std::vector<uint8_t> start = support::ToneWavBytes(1, 196, 60);
            ASSERT_EQ(write(writer, start.data(), start.size()),
                      static_cast<ssize_t>(start.size()));
        }
        if (!c.timeLimit) {
            std::this_thread::sleep_for(3000ms);
            child.signal(SIGTERM);
        }
        const auto signalled = Clock::now();
        const support::ChildOutcome outcome = child.wait(20s);
        const double ranS = std::chrono::duration<double>(Clock::now() - t0).count();
        const double afterSignalS = std::chrono::duration<double>(Clock::now() - signalled).count();
        if (writer >= 0)
            close(writer);
        const std::string err = child.err();
        std::printf("%s: ended after %.2f s (%.2f s after the signal); stderr:\n%s", c.what, ranS,
                    afterSignalS, err.c_str());
        ASSERT_TRUE(outcome.finished) << "still running 20 s on";
        EXPECT_TRUE(outcome.exited);
        EXPECT_EQ(outcome.status, c.timeLimit ? 0 : 128 + SIGTERM) << err;
        if (c.timeLimit)
            EXPECT_LT(ranS, 8.0) << "the time limit waited for the pipe";
        else
            EXPECT_LT(afterSignalS, 2.0) << "the quit waited for the pipe";
        if (c.writesFirstSecond) {
            const std::string out = child.out();
            EXPECT_GE(std::count(out.begin(), out.end(), '\n'), 5) << out;
            EXPECT_EQ(err.find("gave nothing"), std::string::npos) << err;
        } else {
            EXPECT_NE(err.find("the input " + fifo.string() + " gave nothing"), std::string::npos)
                << err;
        }
    }
}

} // namespace
