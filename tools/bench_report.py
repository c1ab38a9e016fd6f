#!/usr/bin/env python3
"""Turns one run of tuner_bench (Google Benchmark JSON) and, when given, the process timings of
tools/bench_processes.py into one Markdown table: every measured figure beside its yardstick from
the same run, the ratio, the target and whether it was met. Benchmarks that have no yardstick
follow in the same table. Where repetitions were run, the medians are used.

Usage: bench_report.py BENCH.json [PROCESSES.json [CPU.json [LIVE.json]]]
CPU.json is tools/zarvio_cpu.py's: the headless tuner's CPU in percent of one core per scale;
LIVE.json is tools/live_cpu.py's: the tuner and lingot as a user runs them (X, a sound server).
"""

# Sections:
#   ---- what is compared
#   ---- reading the runs
#   ---- the table

import json
import sys

# ---------------------------------------------------------------- what is compared

# (what, subject benchmark, yardstick label, yardstick benchmark or a fixed time in ns, target)
# A target is (op, limit) on subject / yardstick; None is for information only.
COMPARISONS = [
    ("DblFft, 2 x 1024 samples to 2 power spectra", "Compare_DblFft",
     "KissFFT kiss_fftr x 2 + power", "Compare_KissFftrTwoReal", ("<", 1.0)),
    ("DblFft, 2 x 1024 samples to 2 power spectra", "Compare_DblFft",
     "FFTW r2c MEASURE x 2 + power", "Compare_FftwTwoReal", ("<=", 1.5)),
    ("DblFft, fast path", "Compare_DblFft",
     "DblFft scalar reference", "Compare_DblFftReference", None),
    ("analyseFrame of the engine, 1 frame", "Compare_AnalyseFrame",
     "aubio yinfft 1024/1024 at 11025 Hz", "Compare_AubioYinfft", None),
    ("fade, 240 x 268 layer", "Compare_Fade", "memcpy of the frame", "Compare_MemcpyFrame",
     ("<=", 3.0)),
    ("MergePaint, 240 x 268 frame", "Compare_MergePaint", "memcpy of the frame",
     "Compare_MemcpyFrame", ("<=", 3.0)),
    # The tuner's window over its engine (bench/QtPresentCompare.cpp); see QT_NOTE.
    ("Qt presentation, changed frame, scale 1: present to painted and flushed",
     "Compare_QtPresent/1/manual_time", "memcpy of the frame", "Compare_MemcpyFrame", None),
    ("Qt presentation, changed frame, scale 3: present to painted and flushed",
     "Compare_QtPresent/3/manual_time", "memcpy of the frame", "Compare_MemcpyFrame", None),
    ("Qt presentation, nothing changed, scale 1: present, no paint",
     "Compare_QtPresentUnchanged/1", "memcpy of the frame", "Compare_MemcpyFrame", None),
    ("Qt presentation, nothing changed, scale 3: present, no paint",
     "Compare_QtPresentUnchanged/3", "memcpy of the frame", "Compare_MemcpyFrame", None),
    ("Synth::render, 1 s of 8 voices", "Compare_SynthSecond", "1 s of real time", 1e9, None),
    # The JACK streams' rate conversion (SRC_SINC_FASTEST, the one they use): under 1 % of a core.
    ("JACK capture, 1 s at 48000 Hz to 11025 Hz", "CaptureSecond/2", "1 s of real time", 1e9,
     ("<", 0.01)),
    ("JACK tones, 1 s at 22050 Hz to 48000 Hz", "PlaybackSecond/2", "1 s of real time", 1e9,
     ("<", 0.01)),
]

TO_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}

QT_NOTE = ("Qt presentation: the tuner's window (MainWindow and its canvas) shown over its engine "
           "on the platform in brackets, a tone whose pitch wanders so that the trace and the "
           "readout change. Changed frame: from the engine's present (MergePaint into the Qt "
           "surface, noting the pixels it changed, and the repaint of those) through the "
           "window's turn of events to the paint and the backing store's flush; CPU is the "
           "process's over that time (the rest is waiting for the X server), px the device "
           "pixels painted. Nothing changed: a present when no pixel differs from the screen "
           "(nothing may be painted).")


# (what, side-by-side benchmark, yardstick label, target on the median ratio)
SIDE_BY_SIDE = [
    ("DblFft, 2 x 1024 samples to 2 power spectra, in turns", "SideBySide_DblFftVsFftw",
     "FFTW r2c x 2 + power (one plan for the run)", ("<=", 1.0)),
    ("fade, 240 x 268 layer, in turns", "SideBySide_FadeAndMergePaintVsMemcpy/Fade",
     "memcpy of the frame", ("<=", 2.0)),
    ("MergePaint, 240 x 268 frame, in turns", "SideBySide_FadeAndMergePaintVsMemcpy/MergePaint",
     "memcpy of the frame", ("<=", 2.0)),
]
COUNTERS = ("ratio_median", "ratio_min", "ratio_max", "subject_ns", "yardstick_ns")


# ---------------------------------------------------------------- reading the runs

def load_side_by_side(path):
    """The side-by-side benchmarks' counters, by name without the /iterations suffix; the
    median over repetitions where there were several."""
    with open(path) as f:
        data = json.load(f)
    found, medians = {}, {}
    for b in data["benchmarks"]:
        name = b.get("run_name", b["name"]).replace("/iterations:1", "")
        if not name.startswith("SideBySide_") or b.get("error_occurred"):
            continue
        counters = {k: b[k] for k in COUNTERS if k in b}
        if len(counters) != len(COUNTERS):
            continue
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                medians[name] = counters
            continue
        found.setdefault(name, []).append(counters)
    result = {}
    for name, runs in found.items():
        result[name] = {"ratio_median": sorted(r["ratio_median"] for r in runs)[len(runs) // 2],
                        "ratio_min": min(r["ratio_min"] for r in runs),
                        "ratio_max": max(r["ratio_max"] for r in runs),
                        "subject_ns": sorted(r["subject_ns"] for r in runs)[len(runs) // 2],
                        "yardstick_ns": sorted(r["yardstick_ns"] for r in runs)[len(runs) // 2]}
    result.update(medians)  # with repetitions: the medians of their counters
    return result


def load_bench(path):
    """The real times in ns by run name (the medians where repetitions were run), the context,
    and each run's label and the Qt presentation's counters (CPU in ns, pixels painted)."""
    with open(path) as f:
        data = json.load(f)
    times, context = {}, data.get("context", {})
    medians, extras = {}, {}
    for b in data["benchmarks"]:
        if b.get("error_occurred"):
            continue
        name = b.get("run_name", b["name"])
        if name.startswith("SideBySide_"):
            continue  # their time is the whole alternation; see load_side_by_side
        ns = b["real_time"] * TO_NS[b.get("time_unit", "ns")]
        median = b.get("run_type") == "aggregate" and b.get("aggregate_name") == "median"
        if b.get("run_type") != "aggregate" or median:
            extra = {k: b[k] for k in ("cpu_ns", "painted_px") if k in b}
            if b.get("label"):
                extra["label"] = b["label"]
            if median or name not in extras:
                extras[name] = extra
        if b.get("run_type") == "aggregate":
            if median:
                medians[name] = ns
            continue
        times.setdefault(name, ns)  # first repetition if no median
    times.update(medians)
    return times, context, extras


def describe(what, figure_ns, extra):
    """The row's measure and figure: with the platform the run named, its CPU and pixels."""
    figure = fmt_ns(figure_ns)
    details = []
    if "cpu_ns" in extra:
        details.append(f"CPU {fmt_ns(extra['cpu_ns'])}")
    if extra.get("painted_px"):
        details.append(f"{round(extra['painted_px']):,} px")
    if details:
        figure += f" ({', '.join(details)})"
    if extra.get("label"):
        what += f" [{extra['label']}]"
    return what, figure


# ---------------------------------------------------------------- the table

def fmt_ns(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return f"{ns / scale:.3g} {unit}"
    return f"{ns:.3g} ns"


def verdict(ratio, target):
    if target is None:
        return "", ""
    op, limit = target
    met = ratio < limit if op == "<" else ratio <= limit if op == "<=" else ratio >= limit
    return f"{op} {limit:g}", "yes" if met else "**no**"


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    times, context, extras = load_bench(sys.argv[1])
    processes = None
    if len(sys.argv) > 2:
        with open(sys.argv[2]) as f:
            processes = json.load(f)

    cpu = None
    if len(sys.argv) > 3:
        with open(sys.argv[3]) as f:
            text = f.read()
        cpu = json.loads(text) if text.strip() else None  # /dev/null: not measured

    rows, used, notes = [], set(), []
    for what, subject, label, base, target in COMPARISONS:
        if subject not in times:
            notes.append(f"{what}: not measured in this run")
            continue
        base_ns = base if isinstance(base, float) else times.get(base)
        if base_ns is None:
            notes.append(f"{what}: yardstick {label} not measured")
            continue
        used.add(subject)
        if isinstance(base, str):
            used.add(base)
        ratio = times[subject] / base_ns
        t, met = verdict(ratio, target)
        measure, figure = describe(what, times[subject], extras.get(subject, {}))
        if subject.startswith("Compare_QtPresent") and QT_NOTE not in notes:
            notes.append(QT_NOTE)
        rows.append((measure, figure, label, fmt_ns(base_ns), f"{ratio:.3g}x", t, met))

    side = load_side_by_side(sys.argv[1])
    for what, name, label, target in SIDE_BY_SIDE:
        c = side.get(name)
        if c is None:
            continue
        t, met = verdict(c["ratio_median"], target)
        rows.append((what, fmt_ns(c["subject_ns"]), label, fmt_ns(c["yardstick_ns"]),
                     f"{c['ratio_median']:.3g}x ({c['ratio_min']:.3g} to {c['ratio_max']:.3g})",
                     t, met))

    if processes is not None:
        by_name = {p["name"]: p for p in processes["processes"]}
        notes.extend(processes.get("notes", []))
        ours = by_name.get("zarvio-analyze")
        for p in processes["processes"]:
            spread = (f", {p['min_s']:.3g} to {p['max_s']:.3g} s" if "min_s" in p else "")
            rows.append((f"{p['name']}, {p['audio_s'] / 60:g} min file, whole process",
                         f"{p['x_real_time']:.4g}x real time ({p['wall_s']:.3g} s{spread})", "",
                         "", "", "", ""))
        for suffix, pairs in (("", (("aubiopitch (defaults)", (">=", 5.0)),
                                    ("aubiopitch -B 1024 -H 1024 -r 11025", None))),
                              (", 44.1 kHz stereo",
                               (("aubiopitch (defaults), 44.1 kHz stereo", (">=", 5.0)),))):
            ours = by_name.get("zarvio-analyze" + suffix)
            if not ours:
                continue
            rows.append((f"zarvio-analyze speed{suffix}", f"{ours['x_real_time']:.4g}x",
                         "real time", "1x", f"{ours['x_real_time']:.4g}x", ">= 2000",
                         "yes" if ours["x_real_time"] >= 2000 else "**no**"))
            for name, target in pairs:
                other = by_name.get(name)
                if other:
                    speedup = other["wall_s"] / ours["wall_s"]
                    t, met = verdict(speedup, target)
                    rows.append((f"zarvio-analyze speed-up{suffix}", f"{ours['wall_s']:.3g} s",
                                 name, f"{other['wall_s']:.3g} s", f"{speedup:.3g}x faster", t,
                                 met))
        for p in processes["processes"]:
            rows.append((f"peak resident size, {p['name']}", f"{p['max_rss_kib'] / 1024:.1f} MiB",
                         "", "", "", "", ""))
        for p in processes.get("resident", []):
            rows.append((f"peak resident size, {p['name']}", f"{p['max_rss_kib'] / 1024:.1f} MiB",
                         "", "", "", "", ""))

    if cpu is not None:
        # The target is on the running tuner after start-up at scale 3, the window's usual size.
        for c in cpu["cpu"]:
            target = ("<", 2.0) if c["scale"] == 3 else None
            if "steady_cpu_percent" in c:
                t, met = verdict(c["steady_cpu_percent"], target)
                runs = ", ".join(f"{p:.2f}" for p in c["steady_runs"])
                rows.append((f"{c['name']}, after start-up",
                             f"{c['steady_cpu_percent']:.2f} % of one core (runs {runs})",
                             f"{c['seconds'] - 4} s of real time", "", "", f"{t} %" if t else "",
                             met))
            runs = ", ".join(f"{p:.2f}" for p in c["runs"])
            rows.append((f"{c['name']}, whole run", f"{c['cpu_percent']:.2f} % of one core (runs {runs})",
                         f"{c['seconds']} s of real time", "", "", "", ""))

    live = None
    if len(sys.argv) > 4:
        with open(sys.argv[4]) as f:
            live = json.load(f)
    if live is not None:
        span = lambda s: f"{s['median']:.2f} % ({s['min']:.2f} to {s['max']:.2f})"
        by_name = {r["name"]: r for r in live["rows"]}
        for r in live["rows"]:
            target = None
            if r["name"] == "zarvio, scale 3, tuning":
                target = ("<", 2.0)
            elif r["name"] == "zarvio, scale 3, idle":
                target = ("<", 1.0)
            t, met = verdict(r["program"]["median"], target)
            rows.append((f"live: {r['name']}, the program's threads", span(r["program"]),
                         f"{live['window_s']:g} s x {live['trials']} trials", "", "",
                         f"{t} %" if t else "", met))
            rows.append((f"live: {r['name']}, + X server + sound-server share",
                         span(r["total"]),
                         f"X {r['x_server']['median']:.2f} %, sound server "
                         f"{r['sound_server_share']['median']:.2f} %", "", "", "", ""))
            # Where the tuner's own time goes: its threads by name, busiest first.
            if r["name"].startswith("zarvio, scale 3"):
                for thread, f in sorted(r.get("threads", {}).items(),
                                        key=lambda kv: -kv[1]["cpu"]):
                    if f["cpu"] >= 0.005:
                        rows.append((f"live: {r['name']}, thread {thread}",
                                     f"{f['cpu']:.2f} %, {f['switches_per_s']:.0f} wake-ups a second",
                                     "", "", "", "", ""))
        # The targets hold against lingot as its PulseAudio users run it; its ALSA default,
        # which polls the device, is shown beside for reference.
        for kind in ("tuning", "idle"):
            ours = f"zarvio, scale 3, {kind}"
            for theirs, target in ((f"lingot on PulseAudio, {kind}", ("<", 1 / 3)),
                                   (f"lingot default (ALSA), {kind}", None)):
                if ours in by_name and theirs in by_name:
                    a = by_name[ours]["total"]["median"]
                    b = by_name[theirs]["total"]["median"]
                    ratio = a / b if b > 0 else float("inf")
                    t, met = verdict(ratio, target)
                    rows.append((f"live: {ours}, with X and sound server", f"{a:.2f} %",
                                 f"{theirs}, with X and sound server", f"{b:.2f} %",
                                 f"{ratio:.3g}x", "< 0.333" if target else "", met))

    for name in sorted(set(times) - used):
        rows.append((name, fmt_ns(times[name]), "", "", "", "", ""))

    head = ("measure", "figure", "yardstick", "yardstick figure", "ratio", "target", "met")
    widths = [max(len(str(r[i])) for r in rows + [head]) for i in range(len(head))]
    line = lambda r: "| " + " | ".join(str(c).ljust(w) for c, w in zip(r, widths)) + " |"
    print(line(head))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print(line(r))
    print()
    cpus = context.get("num_cpus")
    mhz = context.get("mhz_per_cpu")
    load = context.get("load_avg")
    print(f"Run {context.get('date', '?')}, {cpus} CPUs at {mhz} MHz, "
          f"load {', '.join(f'{x:.2f}' for x in load) if load else '?'}; "
          "ratio = figure / yardstick (time), except where it says faster.")
    for n in notes:
        print(f"- {n}")


if __name__ == "__main__":
    main()
