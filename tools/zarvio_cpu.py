#!/usr/bin/env python3
"""The CPU that the running tuner takes: zarvio headless on a recording for N seconds at a scale,
as the process's own CPU time (user + sys, from its rusage, threads included) per second of its
wall time, in percent of one core. Runs each scale RUNS times and keeps the median.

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


def run_once(zarvio, wav, seconds, scale):
    """(cpu seconds, wall seconds) of one headless run; raises on a failing run."""
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    cmd = [zarvio, "--headless", "--input", wav, "--seconds", str(seconds), "--scale", str(scale)]
    with open(os.devnull, "wb") as null:
        start = time.perf_counter()
        proc = subprocess.Popen(cmd, stdout=null, stderr=subprocess.PIPE, env=env)
        err = proc.stderr.read()
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        raise RuntimeError(f"zarvio failed ({code}): {err.decode(errors='replace')[-400:]}")
    return usage.ru_utime + usage.ru_stime, wall


def measure(zarvio, wav, seconds, scale, runs):
    percents = []
    for _ in range(runs):
        cpu, wall = run_once(zarvio, wav, seconds, scale)
        percents.append(100.0 * cpu / wall if wall > 0 else 0.0)
    return {"name": f"zarvio --headless CPU, scale {scale}", "scale": scale, "seconds": seconds,
            "runs": percents, "cpu_percent": statistics.median(percents)}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zarvio", required=True)
    ap.add_argument("--input", required=True)
    ap.add_argument("--seconds", type=int, default=20)
    ap.add_argument("--scale", type=int, action="append")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--json")
    args = ap.parse_args()
    results = []
    for scale in args.scale or [1, 3]:
        r = measure(args.zarvio, args.input, args.seconds, scale, args.runs)
        results.append(r)
        runs = ", ".join(f"{p:.2f}" for p in r["runs"])
        print(f"scale {scale}: {r['cpu_percent']:.2f} % of one core (runs: {runs})")
        sys.stdout.flush()
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"input": args.input, "cpu": results}, f, indent=1)


if __name__ == "__main__":
    main()
