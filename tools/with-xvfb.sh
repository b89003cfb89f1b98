#!/usr/bin/env bash
# Runs a command with a private X server, so tests that open windows run
# headless and in parallel. Uses the caller's display when TOLVA_USE_DISPLAY=1.
# The screen is 1920 x 1080 unless TOLVA_XVFB_SCREEN names another ("1280x720x24").
set -u
if [ "${TOLVA_USE_DISPLAY:-0}" = "1" ] && [ -n "${DISPLAY:-}" ]; then
    exec "$@"
fi
if ! command -v Xvfb >/dev/null 2>&1; then
    echo "with-xvfb: Xvfb is not installed (run 'make deps')" >&2
    exit 1
fi

for attempt in $(seq 1 20); do
    n=$(( 100 + (RANDOM % 9000) ))
    [ -e "/tmp/.X${n}-lock" ] && continue
    Xvfb ":${n}" -screen 0 "${TOLVA_XVFB_SCREEN:-1920x1080x24}" -nolisten tcp -noreset >/dev/null 2>&1 &
    xpid=$!
    for _ in $(seq 1 100); do
        [ -S "/tmp/.X11-unix/X${n}" ] && break
        kill -0 "$xpid" 2>/dev/null || break
        sleep 0.05
    done
    if ! kill -0 "$xpid" 2>/dev/null || [ ! -S "/tmp/.X11-unix/X${n}" ]; then
        kill "$xpid" 2>/dev/null
        wait "$xpid" 2>/dev/null
        continue
    fi
    # A bare X server has none of the atoms a window manager would have made;
    # JUCE looks some up without creating them, so make them here as a desktop would.
    for atom in WM_PROTOCOLS WM_TAKE_FOCUS WM_DELETE_WINDOW _NET_WM_PING WM_CHANGE_STATE WM_STATE \
                _NET_WM_WINDOW_TYPE _NET_WM_WINDOW_TYPE_NORMAL _NET_WM_WINDOW_TYPE_DIALOG \
                _NET_WM_STATE _NET_WM_STATE_HIDDEN _NET_FRAME_EXTENTS _MOTIF_WM_HINTS; do
        DISPLAY=":${n}" xprop -root -f _TOLVA_WM_ATOM 32a -set _TOLVA_WM_ATOM "$atom" >/dev/null 2>&1 || true
    done
    DISPLAY=":${n}" "$@"
    rc=$?
    kill "$xpid" 2>/dev/null
    wait "$xpid" 2>/dev/null
    exit $rc
done
echo "with-xvfb: could not start an X server" >&2
exit 1
