// Temperaments: what each note's target pitch is when the scale is not equal-tempered. A
// temperament is twelve offsets from the equal-tempered notes, one per pitch class, rotated so
// that its first degree falls on the chosen tonic and shifted so that A keeps the A4 reference.
// Measured pitches, the spiral and the detector stay on the equal-tempered NoteNumber scale; only
// the pitch a note is compared with (and the tone it plays) moves. Pure arithmetic, any thread.
#pragma once

#include "analysis/TuningRecord.h"
#include "common/ErrorCodes.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace analysis {

inline constexpr int kPitchClasses = 12;

enum class TemperamentKind {
    Equal,
    Pythagorean,
    QuarterCommaMeantone,
    SixthCommaMeantone,
    WerckmeisterIII,
    KirnbergerIII,
    Vallotti,
    Young,
    JustMajor,
    Scala, // twelve degrees read from a scale file
};

struct TemperamentName {
    TemperamentKind kind;
    const char* key;       // the command-line and preferences word: "werckmeister3"
    const char* name;      // for menus and reports: "Werckmeister III"
    const char* shortName; // for the header, at most 9 characters: "Werck III"
};

// Every kind in menu order, Equal first and Scala last.
std::span<const TemperamentName> TemperamentNames();
const TemperamentName& NameOf(TemperamentKind kind);
// The kind of a key (exact, lower case), or nullopt.
std::optional<TemperamentKind> TemperamentFromKey(std::string_view key);

// "C", "C#", ... "B" for a pitch class 0..11; the tonic's spelling on menus and command lines.
const char* PitchClassName(int pitchClass);
// The pitch class of "C" .. "B", with '#' or 'b' after the letter ("F#", "Bb"; case of the
// letter ignored), or nullopt.
std::optional<int> PitchClassFromName(std::string_view name);

// The twelve degrees of a built-in temperament on C, in cents above C (degree 0 is 0), derived
// from the tuning's own definition. Not for Scala.
std::array<double, kPitchClasses> BuiltInDegreesCents(TemperamentKind kind);

struct Temperament {
    TemperamentKind kind = TemperamentKind::Equal;
    int tonic = 0; // the pitch class (0 = C .. 11 = B) that the first degree falls on
    // Semitones from the equal-tempered note, per pitch class C .. B; offsets[9] (A) is 0.
    std::array<float, kPitchClasses> offsets{};
    // Every offset is 0: targets and tones are then exactly the equal-tempered ones.
    bool equal = true;

    // The offset of a NoteNumber's pitch class (any note, negative ones too).
    float offsetOf(int note) const;
};

// The temperament whose degrees (cents above the tonic, degree 0 first) fall on tonic 0..11.
Temperament MakeTemperament(TemperamentKind kind, const std::array<double, kPitchClasses>& degrees,
                            int tonic);
Temperament BuiltInTemperament(TemperamentKind kind, int tonic);
// The equal temperament, shared by everything that has no other.
const Temperament& EqualTemperament();

// The note of record (or, for a record without notes, any NoteNumber) whose tempered pitch lies
// nearest to note; ties go to the note listed first (without a record, to the rounded note).
// With an equal temperament this is NearestNote itself.
int NearestTemperedNote(float note, const Temperament& temperament, const TuningRecord& record);
// The tempered pitch of target as a fractional NoteNumber, in single precision; exactly
// float(target) in equal temperament.
float TemperedPitch(int target, const Temperament& temperament);

// ---- scale files

inline constexpr std::size_t kMaxScalaBytes = 65536; // a longer file is refused, not read

struct ScalaScale {
    int code = common::kErrBadContent; // common::kOk once the whole text is taken
    std::string error;       // otherwise: "line N: what is wrong" (or what is wrong at all)
    std::string description; // the file's description line, as it stands
    std::array<double, kPitchClasses> degrees{}; // cents above the first degree; [0] is 0
};

// Reads a scale file's text: '!' lines are comments; then a description line, the number of
// notes (12: only such scales map onto the twelve note names), and one pitch per line, each
// either cents (a number with a '.') or a ratio ("3/2", "2"), optionally followed by blanks and
// any text. The twelfth pitch must be the octave, and every degree must lie within 50 cents of
// its equal-tempered place, so that each note keeps its name. Anything else is refused with the
// line it was found on.
ScalaScale ParseScala(std::string_view text);

} // namespace analysis
