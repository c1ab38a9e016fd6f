// Transpositions: the names a transposing instrument's player reads. A B-flat trumpet sounds a
// tone below its written note, so its concert B-flat is shown as C. Only names move: every
// pitch, target and tone stays at concert pitch. Any thread.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace analysis {

struct Transposition {
    const char* key;        // the command-line and preferences word: "bb"
    const char* menuName;   // UTF-8, for the menu: "B♭ (trumpet, clarinet, tenor sax)"
    const char* headerName; // the header's few characters, in the built-in font: "Bb"; "" for C
    const char* reportName; // for the analyzer's report: "B-flat"
    const char* instrument; // for the Info box: "a B-flat instrument"
    int semitones;          // written minus sounding NoteNumber: +2 for B-flat
};

// Every transposition in menu order; the first is concert pitch.
std::span<const Transposition> Transpositions();
const Transposition& ConcertPitch();
// The transposition of a key (exact, lower case), or nullopt.
std::optional<const Transposition*> TranspositionFromKey(std::string_view key);
// The transposition of a semitone shift, concert pitch for one that names none.
const Transposition& TranspositionOf(int semitones);

// The written NoteNumber of a sounding one, kept within 0..127 so that it still has a name
// (at concert pitch, the note itself).
int WrittenNote(int concertNote, int semitones);

} // namespace analysis
