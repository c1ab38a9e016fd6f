#!/usr/bin/env bash
# static_picture.sh BUILD OUT.png: the tuner's composed picture in Guitar mode with nothing
# played (spiral, the rings of the six strings, the cent scale, the A4 slider, the menu bar),
# from a headless run on a second of silence with settings of its own, so that the user's are
# neither read nor changed.
set -euo pipefail
build=${1:?usage: static_picture.sh BUILD OUT.png}
out=${2:?usage: static_picture.sh BUILD OUT.png}
zarvio="$build/programs/zarvio/zarvio"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/config" "$work/runtime"
chmod 700 "$work/runtime"
python3 - "$work/silence.wav" <<'PY'
import sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(1)
    w.setsampwidth(2)
    w.setframerate(11025)
    w.writeframes(b"\0\0" * 11025)
PY
XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" \
  "$zarvio" --headless --input "$work/silence.wav" --seconds 2 --snapshot "$out" > /dev/null
echo "wrote $out"
