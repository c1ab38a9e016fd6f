#!/usr/bin/env python3
"""Times whole processes on one ten-minute recording, as 11025 Hz mono and as 44.1 kHz stereo (the
same music converted with libsoxr): the offline analyzer against aubiopitch at its defaults and,
on the mono file, at the tuner's own framing (-B 1024 -H 1024 -r 11025). The commands take turns
(A, B, C, A, B, C, ...), three rounds, so a change in the machine's load falls on all alike; the
median and range of the wall times and the largest peak resident size are kept. Both are the
child's own: wall time around it, peak resident size from its rusage. Writes a JSON file that
tools/bench_report.py folds into the benchmark table.

Usage: bench_processes.py --out FILE.json --workdir DIR [--analyze PATH] [--zarvio PATH]
A program that fails is left out of the table with a note saying why.
"""

import argparse
import array
import ctypes
import ctypes.util
import json
import math
import os
import random
import shutil
import statistics
import subprocess
import sys
import time
import wave

RATE = 11025
SECONDS = 600
RUNS = 3
WORKDIR = "."
PEAK_RSS = None


def make_recording(path):
    """Ten minutes of plucked harmonic notes over faint noise, two seconds each, walking the
    guitar's range with some notes a little out of tune, and a second of silence every minute."""
    rng = random.Random(2026)
    samples = array.array("h")
    note_len = 2 * RATE
    t_total = 0
    while len(samples) < SECONDS * RATE:
        if (len(samples) // RATE) % 60 == 59:
            samples.extend(int(rng.uniform(-60, 60)) for _ in range(RATE))
            continue
        midi = 40 + (t_total * 7) % 40
        t_total += 1
        hz = 440.0 * 2 ** ((midi - 69 + rng.uniform(-0.3, 0.3)) / 12)
        # A table of one period per harmonic keeps this fast enough in plain Python.
        w = [2 * math.pi * h * hz / RATE for h in range(1, 7)]
        amp = [9000.0 / h for h in range(1, 7)]
        decay = math.exp(-3.0 / note_len)
        env = 1.0
        for n in range(note_len):
            s = env * sum(a * math.sin(x * n) for a, x in zip(amp, w))
            s += rng.uniform(-150, 150)
            samples.append(max(-32767, min(32767, int(s))))
            env *= decay
    del samples[SECONDS * RATE :]
    with wave.open(path, "wb") as f:
        f.setnchannels(1)
        f.setsampwidth(2)
        f.setframerate(RATE)
        f.writeframes(samples.tobytes())


class SoxrIoSpec(ctypes.Structure):
    _fields_ = [("itype", ctypes.c_int), ("otype", ctypes.c_int), ("scale", ctypes.c_double),
                ("e", ctypes.c_void_p), ("flags", ctypes.c_ulong)]


def make_stereo_44k(mono_path, path):
    """The mono recording at 44.1 kHz in both channels of a stereo file, converted with libsoxr
    (libsoxr-dev is among the packages); False when libsoxr is not there."""
    name = ctypes.util.find_library("soxr")
    if not name:
        return False
    soxr = ctypes.CDLL(name)
    with wave.open(mono_path, "rb") as f:
        mono = array.array("h", f.readframes(f.getnframes()))
    out = array.array("h", bytes(2 * (len(mono) * 4 + 64)))
    done = ctypes.c_size_t(0)
    io = SoxrIoSpec(3, 3, 1.0, None, 8)  # SOXR_INT16_I both ways, no dither
    in_ptr = (ctypes.c_int16 * len(mono)).from_buffer(mono)
    out_ptr = (ctypes.c_int16 * len(out)).from_buffer(out)
    soxr.soxr_oneshot.restype = ctypes.c_char_p
    error = soxr.soxr_oneshot(ctypes.c_double(RATE), ctypes.c_double(4 * RATE), ctypes.c_uint(1),
                              in_ptr, ctypes.c_size_t(len(mono)), None, out_ptr,
                              ctypes.c_size_t(len(out)), ctypes.byref(done), ctypes.byref(io),
                              None, None)
    if error:
        raise RuntimeError(f"libsoxr: {error.decode()}")
    del in_ptr, out_ptr
    n = done.value
    stereo = array.array("h", bytes(4 * n))
    stereo[0::2] = out[:n]
    stereo[1::2] = out[:n]
    with wave.open(path, "wb") as f:
        f.setnchannels(2)
        f.setsampwidth(2)
        f.setframerate(4 * RATE)
        f.writeframes(stereo.tobytes())
    return True


def run_timed(cmd, env=None):
    """Wall seconds and peak resident KiB of one run, the resident size through peak_rss when it
    is given (--peak-rss), since the rusage of a child forked from here counts this interpreter's
    own size up to the child's exec."""
    rss_file = os.path.join(WORKDIR, "peak-rss.txt")
    spawned = [PEAK_RSS, rss_file] + cmd if PEAK_RSS else cmd
    with open(os.devnull, "wb") as null:
        start = time.perf_counter()
        proc = subprocess.Popen(spawned, stdout=null, stderr=subprocess.PIPE, env=env)
        err = proc.stderr.read()
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        raise RuntimeError(f"{cmd[0]} failed ({proc.returncode}): "
                           f"{err.decode(errors='replace')[-400:]}")
    if PEAK_RSS:
        with open(rss_file) as f:
            return wall, int(f.read())
    return wall, usage.ru_maxrss  # KiB on Linux


def measure_interleaved(commands, notes):
    """commands: [(name, cmd)]. Each round runs every command once, in turn."""
    walls = {name: [] for name, _ in commands}
    rsses = {name: [] for name, _ in commands}
    failed = set()
    for _ in range(RUNS):
        for name, cmd in commands:
            if name in failed:
                continue
            try:
                wall, rss = run_timed(cmd)
            except RuntimeError as e:
                notes.append(f"{name}: {e}")
                failed.add(name)
                continue
            walls[name].append(wall)
            rsses[name].append(rss)
    results = []
    for name, cmd in commands:
        if name in failed or not walls[name]:
            continue
        wall = statistics.median(walls[name])
        results.append({"name": name, "command": " ".join(cmd), "audio_s": SECONDS,
                        "wall_s": wall, "runs": walls[name], "min_s": min(walls[name]),
                        "max_s": max(walls[name]), "max_rss_kib": max(rsses[name]),
                        "x_real_time": SECONDS / wall if wall > 0 else float("inf")})
    return results


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--workdir", required=True)
    ap.add_argument("--analyze", help="the zarvio-analyze executable")
    ap.add_argument("--zarvio", help="the desktop program, run headless for its resident size")
    ap.add_argument("--peak-rss", help="tools/peak_rss, to measure resident sizes through")
    args = ap.parse_args()
    global WORKDIR, PEAK_RSS
    WORKDIR, PEAK_RSS = args.workdir, args.peak_rss

    os.makedirs(args.workdir, exist_ok=True)
    wav = os.path.join(args.workdir, "ten-minutes.wav")
    if not os.path.exists(wav):
        print(f"writing {wav} ...", file=sys.stderr)
        make_recording(wav + ".part")
        os.replace(wav + ".part", wav)

    stereo = os.path.join(args.workdir, "ten-minutes-44k-stereo.wav")
    if not os.path.exists(stereo):
        print(f"writing {stereo} ...", file=sys.stderr)
        if make_stereo_44k(wav, stereo + ".part"):
            os.replace(stereo + ".part", stereo)

    notes = []
    commands = []
    have_stereo = os.path.exists(stereo)
    if not have_stereo:
        notes.append("libsoxr not found: no 44.1 kHz stereo rows")
    if args.analyze and os.access(args.analyze, os.X_OK):
        commands.append(("zarvio-analyze", [args.analyze, wav]))
        if have_stereo:
            commands.append(("zarvio-analyze, 44.1 kHz stereo", [args.analyze, stereo]))
    else:
        notes.append("zarvio-analyze not built: its rows are skipped")
    aubio = shutil.which("aubiopitch")
    if aubio:
        commands.append(("aubiopitch (defaults)", [aubio, "-i", wav]))
        commands.append(("aubiopitch -B 1024 -H 1024 -r 11025",
                         [aubio, "-i", wav, "-B", "1024", "-H", "1024", "-r", "11025"]))
        if have_stereo:
            commands.append(("aubiopitch (defaults), 44.1 kHz stereo", [aubio, "-i", stereo]))
    else:
        notes.append("aubiopitch not installed: its rows are skipped")
    results = measure_interleaved(commands, notes)
    # The desktop program headless for three seconds of the same recording, for its peak resident
    # size only (it runs in real time, so its wall time says nothing).
    resident = []
    if args.zarvio and os.access(args.zarvio, os.X_OK):
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        try:
            _, rss = run_timed([args.zarvio, "--headless", "--input", wav, "--seconds", "3"], env)
            resident.append({"name": "zarvio --headless, 3 s", "max_rss_kib": rss})
        except RuntimeError as e:
            notes.append(f"zarvio --headless: {e}")
    else:
        notes.append("zarvio (desktop shell) not built: its resident size is not measured")
    with open(args.out, "w") as f:
        json.dump({"recording": wav, "processes": results, "resident": resident, "notes": notes},
                  f, indent=1)


if __name__ == "__main__":
    main()
