// The tone synthesizer: voice set-up values at 22050 Hz, the voice choice, the mixer's clip and
// idle flag, and rendered samples against a slow reference written from the formulas.
//
// Sections:
//   ---- the fixture
//   ---- timbres and voice set-up
//   ---- voice choice and mixing
//   ---- against a slow reference
//   ---- edge cases of a voice
#include "audio/Synth.h"

#include "analysis/Trig.h"
#include "audio/TimbreTable.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace {

using audio::Synth;
using audio::SynthVoice;

constexpr uint32_t kRate = 22050;

// ---------------------------------------------------------------- the fixture

class SynthTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        analysis::BuildTrigTables();
        synth.init(kRate);
    }

    // Renders blocks until the synthesizer is idle; returns the samples rendered, or -1 when it
    // is still sounding after limit samples.
    int renderUntilIdle(int block, int limit)
    {
        std::vector<int16_t> buf(block);
        for (int done = 0; done < limit; done += block) {
            synth.render(buf.data(), block);
            if (synth.isIdle()) {
                return done + block;
            }
        }
        return -1;
    }

    Synth synth;
};

// ---- Timbre rows -------------------------------------------------------------------------

// ---------------------------------------------------------------- timbres and voice set-up

TEST(TimbreTable, ChoosesTheNearestRowUpperOnATie)
{
    struct Case {
        int8_t program;
        int row;
    };
    const Case cases[] = {
        {30, 6},   {33, 6},   {34, 7}, // nearer of 27 and 40; 33.5 would be the tie
        {5, 1},    {4, 0},    {20, 3}, // half-way between 0/10 and 19/21 takes the upper row
        {26, 5},   {27, 6},   {0, 0},  // exact programs
        {-128, 0}, {122, 11}, {123, 12}, {127, 12}, // ends of the range
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(audio::ChooseTimbreRow(c.program), c.row);
    }
    for (int r = 0; r < audio::kTimbreRows; ++r) {
        EXPECT_EQ(audio::ChooseTimbreRow(audio::TimbreTable[r].program), r);
    }
}

// ---- Voice set-up --------------------------------------------------------------------------

TEST_F(SynthTest, DurationsFollowTheShiftApproximation)
{
    const std::array<std::array<int32_t, 2>, 3> cases = {
        {{5000, 110189}, {10000, 220378}, {4, 87}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        synth.init(kRate);
        synth.startVoice(27, 120, 440.0f, c[0]);
        EXPECT_EQ(synth.voice(0).durationSamples, c[1]);
    }
}

TEST_F(SynthTest, PeakFromVolumeCode)
{
    const std::array<std::array<int, 2>, 4> cases = {
        {{127, 31744}, {120, 24576}, {113, 17408}, {0, 128}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        synth.init(kRate);
        synth.startVoice(27, static_cast<int8_t>(c[0]), 440.0f, 100);
        EXPECT_EQ(synth.voice(0).peak, c[1]);
    }
}

TEST_F(SynthTest, StringToneVolumeCodes)
{
    EXPECT_EQ(audio::StringToneVolumeCode(40), 119);
    EXPECT_EQ(audio::StringToneVolumeCode(64), 113);
    EXPECT_EQ(audio::StringToneVolumeCode(28), 122); // (28 - 36) / 4 truncates toward zero
    EXPECT_EQ(audio::StringToneVolumeCode(33), 120);
    synth.playNote(audio::kStringToneProgram, audio::StringToneVolumeCode(40), 40,
                   audio::kStringToneDurationMs, 440.0f);
    EXPECT_EQ(synth.voice(0).peak, 23552);
    synth.playNote(audio::kStringToneProgram, audio::StringToneVolumeCode(64), 64,
                   audio::kStringToneDurationMs, 440.0f);
    EXPECT_EQ(synth.voice(1).peak, 17408);
}

TEST_F(SynthTest, TimbreSetUpAtTheRate)
{
    struct Case {
        uint32_t rate;
        int8_t program;
        int32_t attackSamples, attackStep, decayFactor, releaseFactor;
    };
    const Case cases[] = {
        {22050, 26, 646, 415534, 15, 243},
        {22050, 27, 2154, 124621, 4, 243},
        {11025, 27, 1077, 249243, 8, 486},       // the demo recording's rate
        {22050, 127, 22, 12201611, 2028, 60869}, // release 1: a factor beyond 16 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        synth.init(c.rate);
        synth.startVoice(c.program, 127, 88.0f, 1000);
        const SynthVoice& v = synth.voice(0);
        EXPECT_EQ(v.attackSamples, c.attackSamples);
        EXPECT_EQ(v.attackStep, c.attackStep);
        EXPECT_EQ(v.decayFactor, c.decayFactor);
        EXPECT_EQ(v.releaseFactor, c.releaseFactor);
    }
    synth.init(kRate);
    synth.startVoice(26, 127, 88.0f, 1000);
    synth.startVoice(27, 127, 88.0f, 1000);
    const std::array<int16_t, 5> weights = {2520, 6301, 12602, 7561, 3780};
    EXPECT_EQ(synth.voice(0).harmonic, weights);
    EXPECT_EQ(synth.voice(1).harmonic, weights);
}

TEST_F(SynthTest, PhaseStepOfANote)
{
    synth.playNote(27, 119, 40, 5000, 440.0f); // 82.407 Hz
    EXPECT_EQ(synth.voice(0).phaseStep, 4012867);
    synth.startVoice(26, 127, 88.0f, 10000);
    EXPECT_EQ(synth.voice(1).phaseStep, 4285228);
}

// The ratio 2^((note - 69) / 12) is rounded to single precision before the product with the
// reference, which is a single-precision product. Rounding the double product once instead gives
// 3185015, 3374405, 12740060 and 2254704 here. Golden values from that formula with
// -ffp-contract=off.
TEST_F(SynthTest, NoteFrequencyIsASinglePrecisionProduct)
{
    struct NoteCase {
        int8_t note;
        float a4Hz;
        int32_t phaseStep;
    };
    const NoteCase cases[] = {{36, 440.0f, 3185014},
                              {37, 440.0f, 3374406},
                              {60, 440.0f, 12740059},
                              {30, 440.5f, 2254705}};
    for (const NoteCase& c : cases) {
        SCOPED_TRACE(int{c.note});
        synth.init(kRate);
        synth.playNote(27, 120, c.note, 5000, c.a4Hz);
        EXPECT_EQ(synth.voice(0).phaseStep, c.phaseStep);
    }
}

// ---- Voice choice --------------------------------------------------------------------------

// ---------------------------------------------------------------- voice choice and mixing

TEST_F(SynthTest, NinthNoteBeforeRenderingTakesVoiceSeven)
{
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(synth.chooseVoice(), i);
        synth.startVoice(27, 120, 100.0f + 10.0f * i, 5000);
    }
    const int32_t step6 = synth.voice(6).phaseStep;
    synth.startVoice(27, 120, 500.0f, 5000);       // every count is 0
    EXPECT_EQ(synth.voice(7).phaseStep, 24347888); // 500 Hz
    EXPECT_EQ(synth.voice(6).phaseStep, step6);
}

TEST_F(SynthTest, NinthNoteAfterRenderingStealsTheOldest)
{
    std::array<int16_t, 16> buf{};
    for (int i = 0; i < 8; ++i) {
        synth.startVoice(27, 120, 100.0f + 10.0f * i, 5000);
    }
    synth.render(buf.data(), 10);
    EXPECT_EQ(synth.chooseVoice(), 0); // all counts 10: the lowest index
    const int16_t last0 = synth.voice(0).lastOut;
    synth.startVoice(27, 120, 500.0f, 5000);
    EXPECT_EQ(synth.voice(0).count, 0);
    EXPECT_TRUE(synth.voice(0).releasing); // the stolen note fades out as a tail
    EXPECT_EQ(synth.voice(0).tailLevel, last0);
    synth.render(buf.data(), 5);
    EXPECT_EQ(synth.chooseVoice(), 1); // voice 0 has 5, the others 15
}

TEST_F(SynthTest, EightNotesStartedOneAfterAnotherAllSoundAndOnlyTheNinthSteals)
{
    // Each note after some samples of the ones before: the eighth still finds a free voice.
    std::array<int16_t, 16> buf{};
    for (int i = 0; i < Synth::kVoiceCount; ++i) {
        synth.startVoice(27, 120, 100.0f + 10.0f * i, 5000);
        synth.render(buf.data(), 10);
    }
    for (int i = 0; i < Synth::kVoiceCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(synth.voice(i).active);
        EXPECT_FALSE(synth.voice(i).releasing) << "nothing stolen";
        EXPECT_EQ(synth.voice(i).count, 10 * (Synth::kVoiceCount - i));
    }
    synth.startVoice(27, 120, 500.0f, 5000);
    EXPECT_TRUE(synth.voice(0).releasing) << "the oldest";
    for (int i = 1; i < Synth::kVoiceCount; ++i)
        EXPECT_FALSE(synth.voice(i).releasing) << i;
}

TEST_F(SynthTest, AStolenNotesTailFadesByThirtyOneThirtySecondsPerSample)
{
    // One loud note well into its attack, then eight more: the ninth steals it.
    std::vector<int16_t> buf(2000);
    synth.startVoice(27, 127, 440.0f, 5000);
    int rendered = 0;
    while (synth.voice(0).lastOut < 8000 && rendered < 2000) {
        synth.render(buf.data(), 1);
        ++rendered;
    }
    const int tail = synth.voice(0).lastOut;
    ASSERT_GE(tail, 8000);
    for (int i = 0; i < 8; ++i)
        synth.startVoice(27, 100, 200.0f + 10.0f * i, 5000);
    ASSERT_EQ(synth.voice(0).tailLevel, tail);
    synth.render(buf.data(), 32);
    // (31/32)^32 of the tail, less at most one for each rounding down.
    const double expected = tail * std::pow(31.0 / 32.0, 32);
    EXPECT_LE(synth.voice(0).tailLevel, expected);
    EXPECT_GE(synth.voice(0).tailLevel, expected - 32);
}

TEST_F(SynthTest, AVoiceOnlyReleasingIsFree)
{
    // Program 127 has release factor 60869 > 1000: at the end of its duration the note is cut
    // to a tail, and the mixer leaves that tail where it is.
    synth.startVoice(127, 127, 1000.0f, 4);
    std::array<int16_t, 100> buf{};
    synth.render(buf.data(), 87);
    ASSERT_FALSE(synth.voice(0).active);
    ASSERT_TRUE(synth.voice(0).releasing);
    const int16_t tail = synth.voice(0).tailLevel;
    EXPECT_EQ(tail, synth.voice(0).lastOut);
    synth.render(buf.data(), 10);
    EXPECT_TRUE(synth.isIdle());
    EXPECT_EQ(synth.voice(0).tailLevel, tail);
    EXPECT_EQ(synth.chooseVoice(), 0);
    synth.startVoice(26, 127, 88.0f, 100); // the tail continues, it does not restart
    EXPECT_TRUE(synth.voice(0).releasing);
    EXPECT_EQ(synth.voice(0).tailLevel, tail);
}

// ---- Mixing --------------------------------------------------------------------------------

TEST_F(SynthTest, EightVoicesInPhaseClipSymmetrically)
{
    for (int i = 0; i < 8; ++i) {
        synth.startVoice(26, 127, 88.0f, 10000);
    }
    std::vector<int16_t> buf(4000);
    synth.render(buf.data(), static_cast<int>(buf.size()));
    EXPECT_EQ(*std::max_element(buf.begin(), buf.end()), 32767);
    EXPECT_EQ(*std::min_element(buf.begin(), buf.end()), -32767);
    EXPECT_EQ(std::count(buf.begin(), buf.end(), int16_t{-32768}), 0);
}

TEST_F(SynthTest, RenderWithoutNotesWritesZerosAndStaysIdle)
{
    std::array<int16_t, 64> buf;
    buf.fill(1234);
    synth.render(buf.data(), 64);
    EXPECT_TRUE(synth.isIdle());
    EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](int16_t s) { return s == 0; }));

    buf.fill(1234);
    synth.render(buf.data(), 0);
    synth.render(buf.data(), -5);
    EXPECT_TRUE(synth.isIdle());
    EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](int16_t s) { return s == 1234; }));
}

TEST_F(SynthTest, NotesEndAfterTheirDecay)
{
    // A string tone: attack, slow decay for 110189 samples, then the faster release.
    synth.playNote(27, audio::StringToneVolumeCode(40), 40, 5000, 440.0f);
    EXPECT_FALSE(synth.isIdle());
    const int rendered = renderUntilIdle(4410, 30 * 4410);
    EXPECT_GT(rendered, 110189);
    EXPECT_LT(rendered, 110189 + 22050);
    EXPECT_FALSE(synth.voice(0).active);
}

TEST_F(SynthTest, TestSynthEndsIdleWithEarlierNotesCut)
{
    synth.playNote(27, 119, 40, 5000, 440.0f);
    synth.testSynth();
    EXPECT_TRUE(synth.isIdle());
    for (int i = 0; i < Synth::kVoiceCount; ++i) {
        EXPECT_FALSE(synth.voice(i).active);
    }
    synth.testSynth(); // on a fresh start too
    EXPECT_TRUE(synth.isIdle());
}

// ---- Samples against a slow reference ------------------------------------------------------

// ---------------------------------------------------------------- against a slow reference

// Floor division, so that shifts of negative values are modelled without relying on them.
int64_t FloorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

struct NoteParams {
    int64_t peak, attackSamples, attackStep, decayFactor, releaseFactor, durationSamples, phaseStep;
    std::array<int64_t, 5> harmonic;
};

// A lone note from a fresh voice as the mixer outputs it, sample k = 1, 2, ...: 64-bit
// arithmetic, phases as whole numbers reduced at the end, the note's values given by hand.
std::vector<int16_t> ReferenceNote(const NoteParams& p, int samples)
{
    const auto& sine = analysis::SineTable();
    std::vector<int16_t> out;
    int64_t envelope = 0;
    int64_t factor = p.decayFactor;
    bool active = true;
    for (int64_t k = 1; k <= samples; ++k) {
        if (!active) {
            out.push_back(0);
            continue;
        }
        if (k < p.attackSamples && k < p.durationSamples) {
            const int64_t index = FloorDiv(k * p.attackStep, int64_t{1} << 20) % 1024;
            envelope = p.peak * FloorDiv(sine[index], 1 << 15);
        } else if (k % 4 == 0) {
            envelope -= factor * FloorDiv(envelope, 65536);
            active = envelope >= 65536;
        }
        const int64_t phase = ((k - 1) * p.phaseStep) % (int64_t{1} << 30);
        int64_t sum = 0;
        for (int64_t h = 1; h <= 5; ++h) {
            const int64_t index = FloorDiv(h * phase, int64_t{1} << 20) % 1024;
            sum += p.harmonic[h - 1] * FloorDiv(sine[index], 65536);
        }
        const int64_t osc = FloorDiv(sum, 32768);
        out.push_back(static_cast<int16_t>(FloorDiv(FloorDiv(envelope, 65536) * osc, 32768)));
        if (k == p.durationSamples) {
            if (p.releaseFactor > 1000) {
                active = false;
            } else {
                factor = p.releaseFactor;
            }
        }
    }
    return out;
}

TEST_F(SynthTest, SamplesMatchTheReference)
{
    // Program 26 at 88 Hz, code 127: the test tone's values at 22050 Hz.
    NoteParams p{31744, 646, 415534, 15, 243, 0, 4285228, {2520, 6301, 12602, 7561, 3780}};
    struct Case {
        int32_t durationMs, durationSamples;
        int samples;
    };
    const Case cases[] = {
        {10000, 220378, 1000}, // first samples and the attack/decay boundary at 646
        {4, 87, 12000},        // duration inside the attack, then the release to the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.durationMs);
        p.durationSamples = c.durationSamples;
        const std::vector<int16_t> expected = ReferenceNote(p, c.samples);
        synth.init(kRate);
        synth.startVoice(26, 127, 88.0f, c.durationMs);
        std::vector<int16_t> got(c.samples);
        synth.render(got.data(), c.samples);
        ASSERT_NE(std::count(expected.begin(), expected.end(), int16_t{0}), c.samples);
        for (int i = 0; i < c.samples; ++i) {
            ASSERT_EQ(got[i], expected[i]) << "sample " << i;
        }
        if (c.durationSamples < c.samples) { // the short note has ended, in both
            EXPECT_EQ(expected.back(), 0);
            EXPECT_FALSE(synth.voice(0).active);
        }
    }
}

// ---------------------------------------------------------------- edge cases of a voice

TEST(SynthVoice, LoudTailBesideAFreshNoteSaturates)
{
    analysis::BuildTrigTables();
    // Sample 11 of an attack of 22 samples (program 127) at a quarter turn of a pure fundamental:
    // voice term 22445, beside a full-scale tail of 31743 after its fade. The sum saturates
    // instead of wrapping to -11348.
    SynthVoice v;
    v.active = true;
    v.releasing = true;
    v.tailLevel = 32767;
    v.peak = 31744;
    v.attackSamples = 22;
    v.attackStep = 12201611;
    v.durationSamples = 1000;
    v.harmonic = {32767, 0, 0, 0, 0};
    v.phase = 1 << 28;
    v.count = 10;
    EXPECT_EQ(Synth::stepVoice(v), 32767);
    EXPECT_EQ(v.lastOut, 32767);
}

TEST(SynthRelease, AFactorAbove1000CutsTheNoteToATailAtItsEnd)
{
    // Program 64's release of 100 gives 5 x 2^28 / (100 x 8000) = 1677 at 8000 Hz: above 1000,
    // so the note becomes a tail when its duration is over; at 22050 Hz (608) it decays on.
    analysis::BuildTrigTables();
    for (const uint32_t rate : {8000u, 22050u}) {
        SCOPED_TRACE(rate);
        Synth synth;
        synth.init(rate);
        synth.playNote(64, 120, 60, 100, 440.0f);
        const SynthVoice& v = synth.voice(0);
        ASSERT_EQ(v.releaseFactor, rate == 8000 ? 1677 : 608);
        std::vector<int16_t> out(static_cast<size_t>(v.durationSamples));
        synth.render(out.data(), v.durationSamples);
        EXPECT_EQ(v.active, rate != 8000);
        EXPECT_EQ(v.releasing, rate == 8000);
    }
}

TEST(SynthInit, NotesBeforeInitAreIgnored)
{
    Synth synth; // no rate to convert times with yet
    synth.startVoice(27, 120, 440.0f, 5000);
    EXPECT_TRUE(synth.isIdle());
    EXPECT_FALSE(synth.voice(0).active);
}

} // namespace
