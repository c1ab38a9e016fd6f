// zarvio-analyze's command line: modes, reference, formats and files; the tuning's options; a
// scale file taken once the program has read it.
#include "programs/analyze/AnalyzerArgs.h"

#include "analysis/Temperament.h"
#include "common/ErrorCodes.h"
#include "tuning/Mode.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// One row of the table below. The mode, a4 and format are compared only when ok is true, so
// refused rows carry {} and 0 there as fillers.
struct ArgsCase {
    // The arguments alone, with no program name in front: the parser gets exactly this list and
    // its length.
    std::vector<const char*> args;
    bool ok;
    tuning::Mode mode;
    float a4;
    app::AnalyzerFormat format;
};

TEST(AnalyzerArgs, ParsesModesReferenceAndFormat)
{
    using F = app::AnalyzerFormat;
    // The first row pins the defaults: General, 440 Hz, Csv. The reference range includes both its
    // ends: 430 and 450 pass, 429.9 and 450.01 are refused. Options may stand before or after the
    // file. A picture's extension may be in capitals (Out.SVG), but a name that is nothing but an
    // extension (.png, dir/.svg) is refused.
    const ArgsCase cases[] = {
        {{"a.wav"}, true, tuning::Mode::General, 440.0f, F::Csv},
        {{"--mode", "guitar", "a.wav"}, true, tuning::Mode::Guitar, 440.0f, F::Csv},
        {{"--mode", "violin", "a.wav"}, true, tuning::Mode::Violin, 440.0f, F::Csv},
        {{"--mode", "viola", "a.wav"}, true, tuning::Mode::Viola, 440.0f, F::Csv},
        {{"--mode", "cello", "a.wav"}, true, tuning::Mode::Cello, 440.0f, F::Csv},
        {{"--mode", "singing", "-"}, true, tuning::Mode::Singing, 440.0f, F::Csv},
        {{"a.wav", "--a4", "430"}, true, tuning::Mode::General, 430.0f, F::Csv},
        {{"--a4", "450", "--format", "text", "a.wav"},
         true,
         tuning::Mode::General,
         450.0f,
         F::Text},
        {{"--a4", "441.5", "--format", "csv", "a.wav"},
         true,
         tuning::Mode::General,
         441.5f,
         F::Csv},
        {{"--a4", "429.9", "a.wav"}, false, {}, 0, F::Csv},
        {{"--a4", "450.01", "a.wav"}, false, {}, 0, F::Csv},
        {{"--a4", "nan", "a.wav"}, false, {}, 0, F::Csv},
        {{"--a4", "440Hz", "a.wav"}, false, {}, 0, F::Csv},
        {{"--a4"}, false, {}, 0, F::Csv},
        {{"--mode", "banjo", "a.wav"}, false, {}, 0, F::Csv},
        {{"--format", "json", "a.wav"}, false, {}, 0, F::Csv},
        {{"--frobnicate", "a.wav"}, false, {}, 0, F::Csv},
        {{"a.wav", "b.wav", "--notes"}, true, tuning::Mode::General, 440.0f, F::Csv},
        {{"a.wav", "b.wav", "--summary"}, true, tuning::Mode::General, 440.0f, F::Csv},
        {{"--notes", "--summary", "a.wav"}, true, tuning::Mode::General, 440.0f, F::Csv},
        {{"a.wav", "b.wav", "--notes", "--summary"}, false, {}, 0, F::Csv}, // one table of notes
        {{"--plot", "out.png", "a.wav"}, true, tuning::Mode::General, 440.0f, F::Csv},
        {{"--plot", "Out.SVG", "-"}, true, tuning::Mode::General, 440.0f, F::Csv},
        {{"--plot", "out.png", "a.wav", "b.wav"}, false, {}, 0, F::Csv}, // one picture, one file
        {{"--plot", "out.jpg", "a.wav"}, false, {}, 0, F::Csv},
        {{"--plot", ".png", "a.wav"}, false, {}, 0, F::Csv},
        {{"--plot", "dir/.svg", "a.wav"}, false, {}, 0, F::Csv},
        {{"--plot"}, false, {}, 0, F::Csv},
        {{"-", "a.wav", "-"}, false, {}, 0, F::Csv}, // standard input can be read once
        {{}, false, {}, 0, F::Csv},
    };
    for (const ArgsCase& c : cases) {
        std::string trace;
        for (const char* a : c.args)
            trace += std::string(a) + " ";
        SCOPED_TRACE(trace);
        // For the row without arguments the count is 0 and data() may be null, so the parser must
        // not look at the list before it has checked the count.
        const analyze::AnalyzerArgs got =
            analyze::ParseAnalyzerArgs(static_cast<int>(c.args.size()), c.args.data());
        EXPECT_EQ(got.code, c.ok ? common::kOk : common::kErrBadArgument);
        // A refusal must come with a message. What the options hold after one is left open, so the
        // checks below are skipped.
        if (!c.ok) {
            EXPECT_FALSE(got.error.empty());
            continue;
        }
        EXPECT_EQ(got.options.mode, c.mode);
        EXPECT_FLOAT_EQ(got.options.a4Hz, c.a4);
        EXPECT_EQ(got.options.format, c.format);
    }
    // Names out of alphabetical order, with standard input between them, show that the files stay
    // in the order given and that the single file field takes the first. The 4 passed below is
    // this array's length, kept in step by hand.
    const char* several[] = {"b.wav", "-", "a.wav", "--notes"};
    EXPECT_TRUE(analyze::ParseAnalyzerArgs(4, several).options.temperament.equal);
    const analyze::AnalyzerArgs got = analyze::ParseAnalyzerArgs(4, several);
    EXPECT_EQ(got.options.files, (std::vector<std::string>{"b.wav", "-", "a.wav"}));
    EXPECT_EQ(got.options.file, "b.wav");
    EXPECT_TRUE(got.options.notes);
    // Only the flag is checked here and for --version, not the code returned without a file.
    const char* help[] = {"--help"};
    EXPECT_TRUE(analyze::ParseAnalyzerArgs(1, help).options.help);
    const char* version[] = {"--version"};
    EXPECT_TRUE(analyze::ParseAnalyzerArgs(1, version).options.version);
}

struct TuningArgsCase {
    std::vector<const char*> args;
    // An empty string is not a refusal: the line is accepted and the tuning has nothing to
    // describe.
    const char* description; // nullptr: refused
};

TEST(AnalyzerArgs, ParsesTemperamentTonicScaleFileAndTransposition)
{
    // A tonic changes nothing in equal temperament, so the second row describes as empty. A flat
    // tonic is accepted but named by its sharp: Bb comes back as A#. Temperament names are
    // case-sensitive, and in the row with only "--temperament a.wav" the option takes the file
    // name as its value.
    const TuningArgsCase cases[] = {
        {{"a.wav"}, ""},
        {{"--temperament", "equal", "--tonic", "D", "--transpose", "c", "a.wav"}, ""},
        {{"--temperament", "werckmeister3", "--tonic", "D", "a.wav"}, "Werckmeister III on D"},
        {{"--tonic", "Bb", "--temperament", "meantone4", "a.wav"}, "1/4-comma meantone on A#"},
        {{"--temperament", "just", "--transpose", "bb", "a.wav"},
         "Just intonation (major) on C, names for B-flat"},
        {{"--transpose", "octave-down", "a.wav"}, "names for an octave down"},
        {{"--temperament", "scala", "a.wav"}, nullptr}, // the file comes with --scala
        {{"--temperament", "Werckmeister3", "a.wav"}, nullptr},
        {{"--temperament", "a.wav"}, nullptr},
        {{"--tonic", "H", "a.wav"}, nullptr},
        {{"--transpose", "B-flat", "a.wav"}, nullptr},
        {{"--scala", "", "a.wav"}, nullptr},
        {{"--scala", "x.scl", "--temperament", "young", "a.wav"}, nullptr},
    };
    for (const TuningArgsCase& c : cases) {
        std::string trace;
        for (const char* a : c.args)
            trace += std::string(a) + " ";
        SCOPED_TRACE(trace);
        const analyze::AnalyzerArgs got =
            analyze::ParseAnalyzerArgs(static_cast<int>(c.args.size()), c.args.data());
        // Both sides are reduced to accepted or refused. This must be an ASSERT: if a line that
        // should be refused were accepted, the comparison below would read a null description. A
        // mismatch therefore ends the test, and later rows do not run.
        ASSERT_EQ(got.code == common::kOk, c.description != nullptr) << got.error;
        if (got.code == common::kOk) {
            EXPECT_EQ(app::TuningDescription(got.options), c.description);
        }
    }
}

// Parsing keeps only the scale file's name; UseScalaScale then takes the file's text and fills in
// the temperament. The same options go through a refused text first and a good one second, so a
// failure must leave them usable.
TEST(AnalyzerArgs, ScaleFileBecomesTheTemperamentOrIsRefused)
{
    const char* args[] = {"--scala", "x.scl", "--tonic", "G", "a.wav"};
    analyze::AnalyzerArgs got = analyze::ParseAnalyzerArgs(5, args);
    ASSERT_EQ(got.code, common::kOk);
    EXPECT_TRUE(got.options.temperament.equal); // until the file is read
    std::string why;
    EXPECT_EQ(app::UseScalaScale(got.options, "desc\n12\n100.0\n", why), common::kErrBadContent);
    EXPECT_EQ(why, "line 3: the file ends after 1 of its 12 pitches");
    EXPECT_TRUE(got.options.temperament.equal);
    // The line starting with "!" is a comment in the Scala format, so the description is the
    // second line, Pythagorean. Twelve ratios follow the count, the last being the octave 2/1.
    const std::string pythagorean = "! p.scl\nPythagorean\n12\n2187/2048\n9/8\n32/27\n81/64\n"
                                    "4/3\n729/512\n3/2\n6561/4096\n27/16\n16/9\n243/128\n2/1\n";
    EXPECT_EQ(app::UseScalaScale(got.options, pythagorean, why), common::kOk);
    EXPECT_EQ(got.options.temperament.kind, analysis::TemperamentKind::Scala);
    // Semitones above C, so G is 7. It was set by --tonic during parsing and has to survive the
    // loading of the scale.
    EXPECT_EQ(got.options.temperament.tonic, 7);
    // The line joins three sources: the file name from --scala, the description from the scale's
    // text and the tonic from --tonic.
    EXPECT_EQ(app::AnalyzerPreamble(got.options), "# scale file x.scl (Pythagorean) on G\n");
}

} // namespace
