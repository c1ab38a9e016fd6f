#!/bin/sh
# readouts-unwritable.sh ZARVIO RECORDING: a headless run whose readouts cannot be written ends
# at once with status 1, rather than dying of SIGPIPE (141, the program ignores it for its sound
# servers' sake) or listening on for its whole time limit: its reader gone (a pipe into
# `head -n 2`, quietly), or its output full (/dev/full, with the reason on stderr).
set -u

zarvio=$1
recording=$2
dir=$(mktemp -d "${TMPDIR:-/tmp}/zarvio-unwritable.XXXXXX") || exit 1
mkdir -p "$dir/rt"
chmod 0700 "$dir/rt"
export XDG_RUNTIME_DIR="$dir/rt" QT_QPA_PLATFORM=offscreen
trap 'rm -rf "$dir"' EXIT
failed=0

started=$(date +%s)
{ "$zarvio" --headless --input "$recording" --seconds 60 2> "$dir/pipe-stderr.txt"
  echo $? > "$dir/pipe-status.txt"; } | head -n 2 > "$dir/lines.txt"
took=$(($(date +%s) - started))
status=$(cat "$dir/pipe-status.txt")
echo "reader gone: status $status after $took s, $(wc -l < "$dir/lines.txt") lines read"
if [ "$status" -ne 1 ] || [ "$took" -ge 30 ] || grep -q 'cannot write' "$dir/pipe-stderr.txt"; then
    grep -v '^ALSA lib' "$dir/pipe-stderr.txt" | head -n 5
    failed=1
fi

"$zarvio" --headless --input "$recording" --seconds 60 > /dev/full 2> "$dir/full-stderr.txt"
status=$?
echo "output full: status $status; $(grep 'cannot write' "$dir/full-stderr.txt")"
if [ "$status" -ne 1 ] || ! grep -q 'zarvio: cannot write the readouts: ' "$dir/full-stderr.txt"; then
    failed=1
fi
exit "$failed"
