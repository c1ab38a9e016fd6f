// The built-in temperaments from their definitions, the rotation onto a tonic with A kept at the
// reference, the nearest tempered note, and the scale-file reader.
//
// Sections:
//   ---- names
//   ---- built-in temperaments
//   ---- tempered targets
//   ---- scale files
#include "analysis/Temperament.h"

#include "analysis/NoteMath.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace analysis {
namespace {

constexpr int kPitchClassA = 9;

// ---------------------------------------------------------------- names

// clang-format off
constexpr TemperamentName kNames[] = {
    {TemperamentKind::Equal,                "equal",         "Equal",                   "Equal"},
    {TemperamentKind::Pythagorean,          "pythagorean",   "Pythagorean",             "Pythag"},
    {TemperamentKind::QuarterCommaMeantone, "meantone4",     "1/4-comma meantone",      "1/4 MT"},
    {TemperamentKind::SixthCommaMeantone,   "meantone6",     "1/6-comma meantone",      "1/6 MT"},
    {TemperamentKind::WerckmeisterIII,      "werckmeister3", "Werckmeister III",        "Werck III"},
    {TemperamentKind::KirnbergerIII,        "kirnberger3",   "Kirnberger III",          "Kirn III"},
    {TemperamentKind::Vallotti,             "vallotti",      "Vallotti",                "Vallotti"},
    {TemperamentKind::Young,                "young",         "Young",                   "Young"},
    {TemperamentKind::JustMajor,            "just",          "Just intonation (major)", "Just"},
    {TemperamentKind::Scala,                "scala",         "Scala file",              "Scala"},
};
// clang-format on

constexpr const char* kPitchClassNames[kPitchClasses] = {"C",  "C#", "D",  "D#", "E",  "F",
                                                         "F#", "G",  "G#", "A",  "A#", "B"};

// ---------------------------------------------------------------- built-in temperaments

double RatioCents(double ratio)
{
    return 1200.0 * std::log2(ratio);
}

// The circle of fifths from E-flat to G-sharp, the usual place of the wolf for the unequal
// temperaments below; each is defined by how much each of these eleven fifths is narrowed.
constexpr int kChain[kPitchClasses] = {3, 10, 5, 0, 7, 2, 9, 4, 11, 6, 1, 8};
constexpr int kChainIndexOfC = 3;

// The degrees on C of a chain of fifths, fifth i joining kChain[i] and kChain[i + 1], each the
// pure 3:2 fifth narrowed by narrowing[i] cents.
std::array<double, kPitchClasses> FromFifths(const std::array<double, kPitchClasses - 1>& narrowing)
{
    const double pure = RatioCents(1.5);
    std::array<double, kPitchClasses> degrees{};
    double cents = 0.0;
    for (int i = kChainIndexOfC; i + 1 < kPitchClasses; ++i) {
        cents += pure - narrowing[i];
        degrees[kChain[i + 1]] = cents;
    }
    cents = 0.0;
    for (int i = kChainIndexOfC - 1; i >= 0; --i) {
        cents -= pure - narrowing[i];
        degrees[kChain[i]] = cents;
    }
    for (double& d : degrees) {
        d = std::fmod(d, 1200.0);
        if (d < 0)
            d += 1200.0;
    }
    return degrees;
}

// Indices of the fifths in kChain's order.
enum Fifth { EbBb, BbF, FC, CG, GD, DA, AE, EB, BFs, FsCs, CsGs };

} // namespace

std::span<const TemperamentName> TemperamentNames()
{
    return kNames;
}

const TemperamentName& NameOf(TemperamentKind kind)
{
    for (const TemperamentName& n : kNames) {
        if (n.kind == kind)
            return n;
    }
    return kNames[0];
}

std::optional<TemperamentKind> TemperamentFromKey(std::string_view key)
{
    for (const TemperamentName& n : kNames) {
        if (key == n.key)
            return n.kind;
    }
    return std::nullopt;
}

const char* PitchClassName(int pitchClass)
{
    return kPitchClassNames[((pitchClass % kPitchClasses) + kPitchClasses) % kPitchClasses];
}

std::optional<int> PitchClassFromName(std::string_view name)
{
    if (name.empty() || name.size() > 2)
        return std::nullopt;
    // C D E F G A B as semitones above C.
    static constexpr int kLetterClass[7] = {9, 11, 0, 2, 4, 5, 7}; // A .. G
    const char letter = static_cast<char>(name[0] | 0x20);
    if (letter < 'a' || letter > 'g')
        return std::nullopt;
    int pitchClass = kLetterClass[letter - 'a'];
    if (name.size() == 2) {
        if (name[1] == '#')
            pitchClass += 1;
        else if (name[1] == 'b')
            pitchClass += kPitchClasses - 1;
        else
            return std::nullopt;
    }
    return pitchClass % kPitchClasses;
}

std::array<double, kPitchClasses> BuiltInDegreesCents(TemperamentKind kind)
{
    // The commas the historical temperaments distribute: the Pythagorean comma (twelve pure
    // fifths over seven octaves), the syntonic comma 81:80, and the schisma between them.
    const double pythagoreanComma = 12.0 * RatioCents(1.5) - 7.0 * 1200.0;
    const double syntonicComma = RatioCents(81.0 / 80.0);
    const double schisma = pythagoreanComma - syntonicComma;

    std::array<double, kPitchClasses - 1> narrowing{};
    switch (kind) {
    case TemperamentKind::Equal:
    case TemperamentKind::Scala:
        break;
    case TemperamentKind::Pythagorean:
        return FromFifths(narrowing);
    case TemperamentKind::QuarterCommaMeantone:
        narrowing.fill(syntonicComma / 4.0);
        return FromFifths(narrowing);
    case TemperamentKind::SixthCommaMeantone:
        narrowing.fill(syntonicComma / 6.0);
        return FromFifths(narrowing);
    case TemperamentKind::WerckmeisterIII:
        // C-G, G-D, D-A and B-F# narrowed by a quarter of the Pythagorean comma.
        for (int f : {CG, GD, DA, BFs})
            narrowing[f] = pythagoreanComma / 4.0;
        return FromFifths(narrowing);
    case TemperamentKind::KirnbergerIII:
        // C-G-D-A-E narrowed by a quarter of the syntonic comma (a pure major third C-E), F#-C#
        // by the schisma.
        for (int f : {CG, GD, DA, AE})
            narrowing[f] = syntonicComma / 4.0;
        narrowing[FsCs] = schisma;
        return FromFifths(narrowing);
    case TemperamentKind::Vallotti:
        // F-C-G-D-A-E-B narrowed by a sixth of the Pythagorean comma each.
        for (int f : {FC, CG, GD, DA, AE, EB})
            narrowing[f] = pythagoreanComma / 6.0;
        return FromFifths(narrowing);
    case TemperamentKind::Young:
        // Young's second temperament: Vallotti's six narrowed fifths moved up one, C-G .. B-F#.
        for (int f : {CG, GD, DA, AE, EB, BFs})
            narrowing[f] = pythagoreanComma / 6.0;
        return FromFifths(narrowing);
    case TemperamentKind::JustMajor: {
        // Five-limit just intonation on the tonic, its usual asymmetric form.
        static constexpr double kRatios[kPitchClasses][2] = {{1, 1}, {16, 15}, {9, 8},   {6, 5},
                                                             {5, 4}, {4, 3},   {45, 32}, {3, 2},
                                                             {8, 5}, {5, 3},   {9, 5},   {15, 8}};
        std::array<double, kPitchClasses> degrees{};
        for (int k = 0; k < kPitchClasses; ++k)
            degrees[k] = RatioCents(kRatios[k][0] / kRatios[k][1]);
        return degrees;
    }
    }
    std::array<double, kPitchClasses> equal{};
    for (int k = 0; k < kPitchClasses; ++k)
        equal[k] = 100.0 * k;
    return equal;
}

// ---------------------------------------------------------------- tempered targets

float Temperament::offsetOf(int note) const
{
    return offsets[static_cast<size_t>(((note % kPitchClasses) + kPitchClasses) % kPitchClasses)];
}

Temperament MakeTemperament(TemperamentKind kind, const std::array<double, kPitchClasses>& degrees,
                            int tonic)
{
    Temperament t;
    t.kind = kind;
    t.tonic = ((tonic % kPitchClasses) + kPitchClasses) % kPitchClasses;
    // Degree k falls on pitch class tonic + k, whose equal-tempered place is 100 k cents up.
    std::array<double, kPitchClasses> cents{};
    for (int k = 0; k < kPitchClasses; ++k)
        cents[static_cast<size_t>((t.tonic + k) % kPitchClasses)] = degrees[k] - 100.0 * k;
    const double a = cents[kPitchClassA];
    t.equal = true;
    for (int pc = 0; pc < kPitchClasses; ++pc) {
        t.offsets[pc] = static_cast<float>((cents[pc] - a) / 100.0);
        t.equal = t.equal && t.offsets[pc] == 0.0f;
    }
    return t;
}

Temperament BuiltInTemperament(TemperamentKind kind, int tonic)
{
    return MakeTemperament(kind, BuiltInDegreesCents(kind), tonic);
}

const Temperament& EqualTemperament()
{
    static const Temperament equal;
    return equal;
}

float TemperedPitch(int target, const Temperament& temperament)
{
    if (temperament.equal)
        return static_cast<float>(target);
    return static_cast<float>(target) + temperament.offsetOf(target);
}

int NearestTemperedNote(float note, const Temperament& temperament, const TuningRecord& record)
{
    if (temperament.equal)
        return NearestNote(note, record);
    if (record.count > 0) {
        float best = 127.0f;
        int result = NearestNote(note, TuningRecord{});
        for (int i = 0; i < record.count; ++i) {
            const float d = std::fabs(note - TemperedPitch(record.notes[i], temperament));
            if (d < best) {
                best = d;
                result = record.notes[i];
            }
        }
        return result;
    }
    // Offsets lie within a semitone (a scale file's degrees within half of one, before A is
    // moved back to the reference), so the nearest tempered note is within two of the rounded
    // one; the rounded note goes first and wins ties.
    const int rounded = NearestNote(note, TuningRecord{});
    int result = rounded;
    float best = std::fabs(note - TemperedPitch(rounded, temperament));
    for (int candidate : {rounded - 1, rounded + 1, rounded - 2, rounded + 2}) {
        const float d = std::fabs(note - TemperedPitch(candidate, temperament));
        if (d < best) {
            best = d;
            result = candidate;
        }
    }
    return result;
}

// ---------------------------------------------------------------- scale files

namespace {

struct Line {
    std::string_view text;
    int number = 0;
};

// The lines of text one by one, without their '\n' (or "\r\n"), numbered from 1.
class LineReader {
public:
    explicit LineReader(std::string_view text) : rest_(text) {}
    bool next(Line& line)
    {
        if (done_)
            return false;
        const size_t end = rest_.find('\n');
        line.text = rest_.substr(0, end);
        line.number = ++number_;
        if (end == std::string_view::npos) {
            done_ = true;
            if (line.text.empty()) {
                --number_; // the text ended with its last line's newline
                return false;
            }
        } else {
            rest_.remove_prefix(end + 1);
        }
        if (!line.text.empty() && line.text.back() == '\r')
            line.text.remove_suffix(1);
        return true;
    }
    int lastNumber() const { return number_; }

private:
    std::string_view rest_;
    int number_ = 0;
    bool done_ = false;
};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view TrimLeft(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    return s;
}

// The leading run of digits as a number below 10^18; false for none or more.
bool TakeDigits(std::string_view& s, uint64_t& value, int& digits)
{
    value = 0;
    digits = 0;
    while (!s.empty() && s.front() >= '0' && s.front() <= '9') {
        if (++digits > 18)
            return false;
        value = value * 10 + static_cast<uint64_t>(s.front() - '0');
        s.remove_prefix(1);
    }
    return true;
}

// What may follow a value: nothing, or blanks and then anything (the format's comment).
bool EndsValue(std::string_view rest)
{
    return rest.empty() || IsBlank(rest.front());
}

std::string AtLine(int number, const std::string& what)
{
    return "line " + std::to_string(number) + ": " + what;
}

// "\"value\"" and what follows, built by appending (GCC's -O3 warns, wrongly, about the
// temporaries of a chain of + here).
std::string Quoted(std::string_view value, const char* rest)
{
    std::string text;
    text.reserve(value.size() + 2 + std::char_traits<char>::length(rest));
    text.push_back('"');
    text.append(value);
    text.push_back('"');
    text.append(rest);
    return text;
}

// One pitch line's value in cents, or an error.
bool ReadPitch(std::string_view text, double& cents, std::string& why)
{
    std::string_view s = TrimLeft(text);
    if (s.empty()) {
        why = "a pitch is missing (cents such as 701.955, or a ratio such as 3/2)";
        return false;
    }
    const std::string_view value = s.substr(0, s.find_first_of(" \t"));
    if (value.find('.') != std::string_view::npos) {
        bool negative = false;
        if (s.front() == '-' || s.front() == '+') {
            negative = s.front() == '-';
            s.remove_prefix(1);
        }
        uint64_t whole = 0;
        uint64_t fraction = 0;
        int wholeDigits = 0;
        int fractionDigits = 0;
        bool ok = TakeDigits(s, whole, wholeDigits) && !s.empty() && s.front() == '.';
        if (ok) {
            s.remove_prefix(1);
            ok = TakeDigits(s, fraction, fractionDigits) && wholeDigits + fractionDigits > 0 &&
                 EndsValue(s);
        }
        if (!ok) {
            why = Quoted(value, " is not a number of cents");
            return false;
        }
        cents = static_cast<double>(whole) +
                static_cast<double>(fraction) / std::pow(10.0, fractionDigits);
        if (negative)
            cents = -cents;
        return true;
    }
    uint64_t numerator = 0;
    uint64_t denominator = 1;
    int digits = 0;
    bool ok = TakeDigits(s, numerator, digits) && digits > 0;
    if (ok && !s.empty() && s.front() == '/') {
        s.remove_prefix(1);
        ok = TakeDigits(s, denominator, digits) && digits > 0;
    }
    if (!ok || !EndsValue(s)) {
        why = Quoted(value, " is not a ratio such as 3/2 or cents such as 701.955");
        return false;
    }
    if (numerator == 0 || denominator == 0) {
        why = "the ratio ";
        why.append(value);
        why.append(" is not a pitch");
        return false;
    }
    cents = RatioCents(static_cast<double>(numerator) / static_cast<double>(denominator));
    return true;
}

std::string Cents(double cents)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.3f cents", cents);
    return text;
}

} // namespace

ScalaScale ParseScala(std::string_view text)
{
    ScalaScale scale;
    if (text.size() > kMaxScalaBytes) {
        scale.error = "the file is larger than " + std::to_string(kMaxScalaBytes) +
                      " bytes: not a scale file";
        return scale;
    }
    LineReader lines(text);
    Line line;
    // 1. The description: the first line that is not a comment.
    bool found = false;
    while (!found && lines.next(line))
        found = line.text.empty() || line.text.front() != '!';
    if (!found) {
        scale.error = "the file holds no description line: not a scale file";
        return scale;
    }
    scale.description = std::string(line.text);

    // 2. The number of notes.
    found = false;
    while (!found && lines.next(line))
        found = line.text.empty() || line.text.front() != '!';
    if (!found) {
        scale.error = AtLine(lines.lastNumber(), "the file ends before the number of notes");
        return scale;
    }
    {
        std::string_view s = TrimLeft(line.text);
        uint64_t count = 0;
        int digits = 0;
        if (!TakeDigits(s, count, digits) || digits == 0 || !EndsValue(s)) {
            scale.error = AtLine(line.number, "the number of notes is missing");
            return scale;
        }
        if (count != kPitchClasses) {
            scale.error = AtLine(line.number, "the scale has " + std::to_string(count) +
                                                  " notes; only scales of 12 can be used");
            return scale;
        }
    }

    // 3. Twelve pitches, the last the octave; each degree near its equal-tempered place.
    int degree = 1;
    while (degree <= kPitchClasses && lines.next(line)) {
        if (!line.text.empty() && line.text.front() == '!')
            continue;
        double cents = 0.0;
        std::string why;
        if (!ReadPitch(line.text, cents, why)) {
            scale.error = AtLine(line.number, why);
            return scale;
        }
        if (degree == kPitchClasses) {
            if (std::fabs(cents - 1200.0) > 0.0005) {
                scale.error = AtLine(line.number, "the last pitch is " + Cents(cents) +
                                                      ", not the octave (2/1 or 1200.0)");
                return scale;
            }
        } else {
            if (!(std::fabs(cents - 100.0 * degree) < 50.0)) {
                scale.error = AtLine(line.number, "degree " + std::to_string(degree) + " is " +
                                                      Cents(cents) + ", not within 50 cents of " +
                                                      std::to_string(100 * degree));
                return scale;
            }
            scale.degrees[static_cast<size_t>(degree)] = cents;
        }
        ++degree;
    }
    if (degree <= kPitchClasses) {
        scale.error =
            AtLine(lines.lastNumber(),
                   "the file ends after " + std::to_string(degree - 1) + " of its 12 pitches");
        return scale;
    }
    // 4. Nothing but comments and blank lines after them.
    while (lines.next(line)) {
        if (!TrimLeft(line.text).empty() && line.text.front() != '!') {
            scale.error = AtLine(line.number, "text after the scale's 12 pitches");
            return scale;
        }
    }
    scale.code = common::kOk;
    return scale;
}

} // namespace analysis
