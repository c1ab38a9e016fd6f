#!/usr/bin/env python3
"""The live tuner's CPU as a user runs it: the desktop program in a real X server (Xvfb) listening
to a private PulseAudio server whose null sink's monitor is the default source, while a steady
tone with harmonics (110 Hz) is played into that sink, at scales 1, 2 and 3, and idle (no tone,
scale 3); lingot (where it is installed) is measured the same way in the same run as the
yardstick, twice: as its users on PulseAudio run it (its PulseAudio backend on the same monitor,
set in a configuration of its own that lingot is seen to read: the yardstick of the targets),
and as it starts with no configuration at all (its ALSA default, which polls the device
thousands of times a second). Trials interleave the subjects (zarvio 1, 2, 3, lingot, ..., then
again), so a change in the machine's load falls on all of them alike.

For each run: start the program, wait WARMUP seconds, then over WINDOW seconds read the CPU time
of the program, of the X server and of the sound server (/proc/PID/stat: every thread, also those
that ended within the window), and of the program's threads by name (/proc/PID/task/*/schedstat,
the live ones). The sound server's share is its CPU over the window less what it takes over a
window with the same tone playing and no client at all (measured in every trial, the "server
alone" runs); the X server serves only the program under test, so all of its CPU counts.

Usage: live_cpu.py --zarvio PATH [--lingot PATH] [--trials 3] [--warmup 5] [--window 20]
                   [--json FILE]
"""

import argparse
import array
import json
import math
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

SINK = "bench_sink"
TONE_RATE = 22050
LINGOT_CONF = "zarvio-bench"  # lingot's configuration, by name
LINGOT_NATIVE = "lingot on PulseAudio"
LINGOT_DEFAULT = "lingot default (ALSA)"


def thread_stats(pid):
    """{thread name: (CPU seconds, context switches)} of pid's threads so far, threads of one
    name added up; the main thread is "main"."""
    stats = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except (FileNotFoundError, ProcessLookupError):
        return stats
    for tid in tids:
        base = f"/proc/{pid}/task/{tid}"
        try:
            with open(f"{base}/schedstat") as f:
                cpu = int(f.read().split()[0]) / 1e9
            with open(f"{base}/comm") as f:
                name = "main" if tid == str(pid) else f.read().strip()
            with open(f"{base}/status") as f:
                switches = sum(int(line.split()[1]) for line in f
                               if line.startswith(("voluntary_ctxt", "nonvoluntary_ctxt")))
        except (FileNotFoundError, ProcessLookupError, IndexError, ValueError):
            continue
        c, n = stats.get(name, (0.0, 0))
        stats[name] = (c + cpu, n + switches)
    return stats


CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def process_cpu(pid):
    """CPU seconds of pid so far, user and system, of all its threads, those that have ended
    too; 0 for a process that is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            # The command may hold spaces and parentheses: the fields follow its last ')'.
            fields = f.read().rsplit(")", 1)[1].split()
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return 0.0
    # utime and stime are the stat file's 14th and 15th fields; fields[0] is its 3rd.
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def check_lingot_log(path, configured):
    """Stops the bench when lingot did not run as meant: the configured run must have read its
    file ("using config file .../NAME.conf") and not fallen back to its defaults, and no run's
    sound backend may have failed ("Error: Error creating PulseAudio client.")."""
    with open(path, errors="replace") as f:
        text = f.read()
    if configured and ("using config file " not in text or f"/{LINGOT_CONF}.conf" not in text
                       or "error opening config file" in text):
        raise RuntimeError(f"lingot did not read its configuration:\n{text}")
    if any(line.startswith("Error") or "Error: " in line for line in text.splitlines()):
        raise RuntimeError(f"lingot's sound backend failed:\n{text}")


def stop(proc, grace=3.0):
    """Ends a process this script started, by its pid: SIGTERM, then SIGKILL after grace."""
    if proc.poll() is not None:
        return
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(grace)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


class Servers:
    """Xvfb and a private PulseAudio with the bench's null sink, plus the tone player."""

    def __init__(self, workdir):
        self.dir = workdir
        self.env = dict(os.environ)
        # The programs go to this X server, whatever platform the caller's environment names
        # (the bench's own Qt benchmarks run offscreen).
        for k in ("PULSE_SINK", "PULSE_SOURCE", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            self.env.pop(k, None)
        self.env["QT_QPA_PLATFORM"] = "xcb"
        rt = os.path.join(workdir, "rt")
        home = os.path.join(workdir, "home")
        os.makedirs(rt, mode=0o700, exist_ok=True)
        os.makedirs(home, exist_ok=True)
        self.env.update(XDG_RUNTIME_DIR=rt, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                        PULSE_SERVER=f"unix:{rt}/pulse/native")
        self.x = self.pulse = self.tone = None
        self.tone_file = os.path.join(workdir, "tone.raw")

    def start(self, seconds):
        read_fd, write_fd = os.pipe()
        self.x = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1920x1080x24",
                                   "-nolisten", "tcp"], pass_fds=(write_fd,),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            display = f.readline().strip()
        if not display:
            raise RuntimeError("Xvfb did not start")
        self.env["DISPLAY"] = ":" + display
        pa = os.path.join(self.dir, "server.pa")
        with open(pa, "w") as f:
            f.write("load-module module-native-protocol-unix\n"
                    f"load-module module-null-sink sink_name={SINK}\n"
                    f"set-default-sink {SINK}\nset-default-source {SINK}.monitor\n")
        self.pulse = subprocess.Popen(["pulseaudio", "--daemonize=no", "--exit-idle-time=-1",
                                       "--disallow-exit", "-n", "-F", pa, "--log-target=stderr"],
                                      env=self.env, stdin=subprocess.DEVNULL,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if subprocess.run(["pactl", "info"], env=self.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0:
                break
            time.sleep(0.05)
        else:
            raise RuntimeError("the private PulseAudio server did not answer")
        self.write_tone(seconds)

    def write_tone(self, seconds):
        """A steady 110 Hz tone with six harmonics at 1/h, at about a third of full scale."""
        period = TONE_RATE  # one second, a whole number of periods of 110 Hz
        one = array.array("h", (int(9000 * sum(math.sin(2 * math.pi * 110 * h * n / TONE_RATE) / h
                                                for h in range(1, 7)) / 2.45)
                                for n in range(period)))
        with open(self.tone_file, "wb") as f:
            for _ in range(int(seconds) + 1):
                one.tofile(f)

    def tone_on(self):
        if self.tone is None:
            self.tone = subprocess.Popen(["pacat", "-d", SINK, f"--rate={TONE_RATE}", "--channels=1",
                                          "--format=s16le", "--latency-msec=100", self.tone_file],
                                         env=self.env, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL)

    def tone_off(self):
        if self.tone is not None:
            stop(self.tone)
            self.tone = None

    def close(self):
        self.tone_off()
        for p in (self.pulse, self.x):
            if p is not None:
                stop(p, 5.0)


def measure(servers, cmd, warmup, window, log=None):
    """CPU seconds per second (program, X server, sound server) over the window of one run, and
    the program's threads by name as {name: (% of a core, context switches a second)}; cmd None
    measures the servers alone. The program's output goes to the file log (or nowhere)."""
    proc = None
    if cmd:
        out = open(log, "w") if log else subprocess.DEVNULL
        proc = subprocess.Popen(cmd, env=servers.env, stdin=subprocess.DEVNULL, stdout=out,
                                stderr=subprocess.STDOUT if log else subprocess.DEVNULL)
        if log:
            out.close()
    try:
        time.sleep(warmup)
        if proc is not None and proc.poll() is not None:
            raise RuntimeError(f"{cmd[0]} ended early ({proc.returncode})")
        pids = [proc.pid if proc else None, servers.x.pid, servers.pulse.pid]
        before = [process_cpu(p) if p else 0.0 for p in pids]
        threads_before = thread_stats(proc.pid) if proc else {}
        t0 = time.perf_counter()
        time.sleep(window)
        after = [process_cpu(p) if p else 0.0 for p in pids]
        threads_after = thread_stats(proc.pid) if proc else {}
        wall = time.perf_counter() - t0
    finally:
        if proc is not None:
            stop(proc)
    threads = {name: (100.0 * (cpu - threads_before[name][0]) / wall,
                      (n - threads_before[name][1]) / wall)
               for name, (cpu, n) in threads_after.items() if name in threads_before}
    return [100.0 * (a - b) / wall for a, b in zip(after, before)], threads


def summary(values):
    return {"median": statistics.median(values), "min": min(values), "max": max(values),
            "runs": values}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zarvio", required=True)
    ap.add_argument("--lingot", default=shutil.which("lingot"))
    ap.add_argument("--trials", type=int, default=3)
    ap.add_argument("--warmup", type=float, default=5.0)
    ap.add_argument("--window", type=float, default=20.0)
    ap.add_argument("--json")
    args = ap.parse_args()
    for tool in ("Xvfb", "pulseaudio", "pactl", "pacat"):
        if not shutil.which(tool):
            print(f"live_cpu: {tool} is not installed; no live figures", file=sys.stderr)
            return 1

    workdir = tempfile.mkdtemp(prefix="zarvio-live-")
    servers = Servers(workdir)
    run_seconds = args.warmup + args.window + 5
    try:
        servers.start(run_seconds * 12 * args.trials)
        # lingot's -c takes a configuration's name and reads $HOME/.config/lingot/NAME.conf (a
        # path is not found: lingot then says so and runs its defaults); the keys the file does
        # not hold keep their defaults. With no -c it reads lingot.conf there, which this home
        # does not have: lingot then writes one of its defaults and runs them.
        lingot_dir = os.path.join(servers.env["HOME"], ".config", "lingot")
        os.makedirs(lingot_dir, exist_ok=True)
        with open(os.path.join(lingot_dir, f"{LINGOT_CONF}.conf"), "w") as f:
            json.dump({"AUDIO_SYSTEM": "PulseAudio", "AUDIO_DEV.PulseAudio": f"{SINK}.monitor"}, f)
        zarvio = lambda scale: [args.zarvio, "--scale", str(scale), "--seconds",
                                str(int(run_seconds + 10))]
        tuning = [("server alone, tone", None)]
        tuning += [(f"zarvio, scale {s}, tuning", zarvio(s)) for s in (1, 2, 3)]
        idle = [("server alone, silence", None), ("zarvio, scale 3, idle", zarvio(3))]
        if args.lingot:
            for kind, subjects in (("tuning", tuning), ("idle", idle)):
                subjects.append((f"{LINGOT_NATIVE}, {kind}", [args.lingot, "-c", LINGOT_CONF]))
                subjects.append((f"{LINGOT_DEFAULT}, {kind}", [args.lingot]))
        results = {}
        per_thread = {}
        for trial in range(args.trials):
            for tone, subjects in ((True, tuning), (False, idle)):
                if tone:
                    servers.tone_on()
                else:
                    servers.tone_off()
                time.sleep(1.0)
                for name, cmd in subjects:
                    log = os.path.join(workdir, "lingot.log") if name.startswith("lingot") else None
                    (prog, x, pulse), threads = measure(servers, cmd, args.warmup, args.window, log)
                    if log:
                        check_lingot_log(log, name.startswith(LINGOT_NATIVE))
                    results.setdefault(name, []).append((prog, x, pulse))
                    for thread, figures in threads.items():
                        per_thread.setdefault(name, {}).setdefault(thread, []).append(figures)
                    print(f"trial {trial + 1}: {name}: {prog:.2f} % + X {x:.2f} % + sound server "
                          f"{pulse:.2f} %", file=sys.stderr)
            servers.tone_off()
    finally:
        servers.close()
        shutil.rmtree(workdir, ignore_errors=True)

    rows = []
    for name, runs in results.items():
        if name.startswith("server alone"):
            continue
        base = results["server alone, tone" if "tuning" in name else "server alone, silence"]
        prog = [r[0] for r in runs]
        x = [r[1] for r in runs]
        share = [max(0.0, r[2] - b[2]) for r, b in zip(runs, base)]
        total = [p + xx + s for p, xx, s in zip(prog, x, share)]
        threads = {t: {"cpu": statistics.median(f[0] for f in figures),
                       "switches_per_s": statistics.median(f[1] for f in figures)}
                   for t, figures in per_thread.get(name, {}).items()}
        rows.append({"name": name, "program": summary(prog), "x_server": summary(x),
                     "sound_server_share": summary(share), "total": summary(total),
                     "threads": threads})
    alone = {name: summary([r[2] for r in runs]) for name, runs in results.items()
             if name.startswith("server alone")}
    out = {"trials": args.trials, "warmup_s": args.warmup, "window_s": args.window,
           "rows": rows, "sound_server_alone": alone}
    for r in rows:
        print(f"{r['name']}: {r['program']['median']:.2f} % of a core "
              f"({r['program']['min']:.2f} to {r['program']['max']:.2f}), X {r['x_server']['median']:.2f} %, "
              f"sound-server share {r['sound_server_share']['median']:.2f} %, "
              f"total {r['total']['median']:.2f} %")
    if args.json:
        with open(args.json, "w") as f:
            json.dump(out, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
