#!/usr/bin/env python3
"""The CPU that the running tuner takes: zarvio headless on a recording for N seconds at a scale,
in percent of one core, two ways: the whole run (the process's user + sys time from its rusage,
threads included, per second of wall time, start-up included), and the running tuner after
start-up (the CPU time of all its threads from /proc/PID/task/*/schedstat, read 3 s into the run
and 1 s before its end, per second between the two readings), which is what a tuner left open
all day costs. Runs each scale RUNS times and keeps the medians.

Usage: zarvio_cpu.py --zarvio PATH --input WAV [--seconds 20] [--scale 1 --scale 3]
                     [--runs 3] [--json FILE]
Prints one line per scale; --json also writes the figures for tools/bench_report.py.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time


def thread_cpu_seconds(pid):
    """CPU seconds of every thread of pid so far (nanoseconds on the CPU, schedstat's first field)."""
    total = 0
    task_dir = f"/proc/{pid}/task"
    for tid in os.listdir(task_dir):
        try:
            with open(f"{task_dir}/{tid}/schedstat") as f:
                total += int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass  # a thread that ended meanwhile
    return total / 1e9


def run_once(zarvio, wav, seconds, scale):
    """(cpu seconds, wall seconds, steady cpu seconds, steady wall seconds) of one headless run;
    raises on a failing run."""
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    cmd = [zarvio, "--headless", "--input", wav, "--seconds", str(seconds), "--scale", str(scale)]
    with open(os.devnull, "wb") as null, open(os.devnull, "wb") as errors:
        start = time.perf_counter()
        proc = subprocess.Popen(cmd, stdout=null, stderr=errors, env=env)
        steady = (0.0, 0.0)
        try:
            time.sleep(3.0)
            cpu0, t0 = thread_cpu_seconds(proc.pid), time.perf_counter()
            time.sleep(max(0.0, seconds - 4.0))
            cpu1, t1 = thread_cpu_seconds(proc.pid), time.perf_counter()
            steady = (cpu1 - cpu0, t1 - t0)
        except FileNotFoundError:
            pass  # ended early: reported below
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        raise RuntimeError(f"zarvio failed ({code})")
    return usage.ru_utime + usage.ru_stime, wall, steady[0], steady[1]


def measure(zarvio, wav, seconds, scale, runs):
    whole, steady = [], []
    for _ in range(runs):
        cpu, wall, steady_cpu, steady_wall = run_once(zarvio, wav, seconds, scale)
        whole.append(100.0 * cpu / wall if wall > 0 else 0.0)
        steady.append(100.0 * steady_cpu / steady_wall if steady_wall > 0 else 0.0)
    return {"name": f"zarvio --headless CPU, scale {scale}", "scale": scale, "seconds": seconds,
            "runs": whole, "cpu_percent": statistics.median(whole),
            "steady_runs": steady, "steady_cpu_percent": statistics.median(steady)}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zarvio", required=True)
    ap.add_argument("--input", required=True)
    ap.add_argument("--seconds", type=int, default=20, help="at least 6")
    ap.add_argument("--scale", type=int, action="append")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--json")
    args = ap.parse_args()
    if args.seconds < 6:
        ap.error("--seconds must be at least 6 (start-up, then the readings 3 s in and 1 s before the end)")
    results = []
    for scale in args.scale or [1, 3]:
        r = measure(args.zarvio, args.input, args.seconds, scale, args.runs)
        results.append(r)
        runs = ", ".join(f"{p:.2f}" for p in r["runs"])
        steady = ", ".join(f"{p:.2f}" for p in r["steady_runs"])
        print(f"scale {scale}: {r['steady_cpu_percent']:.2f} % of one core after start-up "
              f"(runs: {steady}); {r['cpu_percent']:.2f} % over the whole run (runs: {runs})")
        sys.stdout.flush()
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"input": args.input, "cpu": results}, f, indent=1)


if __name__ == "__main__":
    main()
