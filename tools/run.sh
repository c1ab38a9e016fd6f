#!/usr/bin/env bash
# What `make run` starts, with the build folder as $1: the tuner window when it has been built and
# there is a display; otherwise the analyzer on the demo recording, printing what the tuner finds.
set -euo pipefail
build=${1:-build}

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$build/platform/qt/zarvio" ]; then
  exec "$build/platform/qt/zarvio"
fi

analyzer="$build/platform/analyze/zarvio-analyze"
demo="$build/resources/demo-guitar.wav"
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
