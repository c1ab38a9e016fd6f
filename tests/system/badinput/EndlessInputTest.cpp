// Inputs that never end, and targets that cannot take what is written, for zarvio --headless:
// a named pipe or standard input as the sound file (opened once, read as the stream comes), a
// control input of endless bytes (/dev/zero: bounded per turn, then given up with one line), a
// snapshot target that cannot be written (an error line and status 1), and outside text in
// messages (escaped, so that a message stays one line). Each run is a child process.
#include "services/AudioFormat.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

using services::kCaptureRate;

#if defined(ZARVIO_APP_PATH)

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Folder : support::TempFolder {
    Folder() : TempFolder("zarvio-endless")
    {
        fs::create_directory(path / "config");
        fs::create_directory(path / "runtime");
        fs::permissions(path / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    }
    std::vector<std::string> environment() const
    {
        return {"XDG_CONFIG_HOME=" + (path / "config").string(),
                "XDG_RUNTIME_DIR=" + (path / "runtime").string()};
    }
};

// seconds of a 196 Hz tone (G3) as WAV bytes, 11025 Hz mono 16-bit.
std::string ToneWav(int seconds)
{
    const uint32_t frames = kCaptureRate * static_cast<uint32_t>(seconds);
    std::string b;
    auto put = [&b](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b.push_back(static_cast<char>(v >> (8 * i)));
    };
    b += "RIFF";
    put(36 + frames * 2, 4);
    b += "WAVEfmt ";
    put(16, 4), put(1, 2), put(1, 2), put(kCaptureRate, 4), put(2 * kCaptureRate, 4), put(2, 2),
        put(16, 2);
    b += "data";
    put(frames * 2, 4);
    for (uint32_t i = 0; i < frames; ++i)
        put(static_cast<uint16_t>(
                std::lround(9000.0 * std::sin(2 * M_PI * 196.0 * i / kCaptureRate))),
            2);
    return b;
}

std::size_t Lines(const std::string& text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Writes bytes into the named pipe once a reader has it open; gives up after 30 s without one.
void FeedPipe(const fs::path& fifo, const std::string& bytes)
{
    int fd = -1;
    for (auto deadline = std::chrono::steady_clock::now() + 30s;
         fd < 0 && std::chrono::steady_clock::now() < deadline;) {
        fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            std::this_thread::sleep_for(10ms);
    }
    if (fd < 0)
        return;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    close(fd);
}

TEST(EndlessInput, ANamedPipeOrStandardInputIsOpenedOnceAndAnalysed)
{
    for (const bool standardInput : {false, true}) {
        SCOPED_TRACE(standardInput ? "--input - on a pipe" : "--input on a named pipe");
        const Folder folder;
        const fs::path fifo = folder.path / "tone.wav";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::thread writer(FeedPipe, fifo, ToneWav(3));
        support::ChildProcess child({ZARVIO_APP_PATH, "--headless", "--input",
                                     standardInput ? "-" : fifo.string(), "--seconds", "5"},
                                    folder.environment(), folder.path / "out.txt",
                                    folder.path / "err.txt",
                                    {.stdinPath = standardInput ? fifo.string() : "/dev/null"});
        const support::ChildOutcome outcome = child.wait(60s);
        writer.join();
        ASSERT_TRUE(outcome.finished) << "still running after 60 s";
        EXPECT_TRUE(outcome.exited && outcome.status == 0) << child.err();
        const std::string out = child.out();
        // About 2.5 s of steady readouts of the tone, at some 30 a second.
        EXPECT_GE(Lines(out), 50u) << child.err();
        EXPECT_NE(out.find("G3 "), std::string::npos) << out.substr(0, 200);
    }
}

TEST(EndlessInput, AControlInputWithoutEndIsBoundedPerTurnAndThenGivenUp)
{
    const Folder folder;
    const fs::path tone = folder.path / "tone.wav";
    {
        const std::string bytes = ToneWav(3);
        std::FILE* f = std::fopen(tone.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    support::ChildProcess child({ZARVIO_APP_PATH, "--headless", "--input", tone.string(),
                                 "--control", "/dev/zero", "--seconds", "2"},
                                folder.environment(), folder.path / "out.txt",
                                folder.path / "err.txt");
    // The time limit still ends the run: the endless input never held the window's loop.
    const support::ChildOutcome outcome = child.wait(60s);
    ASSERT_TRUE(outcome.finished) << "still running after 60 s";
    EXPECT_TRUE(outcome.exited && outcome.status == 0) << child.err();
    const std::string err = child.err();
    EXPECT_EQ(Lines(err), 2u) << err;
    EXPECT_NE(err.find("control line 1 refused: line longer than 256 bytes"), std::string::npos)
        << err;
    EXPECT_NE(err.find("not a control input; no more of it is read"), std::string::npos) << err;
    EXPECT_GE(Lines(child.out()), 20u) << "the tuner went on analysing";
}

TEST(EndlessInput, ASnapshotTargetThatCannotBeWrittenIsAnErrorLineAndStatusOne)
{
    const Folder folder;
    struct Case {
        std::string target;
        const char* reason;
    };
    const Case cases[] = {
        {"/dev/full", "No space left on device"}, // found out only when written, at the end
        {folder.path.string(), "cannot write a folder"},
        {(folder.path / "no-such-folder" / "shot.png").string(), "cannot reach its folder"},
    };
    const std::string tone = (folder.path / "tone.wav").string();
    {
        const std::string bytes = ToneWav(2);
        std::FILE* f = std::fopen(tone.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        support::ChildProcess child({ZARVIO_APP_PATH, "--headless", "--input", tone, "--seconds",
                                     "1", "--snapshot", c.target},
                                    folder.environment(), folder.path / "out.txt",
                                    folder.path / "err.txt");
        const support::ChildOutcome outcome = child.wait(60s);
        ASSERT_TRUE(outcome.finished);
        EXPECT_TRUE(outcome.exited && outcome.status == 1) << child.err();
        const std::string err = child.err();
        EXPECT_EQ(Lines(err), 1u) << err;
        EXPECT_EQ(err.rfind("zarvio: cannot write the snapshot " + c.target, 0), 0u) << err;
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    }
    EXPECT_FALSE(fs::exists(folder.path / "no-such-folder"));
}

TEST(EndlessInput, OutsideTextInAMessageIsEscapedToOneLine)
{
    const Folder folder;
    const std::string name = (folder.path / "take\n1\x1b[2J.wav").string();
    const std::vector<std::vector<std::string>> runs = {
        {ZARVIO_APP_PATH, "--headless", "--input", name},               // no such file
        {ZARVIO_APP_PATH, "--headless", "--snapshot", name + "/x.png"}, // no such folder
        {ZARVIO_APP_PATH, "--headless", "--control", name},             // no such file
    };
    for (const std::vector<std::string>& args : runs) {
        SCOPED_TRACE(args[2]);
        support::ChildProcess child(args, folder.environment(), folder.path / "out.txt",
                                    folder.path / "err.txt");
        const support::ChildOutcome outcome = child.wait(60s);
        ASSERT_TRUE(outcome.finished);
        EXPECT_TRUE(outcome.exited && outcome.status != 0);
        const std::string err = child.err();
        const std::string first = err.substr(0, err.find('\n'));
        EXPECT_NE(first.find("take\\n1\\x1b[2J.wav"), std::string::npos) << err;
        EXPECT_EQ(err.find('\x1b'), std::string::npos) << "a raw escape reached the terminal";
    }
}

} // namespace

#endif
