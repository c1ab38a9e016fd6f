#!/usr/bin/env bash
# What `make run` starts, with the build folder as $1: the tuner window when it has been built and
# there is a display; without a display the tuner headless on the demo recording, printing what it
# hears and saving the last screen; without the tuner, the analyzer on the demo recording.
set -euo pipefail
build=${1:-build}
zarvio="$build/programs/zarvio/zarvio"
demo="$build/resources/demo-guitar.wav"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$zarvio" ]; then
  exec "$zarvio"
fi

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$zarvio" ] && [ -f "$demo" ]; then
  # The recording's length in whole seconds, rounded up, plus one: mono 16-bit at 11025 Hz
  # after a 44-byte header.
  bytes=$(stat -c %s "$demo")
  seconds=$(( ((bytes - 44) / 2 + 11024) / 11025 + 1 ))
  echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): running the tuner headless on the demo recording for ${seconds} s; the last screen goes to $build/snapshot.png."
  if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    XDG_RUNTIME_DIR=$(mktemp -d)
    chmod 700 "$XDG_RUNTIME_DIR"
    export XDG_RUNTIME_DIR
  fi
  exec "$zarvio" --headless --input "$demo" --seconds "$seconds" --snapshot "$build/snapshot.png"
fi

analyzer="$build/programs/analyze/zarvio-analyze"
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): analysing the demo recording instead."
else
  echo "The tuner window has not been built: analysing the demo recording instead."
fi
if [ ! -x "$analyzer" ] || [ ! -f "$demo" ]; then
  echo "Neither the tuner nor zarvio-analyze and the demo recording have been built in $build." >&2
  exit 1
fi
exec "$analyzer" --mode guitar --format text "$demo"
