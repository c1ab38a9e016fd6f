#!/usr/bin/env bash
# What `make bench` runs after the Release build: every benchmark of tuner_bench (three
# repetitions, medians kept), the whole-process timings of the offline analyzer against aubiopitch
# on a ten-minute recording (11025 Hz mono and 44.1 kHz stereo, interleaved), the CPU the headless
# tuner takes (tools/zarvio_cpu.py), the live tuner and lingot under Xvfb with a private
# PulseAudio (tools/live_cpu.py; LIVE_TRIALS, LIVE_WARMUP and LIVE_WINDOW shorten it), and one
# table of all (tools/bench_report.py), printed and kept as BUILD/bench-report.md. Raw results stay
# in BUILD/bench.json, BUILD/bench.txt, BUILD/processes.json, BUILD/cpu.json, BUILD/live.json.
set -euo pipefail
build=${1:-build-bench}
here=$(cd "$(dirname "$0")" && pwd)
bench="$build/bench/tuner_bench"
if [ ! -x "$bench" ]; then
  echo "no benchmarks yet"
  exit 0
fi
# The headless program runs below need a platform but no display.
caller_platform=${QT_QPA_PLATFORM:-}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
chmod 700 "$XDG_RUNTIME_DIR" 2>/dev/null || true

# The Qt presentation benchmarks show the tuner's window: on a private Xvfb (the xcb platform,
# as a user's X server) unless the caller names a platform; offscreen when no X server starts.
# Their rows say which platform they ran on.
xvfb_pid=
xdir=
stop_xvfb() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
  fi
  if [ -n "$xdir" ]; then
    rm -rf "$xdir"
    xdir=
  fi
}
trap stop_xvfb EXIT
qt_env=("QT_QPA_PLATFORM=$QT_QPA_PLATFORM")
if [ -z "$caller_platform" ] && command -v Xvfb >/dev/null; then
  xdir=$(mktemp -d)
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$xdir/display" >"$xdir/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$xdir/display" ] && break
    sleep 0.1
  done
  if [ -s "$xdir/display" ]; then
    qt_env=(QT_QPA_PLATFORM=xcb "DISPLAY=:$(head -n 1 "$xdir/display")"
      "TUNER_BENCH_X_SERVER=private Xvfb")
  else
    stop_xvfb
    echo "Xvfb did not start: the Qt benchmarks run offscreen" >&2
  fi
fi

echo "running tuner_bench (about three minutes) ..." >&2
env "${qt_env[@]}" "$bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_out="$build/bench.json" --benchmark_out_format=json >"$build/bench.txt" 2>&1
stop_xvfb

analyze=$(find "$build" -type f -name zarvio-analyze -perm -u+x 2>/dev/null | head -n 1)
zarvio=$(find "$build" -type f -name zarvio -perm -u+x 2>/dev/null | head -n 1)
peak_rss=$(find "$build" -type f -name peak_rss -perm -u+x 2>/dev/null | head -n 1)
echo "timing whole processes on a ten-minute recording ..." >&2
python3 "$here/bench_processes.py" --out "$build/processes.json" --workdir "$build/recordings" \
  ${analyze:+--analyze "$analyze"} ${zarvio:+--zarvio "$zarvio"} ${peak_rss:+--peak-rss "$peak_rss"}

# The running tuner's CPU: headless on the demo recording, 20 s at scales 1 and 3.
demo="$build/resources/demo-guitar.wav"
cpu_json=
if [ -n "$zarvio" ] && [ -f "$demo" ]; then
  echo "measuring zarvio --headless CPU (about two minutes) ..." >&2
  if python3 "$here/zarvio_cpu.py" --zarvio "$zarvio" --input "$demo" --seconds 20 --runs 3 \
      --scale 1 --scale 3 --json "$build/cpu.json" >&2; then
    cpu_json="$build/cpu.json"
  fi
fi

# The live tuner as a user runs it (Xvfb, a private PulseAudio, a tone), lingot beside it.
live_json=
if [ -n "$zarvio" ] && command -v Xvfb >/dev/null && command -v pulseaudio >/dev/null; then
  echo "measuring the live tuner and lingot under Xvfb (about ten minutes) ..." >&2
  if python3 "$here/live_cpu.py" --zarvio "$zarvio" --trials "${LIVE_TRIALS:-3}" \
      --warmup "${LIVE_WARMUP:-5}" --window "${LIVE_WINDOW:-20}" --json "$build/live.json" >&2; then
    live_json="$build/live.json"
  fi
fi

{
  echo "Machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores;" \
    "load before the run: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo
  python3 "$here/bench_report.py" "$build/bench.json" "$build/processes.json" \
    "${cpu_json:-/dev/null}" ${live_json:+"$live_json"}
} | tee "$build/bench-report.md"
