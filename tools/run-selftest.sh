#!/usr/bin/env bash
# Runs one self-test mode of the built program in a folder of its own: its own
# home, configuration, data, cache, runtime and temporary folders, so modes run
# side by side without meeting each other's settings, files or instance
# channel. "@RUN@" in an argument stands for the run's temporary folder. The
# exit code is the program's; a crash log left behind fails the run even when
# the exit code says otherwise, and so does an output without a line matching
# TOLVA_SELFTEST_EXPECT (an extended regular expression) when that is set.
# TOLVA_KEEP_SELFTEST=1 keeps the folder.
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
args=()
for a in "$@"; do
    args+=("${a//@RUN@/$root/tmp}")
done

# The output goes on to the caller as it comes and into the run's folder.
"$program" "${args[@]}" > >(tee "$root/output.txt") 2>&1
rc=$?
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
