// The temperaments against their published cent values, the rotation onto a tonic with A kept
// at the reference, the nearest tempered note, and the scale-file reader (a round trip and a
// table of faulty files).
#include "analysis/Temperament.h"

#include "analysis/NoteMath.h"
#include "analysis/PitchTracker.h"
#include "common/ErrorCodes.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>

namespace analysis {
namespace {

struct PublishedCase {
    TemperamentKind kind;
    double cents[kPitchClasses]; // C .. B above C, as the standard tables give them (2 decimals)
};

// The standard tables of each temperament on C, in cents above C, rounded to hundredths.
// clang-format off
const PublishedCase kPublished[] = {
    {TemperamentKind::Equal,                {0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100}},
    {TemperamentKind::Pythagorean,          {0, 113.69, 203.91, 294.13, 407.82, 498.04, 611.73, 701.96, 815.64, 905.87, 996.09, 1109.78}},
    {TemperamentKind::QuarterCommaMeantone, {0, 76.05, 193.16, 310.26, 386.31, 503.42, 579.47, 696.58, 772.63, 889.74, 1006.84, 1082.89}},
    {TemperamentKind::SixthCommaMeantone,   {0, 88.59, 196.74, 304.89, 393.48, 501.63, 590.22, 698.37, 786.96, 895.11, 1003.26, 1091.85}},
    {TemperamentKind::WerckmeisterIII,      {0, 90.22, 192.18, 294.13, 390.22, 498.04, 588.27, 696.09, 792.18, 888.27, 996.09, 1092.18}},
    {TemperamentKind::KirnbergerIII,        {0, 90.22, 193.16, 294.13, 386.31, 498.04, 590.22, 696.58, 792.18, 889.74, 996.09, 1088.27}},
    {TemperamentKind::Vallotti,             {0, 94.13, 196.09, 298.04, 392.18, 501.96, 592.18, 698.04, 796.09, 894.13, 1000.00, 1090.22}},
    {TemperamentKind::Young,                {0, 90.22, 196.09, 294.13, 392.18, 498.04, 588.27, 698.04, 792.18, 894.13, 996.09, 1090.22}},
    {TemperamentKind::JustMajor,            {0, 111.73, 203.91, 315.64, 386.31, 498.04, 590.22, 701.96, 813.69, 884.36, 1017.60, 1088.27}},
};
// clang-format on

TEST(Temperament, BuiltInsMatchTheirPublishedCents)
{
    for (const PublishedCase& c : kPublished) {
        SCOPED_TRACE(NameOf(c.kind).name);
        const std::array<double, kPitchClasses> degrees = BuiltInDegreesCents(c.kind);
        for (int k = 0; k < kPitchClasses; ++k)
            EXPECT_NEAR(degrees[k], c.cents[k], 0.0051) << PitchClassName(k);
    }
}

// Every temperament on every tonic: A sits at the reference, and the steps between notes are
// those of the tuning laid from the tonic.
TEST(Temperament, RotatesOntoTheTonicAndKeepsA)
{
    for (const PublishedCase& c : kPublished) {
        for (int tonic = 0; tonic < kPitchClasses; ++tonic) {
            SCOPED_TRACE(::testing::Message() << NameOf(c.kind).name << " on " << tonic);
            const Temperament t = BuiltInTemperament(c.kind, tonic);
            EXPECT_EQ(t.tonic, tonic);
            EXPECT_EQ(t.offsets[9], 0.0f);
            EXPECT_EQ(t.equal, c.kind == TemperamentKind::Equal);
            for (int k = 0; k < kPitchClasses; ++k) {
                const int pc = (tonic + k) % kPitchClasses;
                const double step = (t.offsets[pc] - t.offsets[tonic]) * 100.0;
                EXPECT_NEAR(step, c.cents[k] - 100.0 * k, 0.006) << k;
            }
        }
    }
}

TEST(Temperament, WerckmeisterOnDMovesEachNoteByItsTable)
{
    // On D, A is D's fifth (696.09 cents up, 3.91 narrow), so D itself sits 3.91 cents above
    // its equal-tempered place once A is put back; the notes around follow.
    const Temperament t = BuiltInTemperament(TemperamentKind::WerckmeisterIII, 2);
    EXPECT_NEAR(t.offsetOf(62) * 100, 3.91, 0.01);  // D4
    EXPECT_NEAR(t.offsetOf(64) * 100, -3.91, 0.01); // E4: 192.18 above D, then +3.91
    EXPECT_EQ(t.offsetOf(69), 0.0f);
    EXPECT_EQ(t.offsetOf(57), 0.0f); // any octave, below 0 too
    EXPECT_EQ(t.offsetOf(-3), 0.0f);
}

TEST(Temperament, NearestTemperedNote)
{
    const TuningRecord none{};
    const Temperament meantone = BuiltInTemperament(TemperamentKind::QuarterCommaMeantone, 0);
    // G#4 sits 17.1 cents low in meantone on C (A at the reference): a pitch 45 cents above G
    // is nearer G#'s tempered pitch (68 - 0.171) than G's (67 + 0.068)...
    EXPECT_EQ(NearestTemperedNote(67.45f, meantone, none), 68);
    // ... where equal temperament rounds it to G.
    EXPECT_EQ(NearestTemperedNote(67.45f, EqualTemperament(), none), 67);
    EXPECT_EQ(NearestTemperedNote(69.0f, meantone, none), 69);

    // Among a tuning's strings, the nearest tempered one: E4 lies 3.4 cents low and F#4 10.3
    // cents low, so 5 cents below F4 is nearer F#4's tempered pitch, though nearer E4 in equal.
    const TuningRecord two{"Two", 2, {64, 66}};
    EXPECT_EQ(NearestTemperedNote(64.95f, meantone, two), 66);
    EXPECT_EQ(NearestTemperedNote(64.95f, EqualTemperament(), two), 64);
    EXPECT_EQ(NearestTemperedNote(64.9f, meantone, two), 64);
    EXPECT_EQ(TemperedPitch(40, EqualTemperament()), 40.0f);
}

// A pure fifth (3:2) over A4 is 0 cents from its target in Pythagorean tuning and 2 cents sharp
// in equal temperament, as the tracker reads it.
TEST(Temperament, PureFifthReadsZeroInPythagoreanAndTwoCentsInEqual)
{
    const TuningRecord none{};
    const Temperament pythagorean = BuiltInTemperament(TemperamentKind::Pythagorean, 0);
    struct Case {
        const Temperament* temperament;
        double cents;
    };
    for (const Case c : {Case{&pythagorean, 0.0}, Case{&EqualTemperament(), 1.955}}) {
        PitchTracker tracker(none, *c.temperament);
        tracker.a4 = 440.0f;
        TrackerUpdate(tracker, 660.0f);
        EXPECT_EQ(tracker.target, 76); // E5
        EXPECT_NEAR((tracker.note - tracker.targetPitch) * 100.0, c.cents, 0.01);
    }
}

// ---------------------------------------------------------------- scale files

std::string ScaleText(const std::array<double, kPitchClasses>& degrees)
{
    std::string text = "! werck3.scl\n!\nWerckmeister III\n 12\n!\n";
    for (int k = 1; k < kPitchClasses; ++k) {
        char line[64];
        std::snprintf(line, sizeof line, " %.6f\n", degrees[k]);
        text += line;
    }
    return text + " 2/1\n";
}

TEST(ScalaFile, RoundTripsATemperament)
{
    const std::array<double, kPitchClasses> degrees =
        BuiltInDegreesCents(TemperamentKind::WerckmeisterIII);
    const ScalaScale scale = ParseScala(ScaleText(degrees));
    ASSERT_EQ(scale.code, common::kOk) << scale.error;
    EXPECT_EQ(scale.description, "Werckmeister III");
    for (int k = 0; k < kPitchClasses; ++k)
        EXPECT_NEAR(scale.degrees[k], degrees[k], 1e-6) << k;
    const Temperament fromFile = MakeTemperament(TemperamentKind::Scala, scale.degrees, 2);
    const Temperament builtIn = BuiltInTemperament(TemperamentKind::WerckmeisterIII, 2);
    for (int pc = 0; pc < kPitchClasses; ++pc)
        EXPECT_NEAR(fromFile.offsets[pc], builtIn.offsets[pc], 1e-6f) << pc;
}

TEST(ScalaFile, ReadsRatiosCommentsAndTrailingText)
{
    // Just intonation as ratios, with CRLF lines, comments between the pitches, text after a
    // value and a whole number for the octave.
    const ScalaScale scale = ParseScala("!just.scl\r\n"
                                        "Just major\r\n"
                                        "12\r\n"
                                        "16/15 semitone\r\n9/8\r\n6/5\r\n! a comment\r\n5/4\r\n"
                                        "4/3\r\n45/32\r\n3/2\r\n8/5\r\n5/3\r\n9/5\r\n15/8\r\n"
                                        "2\r\n! the end\r\n\r\n");
    ASSERT_EQ(scale.code, common::kOk) << scale.error;
    const std::array<double, kPitchClasses> just = BuiltInDegreesCents(TemperamentKind::JustMajor);
    for (int k = 0; k < kPitchClasses; ++k)
        EXPECT_NEAR(scale.degrees[k], just[k], 1e-9) << k;
    // A scale file of the equal-tempered degrees is equal temperament exactly.
    const ScalaScale equal = ParseScala("Equal\n12\n100.\n200.0\n300\n400.0\n500.0\n600.0\n"
                                        "700.0\n800.0\n900.0\n1000.0\n1100.0\n1200.0\n");
    ASSERT_EQ(equal.code, common::kErrBadContent); // "300" is the ratio 300/1, far from 300 cents
    EXPECT_EQ(equal.error.substr(0, 8), "line 5: ");
}

struct FaultCase {
    std::string text;
    const char* error; // the start of the message
};

TEST(ScalaFile, RefusesFaultyFilesNamingTheLine)
{
    const std::string eleven = "x\n12\n100.0\n200.0\n300.0\n400.0\n500.0\n600.0\n700.0\n800.0\n"
                               "900.0\n1000.0\n1100.0\n";
    const FaultCase cases[] = {
        {"", "the file holds no description line"},
        {"! only comments\n!\n", "the file holds no description line"},
        {"desc\n", "line 1: the file ends before the number of notes"},
        {"desc\ntwelve\n", "line 2: the number of notes is missing"},
        {"desc\n7\n", "line 2: the scale has 7 notes; only scales of 12"},
        {"desc\n-12\n", "line 2: the number of notes is missing"},
        {"desc\n99999999999999999999\n", "line 2: the number of notes is missing"},
        {"desc\n12\n100.0\n", "line 3: the file ends after 1 of its 12 pitches"},
        {"desc\n12\n\n", "line 3: a pitch is missing"},
        {"desc\n12\n100.0x\n", "line 3: \"100.0x\" is not a number of cents"},
        {"desc\n12\n1.0.0\n", "line 3: \"1.0.0\" is not a number of cents"},
        {"desc\n12\n.\n", "line 3: \".\" is not a number of cents"},
        {"desc\n12\n-3/2\n", "line 3: \"-3/2\" is not a ratio"},
        {"desc\n12\n3/\n", "line 3: \"3/\" is not a ratio"},
        {"desc\n12\n0/1\n", "line 3: the ratio 0/1 is not a pitch"},
        {"desc\n12\n1/0\n", "line 3: the ratio 1/0 is not a pitch"},
        {"desc\n12\n16/15\n3/2\n", "line 4: degree 2 is 701.955 cents, not within 50 cents of 200"},
        {"desc\n12\n150.0\n", "line 3: degree 1 is 150.000 cents, not within 50"},
        {"desc\n12\n-50.0\n", "line 3: degree 1 is -50.000 cents"},
        {eleven + "1199.0\n", "line 14: the last pitch is 1199.000 cents, not the octave"},
        {eleven + "2/1\n2/1\n", "line 15: text after the scale's 12 pitches"},
        {eleven + "2/1\n" + std::string("\0\x01\xff", 3) + "\n", "line 15: text after"},
        {std::string("x\n12\n\0", 7) + "100.0\n", "line 3: \""},
        {eleven + "2/1\n   \t\n! done", nullptr},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.error ? c.error : "good");
        const ScalaScale scale = ParseScala(c.text);
        if (!c.error) {
            EXPECT_EQ(scale.code, common::kOk) << scale.error;
            continue;
        }
        EXPECT_EQ(scale.code, common::kErrBadContent);
        EXPECT_EQ(scale.error.substr(0, std::string(c.error).size()), c.error) << scale.error;
    }
    const ScalaScale huge = ParseScala(std::string(kMaxScalaBytes + 1, '!'));
    EXPECT_EQ(huge.code, common::kErrBadContent);
    EXPECT_EQ(huge.error, "the file is larger than 65536 bytes: not a scale file");
}

TEST(Temperament, NamesAndKeys)
{
    for (const TemperamentName& n : TemperamentNames()) {
        EXPECT_EQ(TemperamentFromKey(n.key), n.kind);
        EXPECT_LE(std::string(n.shortName).size(), 9u);
    }
    EXPECT_FALSE(TemperamentFromKey("Equal"));
    struct Tonic {
        const char* name;
        int pitchClass; // -1: refused
    };
    for (const Tonic t :
         {Tonic{"C", 0}, Tonic{"d", 2}, Tonic{"F#", 6}, Tonic{"Bb", 10}, Tonic{"Cb", 11},
          Tonic{"B#", 0}, Tonic{"H", -1}, Tonic{"", -1}, Tonic{"C##", -1}, Tonic{"Cx", -1}}) {
        SCOPED_TRACE(t.name);
        const std::optional<int> pc = PitchClassFromName(t.name);
        EXPECT_EQ(pc.value_or(-1), t.pitchClass);
    }
}

} // namespace
} // namespace analysis
