#!/usr/bin/env python3
"""A mutation pass: applies one small source change at a time to a scratch copy of the tree,
rebuilds, runs every test that needs nothing but the processor and prints which changes survived.

Usage: mutate.py [--tree DIR] [--only ID,GLOB,..] [--list] [--jobs N] [--no-sync]

The scratch tree (default /tmp/mutation-tree) is refreshed from this checkout on every run
(build directories and .git left out) and built there with a plain RelWithDebInfo build
(no sanitizers, for speed). Each change is a (file, text, replacement) taken from the code's own
branches: a comparison flipped or its bound moved, a constant nudged, a step, branch or call
removed, a factor changed. The text must occur exactly once in the file, so a change never lands
somewhere else after the code moves; a change whose text is gone is reported as stale.

A change that does not build is listed apart; one is killed when a test fails. The quick stage
runs the test programs of the mutated folder first, then the other per-library ones, and stops at
the first failure; a change that passes them is then run through the rest of the suite, every
test but those labelled as needing a sound device or server or an X server
(ctest -LE 'devices|e2e|desktop|jack': the soak hour, the hostile files and the desktop program's
runs on files included), before it is called a survivor. Changes marked with `equivalent` carry
the reason they cannot be told apart by any test; they are reported apart from the real survivors.

This is a tool for finding weak tests, not a gate: it exits 0 whatever survives.
"""

# Sections:
#   ---- the changes
#   ---- building and testing
#   ---- the pass

import argparse
import fnmatch
import os
import shutil
import signal
import subprocess
import sys
import time
from dataclasses import dataclass

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


# ---------------------------------------------------------------- the changes


@dataclass
class Mutant:
    id: str
    file: str
    old: str
    new: str
    what: str
    equivalent: str = ""  # why no test can tell it apart, when it cannot


M = Mutant
DET = "analysis/PitchDetector.cpp"
TRK = "analysis/PitchTracker.cpp"
NOTE = "analysis/NoteMath.cpp"
CTL = "tuning/TunerController.cpp"
SPI = "views/SpiralView.cpp"
MET = "views/CentMeter.cpp"
RDO = "views/NoteReadout.cpp"
SLD = "views/A4Slider.cpp"
SIN = "audio/SoundIn.cpp"
DEV = "audio/SndinDevice.cpp"
SYN = "audio/Synth.cpp"
ENG = "app/TunerEngine.cpp"
FRA = "analysis/FrameAnalyser.cpp"
LEV = "audio/InputLevel.cpp"
LVM = "programs/zarvio/LevelMeter.cpp"
SHP = "programs/zarvio/ShellProgram.cpp"
OPT = "programs/zarvio/Options.cpp"
ISW = "programs/zarvio/InputSwitch.cpp"
PLT = "programs/analyze/NotePlot.cpp"
REP = "app/NoteReport.cpp"
LAY = "programs/analyze/NotePlotLayout.cpp"
ANA = "app/Analyzer.cpp"
PRF = "platform/posix/DesktopPreferences.cpp"
GEO = "platform/qt/WindowGeometry.cpp"
RCV = "platform/jack/RateConverter.cpp"
FCD = "platform/sndfile/FileCaptureDevice.cpp"
REC = "analysis/TuningRecord.cpp"

MUTANTS = [
    # ---- harmonic grouping (AnalyzeHarmonics)
    M("det-threshold-factor", DET, "mean * 2.0f + kLevelFloor", "mean * 1.5f + kLevelFloor",
      "peak threshold factor 2 -> 1.5"),
    M("det-threshold-floor", DET, "mean * 2.0f + kLevelFloor", "mean * 2.0f",
      "level floor left out of the threshold"),
    M("det-mean-divisor", DET, "sum / static_cast<float>(count)",
      "sum / static_cast<float>(count - 2)", "mean without the two zeroed bins"),
    M("det-peak-side-sum", DET, "centre > v[k - 2] + v[k + 2] && ", "",
      "peak test against the outer neighbours removed"),
    M("det-peak-left-eq", DET, "centre > v[k - 1] &&", "centre >= v[k - 1] &&",
      "peak test against the left neighbour not strict"),
    M("det-peak-threshold", DET, "centre > threshold && ", "", "threshold test removed"),
    M("det-energy-outer", DET,
      "((v[k + 1] + v[k - 1]) + (v[k + 2] + v[k - 2])) + centre", "(v[k + 1] + v[k - 1]) + centre",
      "outer bins left out of the peak energy"),
    M("det-position-weight", DET, "((2.0f * v[k + 2] -", "((v[k + 2] -",
      "centre of mass weighs bin k+2 by 1"),
    M("det-position-left", DET, "(2.0f * v[k - 2] + v[k - 1])", "(v[k - 2] + v[k - 1])",
      "centre of mass weighs bin k-2 by 1"),
    M("det-octave-bound-removed", DET, "if (h == 2 && p * binWidthHz > kOctaveCheckHz) {",
      "if (h == 2) {", "octave check without its 90 Hz bound"),
    M("det-octave-bound-moved", DET, "kOctaveCheckHz = 90.0f", "kOctaveCheckHz = 200.0f",
      "octave check bound 90 -> 200 Hz"),
    M("det-octave-window", DET, "InOpenRange(r, 0.96, 1.04)", "InOpenRange(r, 0.99, 1.01)",
      "octave check window 0.96..1.04 -> 0.99..1.01"),
    M("det-octave-third-energy", DET, "v[static_cast<int>(third)] > mean", "true",
      "octave check without the energy at a third"),
    M("det-octave-third-mean", DET, "v[static_cast<int>(third)] > mean",
      "v[static_cast<int>(third)] > threshold", "octave check's energy against the threshold"),
    M("det-octave-third-round", DET, "static_cast<double>(p * kOneThird) + 0.5",
      "static_cast<double>(p * kOneThird)", "bin of a third truncated instead of rounded"),
    M("det-octave-sum", DET, "cand.harmonicSum = 2.0f;\n", "",
      "octave check keeps the harmonic sum"),
    M("det-octave-halve", DET, "cand.f0 = cand.f0 * 0.5f;\n", "",
      "octave check does not halve f0",
      equivalent="The halved f0 is read only by the two harmonic tests of the same peak, and with it step 3 can only set t to 3 again (r3 = 3 x f0/2 / p is the octave check's r) while step 2 gives r/1.5, never near 1; then step 4.4 sets f0 = positionSum / harmonicSum, overwriting it."),
    M("det-octave-t", DET, "t = 3;", "t = 2;", "octave check counts the peak as harmonic 2"),
    M("det-h-window", DET, "InOpenRange(r2, 0.97, 1.03)", "InOpenRange(r2, 0.99, 1.01)",
      "expected-harmonic window narrowed"),
    M("det-h-window-wide", DET, "InOpenRange(r2, 0.97, 1.03)", "InOpenRange(r2, 0.9, 1.1)",
      "expected-harmonic window widened"),
    M("det-h1-removed", DET, "if (InOpenRange(r3, 0.97, 1.03))\n                t = h + 1;\n", "",
      "the harmonic after the expected one is not tried"),
    M("det-h1-order", DET, "static_cast<float>(h + 1) * (1.0f / p)",
      "static_cast<float>(h + 2) * (1.0f / p)", "second try two harmonics on"),
    M("det-next-harmonic", DET, "cand.nextHarmonic = t + 1;", "cand.nextHarmonic = t;",
      "next harmonic not advanced"),
    M("det-harmonic-sum", DET, "cand.harmonicSum += static_cast<float>(t);",
      "cand.harmonicSum += static_cast<float>(h);", "harmonic sum adds the expected number"),
    M("det-energy-sum", DET, "cand.energy += energy;\n", "", "claimed energy not added"),
    M("det-f0-update", DET, "cand.f0 = cand.positionSum / cand.harmonicSum;\n", "",
      "f0 not updated after a claim"),
    M("det-claim-first", DET, "claimed = true;\n", "",
      "a claimed peak is offered to further candidates"),
    M("det-new-bound", DET, "!claimed && p * binWidthHz > kMinFreqHz",
      "!claimed && p * binWidthHz > 20.0f", "new candidates from 20 Hz"),
    M("det-capacity", DET, "candidateCount_ < kMaxCandidates", "candidateCount_ <= kMaxCandidates",
      "table grows to 100"),
    M("det-select-tie", DET, "cand.energy > result.level &&", "cand.energy >= result.level &&",
      "ties go to the later candidate"),
    M("det-select-floor", DET, "cand.energy > kLevelFloor * 10.0f", "cand.energy > kLevelFloor",
      "minimum candidate energy / 10"),
    M("det-select-floor-removed", DET, " && cand.energy > kLevelFloor * 10.0f", "",
      "no minimum candidate energy"),
    M("det-missing-count", DET, "if (candidateCount_ >= 2) {", "if (candidateCount_ > 2) {",
      "missing-fundamental rules need three candidates"),
    M("det-32-low", DET, "low * 1.48 < high", "low * 1.45 < high", "3:2 lower bound 1.48 -> 1.45"),
    M("det-32-high", DET, "high < low * 1.52", "high < low * 1.55", "3:2 upper bound 1.52 -> 1.55"),
    M("det-32-factor", DET, "binWidthHz) * 0.2f", "binWidthHz) * 0.25f", "3:2 factor 1/5 -> 1/4"),
    M("det-43-low", DET, "low * 1.32 < high", "low * 1.30 < high", "4:3 lower bound 1.32 -> 1.30"),
    M("det-43-high", DET, "high < low * 1.35", "high < low * 1.37", "4:3 upper bound 1.35 -> 1.37"),
    M("det-43-factor", DET, "binWidthHz) * kOneSeventh", "binWidthHz) / 6.0f",
      "4:3 factor 1/7 -> 1/6"),
    M("det-32-level", DET, "result.level = c1.energy + c0.energy;\n        } else",
      "result.level = c0.energy;\n        } else", "3:2 rule keeps one energy"),
    M("det-43-removed", DET,
      "} else if (low * 1.32 < high && high < low * 1.35) {\n"
      "            result.freqHz = ((c1.f0 + c0.f0) * binWidthHz) * kOneSeventh;\n"
      "            result.level = c1.energy + c0.energy;\n        }",
      "}", "4:3 rule removed"),
    M("det-first-bin", DET, "firstBin = static_cast<int>(firstPosition);",
      "firstBin = kFirstScannableBin;", "scan always from bin 2",
      equivalent="Scanning from bin 2 instead of trunc(30 / width) only adds peaks below 30 Hz, "
      "and those come first in the scan, before any candidate exists: none can claim them and "
      "step 5 starts no candidate at or below 30 Hz, so the table and the result are the same."),

    # ---- the validator (ValidatePitch)
    M("val-up", DET, "kInstrument{1.015f,", "kInstrument{1.02f,", "instrument UP 1.015 -> 1.02"),
    M("val-lo", DET, "kInstrument{1.015f, 0.985f,", "kInstrument{1.015f, 0.98f,",
      "instrument LO 0.985 -> 0.98"),
    M("val-smoothing", DET, "0.985f, 0.85f,", "0.985f, 0.8f,", "instrument smoothing 0.85 -> 0.8"),
    M("val-level-factor", DET, "0.85f, 6.0f, true", "0.85f, 5.0f, true",
      "instrument level factor 6 -> 5"),
    M("val-sing-up", DET, "kSinging{1.05f,", "kSinging{1.04f,", "singing UP 1.05 -> 1.04"),
    M("val-sing-lo", DET, "kSinging{1.05f, 0.95f,", "kSinging{1.05f, 0.96f,",
      "singing LO 0.95 -> 0.96"),
    M("val-sing-smoothing", DET, "0.95f, 0.5f,", "0.95f, 0.6f,", "singing smoothing 0.5 -> 0.6"),
    M("val-sing-level", DET, "100.0f, false}", "50.0f, false}", "singing level factor 100 -> 50"),
    M("val-sing-fold", DET, "100.0f, false}", "100.0f, true}", "singing folds octaves"),
    M("val-strong-factor", DET,
      "static_cast<double>(s.peakLevel) * 0.5;\n        const bool notWeak",
      "static_cast<double>(s.peakLevel) * 0.4;\n        const bool notWeak",
      "strong at 0.4 of the peak level"),
    M("val-strong-eq", DET, "static_cast<double>(e) > static_cast<double>(s.peakLevel) * 0.5;",
      "static_cast<double>(e) >= static_cast<double>(s.peakLevel) * 0.5;", "strong not strict"),
    M("val-notweak-eq", DET, "e * mode.levelFactor > s.peakLevel",
      "e * mode.levelFactor >= s.peakLevel", "not-weak not strict"),
    M("val-fold-jump", DET,
      "(s.state == ValidatorState::Locked || s.state == ValidatorState::JumpPending) &&",
      "s.state == ValidatorState::Locked &&", "no octave fold in JumpPending"),
    M("val-fold-tentative", DET,
      "(s.state == ValidatorState::Locked || s.state == ValidatorState::JumpPending) &&",
      "s.state != ValidatorState::Idle &&", "octave fold in Tentative too"),
    M("val-fold-upper", DET, "f < (mode.up + 1.0f) * s.trackFreq", "f < 2.0f * s.trackFreq",
      "fold window's upper bound at 2"),
    M("val-fold-lower", DET, "f > (mode.lo + 1.0f) * s.trackFreq", "f > 2.0f * s.trackFreq",
      "fold window's lower bound at 2"),
    M("val-fold-removed", DET, "            f = f * 0.5f;\n", "", "octave not folded"),
    M("val-idle-framecount", DET,
      "s.altFreq = 0.0f;\n            s.frameCount = 0;\n", "s.altFreq = 0.0f;\n",
      "Idle keeps the frame count"),
    M("val-idle-altfreq", DET, "            s.altFreq = 0.0f;\n", "", "Idle keeps altFreq",
      equivalent="altFreq is read only in JumpPending, and the only way into JumpPending is "
      "Locked's quiet-jump branch, which writes altFreq first: the value Idle clears is never "
      "read."),
    M("val-idle-weight", DET, "s.frameCount = 0;\n            s.weight = e;\n            if (strong)",
      "s.frameCount = 0;\n            if (strong)", "Idle keeps the old weight"),
    M("val-idle-yields", DET,
      "s.outFreq = f;\n                s.state = ValidatorState::Locked;\n                yields = true;\n"
      "            } else {\n                s.state = ValidatorState::Tentative;",
      "s.outFreq = f;\n                s.state = ValidatorState::Locked;\n"
      "            } else {\n                s.state = ValidatorState::Tentative;",
      "Idle locks a strong pitch without showing it"),
    M("val-idle-tentative-rule", DET,
      "            } else {\n                s.state = ValidatorState::Tentative;\n            }",
      "            } else {\n                s.state = ValidatorState::JumpPending;\n            }",
      "Idle sends a quiet pitch to JumpPending"),
    M("val-tent-count", DET, "notWeak || s.frameCount >= 2", "notWeak || s.frameCount >= 3",
      "Tentative waits for frame count 3"),
    M("val-tent-and", DET, "notWeak || s.frameCount >= 2", "notWeak && s.frameCount >= 2",
      "Tentative needs both"),
    M("val-tent-out", DET,
      "s.outFreq = s.trackFreq;\n                    s.frameCount = 0;",
      "s.outFreq = f;\n                    s.frameCount = 0;", "Tentative puts out the raw frame"),
    M("val-tent-reset", DET,
      "s.frameCount = 0;\n                    s.state = ValidatorState::Locked;",
      "s.state = ValidatorState::Locked;", "Tentative lock keeps the frame count",
      equivalent="The frame count is read only in Tentative, and both ways into Tentative (from Idle, from JumpPending's last branch) clear it on the way in; what a Tentative lock leaves there is never read."),
    M("val-tent-away-count", DET,
      "            } else {\n                s.frameCount = 0;\n                s.trackFreq = f;\n"
      "                s.weight = e;\n                if (strong) {",
      "            } else {\n                s.trackFreq = f;\n"
      "                s.weight = e;\n                if (strong) {",
      "Tentative elsewhere keeps the frame count"),
    M("val-tent-away-weight", DET,
      "s.frameCount = 0;\n                s.trackFreq = f;\n"
      "                s.weight = e;\n                if (strong) {",
      "s.frameCount = 0;\n                s.trackFreq = f;\n                if (strong) {",
      "Tentative elsewhere keeps the old weight"),
    M("val-tent-away-notweak", DET,
      "s.weight = e;\n                if (strong) {", "s.weight = e;\n                if (notWeak) {",
      "Tentative elsewhere locks on not-weak"),
    M("val-locked-weak-smooths", DET, "if (notWeak)\n                    smoothTowards(f, e);",
      "smoothTowards(f, e);", "Locked smooths weak frames too"),
    M("val-locked-jump-strict", DET,
      "} else if (static_cast<double>(e) >= static_cast<double>(s.peakLevel) * 0.5) {",
      "} else if (static_cast<double>(e) > static_cast<double>(s.peakLevel) * 0.5) {",
      "Locked jump test strict"),
    M("val-locked-jump-factor", DET,
      "} else if (static_cast<double>(e) >= static_cast<double>(s.peakLevel) * 0.5) {",
      "} else if (static_cast<double>(e) >= static_cast<double>(s.peakLevel) * 0.6) {",
      "Locked jump at 0.6 of the peak level"),
    M("val-locked-jump-weight", DET,
      "s.trackFreq = f;\n                s.weight = e;\n                s.outFreq = f;",
      "s.trackFreq = f;\n                s.outFreq = f;", "Locked jump keeps the old weight"),
    M("val-locked-jump-count", DET,
      "s.frameCount = 0;\n                s.trackFreq = f;\n                s.weight = e;\n"
      "                s.outFreq = f;",
      "s.trackFreq = f;\n                s.weight = e;\n                s.outFreq = f;",
      "Locked jump keeps the frame count",
      equivalent="The frame count is read only in Tentative, and every way into Tentative "
      "(from Idle or from JumpPending's last branch) clears it on the way in; what Locked "
      "leaves there is never read."),
    M("val-locked-alt", DET, "s.altFreq = f;\n                s.state = ValidatorState::JumpPending;",
      "s.state = ValidatorState::JumpPending;", "Locked quiet jump does not remember the pitch"),
    M("val-locked-pending-yields", DET,
      "s.altFreq = f;\n                s.state = ValidatorState::JumpPending;",
      "s.altFreq = f;\n                s.outFreq = f;\n                yields = true;\n"
      "                s.state = ValidatorState::JumpPending;",
      "Locked shows a quiet jump at once"),
    M("val-pend-track-yields", DET,
      "s.state = ValidatorState::Locked;\n                yields = notWeak;\n            } else if (near(f, s.altFreq))",
      "s.state = ValidatorState::Locked;\n                yields = true;\n            } else if (near(f, s.altFreq))",
      "JumpPending back to the old pitch shows weak frames"),
    M("val-pend-order", DET, "} else if (near(f, s.altFreq)) {",
      "} else if (near(f, s.altFreq) && !near(f, s.trackFreq)) {",
      "JumpPending's altFreq test also excludes trackFreq",
      equivalent="The branch before it already took every frame near trackFreq, so the "
      "added test is always true."),
    M("val-pend-merge-weight", DET, "const float newWeight = s.prevLevel * a + e;",
      "const float newWeight = s.weight * a + e;", "JumpPending merge weighted by the running weight"),
    M("val-pend-merge-mean", DET, "((s.prevLevel * s.altFreq) * a + e * f)",
      "((s.weight * s.altFreq) * a + e * f)", "JumpPending merge mean by the running weight"),
    M("val-pend-merge-factor", DET, "((s.prevLevel * s.altFreq) * a + e * f)",
      "((s.prevLevel * s.altFreq) + e * f)", "JumpPending merge without the smoothing factor"),
    M("val-pend-merge-yields", DET,
      "s.frameCount = 0;\n                s.state = ValidatorState::Locked;\n                yields = notWeak;",
      "s.frameCount = 0;\n                s.state = ValidatorState::Locked;\n                yields = true;",
      "JumpPending merge shows weak frames"),
    M("val-pend-strong-alt", DET, "s.altFreq = f;\n                s.outFreq = f;\n                yields = true;",
      "s.outFreq = f;\n                yields = true;", "JumpPending strong frame keeps the old altFreq"),
    M("val-pend-strong-locks", DET,
      "s.altFreq = f;\n                s.outFreq = f;\n                yields = true;\n            } else {",
      "s.altFreq = f;\n                s.outFreq = f;\n                yields = true;\n"
      "                s.state = ValidatorState::Locked;\n            } else {",
      "JumpPending strong frame locks (Locked's rule)"),
    M("val-pend-quiet-state", DET,
      "s.frameCount = 0;\n                s.state = ValidatorState::Tentative;",
      "s.frameCount = 0;\n                s.state = ValidatorState::JumpPending;",
      "JumpPending quiet third pitch stays pending"),
    M("val-pend-quiet-track", DET,
      "s.trackFreq = f;\n                s.weight = e;\n                s.frameCount = 0;\n"
      "                s.state = ValidatorState::Tentative;",
      "s.weight = e;\n                s.frameCount = 0;\n                s.state = ValidatorState::Tentative;",
      "JumpPending quiet third pitch keeps the old track"),
    M("val-smooth-factor", DET, "((s.weight * s.trackFreq) * a + level * x)",
      "((s.weight * s.trackFreq) + level * x)", "smoothing without the factor on the mean"),
    M("val-smooth-weight", DET, "const float newWeight = s.weight * a + level;",
      "const float newWeight = s.weight + level;", "smoothing weight without the factor"),
    M("val-none-level", DET, "s.state = ValidatorState::Idle;\n        e = 0.0f;",
      "s.state = ValidatorState::Idle;", "a frame without pitch keeps its level"),
    M("val-decay-bound", DET, "s.peakLevel > kLevelFloor * 100.0f", "s.peakLevel > kLevelFloor * 10.0f",
      "peak decay floor / 10"),
    M("val-decay-factor", DET, "* 0.995)", "* 0.99)", "peak decay 0.995 -> 0.99"),
    M("val-peak-eq", DET, "if (e > s.peakLevel)\n", "if (e >= s.peakLevel)\n",
      "peak level taken at equality",
      equivalent="At equality the assignment writes the value the peak level already holds."),
    M("val-prevlevel", DET, "    s.prevLevel = e;\n", "", "previous level not kept"),
    M("val-framecount", DET, "        ++s.frameCount;\n", "", "frame count not advanced"),

    # ---- the tracker and the note arithmetic
    M("trk-steady-bound", TRK, "< 0.012f", "< 0.02f", "steady below 0.02 semitone"),
    M("trk-steady-eq", TRK, "< 0.012f", "<= 0.012f", "steady not strict",
      equivalent="Two float notes at or above 16 differ by a multiple of 2^-19, and 0.012f "
      "(1.536 x 2^-7, a multiple of 2^-30 only) is none: equality needs notes below 1/64, that "
      "is below 8.2 Hz, and the detector yields nothing under 30 Hz (note 22.5)"),
    M("trk-consistent-low", TRK, "0.96 < ratio", "0.95 < ratio", "consistent from 0.95"),
    M("trk-consistent-high", TRK, "ratio < 1.04", "ratio < 1.05", "consistent up to 1.05"),
    M("trk-consistent-zero", TRK, " || t.prevFreq == 0.0f", "", "no zero test of prevFreq",
      equivalent="With prevFreq 0 the ratio is +inf (freq is always > 0 here), which fails "
      "ratio < 1.04 just the same."),
    M("trk-prevnote", TRK, "    t.prevNote = t.note;\n", "", "previous note not kept"),
    M("trk-prevfreq", TRK, "    t.prevFreq = t.freq;\n", "", "previous frequency not kept"),
    M("trk-target-mode", TRK, "t.stringMode ? t.tuning : noNotes", "t.tuning",
      "target from the tuning in the free modes too"),
    M("note-f2n-offset", NOTE, "(octaves + 5.75) * 12.0", "(octaves + 5.7) * 12.0",
      "FreqToNote offset 5.75 -> 5.7"),
    M("note-f2n-ln2", NOTE, "static_cast<double>(Ln2f())", "std::log(2.0)",
      "FreqToNote by the double ln 2"),
    M("note-n2f-twelfth", NOTE, "static_cast<double>(note) * (1.0 / 12.0)",
      "static_cast<double>(static_cast<float>(note) * (1.0f / 12.0f))", "NoteToFreq 1/12 in float"),
    M("note-name-octave", NOTE, "static_cast<char>(47 + octave)", "static_cast<char>(48 + octave)",
      "octave digit one up"),
    M("note-name-sharp", NOTE, "\" # #  # # # \"", "\"# #  # # #  \"", "sharp signs shifted"),
    M("note-nearest-tie", NOTE, "if (d < best) {", "if (d <= best) {",
      "a tie goes to the later note"),
    M("note-nearest-count", NOTE, "if (record.count <= 0)", "if (record.count < 0)",
      "count 0 goes through the loop",
      equivalent="With count 0 the loop runs no turn and returns the rounded default, the same "
      "as the early return."),
    M("note-nearest-best", NOTE, "float best = 127.0f;", "float best = 12.0f;",
      "nearest note only within an octave"),
    M("note-round", NOTE, "std::trunc(static_cast<double>(note) + 0.5)",
      "std::trunc(static_cast<double>(note))", "rounding by truncation"),
    M("note-slider", NOTE, "value - maximum / 2", "value - maximum / 3", "slider centre moved"),

    # ---- the controller's pitch and tap paths
    M("ctl-follow-consistent", CTL, "if (tracker.consistent && (singing || !tracker.stringMode)) {",
      "if (singing || !tracker.stringMode) {", "window follows inconsistent pitches"),
    M("ctl-follow-singing", CTL, "(singing || !tracker.stringMode)", "(!tracker.stringMode)",
      "window follows by the string mode alone",
      equivalent="Singing is selected only through the one command that also clears the string "
      "mode, so singing implies !stringMode and the test is the same."),
    M("ctl-follow-redraw", CTL,
      "            spiral.redraw(customEditMode());\n            drawHeader();\n        }\n    }",
      "            drawHeader();\n        }\n    }", "no spiral redraw after the window moved"),
    M("ctl-follow-header", CTL,
      "            spiral.redraw(customEditMode());\n            drawHeader();\n        }\n    }",
      "            spiral.redraw(customEditMode());\n        }\n    }",
      "no header after the window moved"),
    M("ctl-mark-target", CTL, "        spiral.markTarget(tracker.target, views::TargetMark::Target);\n", "",
      "nearest string not marked"),
    M("ctl-mark-singing", CTL, "if (tracker.stringMode && !singing) {", "if (tracker.stringMode) {",
      "markTarget by the string mode alone",
      equivalent="As above: singing implies !stringMode, so `stringMode && !singing` is "
      "`stringMode`."),
    M("ctl-needle-removed", CTL, "        meter.needle(deviation);\n", "", "needle not drawn"),
    M("ctl-needle-sign", CTL,
      "const float deviation = tracker.note - tracker.targetPitch;",
      "const float deviation = tracker.targetPitch - tracker.note;",
      "deviation with the wrong sign"),
    M("ctl-cents-scale", CTL, "shownNote(tracker.target)), deviation * 100, frequencyHz,",
      "shownNote(tracker.target)), deviation * 10, frequencyHz,", "cents scaled by 10"),
    M("ctl-readout-removed", CTL,
      "        readout.show(static_cast<int8_t>(shownNote(tracker.target)), deviation * 100, frequencyHz,\n"
      "                     views::NoteColour::Heard, views::FrequencyFrame::None);\n", "",
      "readout not updated"),
    M("ctl-readout-note", CTL, "readout.show(static_cast<int8_t>(shownNote(tracker.target)), deviation * 100,",
      "readout.show(static_cast<int8_t>(shownNote(static_cast<int>(tracker.note))), deviation * 100,",
      "readout names the truncated note"),
    M("ctl-marker-steady", CTL, "spiral.drawMarker(tracker.note, tracker.steady)",
      "spiral.drawMarker(tracker.note, false)", "steady ring never drawn"),
    M("ctl-tap-redraw", CTL, "        if (spiralHit.changed) {\n            spiral.redraw(customEditMode());\n        }\n",
      "", "no spiral redraw after a custom edit"),
    M("ctl-tap-redraw-always", CTL, "        if (spiralHit.changed) {\n            spiral.redraw(customEditMode());\n        }\n",
      "        spiral.redraw(customEditMode());\n", "spiral redrawn after every spiral tap"),
    M("ctl-tap-header-changed", CTL, "(spiralHit.handled && spiralHit.changed)", "spiralHit.handled",
      "header redrawn after every spiral tap"),
    M("ctl-tap-selected", CTL,
      "views::NoteColour::Tapped", "views::NoteColour::Heard", "tapped note not in cyan"),
    M("ctl-tap-a4", CTL, "analysis::NoteToFreq(analysis::TemperedPitch(selected.note, temperament),\n"
      "                                              tracker.a4)",
      "analysis::NoteToFreq(analysis::TemperedPitch(selected.note, temperament),\n"
      "                                              440.0f)", "tapped note's frequency at 440"),
    M("ctl-slider-a4", CTL,
      "        tracker.a4 = analysis::RefFromSlider(slider.value, slider.maximum, a4Step);\n", "",
      "slider tap does not change A4"),
    M("ctl-icon-left", CTL, "width - 19 <= x", "width - 16 <= x", "icon's hit area narrowed"),
    M("ctl-icon-bottom", CTL, "y <= 20;", "y <= 15;", "icon's hit area shortened"),
    M("ctl-calibrate-low", CTL, "if (lo < f && f < hi) {", "if (lo <= f && f < hi) {",
      "calibrate takes 430 Hz"),
    M("ctl-calibrate-high", CTL, "if (lo < f && f < hi) {", "if (lo < f && f <= hi) {",
      "calibrate takes 450 Hz"),
    M("ctl-calibrate-round", CTL,
      "SliderFromRef(f, slider.maximum, a4Step,\n"
      "                                                    analysis::SliderRounding::Nearest",
      "SliderFromRef(f, slider.maximum, a4Step,\n"
      "                                                    analysis::SliderRounding::Down",
      "slider value truncated after calibrate"),
    M("note-slider-round", NOTE, "static_cast<double>(maximum / 2) +\n                  0.5;",
      "static_cast<double>(maximum / 2) +\n                  0.0;", "nearest slider step truncated"),
    M("ctl-calibrate-readout", CTL,
      "            readout.show(static_cast<int8_t>(shownNote(tracker.target)),\n"
      "                         (tracker.note - tracker.targetPitch) * 100, f, views::NoteColour::Heard,\n"
      "                         views::FrequencyFrame::Boxed);\n", "",
      "calibrate does not box the readout"),
    M("ctl-calibrate-boxed", CTL, "views::FrequencyFrame::Boxed", "views::FrequencyFrame::None",
      "calibrate readout not boxed"),
    M("ctl-calibrate-slider", CTL, "            slider.setValue(", "            (void)(",
      "calibrate leaves the slider"),
    M("ctl-calibrate-header", CTL, "|| (spiralHit.handled && spiralHit.changed) || iconHit)",
      "|| (spiralHit.handled && spiralHit.changed))", "no header after calibrate"),
    M("ctl-slider-header", CTL, "if (sliderHit || (spiralHit.handled", "if ((spiralHit.handled",
      "no header after a slider tap"),
    M("ctl-load-a4-low", CTL, "!(a4 >= 440 - a4Tolerance)", "!(a4 > 440 - a4Tolerance)",
      "a stored A4 of 430 Hz refused"),
    M("ctl-load-a4-high", CTL, "a4 > 440 + a4Tolerance", "a4 >= 440 + a4Tolerance",
      "a stored A4 of 450 Hz refused"),
    M("ctl-load-note-low", CTL, "slot.notes[k] < lowNote ||", "slot.notes[k] <= lowNote ||",
      "a stored custom note at the lowest note refused"),
    M("ctl-load-note-high", CTL, "slot.notes[k] > highNote)", "slot.notes[k] >= highNote)",
      "a stored custom note at the highest note refused"),
    M("rec-count-cut", REC, "? static_cast<int8_t>(kMaxTuningNotes) :", "? static_cast<int8_t>(kMaxTuningNotes - 1) :",
      "a count past six cut to five"),
    M("ctl-header-x", CTL, "width * 3 / 4 - (n * 7) / 2", "width * 3 / 4 - (n * 6) / 2",
      "A4 text placed by 6-pixel characters"),
    M("ctl-header-label", CTL, "singing ? \"Singing\" : \"General\"", "\"General\"",
      "header says General when singing"),

    # ---- the views' drawing
    M("spi-follow-window", SPI, "n <= base + 36.5)\n        return;", "n <= base + 37.5)\n        return;",
      "window follows from base + 37.5"),
    M("spi-follow-low", SPI, "n >= base - 1.5 && n <= base + 36.5", "n >= base - 0.5 && n <= base + 36.5",
      "window follows down from base - 0.5"),
    M("spi-follow-top", SPI, "octaveStart - 24", "octaveStart - 12",
      "note put in the middle octave when moving up"),
    M("spi-follow-range", SPI, "n <= high + 1.5", "n <= high + 0.5", "range end margin 0.5"),
    M("spi-marker-top", SPI, "if (n > base + 37.5) {", "if (n > base + 36.5) {",
      "marker gives way to the arrow from base + 36.5"),
    M("spi-marker-bottom", SPI, "if (n < base - 1.5) {\n        const Point a = leftArrowPoint();\n        traceLayer.fillArrow",
      "if (n < base - 0.5) {\n        const Point a = leftArrowPoint();\n        traceLayer.fillArrow",
      "left arrow from base - 0.5"),
    M("spi-marker-line", SPI, "outerRadius - innerRadius - 5", "outerRadius - innerRadius - 2",
      "radial line longer"),
    M("spi-marker-disc", SPI, "traceLayer.drawRing(p.x, p.y, 0, 8);", "traceLayer.drawRing(p.x, p.y, 0, 6);",
      "marker disc radius 6"),
    M("spi-marker-steady", SPI, "traceLayer.drawRing(p.x, p.y, 12, 14);", "",
      "steady ring removed"),
    M("spi-blink-cadence", SPI, "blinkCount % 5 == 0", "blinkCount % 4 == 0", "pulse every fourth frame"),
    M("spi-blink-reset", SPI, "if (blinkCount > 20 ||", "if (blinkCount >= 20 ||", "pulse reset at 20",
      equivalent="The count is reset at a multiple of 5 either way (20 instead of 25), so the draws stay every fifth call; the reset only keeps the count small."),
    M("spi-blink-new", SPI, "if (blinkCount > 20 || note != lastTarget)", "if (blinkCount > 20)",
      "a new target does not restart the pulse"),
    M("spi-blink-last", SPI, "    lastTarget = static_cast<int8_t>(note);\n", "", "last target not kept"),
    M("spi-mark-range", SPI, "    if (note < base || note > base + 36)\n        return;",
      "    if (note < base || note > base + 35)\n        return;", "top C not marked"),
    M("spi-ring-range", SPI, "if (note < base || note > base + 36)\n            continue;",
      "if (note < base || note >= base + 36)\n            continue;", "no target ring at the top C"),
    M("spi-arrow-right", SPI, "if (base + 36 < high) {", "if (base + 36 <= high) {",
      "right arrow drawn at the range end"),
    M("spi-arrow-left", SPI, "if (base > low) {", "if (base >= low) {", "left arrow drawn at the range start"),
    M("spi-free-slots", SPI, "i < 6 - count", "i < 5 - count", "one free slot too few"),
    M("spi-label-high", SPI, "(base / 12 + 2)", "(base / 12 + 3)", "upper octave label one up"),
    M("spi-tap-left", SPI, "if (base - 12 >= low) {", "if (base - 12 > low) {",
      "left arrow cannot reach the range start"),
    M("spi-tap-right", SPI, "if (base + 48 <= high) {", "if (base + 36 < high) {",
      "right arrow moves past the range end"),
    M("spi-tap-remove", SPI, "            tuning.notes[found] = tuning.notes[count - 1];\n", "",
      "removed note not replaced by the last"),
    M("spi-tap-seventh", SPI, "count < analysis::kMaxTuningNotes", "count <= analysis::kMaxTuningNotes",
      "a seventh note added"),
    M("spi-hit-tie", SPI, "        if (d < best) {", "        if (d <= best) {",
      "equal distances go to the later slot"),
    M("spi-hit-radius", SPI, "innerRadius) / 3) * 4) / 5;", "innerRadius) / 3) * 5) / 5;", "tap radius 22"),
    M("spi-radius-growth", SPI, "* q) / 3", "* q) / 2", "radius grows 33 px per octave"),
    M("met-tolerance-eq", MET, "std::fabs(deviation) < tolerance", "std::fabs(deviation) <= tolerance",
      "white at the tolerance"),
    M("met-flat-eq", MET, "if (p < -half) {", "if (p <= -half) {", "flat triangle at the scale end"),
    M("met-sharp-eq", MET, "if (p > half) {", "if (p >= half) {", "sharp triangle at the scale end"),
    M("met-scale", MET, "(0.5f / fullScale)", "(1.0f / fullScale)", "needle scale doubled"),
    M("met-second-row", MET, "    layer.drawLine(x - 2, n + 1, right, n + 1);\n", "",
      "needle one row thick"),
    M("met-direction", MET, "y + half - p", "y + half + p", "needle moves down when sharp"),
    M("rdo-clamp", RDO, "if (c > 999.9)", "if (c > 99.9)", "cents clamped at 99.9"),
    M("rdo-decimals", RDO, "sizeof centsText - 5, c, 6,",
      "sizeof centsText - 5, static_cast<double>(static_cast<int>(c)), 6,",
      "cents cut to whole cents"),
    M("rdo-hertz", RDO, "static_cast<double>(frequencyHz), 5,",
      "static_cast<double>(static_cast<int>(frequencyHz)), 5,", "hertz cut to whole hertz"),
    M("rdo-colour", RDO, "noteColour == NoteColour::Tapped ? kSelectedCyan : kReadoutYellow",
      "kReadoutYellow",
      "selected note not cyan"),
    M("rdo-octave-box", RDO, "octave, x + 45,", "octave, x + 40,", "octave box moved"),
    M("rdo-box", RDO, "    if (frame == FrequencyFrame::Boxed)\n        frameLayer.drawRect",
      "    if (false)\n        frameLayer.drawRect",
      "frequency never boxed"),
    M("rdo-above-strip", RDO,
      "    if (aboveStrip > 0)\n        textLayer.fillRect(x + 15, inkTop, 50, aboveStrip, 0);\n", "",
      "the note's tops above the strip not cleared"),
    M("rdo-blank", RDO, "void NoteReadout::blank()\n{\n", "void NoteReadout::blank()\n{\n    return;\n",
      "blank clears nothing"),
    M("sld-edge", SLD, "px > x + width ||", "px >= x + width ||", "right edge outside"),
    M("sld-left-zone", SLD, "if (px < x + height / 2)\n        return SliderSpot::StepDown;",
      "if (px < x + height / 4)\n        return SliderSpot::StepDown;", "left end zone narrowed"),
    M("sld-left-limit", SLD, "if (value > 0)\n            --value;", "if (value >= 0)\n            --value;",
      "left end steps below 0"),
    M("sld-track-map", SLD, "int64_t{px - height / 2 - x}", "int64_t{px - x}", "track mapping from x"),
    M("sld-right-limit", SLD, "if (value < maximum)\n            ++value;", "if (value <= maximum)\n            ++value;",
      "right end steps past the maximum"),
    M("sld-right-zone", SLD, "if (px > x + width - height / 2)\n        return SliderSpot::StepUp;",
      "if (px > x + width - height / 4)\n        return SliderSpot::StepUp;", "right end zone narrowed"),
    M("sld-left-edge", SLD, "if (px < x || px > x + width", "if (px <= x || px > x + width",
      "left edge outside"),
    M("sld-bottom-edge", SLD, "py < y || py > y + height)", "py < y || py >= y + height)",
      "bottom edge outside"),
    M("sld-track-clamp-high", SLD, "picked > maximum ? maximum : picked", "picked",
      "a tap past the track's end goes past the maximum"),
    M("sld-setvalue-same", SLD, "    if (v == value)\n        return;\n", "", "setValue redraws the same value"),
    M("sld-knob", SLD, "layer.drawRect(knobLeft(value), y, knobWidth, height - 1);",
      "layer.drawRect(knobLeft(value), y, knobWidth, height);", "knob one row taller"),

    # ---- the capture ring
    M("ring-overflow-eq", DEV, "if (fillBytes + length > ringBytes) {", "if (fillBytes + length >= ringBytes) {",
      "a block that fills the ring exactly is dropped"),
    M("ring-overflow-stop", DEV, "                stoppedForOverflow = true;\n", "",
      "overflow does not stop capture"),
    M("ring-first-slot", DEV, "readPos = i * blockBytes;", "readPos = 0;", "reading starts at slot 0"),
    M("ring-write-slot", DEV, "static_cast<uint32_t>((uint64_t{readPos} + fillBytes) % ringBytes)",
      "static_cast<uint32_t>(uint64_t{i} * blockBytes)", "a block stored into the slot of its index"),
    M("ring-pad", DEV, "std::memset(slot + recorded, 0, length - recorded);", "",
      "short block not padded"),
    M("ring-fill-recorded", DEV, "fillBytes += length;", "fillBytes += recorded;",
      "a short block counts its recorded bytes"),
    M("ring-wrap-eq", DEV, "if (uint64_t{readPos} + bytes > ringBytes) {",
      "if (uint64_t{readPos} + bytes >= ringBytes) {", "a read ending at the ring's end wraps"),
    M("ring-wrap-pos", DEV, "readPos = rest;", "readPos = 0;", "position after a wrap at 0"),
    M("ring-resume-eq", DEV, "fillBytes + ringBytes / blockCount <= ringBytes",
      "fillBytes + ringBytes / blockCount < ringBytes", "resume needs more than one block of room"),
    M("ring-resume-removed", DEV, "        (void)driver->start();\n        stoppedForOverflow = false;\n    }\n    return true;",
      "        stoppedForOverflow = false;\n    }\n    return true;",
      "a read never restarts capture"),
    M("ring-resync", DEV, "    std::lock_guard<std::mutex> hold(lock);\n    readPos = kNoPos;\n    if (stoppedForOverflow)",
      "    std::lock_guard<std::mutex> hold(lock);\n    if (stoppedForOverflow)", "resync keeps the read position"),
    M("in-latest-start", SIN, "(historyWrite + kHistorySize - n) % kHistorySize",
      "(historyWrite + kHistorySize - n + 1) % kHistorySize", "latest frame one sample late"),
    M("in-latest-chunk", SIN, "uint32_t c = remaining < n ? remaining : n;",
      "uint32_t c = remaining;", "latest drain not in chunks of n"),
    M("in-frame-total", SIN, "    totalSndin += n;\n", "", "frames not counted in totalSndin"),
    M("in-latest-total", SIN, "    totalSndin += s;\n", "", "drained samples not counted"),
    M("in-fill-percent", SIN, "* 100 / ringSamples", "* 100 / (ringSamples + 367)",
      "fill percent of a larger ring"),
    M("in-gain-top", SIN, "if (db < 0 || db > kMaxGainDb)", "if (db < 0 || db >= kMaxGainDb)",
      "the top sensitivity step refused"),
    M("in-gain-zero", SIN, "if (db < 0 || db > kMaxGainDb)", "if (db <= 0 || db > kMaxGainDb)",
      "0 dB refused"),
    M("in-history-wrap", SIN, "historyWrite = (historyWrite + run) % kHistorySize;",
      "historyWrite = (historyWrite + run) % (kHistorySize - 1);", "history wraps one early"),

    # ---- the frame pairing, the engine's fade and tone
    M("eng-pair-half", FRA, "        chosen = spectrumB_.get();\n", "        chosen = spectrumA_.get();\n",
      "the pair's second half analyses the newer frame"),
    M("eng-pair-first", FRA, "        chosen = spectrumA_.get();\n    }",
      "        chosen = spectrumB_.get();\n    }",
      "the first half analyses the older spectrum again"),
    M("eng-fade-rate", ENG, "traceLayer_.fadeRate = 40;", "traceLayer_.fadeRate = 50;",
      "trace fades at 50 percent per frame"),
    M("eng-tone-volume", ENG, "audio::StringToneVolumeCode(tone.note)",
      "audio::StringToneVolumeCode(static_cast<int8_t>(tone.note + 4))",
      "tapped tone one volume step down"),

    # ---- the synthesizer
    M("syn-peak-mantissa", SYN, "((code & 15) + 16)", "((code & 15) + 15)", "peak mantissa + 15"),
    M("syn-peak-exponent", SYN, "(((code >> 4) & 7) + 3)", "(((code >> 4) & 7) + 2)", "peak exponent + 2"),
    M("syn-duration", SYN, "(x >> 17) + (x >> 16) + (x >> 10)", "(x >> 17) + (x >> 16)",
      "duration without its largest term"),
    M("syn-attack", SYN, "rate) >> 10) + 1;", "rate) >> 10) + 2;", "attack one sample longer"),
    M("syn-decay-cadence", SYN, "} else if (k % 4 == 0) {", "} else if (k % 2 == 0) {",
      "decay every second sample"),
    M("syn-decay-end", SYN, "if (v.envelope < 65536) {", "if (v.envelope < 32768) {",
      "voice ends at half the level"),
    M("syn-release-bound", SYN, "if (v.releaseFactor > 1000) {", "if (v.releaseFactor > 2000) {",
      "release cut bound 1000 -> 2000"),
    M("syn-tail", SYN, "(v.tailLevel * 31) >> 5", "(v.tailLevel * 15) >> 4", "tail fades by 15/16"),
    M("syn-steal", SYN, "if (voices[i].count > maxCount) {", "if (voices[i].count >= maxCount) {",
      "steals the last of equally old voices"),
    M("syn-harmonics", SYN, "for (uint32_t k = 1; k <= 5; ++k) {", "for (uint32_t k = 1; k <= 4; ++k) {",
      "fifth harmonic left out"),
    M("syn-step", SYN, "frequencyHz * 1073741824.0f", "frequencyHz * 536870912.0f",
      "phase step halved"),
    M("syn-clip", SYN, "std::clamp<int32_t>(sum, -32767, 32767)", "std::clamp<int32_t>(sum, -32768, 32767)",
      "mix clipped at -32768"),
    M("syn-stolen-tail", SYN, "        v.tailLevel = v.lastOut;\n", "", "stolen voice's tail lost"),
    M("syn-pitch", SYN, "static_cast<double>(note - 69)", "static_cast<double>(note - 57)",
      "tone an octave up"),
    M("syn-weights", SYN, "row.weights[j] * 32767 / weightSum", "row.weights[j] * 32000 / weightSum",
      "harmonic weights scaled to 32000"),
    M("syn-volume", SYN, "std::clamp(120 - (note - 36) / 4, 0, 127)", "std::clamp(120 - (note - 36) / 3, 0, 127)",
      "string tone volume falls by a third per semitone"),
    M("syn-free-releasing", SYN, "if (!voices[i].active) {", "if (!voices[i].active && !voices[i].releasing) {",
      "a voice only fading a tail is not free"),
    M("syn-free-count", SYN, "    for (int i = 0; i < kVoiceCount; ++i) {\n        if (!voices[i].active) {",
      "    for (int i = 0; i < kVoiceCount - 1; ++i) {\n        if (!voices[i].active) {",
      "the eighth voice is never taken while free"),
    M("syn-steal-default", SYN, "int oldest = kVoiceCount - 1;", "int oldest = 0;",
      "with every count 0 the first voice is stolen"),
    M("syn-steal-scan", SYN, "    for (int i = 0; i < kVoiceCount; ++i) {\n        if (voices[i].count > maxCount) {",
      "    for (int i = 1; i < kVoiceCount; ++i) {\n        if (voices[i].count > maxCount) {",
      "voice 0 never counted as the oldest"),

    # ---- the input level and its hints
    M("lev-clip-high", LEV, "if (s >= 32767 || s <= -32768)", "if (s > 32767 || s <= -32768)",
      "a sample at +32767 is not clipped"),
    M("lev-clip-low", LEV, "if (s >= 32767 || s <= -32768)", "if (s >= 32767 || s <= -32767)",
      "a sample at -32767 is clipped"),
    M("lev-silence-edge", LEV, "windowPeak >= kSilenceMagnitude &&", "windowPeak > kSilenceMagnitude &&",
      "a peak at the silence threshold counts as silent"),
    M("lev-floor-edge", LEV, "windowPeak < kFloorMagnitude", "windowPeak <= kFloorMagnitude",
      "a peak at the detector's floor counts as quiet"),
    M("lev-threshold-round", LEV, "static_cast<uint32_t>(std::lround(32768.0 * std::pow(10.0, dbfs / 20.0)))",
      "static_cast<uint32_t>(32768.0 * std::pow(10.0, dbfs / 20.0))", "thresholds truncated, not rounded"),
    M("lev-clip-hold", LEV, "if (sinceClip < kClipHoldSamples)", "if (sinceClip <= kClipHoldSamples)",
      "the clip hint one sample longer"),
    M("lev-quiet-count", LEV, "quietSamples += kWindowSamples;", "quietSamples += kWindowSamples + 128;",
      "the quiet hint one window early"),
    M("lev-quiet-reset", LEV, "    } else {\n        quietSamples = 0;\n    }", "    }",
      "a loud window keeps the quiet count"),
    M("lev-window-reset", LEV, "    windowPeak = 0;\n    windowFill = 0;", "    windowFill = 0;",
      "a window's peak carried into the next"),

    # ---- the level meter and the headless level lines
    M("lvm-lit-round", LVM, "static_cast<int>(t * static_cast<float>(trackHeight) + 0.5f)",
      "static_cast<int>(t * static_cast<float>(trackHeight))", "lit height truncated"),
    M("lvm-lit-clamp", LVM, "0.0f, 1.0f);", "-1.0f, 1.0f);", "silence lights below the track"),
    M("lvm-colour-clip", LVM, "l.colour = hint_ == audio::InputLevel::Hint::LowerSensitivity",
      "l.colour = hint_ != audio::InputLevel::Hint::None", "a quiet hint paints red"),
    M("lvm-colour-floor", LVM, "shownDbfs_ < audio::InputLevel::kDetectorFloorDbfs ? 1",
      "shownDbfs_ < audio::InputLevel::kSilenceDbfs ? 1", "amber only below -60 dBFS"),
    M("lvm-arrow-direction", LVM, "        if (clipping) {\n            const int y",
      "        if (!clipping) {\n            const int y", "the arrows point the wrong way"),
    M("lvm-arrow-always", LVM, "if (hint_ != audio::InputLevel::Hint::None) {", "if (true) {",
      "an arrow without a hint"),
    M("lvm-floor-tick", LVM, "LitHeight(audio::InputLevel::kDetectorFloorDbfs, trackHeight)",
      "LitHeight(-30.0f, trackHeight)", "the floor's tick at -30 dBFS"),
    M("lvm-scale-track", LVM, "l.filled = LitHeight(shownDbfs_, 18 * scale_);",
      "l.filled = LitHeight(shownDbfs_, 18);", "the lit height not scaled"),
    M("lvm-hint-top", LVM, "if (gainDb >= audio::SoundIn::kMaxGainDb)\n            return QStringLiteral",
      "if (gainDb > audio::SoundIn::kMaxGainDb)\n            return QStringLiteral",
      "at the top step the hint still says to raise it"),
    M("lvm-steps", LVM, "db <= audio::SoundIn::kMaxGainDb; db += audio::SoundIn::kGainStepDb",
      "db < audio::SoundIn::kMaxGainDb; db += audio::SoundIn::kGainStepDb", "no +30 dB step"),
    M("shp-level-cadence", SHP, "nextLevelSample_ = report.frameEndSample + app::kCaptureRate;",
      "nextLevelSample_ = report.frameEndSample + app::kCaptureRate / 2;",
      "the level printed twice a second"),
    M("shp-readout-zero", SHP, "if (cents > -0.05 && cents < 0.05) {", "if (cents > -0.04 && cents < 0.05) {",
      "a readout just under -0.05 cent prints -0.0"),
    M("shp-hint-top", SHP, "if (gainDb >= audio::SoundIn::kMaxGainDb) {", "if (gainDb > audio::SoundIn::kMaxGainDb) {",
      "at --gain 30 the headless hint says to raise it"),

    # ---- the desktop program's command line and control lines
    M("opt-bound-low", OPT, "parsed < lo || parsed > hi", "parsed <= lo || parsed > hi",
      "the lowest value of a range refused"),
    M("opt-bound-high", OPT, "parsed < lo || parsed > hi", "parsed < lo || parsed >= hi",
      "the highest value of a range refused"),
    M("opt-tap-x", OPT, "ParseBounded(words[1], 0, 239, c.x)", "ParseBounded(words[1], 0, 238, c.x)",
      "a tap in the last column refused"),
    M("opt-tap-y", OPT, "ParseBounded(words[2], 0, 267, c.y)", "ParseBounded(words[2], 0, 268, c.y)",
      "a tap one row below the drawing area taken"),
    M("opt-line-length", OPT, "line.size() > static_cast<size_t>(kMaxControlLine)",
      "line.size() >= static_cast<size_t>(kMaxControlLine)", "a control line of the longest length refused"),
    M("opt-printable", OPT, "static_cast<unsigned char>(ch) > 0x7e", "static_cast<unsigned char>(ch) > 0x7f",
      "DEL taken as printable"),

    M("isw-count", ISW, "return realCount_ + (silenceOffered_ ? 1 : 0);", "return realCount_;",
      "\"no input\" not counted after the real devices"),
    M("isw-silent-id", ISW, "if (id == realCount_ && silenceOffered_) {", "if (id + 1 == realCount_ && silenceOffered_) {",
      "the last real device opened as \"no input\""),
    M("isw-offered-once", ISW, "        silenceOffered_ = false;\n", "",
      "\"no input\" still offered once a device opened"),

    # ---- the analyzer's notes, picture and last rows
    M("plt-overflow-direction", PLT, "const double d = cents > 0 ? 5.0 : -5.0;", "const double d = 5.0;",
      "a flat frame beyond the scale points into its lane"),
    M("plt-band-colour", PLT, "const bool inTune = std::fabs(cents) < Layout::kToleranceCents;",
      "const bool inTune = cents < Layout::kToleranceCents;", "flat frames beyond the band drawn in tune"),
    M("lay-label-below", LAY, "{barY - 3 - h, barY + 3, barY - 3 - 2 * h, barY + 3 + h}",
      "{barY - 3 - h, barY - 3 - 2 * h}", "a label without room above its bar left out"),
    M("plt-last-tick", PLT, "k * step <= layout.durationS + 1e-9", "k * step <= layout.durationS - 1e-9",
      "no tick at the right edge of a whole number of steps"),
    M("rep-gap-edge", REP, "next.timeS - last.timeS <= g.gapS", "next.timeS - last.timeS < g.gapS",
      "a frame exactly gapS after the last ends the note"),
    M("rep-jump-edge", REP, "std::fabs(next.cents - last.cents) <= g.jumpCents",
      "std::fabs(next.cents - last.cents) < g.jumpCents", "a leap of exactly jumpCents splits"),
    M("rep-min-frames", REP, "static_cast<int>(run.rows.size()) < grouping.minFrames",
      "static_cast<int>(run.rows.size()) <= grouping.minFrames", "a run of minFrames frames dropped"),
    M("rep-tenths-zero", REP, "return rounded == 0.0 || !std::isfinite(rounded) ? 0.0 : rounded;",
      "return rounded;", "a note a few hundredths of a cent flat prints -0.0"),
    M("rep-p90", REP, "note.p90Cents = Percentile(values, 0.9);", "note.p90Cents = Percentile(values, 0.8);",
      "the upper percentile at 80"),
    M("rep-interpolate", REP, "return values[below] + (values[above] - values[below]) * fraction;",
      "return values[below];", "percentiles not interpolated"),
    M("lay-tick-edge", LAY, "if (step * pixelsPerSecond >= 90.0)", "if (step * pixelsPerSecond > 90.0)",
      "ticks exactly 90 pixels apart take the next step"),
    M("lay-clamp-sharp", LAY, "std::clamp(cents, -kFullScaleCents, kFullScaleCents)",
      "std::clamp(cents, -kFullScaleCents, 2.0 * kFullScaleCents)", "sharp cents leave their lane"),
    M("lay-clamp-flat", LAY, "std::clamp(cents, -kFullScaleCents, kFullScaleCents)",
      "std::clamp(cents, -2.0 * kFullScaleCents, kFullScaleCents)", "flat cents leave their lane"),
    M("ana-last-row", ANA, "report.frameEndSample > sink_.inputSamples()",
      "report.frameEndSample >= sink_.inputSamples()",
      "a frame ending on the recording's last sample is dropped"),
    M("ana-empty-first", ANA, "if (!report.hasFrame)\n            return;", "if (false)\n            return;",
      "a row for the empty first analysis"),

    # ---- the desktop preferences, the window's scale and place, the rate converter
    M("prf-key-length", PRF, "key.size() > 64", "key.size() > 63", "a key of 64 characters refused"),
    M("prf-key-z", PRF, "(c >= 'a' && c <= 'z')", "(c >= 'a' && c < 'z')", "a key with z refused"),
    M("prf-key-9", PRF, "(c >= '0' && c <= '9')", "(c >= '0' && c < '9')", "a key with 9 refused"),
    M("prf-value-length", PRF, "value.substr(0, DesktopPreferences::kMaxValueBytes)",
      "value.substr(0, DesktopPreferences::kMaxValueBytes - 1)", "values cut one byte short"),
    M("prf-control-edge", PRF, "static_cast<unsigned char>(c) < 0x20", "static_cast<unsigned char>(c) < 0x1f",
      "0x1f kept in a value"),
    M("prf-del", PRF, "static_cast<unsigned char>(c) < 0x20 || c == 0x7f", "static_cast<unsigned char>(c) < 0x20",
      "DEL kept in a value"),
    M("prf-int-min", PRF, "value < min || value > max", "value <= min || value > max",
      "the lowest integer refused"),
    M("prf-int-max", PRF, "value < min || value > max", "value < min || value >= max",
      "the highest integer refused"),
    M("prf-cr", PRF, "if (!line.empty() && line.back() == '\\r')\n            line.remove_suffix(1);\n", "",
      "a line's carriage return kept"),
    M("prf-equals", PRF, "const std::size_t equals = line.find('=');", "const std::size_t equals = line.rfind('=');",
      "a value with = split at its last"),
    M("prf-file-bytes", PRF, "std::vector<std::byte> buffer(kMaxFileBytes + 1);",
      "std::vector<std::byte> buffer(kMaxFileBytes);", "a file past the bound read as whole"),
    M("geo-fit-edge", GEO, "if (100LL * base.width() * s > roomW || 100LL * base.height() * s > roomH)",
      "if (100LL * base.width() * s >= roomW || 100LL * base.height() * s >= roomH)",
      "a scale that fills 85 percent exactly refused"),
    M("geo-fit-max", GEO, "for (int s = 2; s <= maxScale; ++s) {", "for (int s = 2; s < maxScale; ++s) {",
      "the largest scale never fits"),
    M("geo-strip-width", GEO, "shared.width() >= 48 && shared.height() >= 16",
      "shared.width() > 48 && shared.height() >= 16", "a title strip exactly 48 wide is off screen"),
    M("geo-strip-height", GEO, "shared.width() >= 48 && shared.height() >= 16",
      "shared.width() >= 48 && shared.height() > 16", "a title strip exactly 16 high is off screen"),
    M("geo-coordinate", GEO, "preferences.integer(kPrefWindowX, -kMaxCoordinate, kMaxCoordinate)",
      "preferences.integer(kPrefWindowX, 0, kMaxCoordinate)", "a place left of the first screen forgotten"),
    M("fcd-end-empty", FCD, "(end && frontFilled_ > 0)", "end",
      "a file of whole blocks ends with an empty block"),
    M("fcd-end-partial", FCD, "(end && frontFilled_ > 0)", "(end && frontFilled_ > 2)",
      "a last block of one sample is lost"),
    M("rcv-clip-high", RCV, "if (scaled >= 32767.0f)\n        return 32767;", "if (scaled > 32768.0f)\n        return 32767;",
      "full scale wraps to the most negative sample"),
    M("rcv-clip-low", RCV, "return -32768;", "return -32767;", "the most negative sample lost"),
    M("rcv-scale", RCV, "const float scaled = x * 32768.0f;", "const float scaled = x * 32767.0f;",
      "captured samples scaled by 32767"),
    M("rcv-reset", RCV, "    if (state_)\n        src_reset(state_);\n", "",
      "a reset keeps the converter's history"),
    M("rcv-ratio", RCV, "ratio_ = static_cast<double>(toRate) / fromRate;",
      "ratio_ = static_cast<double>(toRate + 1) / fromRate;", "ratio one hertz off"),
]

# ---------------------------------------------------------------- building and testing

# Test programs run directly in the quick stage, by the folder of the mutated file first.
QUICK = ["analysis", "views", "tuning", "audio", "app", "diag", "gfx", "common", "resources"]
EXTRA_QUICK = ["tests/audio/audio_thread_tests", "tests/platform/platform_tests"]
# The folders above the core have test programs of their own, run first for a change there; those
# of the window need what CTest gives them (tests/programs/CMakeLists.txt), the offscreen platform
# and a private runtime folder.
FOLDER_QUICK = {
    "programs": ["tests/programs/shell_options_tests", "tests/programs/analyze_options_tests",
                 "tests/programs/note_plot_tests", "tests/programs/shell_window_tests"],
    "platform": ["tests/platform/platform_tests", "tests/platform/platform_sound_library_tests",
                 "tests/programs/shell_window_tests"],
}
# Each Qt test program with the runtime folder CMake made for it.
QT_PROGRAMS = {"tests/programs/shell_window_tests": "shell-runtime",
               "tests/programs/note_plot_tests": "note-plot-runtime"}
# Needs of a test that the processor alone cannot meet.
NEEDS_MORE = "devices|e2e|desktop|jack"


def run(cmd, cwd, timeout=900, env=None):
    """Runs cmd in a process group of its own, so that a time-out or a stopped pass ends the
    whole group (a build's compilers included) rather than leaving it writing objects."""
    p = subprocess.Popen(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         start_new_session=True, env=env)
    try:
        out, _ = p.communicate(timeout=timeout)
        return p.returncode, out.decode(errors="replace")
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        p.communicate()
        return -1, "timeout"
    except BaseException:
        os.killpg(p.pid, signal.SIGKILL)
        p.communicate()
        raise


def copy_tree(tree):
    """Brings the scratch tree up to this checkout. A file is written only when its contents
    differ, and then with a fresh time, so that the build sees it even where the checkout's copy
    is older than what a stopped pass left behind. Files the checkout no longer has go, so that a
    moved source is not built twice."""
    for root, dirs, files in os.walk(tree):
        rel = os.path.relpath(root, tree)
        if rel == ".":
            dirs[:] = [d for d in dirs if d != ".git" and not d.startswith("build")]
        for name in files:
            if not os.path.lexists(os.path.join(REPO, rel, name)):
                os.remove(os.path.join(root, name))
    for root, dirs, files in os.walk(REPO):
        rel = os.path.relpath(root, REPO)
        if rel == ".":
            dirs[:] = [d for d in dirs if d != ".git" and not d.startswith("build")]
        os.makedirs(os.path.join(tree, rel), exist_ok=True)
        for name in files:
            src = os.path.join(root, name)
            dst = os.path.join(tree, rel, name)
            if os.path.islink(src):
                continue
            with open(src, "rb") as f:
                data = f.read()
            try:
                with open(dst, "rb") as f:
                    same = f.read() == data
            except OSError:
                same = False
            if not same:
                with open(dst, "wb") as f:
                    f.write(data)
                shutil.copymode(src, dst)


def quick_programs(build, file):
    folder = file.split("/")[0]
    order = [folder] + [f for f in QUICK if f != folder] if folder in QUICK else QUICK
    progs = FOLDER_QUICK.get(folder, []) + [f"tests/{f}/{f}_tests" for f in order] + EXTRA_QUICK
    progs = list(dict.fromkeys(progs))
    return [p for p in progs if os.path.exists(os.path.join(build, p))]


def program_env(build, prog):
    if prog not in QT_PROGRAMS:
        return None
    runtime = os.path.join(build, os.path.dirname(prog), QT_PROGRAMS[prog])
    return dict(os.environ, XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="offscreen")


def test_mutant(tree, build, jobs, m):
    code, out = run(["cmake", "--build", build, "-j", str(jobs)], tree)
    if code != 0:
        return "no-build", ""
    for prog in quick_programs(build, m.file):
        # Each program takes seconds; a mutant that makes a test wait forever is cut at a minute.
        code, out = run([os.path.join(build, prog), "--gtest_brief=1"], build, timeout=60,
                        env=program_env(build, prog))
        if code != 0:
            failed = [l.split("]", 1)[1].strip() for l in out.splitlines()
                      if l.startswith("[  FAILED  ]") and "listed below" not in l]
            return "killed", f"{os.path.basename(prog)}: " + (failed[0] if failed else f"exit {code}")
    # The rest of the suite that needs nothing but the processor.
    cmd = ["ctest", "-LE", NEEDS_MORE, "-j", str(jobs), "--timeout", "300", "--stop-on-failure"]
    code, out = run(cmd, build)
    if code != 0:
        failed = [l for l in out.splitlines() if "***Failed" in l or "***Timeout" in l
                  or "Exception" in l]
        return "killed", "ctest: " + (failed[0].strip() if failed else "failed")
    return "survived", ""


# ---------------------------------------------------------------- the pass

def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--tree", default="/tmp/mutation-tree")
    ap.add_argument("--only", default="", help="ids or globs, comma separated")
    ap.add_argument("--list", action="store_true")
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--no-sync", action="store_true", help="use the scratch tree as it is")
    args = ap.parse_args()
    # A stopped pass still puts the mutated file back (SystemExit runs the finally below).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))

    pats = [p for p in args.only.split(",") if p]
    chosen = [m for m in MUTANTS if not pats or any(fnmatch.fnmatch(m.id, p) for p in pats)]
    ids = [m.id for m in MUTANTS]
    dup = {i for i in ids if ids.count(i) > 1}
    if dup:
        sys.exit(f"duplicate ids: {sorted(dup)}")
    if args.list:
        for m in chosen:
            print(f"{m.id:28} {m.file:28} {m.what}" + ("  [equivalent]" if m.equivalent else ""))
        return 0

    tree = os.path.abspath(args.tree)
    if os.path.abspath(tree).startswith(REPO):
        sys.exit("the scratch tree must lie outside the checkout")
    if not args.no_sync:
        copy_tree(tree)
    # A pass stopped during a build can leave an object of a mutated file newer than the file put
    # back: every file the table changes is rebuilt once.
    for path in sorted({m.file for m in MUTANTS}):
        os.utime(os.path.join(tree, path))
    build = os.path.join(tree, "build")
    if not os.path.exists(os.path.join(build, "build.ninja")):
        code, out = run(["cmake", "-S", ".", "-B", "build", "-G", "Ninja",
                         "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DTUNER_SANITIZE=OFF"], tree)
        if code != 0:
            sys.exit(out)
    print("baseline build and tests ...", flush=True)
    baseline = Mutant("baseline", DET, "", "", "")
    status, detail = test_mutant(tree, build, args.jobs, baseline)
    if status != "survived":
        sys.exit(f"the unmutated tree does not pass: {status} {detail}")

    results = []
    for m in chosen:
        path = os.path.join(tree, m.file)
        with open(path) as f:
            original = f.read()
        if original.count(m.old) != 1:
            results.append((m, "stale", f"text found {original.count(m.old)} times"))
            print(f"{m.id:28} stale ({original.count(m.old)} matches)", flush=True)
            continue
        start = time.time()
        try:
            with open(path, "w") as f:
                f.write(original.replace(m.old, m.new, 1))
            status, detail = test_mutant(tree, build, args.jobs, m)
        finally:
            with open(path, "w") as f:
                f.write(original)
        results.append((m, status, detail))
        print(f"{m.id:28} {status:9} {time.time() - start:5.1f}s  {detail}", flush=True)
    run(["cmake", "--build", build, "-j", str(args.jobs)], tree)  # back to the clean tree

    print("\nSurvivors:")
    for m, status, _ in results:
        if status == "survived" and not m.equivalent:
            print(f"  {m.id:28} {m.file:28} {m.what}")
    print("\nSurvivors judged equivalent:")
    for m, status, _ in results:
        if status == "survived" and m.equivalent:
            print(f"  {m.id:28} {m.what}\n      {m.equivalent}")
    print("\nKilled although marked equivalent (the note is wrong):")
    for m, status, _ in results:
        if status == "killed" and m.equivalent:
            print(f"  {m.id:28} {m.what}")
    for label in ("stale", "no-build"):
        bad = [m.id for m, s, _ in results if s == label]
        if bad:
            print(f"\n{label}: {', '.join(bad)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
