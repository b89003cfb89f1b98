#!/usr/bin/env bash
# The longest message-thread gap of a user's start, as the program's own
# watchdog reads it (the hook TOLVA_STARTUP_GAPS): the built program started
# with a fresh home under Xvfb and openbox at 1920 x 1080, 1366 x 768 and
# 1280 x 720, through its welcome screen's Empty to an empty project, then
# opening a project of six instrument channels (made first by a run of its
# own, so that the measured run has nothing of it in memory). Goal: no gap
# over 100 ms.
# Before the steps, the time from the program's start to its first window
# mapped (the loading card) and to its main window mapped, as a user sees
# them (polled with xdotool): the program runs beside a
# sound server of the run's own (PulseAudio with one stereo null output, in
# the run's XDG_RUNTIME_DIR, started before it and stopped after), so the
# audio device it opens is a desktop's, reached through ALSA's default.
# Goal: the first window within 1 s.
# A speed goal, so measured here and not asserted by a test.
#
#   bench/app/startup-gaps.sh [build folder] [runs a screen]
#
# Each step's gap is printed with the goal; the watchdog's heartbeat is 20 ms,
# so a thread that never stalls reads about 20 ms. STARTUP_GAPS_SCREENS names
# other screens ("1920x1080 1280x720"); TOLVA_USE_DISPLAY=1 runs on $DISPLAY.
set -u
here=$(cd "$(dirname "$0")/../.." && pwd)
self="$here/bench/app/$(basename "$0")"

if [ "${1:-}" = "--under-openbox" ]; then
    shift
    openbox --sm-disable >/dev/null 2>&1 &
    wm=$!
    for _ in $(seq 1 200); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
        sleep 0.025
    done
    sleep 0.3
    # The program's first window mapped (the loading card), then its main
    # window ("... - Tolva DAW"): polled from its start on.
    began=$(date +%s%N)
    "$@" &
    program=$!
    mapped=-1
    main=-1
    while kill -0 "$program" 2>/dev/null && [ "$main" -lt 0 ]; do
        now=$(( ($(date +%s%N) - began) / 1000000 ))
        for window in $(xdotool search --onlyvisible --pid "$program" 2>/dev/null); do
            [ "$mapped" -lt 0 ] && mapped=$now
            case "$(xdotool getwindowname "$window" 2>/dev/null)" in
                *" -  Tolva DAW") main=$now ;;
            esac
        done
        sleep 0.01
    done
    echo "MAPPED $mapped ms"
    echo "MAIN $main ms"
    wait "$program"
    rc=$?
    kill "$wm" 2>/dev/null
    wait "$wm" 2>/dev/null
    exit $rc
fi

build=$(cd "${1:-$here/build}" 2>/dev/null && pwd || echo "${1:-$here/build}")
runs=${2:-1}
program="$build/bin/TolvaDAW"
goal=100
mapped_goal=1000
if [ ! -x "$program" ]; then
    echo "startup-gaps: no program at $program (build the target TolvaDAW)" >&2
    exit 1
fi
for tool in openbox xprop xdotool Xvfb pulseaudio; do
    command -v "$tool" >/dev/null 2>&1 || { echo "startup-gaps: $tool is not installed" >&2; exit 1; }
done

# A PulseAudio server in the run's runtime folder: one stereo null output, no
# user configuration, stopped by its process id. Prints the process id.
start_sound_server() {
    local root=$1 pid
    mkdir -p "$root/runtime/pulse" "$root/pulse-state"
    env -u PULSE_SERVER HOME="$root/home" XDG_RUNTIME_DIR="$root/runtime" \
        PULSE_RUNTIME_PATH="$root/runtime/pulse" PULSE_STATE_PATH="$root/pulse-state" \
        pulseaudio -n --daemonize=no --system=false --use-pid-file=no --exit-idle-time=-1 \
            --disable-shm=yes --realtime=no --high-priority=no --log-target=stderr --log-level=error \
            -L "module-null-sink sink_name=bench rate=48000 channels=2" \
            -L "module-native-protocol-unix auth-anonymous=1 socket=$root/runtime/pulse/native" \
            </dev/null >"$root/pulse.log" 2>&1 &
    pid=$!
    for _ in $(seq 1 200); do
        [ -S "$root/runtime/pulse/native" ] && break
        sleep 0.05
    done
    echo "$pid"
}

# The program with a home of its own (fresh each time) on a screen of the size,
# beside its own sound server.
start() {
    local screen=$1 hook=$2 root server
    root=$(mktemp -d)
    mkdir -p "$root/home" "$root/runtime" "$root/tmp"
    chmod 700 "$root/runtime"
    server=$(start_sound_server "$root")
    (cd "$root" && env HOME="$root/home" XDG_RUNTIME_DIR="$root/runtime" XDG_CONFIG_HOME="$root/home/.config" \
         XDG_DATA_HOME="$root/home/.local/share" XDG_CACHE_HOME="$root/home/.cache" TMPDIR="$root/tmp" \
         PULSE_SERVER="unix:$root/runtime/pulse/native" TOLVA_AUDIO_NO_JACK=1 \
         TOLVA_XVFB_SCREEN="${screen}x24" TOLVA_STARTUP_GAPS="$hook" \
         timeout 300 "$here/tools/with-xvfb.sh" "$self" --under-openbox "$program" 2>&1)
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
    rm -rf "$root"
}

projects=$(mktemp -d)
trap 'rm -rf "$projects"' EXIT
project="$projects/Six instruments.tlv"
made=$(start 1920x1080 "make:$project")
if ! grep -q "^GAPS MADE" <<<"$made"; then
    echo "startup-gaps: the project was not made:" >&2
    tail -n 20 <<<"$made" >&2
    exit 1
fi

worst=0
worst_mapped=0
for screen in ${STARTUP_GAPS_SCREENS:-1920x1080 1366x768 1280x720}; do
    for run in $(seq 1 "$runs"); do
        out=$(start "$screen" "$project")
        echo "$screen, run $run:"
        if ! grep -q "^GAPS DONE" <<<"$out"; then
            echo "  the run did not end:"
            tail -n 20 <<<"$out" | sed 's/^/    /'
            worst=999999
            continue
        fi
        mapped=$(sed -n 's/^MAPPED \([0-9-]*\) ms$/\1/p' <<<"$out")
        [ "${mapped:--1}" -gt "$worst_mapped" ] && worst_mapped=$mapped
        printf '  %-52s %6s ms  (%s the %d ms goal)\n' "the start to its first window mapped" "$mapped" \
            "$([ "${mapped:--1}" -ge 0 ] && [ "$mapped" -le "$mapped_goal" ] && echo "within" || echo "OVER")" "$mapped_goal"
        main=$(sed -n 's/^MAIN \([0-9-]*\) ms$/\1/p' <<<"$out")
        printf '  %-52s %6s ms\n' "the start to its main window mapped" "$main"
        start=$(sed -n 's/^START \([0-9-]*\) ms$/\1/p' <<<"$out")
        printf '  %-52s %6s ms  (not watched: the loading card shows)\n' "the start before the message loop" "$start"
        while IFS= read -r line; do
            step=${line#GAP }
            ms=${step##*: }
            ms=${ms% ms}
            step=${step%: *}
            [ "$ms" -gt "$worst" ] && worst=$ms
            verdict=$([ "$ms" -le "$goal" ] && echo "within" || echo "OVER")
            printf '  %-52s %6s ms  (%s the %d ms goal)\n' "$step" "$ms" "$verdict" "$goal"
        done < <(grep "^GAP " <<<"$out")
    done
done
echo "longest start to a first window: $worst_mapped ms (goal $mapped_goal ms)"
echo "longest gap of all: $worst ms (goal $goal ms)"
