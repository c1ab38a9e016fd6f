// The take's FLAC file: what is handed over comes back sample for sample, under its name and
// no other; a folder that cannot take it is refused at the start; a write that fails stops the
// take and leaves what came before it as a file that reads, with its length in its header.
#include "platform/sndfile/TakeRecorder.h"

#include "services/AudioFormat.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <thread>
#include <vector>

using services::kCaptureRate;

namespace {

using platform::TakeRecorder;

// A fixed seed makes every call give the same sequence, so a shorter result is the beginning of a
// longer one and a failing run can be repeated. The uint32_t product wraps modulo 2^32, and the
// upper 16 bits are taken because the low bits of such a generator repeat after short periods.
std::vector<int16_t> Noise(size_t n)
{
    std::vector<int16_t> samples(n);
    uint32_t x = 12345;
    for (int16_t& s : samples) {
        x = x * 1664525u + 1013904223u;
        s = static_cast<int16_t>(x >> 16); // full-scale noise: FLAC cannot shrink it much
    }
    return samples;
}

// Keeps what the header claims (info) apart from what was really decoded (samples), so that a test
// can compare the two lengths. ok stays false when the file could not be opened.
struct ReadBack {
    bool ok = false;
    SF_INFO info{};
    std::vector<int16_t> samples;
};
// Counts frames and samples as one, which holds for mono files only: with two channels a read of
// 4096 frames would need twice the room of chunk. The info passed in is zeroed, as libsndfile
// wants it for reading.
ReadBack Read(const std::string& path)
{
    ReadBack r;
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &r.info);
    if (!f)
        return r;
    int16_t chunk[4096];
    for (sf_count_t n; (n = sf_readf_short(f, chunk, 4096)) > 0;)
        r.samples.insert(r.samples.end(), chunk, chunk + n);
    sf_close(f);
    r.ok = true;
    return r;
}

// Lists every entry, so a forgotten temporary shows up too. Sorted, because directory_iterator
// gives no particular order.
std::vector<std::string> Names(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Handed over in the capture's blocks of 367 samples.
void Hand(TakeRecorder& take, const std::vector<int16_t>& samples)
{
    // The last block is whatever remains: 1000 samples go over as 367, 367 and 266. An empty
    // vector makes no call.
    for (size_t i = 0; i < samples.size(); i += 367)
        take.takeSamples(samples.data() + i,
                         static_cast<uint32_t>(std::min<size_t>(367, samples.size() - i)));
}

TEST(TakeRecorder, WritesEverySampleUnderItsNameOnly)
{
    support::TempFolder dir("take");
    ASSERT_FALSE(dir.path.empty());
    const std::vector<int16_t> samples = Noise(3 * kCaptureRate + 100);
    TakeRecorder take;
    ASSERT_EQ(take.start(dir.path, "first.flac", kCaptureRate, TakeRecorder::Naming::Given), 0)
        << take.errorText();
    EXPECT_TRUE(take.recording());
    Hand(take, samples);
    // Asked before stop(), so the length has to be right while the take is still running. The 100
    // samples beyond three seconds fall within the tolerance.
    EXPECT_NEAR(take.seconds(), 3.0, 0.01);
    ASSERT_EQ(take.stop(), 0) << take.errorText();
    EXPECT_FALSE(take.recording());
    EXPECT_EQ(take.path(), (dir.path / "first.flac").string());
    EXPECT_EQ(Names(dir.path), std::vector<std::string>{"first.flac"}); // no temporary left
    const ReadBack r = Read(take.path());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.info.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    EXPECT_EQ(r.info.samplerate, static_cast<int>(kCaptureRate));
    EXPECT_EQ(r.info.channels, 1);
    EXPECT_EQ(r.info.frames, static_cast<sf_count_t>(samples.size()));
    EXPECT_EQ(r.samples, samples);
    EXPECT_EQ(take.stop(), 0); // nothing more to stop
}

TEST(TakeRecorder, AMadeNameNeverReplacesAnEarlierTakeAGivenOneDoes)
{
    support::TempFolder dir("take");
    ASSERT_FALSE(dir.path.empty());
    std::ofstream(dir.path / "Take.flac") << "an earlier take";
    const std::vector<int16_t> samples = Noise(kCaptureRate);
    TakeRecorder take;
    // One recorder makes both takes, so start() must work again after a stop(). The second round
    // finds "Take.flac" and "Take (2).flac" both taken and has to go on to 3.
    for (const char* expected : {"Take (2).flac", "Take (3).flac"}) {
        ASSERT_EQ(take.start(dir.path, "Take.flac", kCaptureRate, TakeRecorder::Naming::Made), 0);
        Hand(take, samples);
        ASSERT_EQ(take.stop(), 0) << take.errorText();
        EXPECT_EQ(take.path(), (dir.path / expected).string());
    }
    // The 15 characters of "an earlier take" are still there, which must be checked before the
    // given name below replaces them.
    EXPECT_EQ(std::filesystem::file_size(dir.path / "Take.flac"), 15u);
    ASSERT_EQ(take.start(dir.path, "Take.flac", kCaptureRate, TakeRecorder::Naming::Given), 0);
    Hand(take, samples);
    ASSERT_EQ(take.stop(), 0);
    EXPECT_EQ(Read((dir.path / "Take.flac").string()).samples, samples);
}

TEST(TakeRecorder, AFolderThatCannotTakeItIsRefusedAtTheStart)
{
    support::TempFolder dir("take");
    ASSERT_FALSE(dir.path.empty());
    std::ofstream(dir.path / "a-file") << "x";
    std::filesystem::create_directory(dir.path / "real");
    std::filesystem::create_directory_symlink(dir.path / "real", dir.path / "link");
    struct Case {
        std::string folder, name;
        TakeRecorder::Naming naming;
        int code;
    };
    const Case cases[] = {
        {(dir.path / "missing").string(), "t.flac", TakeRecorder::Naming::Made, ENOENT},
        {(dir.path / "a-file").string(), "t.flac", TakeRecorder::Naming::Given, ENOTDIR},
        // A made name is never followed through a link into another folder.
        {(dir.path / "link").string(), "t.flac", TakeRecorder::Naming::Made, ENOTDIR},
        {dir.path.string(), "../t.flac", TakeRecorder::Naming::Given, EINVAL},
        {dir.path.string(), "", TakeRecorder::Naming::Given, EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder + " " + c.name);
        // A new recorder for each case, so that an error text cannot be left over from the case
        // before.
        TakeRecorder take;
        EXPECT_EQ(take.start(c.folder, c.name, kCaptureRate, c.naming), c.code);
        EXPECT_FALSE(take.errorText().empty());
        EXPECT_FALSE(take.recording());
    }
    // Shows that the refused made name left nothing behind the link. It has to come before the
    // next take, which does put a file there.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path / "real"));
    TakeRecorder given; // a name the user gave may go through the link
    ASSERT_EQ(given.start((dir.path / "link").string(), "t.flac", kCaptureRate,
                          TakeRecorder::Naming::Given),
              0);
    // No samples were handed over, yet the stop succeeds and the file is expected: an empty take
    // without an error still leaves one.
    ASSERT_EQ(given.stop(), 0);
    EXPECT_TRUE(std::filesystem::exists(dir.path / "real" / "t.flac"));
}

// The file size limit stands in for a full disk: the writes beyond it fail as they would.
class FileSizeLimit {
public:
    // The limit holds for the whole process, so an object of this class should live only around
    // the writes under test. SIGXFSZ would by default end the process; ignored, it lets the write
    // return EFBIG. Only the soft limit is lowered, since an unprivileged process could not raise
    // a lowered hard limit again.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit goes back first, so that the signal's earlier action never returns while the small
    // limit still holds.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

TEST(TakeRecorder, AFailedWriteStopsTheTakeAndKeepsWhatCameBeforeAsAFileThatReads)
{
    support::TempFolder dir("take");
    ASSERT_FALSE(dir.path.empty());
    const std::vector<int16_t> samples = Noise(10 * kCaptureRate);
    TakeRecorder take;
    {
        const FileSizeLimit limit(64 * 1024); // about 2.5 s of the noise
        ASSERT_EQ(take.start(dir.path, "full.flac", kCaptureRate, TakeRecorder::Naming::Given), 0);
        // Failure is polled between tenths of a second because it shows only once the writer
        // reaches the limit. A tenth every 20 ms is about five times real time, so the ten seconds
        // take about two.
        for (size_t i = 0; i < samples.size() && !take.failed(); i += kCaptureRate / 10) {
            Hand(take, std::vector<int16_t>(
                           samples.begin() + static_cast<std::ptrdiff_t>(i),
                           samples.begin() + static_cast<std::ptrdiff_t>(i + kCaptureRate / 10)));
            std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the writer's pace
        }
        EXPECT_TRUE(take.failed());
        EXPECT_EQ(take.stop(), EFBIG);
    }
    EXPECT_NE(take.errorText().find("the take stopped: File too large"), std::string::npos)
        << take.errorText();
    EXPECT_EQ(take.path(), (dir.path / "full.flac").string());
    EXPECT_EQ(Names(dir.path), std::vector<std::string>{"full.flac"});
    const ReadBack r = Read(take.path());
    ASSERT_TRUE(r.ok);
    ASSERT_GT(r.samples.size(), kCaptureRate);
    // Also needed by the std::equal below, which reads as many elements from samples as r.samples
    // has.
    ASSERT_LT(r.samples.size(), samples.size());
    EXPECT_EQ(r.info.frames, static_cast<sf_count_t>(r.samples.size())); // the header knows
    EXPECT_TRUE(std::equal(r.samples.begin(), r.samples.end(), samples.begin()));
    // After a failure the length is that of the samples kept in the file, not of all that were
    // handed over.
    EXPECT_NEAR(take.seconds(), static_cast<double>(r.samples.size()) / kCaptureRate, 1e-9);
}

TEST(TakeRecorder, ATakeWithNothingKeptLeavesNoFile)
{
    support::TempFolder dir("take");
    ASSERT_FALSE(dir.path.empty());
    TakeRecorder take;
    {
        // A FLAC file begins with a 4-byte marker, a 4-byte block header and 34 bytes of stream
        // information, 42 in all, so 16 cannot hold them.
        const FileSizeLimit limit(16); // not even the header
        // The failure may show in start() or only by stop(); either is accepted, and the checks
        // after the block hold for both.
        if (take.start(dir.path, "none.flac", kCaptureRate, TakeRecorder::Naming::Given) == 0) {
            Hand(take, Noise(kCaptureRate));
            EXPECT_NE(take.stop(), 0);
        }
    }
    EXPECT_FALSE(take.errorText().empty());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));
}

} // namespace
