#!/usr/bin/env python3
"""Renders the recordings that the sensitivity evaluation (tools/sensitivity_eval.py) runs the
analyzer over: sampled instruments (a General MIDI sound font through fluidsynth) at several peak
levels over a quiet room's background, decaying plucks, silence, and white, pink and brown noise
at several levels. Everything goes to one folder (not part of the tree), with truth.json saying
what each file holds: its notes (MIDI number, onset, release) and, for every note, where its
sound sinks into the background and where it stops standing out of it by 10 dB (the two ends of the
note's length, from the render before the background was added).

    tools/make_quiet_recordings.py OUT_DIR

Needs fluidsynth, fluid-soundfont-gm and sox (make sensitivity-deps installs them). The renders
are made once; a second run reuses what OUT_DIR holds.
"""

import array
import json
import math
import os
import struct
import subprocess
import sys
import wave

RATE = 11025
SOUND_FONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
LEVELS_DBFS = [-6, -20, -30, -40, -50]  # the files' peaks
BACKGROUND_RMS_DBFS = -75.0  # a quiet room through a quiet microphone: pink noise
NOISE_RMS_DBFS = [-70, -60, -50, -40, -30]
ROOM_SECONDS = 120  # the background's length, longer than any instrument's file
STANDS_OUT_DB = 10.0  # a note "stands out" of the background while this far above it
ENVELOPE_FRAME = 1024
ENVELOPE_HOP = 512

# name: (General MIDI program, notes, seconds held, seconds of gap, plucked)
INSTRUMENTS = {
    "guitar": (24, [40, 45, 50, 55, 59, 64, 52, 57, 62, 67, 71, 76], 2.0, 0.8, False),
    "piano": (0, [33, 40, 45, 52, 57, 60, 64, 69, 72, 76, 81, 88], 1.6, 0.8, False),
    "violin": (40, [55, 59, 62, 66, 69, 72, 76, 79, 83, 86, 88, 91], 1.5, 0.6, False),
    "flute": (73, [60, 62, 64, 67, 69, 72, 74, 77, 79, 81, 84, 88], 1.5, 0.6, False),
    "voice": (52, [48, 50, 52, 55, 57, 60, 62, 64, 65, 67, 69, 72], 1.5, 0.6, False),
    # Decaying notes held long enough to fade out under the key.
    "pluck-guitar": (25, [40, 45, 50, 55, 59, 64, 47, 52, 57, 62], 5.0, 0.5, True),
    "pluck-piano": (0, [36, 43, 48, 55, 60, 67, 72, 79], 5.0, 0.5, True),
}
PLUCK_LEVELS_DBFS = [-6, -12, -20, -30, -40]


def midi_file(program, notes, held_s, gap_s):
    """A one-track MIDI file at 1 ms a tick: each note on for held_s, then gap_s of rest."""
    events = bytearray()

    def delta(ms):
        out = [ms & 0x7F]
        ms >>= 7
        while ms:
            out.append(0x80 | (ms & 0x7F))
            ms >>= 7
        return bytes(reversed(out))

    # Tempo 1 000 000 us per quarter at 1000 ticks per quarter: a tick is a millisecond.
    events += delta(0) + b"\xff\x51\x03" + (1000000).to_bytes(3, "big")
    events += delta(0) + bytes([0xC0, program])
    events += delta(500)  # half a second of quiet first: the background alone
    first = True
    for n in notes:
        if not first:
            events += delta(int(gap_s * 1000))
        first = False
        events += bytes([0x90, n, 96])
        events += delta(int(held_s * 1000)) + bytes([0x80, n, 0])
    events += delta(1500) + b"\xff\x2f\x00"
    track = b"MTrk" + struct.pack(">I", len(events)) + bytes(events)
    return b"MThd" + struct.pack(">IHHH", 6, 0, 1, 1000) + track


def read_wav(path):
    with wave.open(path, "rb") as w:
        assert w.getnchannels() == 1 and w.getsampwidth() == 2 and w.getframerate() == RATE
        data = array.array("h")
        data.frombytes(w.readframes(w.getnframes()))
    return data


def write_wav(path, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(array.array("h", samples).tobytes())


def scaled(samples, factor):
    return [max(-32768, min(32767, int(round(s * factor)))) for s in samples]


def peak(samples):
    return max(1, max(abs(s) for s in samples))


def rms(samples):
    return math.sqrt(sum(s * s for s in samples) / max(1, len(samples)))


def render(out_dir, name, program, notes, held_s, gap_s):
    """The instrument's notes at full level (peak 0 dBFS), 11025 Hz mono."""
    path = os.path.join(out_dir, "render", name + ".wav")
    if os.path.exists(path):
        return read_wav(path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    mid = path[:-4] + ".mid"
    raw = path[:-4] + "-44k.wav"
    with open(mid, "wb") as f:
        f.write(midi_file(program, notes, held_s, gap_s))
    subprocess.run(["fluidsynth", "-ni", "-q", "-R", "0", "-C", "0", "-g", "1.0", "-r", "44100",
                    "-F", raw, SOUND_FONT, mid], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["sox", "-V1", "-R", raw, "-b", "16", path, "remix", "-", "rate", "-v", str(RATE),
                    "gain", "-n", "0"], check=True)
    os.remove(raw)
    return read_wav(path)


def noise(out_dir, colour, seconds, seed):
    path = os.path.join(out_dir, "render", "%s-%d-%d.wav" % (colour, seed, seconds))
    if not os.path.exists(path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        subprocess.run(["sox", "-R", "-n", "-r", str(RATE), "-c", "1", "-b", "16", path, "synth",
                        str(seconds), colour + "noise", "gain", "-n", "-6"], check=True)
    return read_wav(path)


def note_spans(clean, notes, held_s, gap_s, background_rms):
    """Each note's onset, release and two ends of its length: the last envelope frame, before the
    next note, whose level stands above the background's, and the last one that stands
    STANDS_OUT_DB above it."""
    stands_out_rms = background_rms * 10 ** (STANDS_OUT_DB / 20)
    spans = []
    onset = 0.5
    for n in notes:
        release = onset + held_s
        next_onset = release + gap_s
        start = int(onset * RATE)
        stop = min(len(clean), int(next_onset * RATE))
        end = out_end = onset
        for i in range(start, stop - ENVELOPE_FRAME, ENVELOPE_HOP):
            level = rms(clean[i:i + ENVELOPE_FRAME])
            if level > background_rms:
                end = (i + ENVELOPE_FRAME) / RATE
            if level > stands_out_rms:
                out_end = (i + ENVELOPE_FRAME) / RATE
        spans.append({"midi": n, "onset_s": round(onset, 4), "release_s": round(release, 4),
                      "sounds_until_s": round(min(end, next_onset), 4),
                      "stands_out_until_s": round(min(out_end, next_onset), 4)})
        onset = next_onset
    return spans


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    truth = {}
    background_rms = 32768.0 * 10 ** (BACKGROUND_RMS_DBFS / 20)

    for name, (program, notes, held_s, gap_s, plucked) in INSTRUMENTS.items():
        full = render(out_dir, name, program, notes, held_s, gap_s)
        room = noise(out_dir, "pink", ROOM_SECONDS, 1)
        assert len(room) >= len(full)
        room = scaled(room[:len(full)], background_rms / rms(room[:len(full)]))
        for level in (PLUCK_LEVELS_DBFS if plucked else LEVELS_DBFS):
            clean = scaled(full, 32767 * 10 ** (level / 20) / peak(full))
            mixed = [max(-32768, min(32767, a + b)) for a, b in zip(clean, room)]
            file_name = "%s%d.wav" % (name, level)
            write_wav(os.path.join(out_dir, file_name), mixed)
            truth[file_name] = {"kind": "pluck" if plucked else "notes", "instrument": name,
                                "level_dbfs": level,
                                "notes": note_spans(clean, notes, held_s, gap_s, background_rms)}

    write_wav(os.path.join(out_dir, "silence.wav"), [0] * (20 * RATE))
    truth["silence.wav"] = {"kind": "silence", "notes": []}
    for colour in ("white", "pink", "brown"):
        source = noise(out_dir, colour, 20, 2)
        for level in NOISE_RMS_DBFS:
            target = 32768.0 * 10 ** (level / 20)
            file_name = "%s%d.wav" % (colour, level)
            write_wav(os.path.join(out_dir, file_name), scaled(source, target / rms(source)))
            truth[file_name] = {"kind": "noise", "colour": colour, "level_dbfs": level,
                                "notes": []}

    with open(os.path.join(out_dir, "truth.json"), "w") as f:
        json.dump(truth, f, indent=1, sort_keys=True)


if __name__ == "__main__":
    main()
