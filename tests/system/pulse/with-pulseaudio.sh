#!/bin/sh
# with-pulseaudio.sh CMD [ARGS...]: runs CMD beside a private PulseAudio server that lives only
# for this run (a null sink "test_sink" as the default sink, its monitor as the default source),
# and exits with CMD's status. The server, and a low-latency reader that keeps the monitor from
# stalling capture for a second or two at the start, are stopped by pid however CMD ends.
# If the server cannot start, CMD still runs: the tests that need a server skip and say so. When
# it has started, ZARVIO_TEST_SOUND_SERVER=started tells them that a missing server is a fault.
set -u

if [ "$#" -eq 0 ]; then
    echo "usage: $0 CMD [ARGS...]" >&2
    exit 2
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/zarvio-pulse.XXXXXX") || exit 1
mkdir -p "$dir/rt" "$dir/home"
chmod 0700 "$dir/rt"
pa_pid=""
parec_pid=""

# Stops by pid what this script started; the server takes 1.5 to 2 s to leave after SIGTERM,
# so it gets 5 s before SIGKILL.
cleanup() {
    if [ -n "$parec_pid" ]; then
        kill "$parec_pid" 2>/dev/null
        wait "$parec_pid" 2>/dev/null
    fi
    if [ -n "$pa_pid" ]; then
        kill "$pa_pid" 2>/dev/null
        i=0
        while kill -0 "$pa_pid" 2>/dev/null && [ "$i" -lt 50 ]; do
            sleep 0.1
            i=$((i + 1))
        done
        kill -9 "$pa_pid" 2>/dev/null
        wait "$pa_pid" 2>/dev/null
    fi
    rm -rf "$dir"
}
cmd_pid=""
# An interrupted run passes the signal on to CMD (started in the background, where it would
# otherwise ignore SIGINT), waits for it, and leaves through the exit trap.
stop_cmd() {
    if [ -n "$cmd_pid" ]; then
        kill -TERM "$cmd_pid" 2>/dev/null
        wait "$cmd_pid" 2>/dev/null
    fi
    exit "$1"
}
trap 'cleanup' EXIT
trap 'stop_cmd 130' INT
trap 'stop_cmd 143' TERM

cat > "$dir/server.pa" <<PA
load-module module-native-protocol-unix
load-module module-null-sink sink_name=test_sink
set-default-sink test_sink
set-default-source test_sink.monitor
PA

# Every command here talks to the private server, whatever server the caller's environment names
# (this script may run inside another run of itself).
outer_server=${PULSE_SERVER-}
export PULSE_SERVER="unix:$dir/rt/pulse/native"
unset PULSE_SINK PULSE_SOURCE

server_up=0
if command -v pulseaudio > /dev/null 2>&1 && command -v pactl > /dev/null 2>&1; then
    XDG_RUNTIME_DIR="$dir/rt" HOME="$dir/home" pulseaudio --daemonize=no --exit-idle-time=-1 \
        --disallow-exit -n -F "$dir/server.pa" --log-target="file:$dir/pa.log" \
        < /dev/null > "$dir/pa.out" 2>&1 &
    pa_pid=$!
    # Ready when pactl answers (about 70 ms); give up after 3 s or when the server has died.
    i=0
    while [ "$i" -lt 60 ]; do
        if XDG_RUNTIME_DIR="$dir/rt" HOME="$dir/home" pactl info > /dev/null 2>&1; then
            server_up=1
            break
        fi
        kill -0 "$pa_pid" 2>/dev/null || break
        sleep 0.05
        i=$((i + 1))
    done
fi

if [ "$server_up" -eq 1 ]; then
    XDG_RUNTIME_DIR="$dir/rt" HOME="$dir/home" parec --latency-msec=10 -d test_sink.monitor \
        < /dev/null > /dev/null 2>&1 &
    parec_pid=$!
    # A fresh null sink takes about two seconds to start its clock: the first stream played
    # into it (and capture from its monitor) stalls that long, past the sound tests' waits.
    # A fifth of a second of silence, played to its end, waits that out once, here.
    head -c 4410 /dev/zero | XDG_RUNTIME_DIR="$dir/rt" HOME="$dir/home" timeout 10 \
        pacat --rate=22050 --channels=1 --format=s16le --latency-msec=20 -d test_sink \
        > /dev/null 2>&1 ||
        echo "with-pulseaudio: the warm-up playback into test_sink failed; sound tests may stall" >&2
    export XDG_RUNTIME_DIR="$dir/rt"
    export ZARVIO_TEST_SOUND_SERVER=started
else
    if [ -n "$outer_server" ]; then
        export PULSE_SERVER="$outer_server"
    else
        unset PULSE_SERVER
    fi
    reason="pulseaudio or pactl not installed"
    if [ -n "$pa_pid" ]; then
        last=$(cat "$dir/pa.log" "$dir/pa.out" 2>/dev/null | grep -v '^$' | tail -n 1)
        reason="the server did not answer${last:+ ($last)}"
    fi
    echo "with-pulseaudio: no private sound server: $reason; running without one (sound-device tests skip)" >&2
fi

# CMD runs in the background so that INT and TERM reach the traps at once; the exit trap then
# stops the server whatever CMD did.
"$@" &
cmd_pid=$!
wait "$cmd_pid"
status=$?
cmd_pid=""
exit "$status"
