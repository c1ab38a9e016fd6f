#!/bin/sh
# e2e-demo.sh ZARVIO RECORDING MANIFEST: plays a recording of known notes through a sound server
# while `zarvio --headless` listens to the default input, and checks that every note of the
# manifest (start_s,end_s,note,cents) is shown, at least nine readouts in ten of it within 1 cent
# of what was played. The run has a private server of its own (with-pulseaudio.sh), so that the
# other tests' sounds are not heard and its own disturb none of them. Exits 77 (skipped) when no
# server can be started.
set -u

here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${ZARVIO_E2E_OWN_SERVER:-}" ]; then
    ZARVIO_E2E_OWN_SERVER=1 exec "$here/with-pulseaudio.sh" "$0" "$@"
fi

zarvio=$1
recording=$2
manifest=$3

if ! pactl info > /dev/null 2>&1; then
    echo "e2e-demo: no sound server could be started"
    exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/zarvio-e2e.XXXXXX") || exit 1
zarvio_pid=""
cleanup() {
    [ -n "$zarvio_pid" ] && kill "$zarvio_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The recording's length from its manifest, and two seconds more.
seconds=$(awk -F, 'NR > 1 { end = $2 } END { printf "%d", end + 3 }' "$manifest")
"$zarvio" --headless --seconds "$seconds" \
    > "$work/readouts.txt" 2> "$work/stderr.txt" &
zarvio_pid=$!
# Playing starts once the tuner has opened its capture stream (a second source output, beside
# the wrapper's monitor reader).
i=0
while [ "$i" -lt 100 ]; do
    outputs=$(pactl list short source-outputs 2>/dev/null | wc -l)
    [ "$outputs" -ge 2 ] && break
    sleep 0.05
    i=$((i + 1))
done
paplay "$recording" || echo "e2e-demo: paplay failed"
wait "$zarvio_pid"
status=$?
zarvio_pid=""

echo "zarvio exited with $status; $(wc -l < "$work/readouts.txt") readouts; first lines:"
head -n 3 "$work/readouts.txt"
if [ -s "$work/stderr.txt" ]; then
    echo "stderr:"
    head -n 20 "$work/stderr.txt"
fi
[ "$status" -eq 0 ] || exit 1

# Readout lines: "1.4646 s  E2    +0.1 cents  82.41 Hz".
awk -v manifest="$manifest" '
    BEGIN {
        FS = ","
        while ((getline line < manifest) > 0) {
            if (++row == 1)
                continue
            split(line, f, ",")
            notes[++n] = f[3]
            cents[f[3]] = f[4] + 0
        }
        FS = " "
    }
    $2 == "s" && $5 == "cents" {
        shown[$3]++
        d = $4 - cents[$3]
        if (($3 in cents) && d <= 1 && d >= -1)
            close_[$3]++
        if (!($3 in cents))
            stray++
        total++
    }
    END {
        bad = 0
        for (i = 1; i <= n; i++) {
            k = notes[i]
            printf "%-3s played %+d cents: %d readouts, %d within 1 cent\n", k, cents[k], shown[k], close_[k]
            if (shown[k] < 10 || close_[k] < 0.9 * shown[k])
                bad = 1
        }
        printf "readouts of notes not played: %d of %d\n", stray, total
        if (stray > 0.05 * total)
            bad = 1
        exit bad
    }' "$work/readouts.txt"
