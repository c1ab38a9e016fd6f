#!/usr/bin/env python3
"""How well the tuner hears quiet playing at a fixed 0 dB and with the automatic sensitivity:
runs the analyzer (General mode) with --gain 0 and --gain auto over the recordings of
tools/make_quiet_recordings.py and prints one table, the two side by side.

    tools/sensitivity_eval.py ANALYZER RECORDINGS_DIR

Rows:
  notes detected   a note counts when at least 3 frames between its onset and 0.1 s after its
                   release read its own note name (an octave or a neighbour does not count)
  median error     the mean, over the notes both gains detect, of |median cents| of the frames
                   that read the note, against the equal-tempered truth (A4 = 440 Hz); then
                   over all the notes each gain detects; then the same notes as the first
                   row read at 0 dB in the loudest file: the sampled instruments are not all
                   tuned to equal temperament (a piano's stretched octaves, a choir's detuned
                   voices), and the louder a note reaches the detector, the more of its
                   partials and of its length are over the floor and the more of the pitch it
                   really has is read; this is how near the truth a clearly heard note reads
  length held      the share of the plucks' frames, from onset to where the note stops
                   standing 10 dB above the background (truth.json's stands_out_until_s), that
                   read the note; "into the background": to where it sinks below the
                   background's level (sounds_until_s); "after the first loud reading": from
                   the time the same note in the loudest file first reads at 0 dB, since no
                   gain can read a note before the detector has heard enough of it (its first
                   60 to 110 ms at any level)
  held to the end  plucks whose reading lasts to within 0.2 s of the first of those points
  false frames     frames that show any note in a file of silence or noise alone
"""

import csv
import io
import json
import math
import os
import statistics
import subprocess
import sys

NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]
MIN_FRAMES = 3
AFTER_RELEASE_S = 0.1
END_SLACK_S = 0.2


def note_name(midi):
    return "%s%d" % (NAMES[midi % 12], midi // 12 - 1)


def analyse(analyzer, folder, files, gain):
    """{file: [(time, freq or None, note)]} for every file, in one analyzer run."""
    out = subprocess.run([analyzer, "--mode", "general", "--gain", gain] +
                         [os.path.join(folder, f) for f in files],
                         check=True, capture_output=True, text=True).stdout
    rows = {f: [] for f in files}
    by_path = {os.path.join(folder, f): f for f in files}
    for r in csv.DictReader(io.StringIO(out)):
        name = by_path.get(r["file"], r["file"]) if "file" in r else files[0]
        freq = float(r["freq_hz"]) if r["freq_hz"] else None
        rows[name].append((float(r["time_s"]), freq, r["note"]))
    return rows


def note_frames(rows, midi, start, stop):
    name = note_name(midi)
    return [(t, f) for t, f, n in rows if start <= t <= stop and f is not None and n == name]


def cents(freq, midi):
    return 1200.0 * math.log2(freq / (440.0 * 2 ** ((midi - 69) / 12)))


def loud_readings(truth, rows):
    """{(instrument, note index): (time of its first reading, median cents)} of each note in the
    loudest file of its instrument, from the 0 dB rows."""
    loudest = {}
    for file_name, t in truth.items():
        if t["kind"] in ("notes", "pluck"):
            best = loudest.get(t["instrument"])
            if best is None or t["level_dbfs"] > truth[best]["level_dbfs"]:
                loudest[t["instrument"]] = file_name
    out = {}
    for instrument, file_name in loudest.items():
        for i, n in enumerate(truth[file_name]["notes"]):
            frames = note_frames(rows[file_name], n["midi"], n["onset_s"],
                                 n["release_s"] + AFTER_RELEASE_S)
            if len(frames) >= MIN_FRAMES:
                out[(instrument, i)] = (frames[0][0],
                                        statistics.median(cents(f, n["midi"]) for _, f in frames))
    return out


def evaluate(truth, rows, loud):
    """Per group (kind, level): the figures of one gain."""
    groups = {}
    for file_name, t in truth.items():
        kind = t["kind"]
        key = (kind, t.get("level_dbfs", 0), t.get("colour", ""))
        g = groups.setdefault(key, {"notes": 0, "detected": 0, "medians": {},
                                    "span": 0, "held": 0, "span_bg": 0, "held_bg": 0,
                                    "span_heard": 0, "held_heard": 0, "to_end": 0,
                                    "false": 0, "frames": 0})
        r = rows[file_name]
        if kind in ("silence", "noise"):
            g["false"] += sum(1 for _, f, _ in r if f is not None)
            g["frames"] += len(r)
            continue
        for i, n in enumerate(t["notes"]):
            frames = note_frames(r, n["midi"], n["onset_s"], n["release_s"] + AFTER_RELEASE_S)
            g["notes"] += 1
            reference = loud.get((t["instrument"], i))
            if len(frames) >= MIN_FRAMES:
                g["detected"] += 1
                g["medians"][(file_name, i)] = statistics.median(
                    cents(f, n["midi"]) for _, f in frames)
            if kind == "pluck":
                heard = reference[0] if reference else n["onset_s"]
                for suffix, start, until in (("", n["onset_s"], n["stands_out_until_s"]),
                                             ("_bg", n["onset_s"], n["sounds_until_s"]),
                                             ("_heard", heard, n["stands_out_until_s"])):
                    span = [x for x in r if start <= x[0] <= until]
                    held = note_frames(r, n["midi"], start, until)
                    g["span" + suffix] += len(span)
                    g["held" + suffix] += len(held)
                    if suffix == "" and held and held[-1][0] >= until - END_SLACK_S:
                        g["to_end"] += 1
    return groups


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    analyzer, folder = sys.argv[1], sys.argv[2]
    with open(os.path.join(folder, "truth.json")) as f:
        truth = json.load(f)
    files = sorted(truth)
    rows = {gain: analyse(analyzer, folder, files, gain) for gain in ("0", "auto")}
    loud = loud_readings(truth, rows["0"])
    results = {gain: evaluate(truth, rows[gain], loud) for gain in rows}
    zero, auto = results["0"], results["auto"]

    print("%-34s %14s %14s" % ("", "0 dB", "Auto"))

    def line(label, a, b):
        print("%-34s %14s %14s" % (label, a, b))

    for key in sorted(k for k in zero if k[0] == "notes"):
        a, b = zero[key], auto[key]
        line("notes detected at %d dBFS peak" % key[1],
             "%d/%d %3.0f %%" % (a["detected"], a["notes"], 100.0 * a["detected"] / a["notes"]),
             "%d/%d %3.0f %%" % (b["detected"], b["notes"], 100.0 * b["detected"] / b["notes"]))
    for key in sorted(k for k in zero if k[0] == "notes"):
        a, b = zero[key], auto[key]
        both = sorted(set(a["medians"]) & set(b["medians"]))
        if both:
            line("median error at %d dBFS (%d notes)" % (key[1], len(both)),
                 "%.2f cent" % statistics.mean(abs(a["medians"][k]) for k in both),
                 "%.2f cent" % statistics.mean(abs(b["medians"][k]) for k in both))
        else:
            line("median error at %d dBFS" % key[1], "-", "-")
        line("  ... on all it detects", *(
            "%.2f (%d)" % (statistics.mean(abs(m) for m in x["medians"].values()),
                           len(x["medians"])) if x["medians"] else "-" for x in (a, b)))
        loud_both = [loud[(truth[f]["instrument"], i)][1] for f, i in both
                     if (truth[f]["instrument"], i) in loud]
        if loud_both:
            line("  ... the same %d read loud at 0 dB" % len(loud_both),
                 "%.2f cent" % statistics.mean(abs(m) for m in loud_both), "")
    for key in sorted(k for k in zero if k[0] == "pluck"):
        a, b = zero[key], auto[key]
        line("pluck length held at %d dBFS" % key[1],
             "%.1f %%" % (100.0 * a["held"] / max(1, a["span"])),
             "%.1f %%" % (100.0 * b["held"] / max(1, b["span"])))
        line("  ... into the background",
             "%.1f %%" % (100.0 * a["held_bg"] / max(1, a["span_bg"])),
             "%.1f %%" % (100.0 * b["held_bg"] / max(1, b["span_bg"])))
        line("  ... after the first loud reading",
             "%.1f %%" % (100.0 * a["held_heard"] / max(1, a["span_heard"])),
             "%.1f %%" % (100.0 * b["held_heard"] / max(1, b["span_heard"])))
        line("plucks held to the end at %d dBFS" % key[1],
             "%d/%d" % (a["to_end"], a["notes"]), "%d/%d" % (b["to_end"], b["notes"]))
    for key in sorted(k for k in zero if k[0] in ("silence", "noise")):
        a, b = zero[key], auto[key]
        label = "false frames, silence" if key[0] == "silence" else \
            "false frames, %s noise %d dBFS RMS" % (key[2], key[1])
        line(label, "%d/%d" % (a["false"], a["frames"]), "%d/%d" % (b["false"], b["frames"]))


if __name__ == "__main__":
    main()
