#!/usr/bin/env bash
# The longest message-thread gap of a user's start, as the program's own
# watchdog reads it (the hook TOLVA_STARTUP_GAPS): the built program started
# with a fresh home under Xvfb and openbox at 1920 x 1080, 1366 x 768 and
# 1280 x 720, through its welcome screen's Empty to an empty project, then
# opening a project of six instrument channels (made first by a run of its
# own, so that the measured run has nothing of it in memory). Goal: no gap
# over 100 ms.
# A speed goal, so measured here and not asserted by a test.
#
#   bench/app/startup-gaps.sh [build folder] [runs a screen]
#
# Each step's gap is printed with the goal; the watchdog's heartbeat is 20 ms,
# so a thread that never stalls reads about 20 ms.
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
    "$@"
    rc=$?
    kill "$wm" 2>/dev/null
    wait "$wm" 2>/dev/null
    exit $rc
fi

build=$(cd "${1:-$here/build}" 2>/dev/null && pwd || echo "${1:-$here/build}")
runs=${2:-1}
program="$build/bin/TolvaDAW"
goal=100
if [ ! -x "$program" ]; then
    echo "startup-gaps: no program at $program (build the target TolvaDAW)" >&2
    exit 1
fi
for tool in openbox xprop Xvfb; do
    command -v "$tool" >/dev/null 2>&1 || { echo "startup-gaps: $tool is not installed" >&2; exit 1; }
done

# The program with a home of its own (fresh each time) on a screen of the size.
start() {
    local screen=$1 hook=$2 root
    root=$(mktemp -d)
    mkdir -p "$root/home" "$root/runtime" "$root/tmp"
    chmod 700 "$root/runtime"
    (cd "$root" && env HOME="$root/home" XDG_RUNTIME_DIR="$root/runtime" XDG_CONFIG_HOME="$root/home/.config" \
         XDG_DATA_HOME="$root/home/.local/share" XDG_CACHE_HOME="$root/home/.cache" TMPDIR="$root/tmp" \
         TOLVA_XVFB_SCREEN="${screen}x24" TOLVA_STARTUP_GAPS="$hook" \
         timeout 300 "$here/tools/with-xvfb.sh" "$self" --under-openbox "$program" 2>&1)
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
for screen in 1920x1080 1366x768 1280x720; do
    for run in $(seq 1 "$runs"); do
        out=$(start "$screen" "$project")
        echo "$screen, run $run:"
        if ! grep -q "^GAPS DONE" <<<"$out"; then
            echo "  the run did not end:"
            tail -n 20 <<<"$out" | sed 's/^/    /'
            worst=999999
            continue
        fi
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
echo "longest gap of all: $worst ms (goal $goal ms)"
