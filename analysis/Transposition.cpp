/*
 * Looks up transpositions by key or by semitone shift in one constant table, and applies a shift
 * to note numbers. The table has static storage, so the returned spans, references and pointers
 * stay valid throughout the run.
 */
#include "analysis/Transposition.h"

#include <algorithm>

namespace analysis {
namespace {

// clang-format off
constexpr Transposition kTranspositions[] = {
    {"c",           "Concert pitch (C)",                      "",    "concert pitch", "a C instrument", 0},
    {"bb",          "B\u266D (trumpet, clarinet, tenor sax)", "Bb",  "B-flat",        "a B-flat instrument", 2},
    {"eb",          "E\u266D (alto sax, E\u266D clarinet)",   "Eb",  "E-flat",        "an E-flat instrument", 9},
    {"f",           "F (horn, cor anglais)",                  "F",   "F",             "an F instrument", 7},
    {"g",           "G (alto flute)",                         "G",   "G",             "a G instrument", 5},
    {"a",           "A (clarinet in A)",                      "A",   "A",             "an A instrument", 3},
    {"octave-up",   "Octave up (piccolo, glockenspiel)",      "8va", "an octave up",  "an instrument an octave up", -12},
    {"octave-down", "Octave down (guitar, double bass)",      "8vb", "an octave down", "an instrument an octave down", 12},
};
// clang-format on

} // namespace

std::span<const Transposition> Transpositions()
{
    return kTranspositions;
}

const Transposition& ConcertPitch()
{
    // Relies on the concert pitch row staying first in the table.
    return kTranspositions[0];
}

std::optional<const Transposition*> TranspositionFromKey(std::string_view key)
{
    for (const Transposition& t : kTranspositions) {
        if (key == t.key)
            return &t;
    }
    return std::nullopt;
}

const Transposition& TranspositionOf(int semitones)
{
    for (const Transposition& t : kTranspositions) {
        // Shifts are matched exactly, not modulo an octave: 14 does not find the row for 2 and
        // ends as concert pitch.
        if (t.semitones == semitones)
            return t;
    }
    return ConcertPitch();
}

int WrittenNote(int concertNote, int semitones)
{
    // Returning here also skips the clamp, so an out-of-range note comes back unchanged.
    if (semitones == 0)
        return concertNote; // concert pitch names every note as it is
    // Near the ends different notes can merge: 120 + 12 and 119 + 12 both give 127.
    return std::clamp(concertNote + semitones, 0, 127);
}

} // namespace analysis
