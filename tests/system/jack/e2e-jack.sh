#!/bin/sh
# e2e-jack.sh ZARVIO JACK_TONE tone RATE HZ
# e2e-jack.sh ZARVIO JACK_TONE restart
# The desktop program through a JACK server of this run's own (jackd's dummy driver, a private
# server name, so that parallel runs do not meet), listening with --device to JACK_TONE's port.
#   tone: the server runs at RATE and plays HZ; every readout after the first second must lie
#     within 1 cent of HZ.
#   restart: at 48000 Hz, the server is killed five seconds into the run and started again two
#     seconds later; the tuner must show the tone again within two seconds of the server's return
#     and end normally (not of SIGPIPE, 141).
# PulseAudio is kept out of reach, so that JACK is the sound system found. jackd is one of the
# packages the build installs: without it the test fails, saying so.
set -u

zarvio=$1
tone=$2
mode=$3
rate=48000
hz=440
[ "$mode" = tone ] && rate=$4 && hz=$5

if ! command -v jackd > /dev/null 2>&1; then
    echo "e2e-jack: jackd is not installed (make deps installs jackd1)"
    exit 1
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/zarvio-jack.XXXXXX") || exit 1
mkdir -p "$dir/rt" "$dir/home"
chmod 0700 "$dir/rt"
export JACK_DEFAULT_SERVER="zarvio-test-$$-$(basename "$dir")"
export JACK_NO_START_SERVER=1
export XDG_RUNTIME_DIR="$dir/rt"
export HOME="$dir/home"
export PULSE_SERVER="unix:$dir/no-pulse-server"

jackd_pid=""
tone_pid=""
zarvio_pid=""
stamper_pid=""
cleanup() {
    for p in $zarvio_pid $stamper_pid $tone_pid; do
        kill "$p" 2>/dev/null
    done
    if [ -n "$jackd_pid" ]; then
        kill "$jackd_pid" 2>/dev/null
    fi
    wait 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

now() { date +%s.%N; }

# The server, and the tone playing once it answers.
start_server() {
    jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r "$rate" > "$dir/jackd.log" 2>&1 &
    jackd_pid=$!
    : > "$dir/tone.txt"
    "$tone" tone "$hz" > "$dir/tone.txt" 2>> "$dir/tone-stderr.txt" &
    tone_pid=$!
    i=0
    until grep -q '^ready' "$dir/tone.txt"; do
        i=$((i + 1))
        if [ "$i" -gt 200 ] || ! kill -0 "$tone_pid" 2>/dev/null; then
            echo "e2e-jack: the JACK server or the tone did not start:"
            tail -n 5 "$dir/jackd.log" "$dir/tone-stderr.txt"
            exit 1
        fi
        sleep 0.025
    done
}

start_server
echo "JACK server $JACK_DEFAULT_SERVER: $(cat "$dir/tone.txt")"

seconds=4
[ "$mode" = restart ] && seconds=14
# Every readout line gets the wall-clock time it arrived at.
mkfifo "$dir/readouts"
(while IFS= read -r line; do echo "$(now) $line"; done < "$dir/readouts" > "$dir/stamped.txt") &
stamper_pid=$!
"$zarvio" --headless --device tone:out --seconds "$seconds" > "$dir/readouts" \
    2> "$dir/stderr.txt" &
zarvio_pid=$!

if [ "$mode" = restart ]; then
    sleep 5
    killed_at=$(now)
    kill -9 "$jackd_pid"
    wait "$jackd_pid" "$tone_pid" 2>/dev/null
    sleep 2
    start_server
    back_at=$(now)
fi

wait "$zarvio_pid"
status=$?
zarvio_pid=""
wait "$stamper_pid" 2>/dev/null
stamper_pid=""

echo "zarvio exited with $status; $(wc -l < "$dir/stamped.txt") readouts"
if grep -v '^ALSA lib' "$dir/stderr.txt" | grep -q .; then
    echo "stderr:"
    grep -v '^ALSA lib' "$dir/stderr.txt" | head -n 20
fi

if [ "$mode" = tone ]; then
    # Lines: arrival, capture time, "s", note, cents, "cents", hertz, "Hz".
    awk -v hz="$hz" '
        { f = $7 + 0; c = 1200 * log(f / hz) / log(2); if (c < 0) c = -c }
        $2 + 0 < 1 { next }
        { n++; if (c > worst) worst = c; if (c > 1) off++ }
        END {
            printf "%d readouts after the first second, worst %.3f cents from %s Hz, %d beyond 1 cent\n", n, worst, hz, off
            if (n < 30 || off > 0)
                exit 1
        }' "$dir/stamped.txt" || exit 1
else
    # A readout counts as new when its capture time lies past what was captured before the
    # server died: frames analysed late, from samples taken before, do not count.
    awk -v killed="$killed_at" -v back="$back_at" -v limit=2 -v hz="$hz" '
        { t = $1 + 0; s = $2 + 0 }
        t < killed { before++; captured = s; next }
        t < back || s <= captured + 0.3 { during++; next }
        first_after == "" { first_after = $0; delay = t - back }
        { after++; f = $7 + 0; c = 1200 * log(f / hz) / log(2); if (c < 0) c = -c; if (c > 1) off++ }
        END {
            printf "readouts before the server died: %d, while it was away or of old samples: %d, after: %d (%d beyond 1 cent)\n", before, during, after, off
            if (first_after != "")
                printf "first after: %s (%.2f s after the server was back)\n", first_after, delay
            if (before < 10 || first_after == "" || delay > limit || after < 10 || off > 0)
                exit 1
        }' "$dir/stamped.txt" || exit 1
fi
[ "$status" -eq 0 ] || exit 1
