// The command line: every option, both value forms, and the lines that end with status 2.
#include "programs/zarvio/Options.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zarvio {
namespace {

using Args = std::vector<std::string>;

// Scale and seconds use 0 for "not given". That value cannot come from the command line, because
// an explicit 0 is refused for both options, as the bounds test below checks.
TEST(ShellOptions, NoArgumentsRunsWithDefaults)
{
    const ParseResult r = ParseOptions(Args{});
    EXPECT_EQ(r.status, ParseStatus::Run);
    EXPECT_EQ(r.options.scale, 0);
    EXPECT_EQ(r.options.seconds, 0);
    EXPECT_FALSE(r.options.headless);
    EXPECT_FALSE(r.options.diagnostics);
    EXPECT_TRUE(r.options.inputFile.empty());
}

TEST(ShellOptions, EveryOptionInBothForms)
{
    const ParseResult a =
        ParseOptions(Args{"--input", "demo.wav", "--scale", "3", "--seconds", "7", "--snapshot",
                          "shot.png", "--headless", "--diagnostics", "--record", "take.flac"});
    const ParseResult b =
        ParseOptions(Args{"--input=demo.wav", "--scale=3", "--seconds=7", "--snapshot=shot.png",
                          "--headless", "--diagnostics", "--record=take.flac"});
    // Both spellings go through one set of checks, so a value form that handles an option
    // differently fails here. The ASSERT leaves the test at once, since the options mean nothing
    // after a failed parse.
    for (const ParseResult* r : {&a, &b}) {
        ASSERT_EQ(r->status, ParseStatus::Run) << r->message;
        EXPECT_EQ(r->options.inputFile, "demo.wav");
        EXPECT_EQ(r->options.scale, 3);
        EXPECT_EQ(r->options.seconds, 7);
        EXPECT_EQ(r->options.snapshotFile, "shot.png");
        EXPECT_EQ(r->options.recordFile, "take.flac");
        EXPECT_TRUE(r->options.headless);
        EXPECT_TRUE(r->options.diagnostics);
    }
    // The space in the device name needs no quoting, because each element is already one whole
    // argument. Listing devices is an option under status Run, unlike help and version, which have
    // statuses of their own.
    const ParseResult d = ParseOptions(Args{"--device", "USB Mic", "--list-devices"});
    ASSERT_EQ(d.status, ParseStatus::Run);
    EXPECT_EQ(d.options.deviceName, "USB Mic");
    EXPECT_TRUE(d.options.listDevices);
    // A value may itself start with dashes when it is the next argument.
    EXPECT_EQ(ParseOptions(Args{"--input", "--odd.wav"}).options.inputFile, "--odd.wav");
}

TEST(ShellOptions, HelpAndVersion)
{
    EXPECT_EQ(ParseOptions(Args{"--help"}).status, ParseStatus::Help);
    EXPECT_EQ(ParseOptions(Args{"--version"}).status, ParseStatus::Version);
    // Help wins over version even when it comes second, and a bad option after --help still gives
    // Error, so parsing cannot stop at the first match.
    EXPECT_EQ(ParseOptions(Args{"--version", "--help"}).status, ParseStatus::Help);
    EXPECT_EQ(ParseOptions(Args{"--help", "--bogus"}).status, ParseStatus::Error);
    EXPECT_STREQ(kProgramVersionLine, "zarvio 2.2.1");
    EXPECT_NE(UsageText().find("--snapshot FILE"), std::string::npos);
}

TEST(ShellOptions, ScaleAndSecondsBounds)
{
    struct Case {
        const char* option;
        const char* value;
        int expected; // 0: refused
    };
    // Zero can stand for "refused" in this table because it lies outside both accepted ranges, 1
    // to 8 and 1 to 86400. Values must be bare digits: a sign, a leading space or a trailing
    // character is refused. The twenty-digit value exceeds even an unsigned 64-bit integer, so it
    // must be caught as an overflow and not wrap into range.
    const Case cases[] = {
        {"--scale", "1", 1},   {"--scale", "8", 8},       {"--scale", "0", 0},
        {"--scale", "9", 0},   {"--scale", "-1", 0},      {"--scale", "+2", 0},
        {"--scale", "2x", 0},  {"--scale", " 2", 0},      {"--scale", "", 0},
        {"--scale", "2.0", 0}, {"--seconds", "1", 1},     {"--seconds", "86400", 86400},
        {"--seconds", "0", 0}, {"--seconds", "86401", 0}, {"--seconds", "99999999999999999999", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " '" + c.value + "'");
        const ParseResult r = ParseOptions(Args{c.option, c.value});
        if (c.expected == 0) {
            EXPECT_EQ(r.status, ParseStatus::Error);
            EXPECT_FALSE(r.message.empty());
        } else {
            ASSERT_EQ(r.status, ParseStatus::Run) << r.message;
            const int got =
                std::string(c.option) == "--scale" ? r.options.scale : r.options.seconds;
            EXPECT_EQ(got, c.expected);
        }
    }
}

TEST(ShellOptions, GainTakesWholeDecibelsFromZeroToThirty)
{
    // Unset is -1 here and not 0, because 0 dB is a valid gain.
    EXPECT_EQ(ParseOptions(Args{}).options.gainDb, -1) << "unset: the saved sensitivity";
    for (const char* value : {"0", "18", "30", "7"}) {
        const ParseResult r = ParseOptions(Args{"--gain", value});
        ASSERT_EQ(r.status, ParseStatus::Run) << value << ": " << r.message;
        EXPECT_EQ(r.options.gainDb, std::stoi(value));
    }
    EXPECT_EQ(ParseOptions(Args{"--gain=12"}).options.gainDb, 12);
    // A plain std::stoi would read "+3" as 3, "3.5" as 3 and "12dB" as 12, so the parser has to
    // check the whole text and not just its leading number.
    for (const char* value : {"31", "-3", "+3", "3.5", "", "12dB"}) {
        const ParseResult r = ParseOptions(Args{"--gain", value});
        EXPECT_EQ(r.status, ParseStatus::Error) << value;
        EXPECT_NE(r.message.find("--gain"), std::string::npos) << r.message;
    }
    EXPECT_NE(UsageText().find("--gain DB|auto"), std::string::npos);
    // The word auto sets a flag beside gainGiven, which is what tells it from a line without
    // --gain. It is matched by exact case, so "Auto" is an error.
    const ParseResult automatic = ParseOptions(Args{"--gain=auto"});
    ASSERT_EQ(automatic.status, ParseStatus::Run) << automatic.message;
    EXPECT_TRUE(automatic.options.gainGiven);
    EXPECT_TRUE(automatic.options.gainAuto);
    EXPECT_FALSE(ParseOptions(Args{}).options.gainGiven);
    EXPECT_EQ(ParseOptions(Args{"--gain", "Auto"}).status, ParseStatus::Error);
}

TEST(ShellOptions, TemperamentTonicScaleFileAndTransposition)
{
    const ParseResult none = ParseOptions(Args{});
    EXPECT_FALSE(none.options.temperament || none.options.tonic || none.options.transposition);
    const ParseResult r = ParseOptions(
        Args{"--temperament=vallotti", "--tonic", "Eb", "--transpose", "eb", "--headless"});
    ASSERT_EQ(r.status, ParseStatus::Run) << r.message;
    EXPECT_EQ(r.options.temperament, analysis::TemperamentKind::Vallotti);
    // Semitones above C: C is 0, D is 2, so Eb is 3.
    EXPECT_EQ(r.options.tonic, 3);
    // The transposition counts the other way from the tonic: Eb lies 3 above C, and 12 - 3 = 9
    // semitones lead from Eb up to the next C.
    EXPECT_EQ(r.options.transposition, 9);
    // A scale file leaves the temperament unset. The two exclude each other, so giving both is
    // among the errors below, as is "scala" used as a temperament name.
    const ParseResult scala = ParseOptions(Args{"--scala", "my tuning.scl", "--tonic=G"});
    ASSERT_EQ(scala.status, ParseStatus::Run) << scala.message;
    EXPECT_EQ(scala.options.scalaFile, "my tuning.scl");
    EXPECT_FALSE(scala.options.temperament);
    for (const Args& bad :
         {Args{"--temperament", "scala"}, Args{"--temperament", "werckmeister"},
          Args{"--tonic", "X"}, Args{"--tonic="}, Args{"--transpose", "Bb"}, Args{"--scala", ""},
          Args{"--scala", "a.scl", "--temperament", "just"}, Args{"--temperament"}}) {
        SCOPED_TRACE(bad[0]);
        const ParseResult e = ParseOptions(bad);
        EXPECT_EQ(e.status, ParseStatus::Error);
        EXPECT_FALSE(e.message.empty());
    }
}

TEST(ShellOptions, MalformedLinesAreUsageErrors)
{
    // These cover unknown names, stray words, missing or empty values, values given to plain
    // flags, and two input sources at once. "--inputx" shows that a known option followed by more
    // letters does not match. The last entry passes its length, 8, so that the string keeps its
    // embedded NUL; built from the bare literal it would end at "--in".
    const Args cases[] = {
        {"--bogus"},
        {"-h"},
        {"input.wav"},
        {"--"},
        {"--", "file"},
        {"--input"},
        {"--scale"},
        {"--input="},
        {"--device", ""},
        {"--headless=yes"},
        {"--help=1"},
        {"--inputx", "a.wav"},
        {"--input", "a.wav", "--device", "mic"},
        {std::string("--in\0put", 8), "a.wav"},
    };
    for (const Args& args : cases) {
        SCOPED_TRACE(args.front());
        const ParseResult r = ParseOptions(args);
        // The size check matters: "--" followed by "file" must still fail, because words after the
        // separator are refused too.
        if (args.size() == 1 && args.front() == "--") {
            EXPECT_EQ(r.status, ParseStatus::Run); // a lone "--" ends an empty option list
            continue;
        }
        EXPECT_EQ(r.status, ParseStatus::Error);
        EXPECT_FALSE(r.message.empty());
    }
    EXPECT_EQ(kUsageExitStatus, 2);
}

TEST(ShellOptions, ArgvForm)
{
    // The count of 3 leaves out the closing null pointer. The first element is the program's name
    // and has to be skipped, since a bare word would otherwise be refused as "input.wav" is above.
    const char* argv[] = {"zarvio", "--scale", "2", nullptr};
    const ParseResult r = ParseOptions(3, argv);
    ASSERT_EQ(r.status, ParseStatus::Run);
    EXPECT_EQ(r.options.scale, 2);
}

} // namespace
} // namespace zarvio
