#!/bin/sh
# headless-demo.sh ZARVIO RECORDING MANIFEST: the newcomer's run on a machine without a display:
# `zarvio --headless --input RECORDING --seconds N --snapshot FILE` must print each string of the
# manifest (start_s,end_s,note,cents) with its cents, nine readouts in ten within 1 cent, and
# leave a 240 x 294 picture (the drawing area over the menu bar).
set -u
zarvio=$1
recording=$2
manifest=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/zarvio-headless.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/rt"
seconds=$(awk -F, 'NR > 1 { end = $2 } END { printf "%d", end + 1 }' "$manifest")

XDG_RUNTIME_DIR="$work/rt" XDG_CONFIG_HOME="$work/config" \
    "$zarvio" --headless --input "$recording" --seconds "$seconds" --snapshot "$work/shot.png" \
    > "$work/readouts.txt" 2> "$work/stderr.txt"
status=$?
if [ "$status" -ne 0 ]; then
    echo "headless-demo: zarvio exited with $status"
    cat "$work/stderr.txt"
    exit 1
fi

# Readouts look like "12.3456 s  E2    -3.2 cents  82.26 Hz". A string counts when, between half
# a second after its start and its end, nine readouts in ten name it within 1 cent.
awk -v readouts="$work/readouts.txt" -F, '
    NR > 1 { n++; start[n] = $1 + 0.5; end[n] = $2; note[n] = $3; cents[n] = $4 }
    END {
        while ((getline line < readouts) > 0) {
            split(line, f, " +")
            t = f[1] + 0; name = f[3]; c = f[4] + 0
            for (i = 1; i <= n; i++) {
                if (t >= start[i] && t <= end[i]) {
                    seen[i]++
                    d = c - cents[i]; if (d < 0) d = -d
                    if (name == note[i] && d <= 1.0) good[i]++
                }
            }
        }
        failed = 0
        for (i = 1; i <= n; i++) {
            printf "%s %+.1f cents: %d of %d readouts within 1 cent\n", note[i], cents[i], good[i], seen[i]
            if (seen[i] < 5 || good[i] * 10 < seen[i] * 9) failed = 1
        }
        exit failed
    }' "$manifest" || { echo "headless-demo: a string was not read as played"; exit 1; }

# The picture: a PNG whose IHDR says 240 x 294.
size=$(od -An -tu1 -j16 -N8 "$work/shot.png" | awk '{ printf "%d x %d", $3 * 256 + $4, $7 * 256 + $8 }')
if [ "$size" != "240 x 294" ]; then
    echo "headless-demo: the snapshot is $size, not 240 x 294"
    exit 1
fi
echo "headless-demo: snapshot $size"
