#!/bin/sh
# e2e-server-restart.sh ZARVIO RECORDING: the sound server dies in the middle of a run and comes
# back; the tuner must be showing notes again within two seconds of the server's return. Runs
# its own private PulseAudio server (as with-pulseaudio.sh does), so that killing it touches no
# other test. A steady note (seconds 1 to 4 of RECORDING, a canonical 11025 Hz mono 16-bit WAV)
# plays in a loop throughout. Exits 77 (skipped) without PulseAudio.
set -u

zarvio=$1
recording=$2
down_s=2   # how long the server stays away
limit_s=2  # the tuner's allowance after the server's return

if ! command -v pulseaudio > /dev/null 2>&1 || ! command -v pactl > /dev/null 2>&1; then
    echo "e2e-server-restart: pulseaudio or pactl not installed"
    exit 77
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/zarvio-restart.XXXXXX") || exit 1
mkdir -p "$dir/rt" "$dir/home"
chmod 0700 "$dir/rt"
export XDG_RUNTIME_DIR="$dir/rt"
export HOME="$dir/home"
export PULSE_SERVER="unix:$dir/rt/pulse/native"
cat > "$dir/server.pa" << PA
load-module module-native-protocol-unix
load-module module-null-sink sink_name=test_sink
set-default-sink test_sink
set-default-source test_sink.monitor
PA

pa_pid=""
warm_pid=""
player_pid=""
zarvio_pid=""
stamper_pid=""
cleanup() {
    for p in $player_pid $zarvio_pid $stamper_pid $warm_pid $pa_pid; do
        kill "$p" 2>/dev/null
    done
    wait 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

now() { date +%s.%N; }

# Starts the server and the monitor reader; then a fifth of a second of silence, played to its
# end, waits out the fresh null sink's slow start (about two seconds), so that the server is
# fully back when this returns.
start_server() {
    pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n -F "$dir/server.pa" \
        --log-target="file:$dir/pa.log" < /dev/null > /dev/null 2>&1 &
    pa_pid=$!
    i=0
    until pactl info > /dev/null 2>&1; do
        i=$((i + 1))
        if [ "$i" -gt 60 ] || ! kill -0 "$pa_pid" 2>/dev/null; then
            echo "e2e-server-restart: the server did not start: $(tail -n 1 "$dir/pa.log")"
            exit 1
        fi
        sleep 0.05
    done
    answered_at=$(now)
    parec --latency-msec=10 -d test_sink.monitor > /dev/null 2>&1 &
    warm_pid=$!
    head -c 4410 /dev/zero |
        timeout 10 pacat --rate=22050 --channels=1 --format=s16le --latency-msec=20 -d test_sink
}

start_server

# Three seconds of one note over and over (44 header bytes, 2 bytes a sample); while the server
# is away the player fails and is started again.
(while :; do
    tail -c +$((44 + 22050 + 1)) "$recording" | head -c $((3 * 22050)) |
        pacat --rate=11025 --channels=1 --format=s16le --latency-msec=50 > /dev/null 2>&1 ||
        sleep 0.1
done) &
player_pid=$!

# Every readout line gets the wall-clock time it arrived at.
mkfifo "$dir/readouts"
(while IFS= read -r line; do echo "$(now) $line"; done < "$dir/readouts" > "$dir/stamped.txt") &
stamper_pid=$!
# --loop-report: the longest event-loop gap, shown with stderr below (for the record, not judged).
"$zarvio" --headless --loop-report --seconds 14 > "$dir/readouts" 2> "$dir/stderr.txt" &
zarvio_pid=$!

sleep 5
killed_at=$(now)
kill -9 "$pa_pid" "$warm_pid" 2>/dev/null
wait "$pa_pid" "$warm_pid" 2>/dev/null
sleep "$down_s"
start_server
back_at=$(now)

wait "$zarvio_pid"
status=$?
zarvio_pid=""
kill "$player_pid" 2>/dev/null
wait "$stamper_pid" 2>/dev/null
stamper_pid=""

echo "zarvio exited with $status; $(wc -l < "$dir/stamped.txt") readouts"
if [ -s "$dir/stderr.txt" ]; then
    echo "stderr:"
    head -n 20 "$dir/stderr.txt"
fi
# A readout counts as new when its capture time ($2) lies past what was captured before the
# server died: frames analysed late, from samples taken before, do not count.
awk -v killed="$killed_at" -v back="$back_at" -v answered="$answered_at" -v limit="$limit_s" '
    { t = $1 + 0; s = $2 + 0 }
    t < killed { before++; last_before = $0; captured = s }
    t >= killed && (t < back || s <= captured + 0.3) { during++; next }
    t >= back && first_after == "" { first_after = $0; delay = t - back }
    t >= back { after++ }
    END {
        printf "readouts before the server died: %d, while it was away or of old samples: %d, after: %d\n", before, during, after
        if (last_before != "")
            printf "last before: %s\n", last_before
        if (first_after != "")
            printf "first after: %s (%.2f s after the server was back; it answered %.2f s before that)\n", first_after, delay, back - answered
        if (before < 10 || first_after == "" || delay > limit || after < 10)
            exit 1
    }' "$dir/stamped.txt" || exit 1
[ "$status" -eq 0 ] || exit 1
