#!/usr/bin/env bash
# Runs a program with a PulseAudio sound server of its own: a null output
# ("tolva_test_output", 48 kHz stereo float) as the only and default output, in
# a folder of the run's temporary folder, so that recording the system's sound
# has something to record on a machine without a sound card and runs side by
# side do not meet. The server is ended with the run. Meant to be given as the
# program to tools/run-selftest.sh:
#   tools/run-selftest.sh tools/with-sound-server.sh <program> [arguments...]
set -u
server_bin=/usr/bin/pulseaudio
if [ ! -x "$server_bin" ]; then
    echo "with-sound-server: $server_bin is not installed (the package pulseaudio, listed in tools/debian-packages.txt)"
    exit 1
fi

folder=$(mktemp -d "${TMPDIR:-/tmp}/sound-server.XXXXXX") || exit 1
chmod 700 "$folder"
socket="$folder/native"

# -n: none of the user's configuration; no daemon, pid file, shared memory or
# real-time requests, which a chroot or a root login may refuse.
env -u PULSE_SERVER -u PULSE_COOKIE HOME="$folder" XDG_RUNTIME_DIR="$folder" \
    PULSE_RUNTIME_PATH="$folder/runtime" PULSE_STATE_PATH="$folder/state" \
    "$server_bin" -n --daemonize=no --system=false --use-pid-file=no --exit-idle-time=-1 \
    --disable-shm=yes --realtime=no --high-priority=no --log-target=stderr --log-level=warning \
    -L "module-null-sink sink_name=tolva_test_output rate=48000 channels=2 format=float32le sink_properties='device.description=\"Tolva test output\"'" \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$socket" \
    < /dev/null > "$folder/server.log" 2>&1 &
server_pid=$!
trap 'kill "$server_pid" 2> /dev/null' EXIT
trap 'exit 143' TERM INT

export PULSE_SERVER="unix:$socket"
export PULSE_COOKIE="$folder/cookie"
export PULSE_CLIENTCONFIG=/dev/null

# The server is up once a client gets an answer; a loaded machine may take a while.
up=0
for _ in $(seq 1 300); do
    if pactl info > /dev/null 2>&1; then up=1; break; fi
    kill -0 "$server_pid" 2> /dev/null || break
    sleep 0.1
done
if [ "$up" != "1" ]; then
    echo "with-sound-server: the sound server did not start:"
    cat "$folder/server.log"
    exit 1
fi

"$@"
rc=$?
kill "$server_pid" 2> /dev/null
wait "$server_pid" 2> /dev/null
exit "$rc"
