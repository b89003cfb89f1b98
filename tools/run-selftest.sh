#!/usr/bin/env bash
# Runs one self-test mode of the built program in a folder of its own: its own
# home, configuration, data, cache, runtime and temporary folders, so modes run
# side by side without meeting each other's settings, files or instance
# channel. "@RUN@" in an argument stands for the run's temporary folder. The
# exit code is the program's; a crash log left behind fails the run even when
# the exit code says otherwise, and so does an output without a line matching
# TOLVA_SELFTEST_EXPECT (an extended regular expression) when that is set.
# TOLVA_PLUGIN_SIGNAL=noise writes a test signal for the plug-in checks (below).
# TOLVA_SELFTEST_FILM=1 writes a short film into the run's folder and names it
# in TOLVA_TEST_VIDEO. TOLVA_SELFTEST_SERVE=<path> is for a mode that keeps
# serving: once the program prints "companion: serving", the path is asked of
# its companion port (TOLVA_COMPANION_PORT), the answer goes into the output,
# and the program is ended; the run passes when the line came and the answer
# did (and, with TOLVA_SELFTEST_EXPECT, a line of it matches).
# A run whose program printed the TOLVA_SELFTEST_EXPECT line and has not
# ended TOLVA_SELFTEST_QUIT_LIMIT seconds later (default 120) hangs at its quit:
# the stacks of its threads are printed (through gdb, where it is installed),
# the program is ended and the run fails.
# TOLVA_SELFTEST_JACK=1 starts a JACK server of the run's own on the dummy
# driver (no sound card needed; named after the run, so runs side by side
# each have theirs) and ends it afterwards; without it the program is run with
# TOLVA_AUDIO_NO_JACK=1 (no JACK type). TOLVA_KEEP_SELFTEST=1 keeps the folder.
#   tools/run-selftest.sh <program> [arguments...]
set -u
root=$(mktemp -d "${TMPDIR:-/tmp}/tolva-selftest.XXXXXX") || exit 1
mkdir -p "$root/home/.config" "$root/home/.local/share" "$root/home/.cache" "$root/runtime" "$root/tmp"
chmod 700 "$root" "$root/runtime"
export HOME="$root/home"
export XDG_CONFIG_HOME="$root/home/.config"
export XDG_DATA_HOME="$root/home/.local/share"
export XDG_CACHE_HOME="$root/home/.cache"
export XDG_RUNTIME_DIR="$root/runtime"
export TMPDIR="$root/tmp"
export TOLVA_NO_WELCOME="${TOLVA_NO_WELCOME:-1}"

program="$1"
shift

# TOLVA_PLUGIN_SIGNAL=noise: the plug-in checks get one second of stereo pink
# noise at 48 kHz written into the run's folder.
if [ "${TOLVA_PLUGIN_SIGNAL:-}" = "noise" ]; then
    ffmpeg -nostdin -loglevel error -f lavfi -i "anoisesrc=d=1:c=pink:r=48000:a=0.3:seed=7" -ac 2 -c:a pcm_s24le \
        "$root/tmp/signal.wav" || exit 1
    export TOLVA_PLUGIN_SIGNAL="$root/tmp/signal.wav"
fi

# TOLVA_SELFTEST_FILM=1: eight seconds of a moving test picture at 25 frames
# a second, with a tone, for the modes that want a film.
if [ "${TOLVA_SELFTEST_FILM:-0}" = "1" ]; then
    ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc2=s=320x180:r=25:d=8" -f lavfi -i "sine=f=440:d=8:r=48000" \
        -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 25 -c:a aac -shortest "$root/tmp/film.mp4" || exit 1
    export TOLVA_TEST_VIDEO="$root/tmp/film.mp4"
fi

# A run without a JACK server of its own leaves the program's JACK type out:
# scanning it joins JACK's metadata database in /dev/shm, which every JACK
# server remakes as it starts (other runs and tests start theirs at any
# moment), and a program that maps it then dies of SIGBUS.
if [ "${TOLVA_SELFTEST_JACK:-0}" = "1" ]; then
    export TOLVA_AUDIO_NO_JACK=0
else
    export TOLVA_AUDIO_NO_JACK=1
fi

jack_pid=""
if [ "${TOLVA_SELFTEST_JACK:-0}" = "1" ] && [ ! -w /dev/shm ]; then
    # JACK keeps its registry and shared memory in /dev/shm (built into
    # libjack). A normal system mounts a tmpfs there for everyone; a bare
    # chroot's is the device folder's own, where no JACK server can run for
    # this user. Only then is a run that needs one skipped.
    echo "run-selftest: SKIP: this user may not write to /dev/shm, so no JACK server can run here"
    rm -rf "$root"
    exit 77
fi
if [ "${TOLVA_SELFTEST_JACK:-0}" = "1" ]; then
    export JACK_DEFAULT_SERVER="tolva-selftest-$$"
    export JACK_NO_START_SERVER=1
    # Ended with the run, even when the run itself is ended from outside.
    trap 'kill "$jack_pid" 2> /dev/null' EXIT
    trap 'exit 143' TERM INT
    # JACK's registry holds eight servers on a machine at once: a server that
    # finds them all taken (other tests' servers) ends at once and is started
    # again once one is free, for up to a minute. One that ends at once for
    # another reason (seen when many servers start together on a loaded
    # machine, with nothing in its log but its banner) gets four more tries.
    other_ends=0
    for _ in $(seq 1 60); do
        jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 -C 2 -P 2 > "$root/jackd.txt" 2>&1 &
        jack_pid=$!
        # The server is up once a client can list its ports; a loaded machine may take a while.
        for _ in $(seq 1 300); do
            jack_lsp > /dev/null 2>&1 && break
            kill -0 "$jack_pid" 2> /dev/null || break
            sleep 0.1
        done
        jack_lsp > /dev/null 2>&1 && break
        if ! grep -q "Too many servers already active" "$root/jackd.txt"; then
            kill -0 "$jack_pid" 2> /dev/null && break # up but not answering: give up
            other_ends=$((other_ends + 1))
            [ "$other_ends" -ge 5 ] && break
        fi
        wait "$jack_pid" 2> /dev/null
        sleep 1
    done
    if ! jack_lsp > /dev/null 2>&1; then
        echo "run-selftest: the JACK dummy server did not start:"
        cat "$root/jackd.txt"
        [ -n "$jack_pid" ] && kill "$jack_pid" 2> /dev/null
        rm -rf "$root"
        exit 1
    fi
fi
args=()
for a in "$@"; do
    args+=("${a//@RUN@/$root/tmp}")
done

# The output goes on to the caller as it comes and into the run's folder.
if [ -n "${TOLVA_SELFTEST_SERVE:-}" ]; then
    "$program" "${args[@]}" > "$root/output.txt" 2>&1 &
    program_pid=$!
    rc=1
    # A loaded machine may take a while to start the workstation.
    for _ in $(seq 1 1200); do
        grep -q "^companion: serving" "$root/output.txt" && break
        kill -0 "$program_pid" 2> /dev/null || break
        sleep 0.1
    done
    if grep -q "^companion: serving" "$root/output.txt"; then
        # With the pass the line names, as the QR code's address carries it.
        key=$(sed -n 's/^companion: serving.*, key \([a-z0-9]*\))$/\1/p' "$root/output.txt" | head -n 1)
        case "$TOLVA_SELFTEST_SERVE" in *\?*) sep="&" ;; *) sep="?" ;; esac
        curl -sS --max-time 20 "http://127.0.0.1:${TOLVA_COMPANION_PORT}${TOLVA_SELFTEST_SERVE}${sep}key=${key}" > "$root/answer.txt" && rc=0
        # Still serving: ended from here, as the user would.
        kill -0 "$program_pid" 2> /dev/null || rc=1
        { echo; cat "$root/answer.txt"; echo; } >> "$root/output.txt"
    else
        echo "run-selftest: the program never said it was serving"
    fi
    kill "$program_pid" 2> /dev/null
    wait "$program_pid" 2> /dev/null
    cat "$root/output.txt"
else
    "$program" "${args[@]}" > >(tee "$root/output.txt") 2>&1 &
    program_pid=$!
    # A program that printed its verdict line (TOLVA_SELFTEST_EXPECT) and
    # still runs two minutes later hangs at its quit: the stacks of its threads
    # go into the output, where the next look at the hang needs them, and it
    # is ended, which fails the run (rather than CTest's time limit ending it
    # without a trace).
    verdict_at=""
    while kill -0 "$program_pid" 2> /dev/null; do
        if [ -n "${TOLVA_SELFTEST_EXPECT:-}" ] && [ -z "$verdict_at" ] \
            && grep -Eq -- "$TOLVA_SELFTEST_EXPECT" "$root/output.txt" 2> /dev/null; then
            verdict_at=$SECONDS
        fi
        if [ -n "$verdict_at" ] && [ $((SECONDS - verdict_at)) -ge "${TOLVA_SELFTEST_QUIT_LIMIT:-120}" ]; then
            echo "run-selftest: the program still runs $((SECONDS - verdict_at)) s after its verdict; its threads:"
            # The program and what it started (a WRAP script's program among
            # them), but the tee of the output, a child of the program's process too.
            pids=""
            next="$program_pid"
            while [ -n "$next" ]; do
                for pid in $next; do
                    [ "$(cat "/proc/$pid/comm" 2> /dev/null)" = "tee" ] || pids="$pids $pid"
                done
                next=$(pgrep -P "$(echo $next | tr ' ' ',')" 2> /dev/null | tr '\n' ' ' | sed 's/ *$//')
            done
            for pid in $pids; do
                echo "--- process $pid: $(tr '\0' ' ' < "/proc/$pid/cmdline" 2> /dev/null)"
                if command -v gdb > /dev/null 2>&1; then
                    timeout 120 gdb -p "$pid" -batch -ex "thread apply all bt" 2>&1
                else
                    echo "(gdb is not installed: no stacks)"
                fi
            done
            kill -KILL $pids 2> /dev/null
            break
        fi
        sleep 0.2
    done
    wait "$program_pid"
    rc=$?
fi
if [ -n "$jack_pid" ]; then
    kill "$jack_pid" 2> /dev/null
fi
wait

if [ -n "${TOLVA_SELFTEST_EXPECT:-}" ] && ! grep -Eq -- "$TOLVA_SELFTEST_EXPECT" "$root/output.txt"; then
    echo "run-selftest: no line matches \"$TOLVA_SELFTEST_EXPECT\""
    [ "$rc" -eq 0 ] && rc=1
fi

log="$XDG_CONFIG_HOME/Tolva/TolvaDAW/Tolva crash log.txt"
if [ -s "$log" ]; then
    echo "run-selftest: the program crashed:"
    cat "$log"
    [ "$rc" -eq 0 ] && rc=1
fi
if [ "${TOLVA_KEEP_SELFTEST:-0}" != "1" ]; then
    rm -rf "$root"
else
    echo "run-selftest: kept $root"
fi
exit "$rc"
