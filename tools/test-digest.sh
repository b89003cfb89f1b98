#!/usr/bin/env bash
# After a failed `make test`: what each failed test said, in short, at the end
# of a long run where it is easy to find. Reads ctest's log of the run: of a
# Google Test, its failures with the lines that follow them; of any other
# test, the end of its output.
#   tools/test-digest.sh [build folder]
set -u
log="${1:-build}/Testing/Temporary/LastTest.log"
[ -f "$log" ] || exit 0
echo
echo "What the failed tests said:"
awk '
    /^[0-9]+\/[0-9]+ Test: / { name = $0; sub (/^[0-9]+\/[0-9]+ Test: /, "", name); n = 0; inOutput = 0; next }
    /^Output:$/              { inOutput = 1; getline; next }
    /^<end of output>$/      { inOutput = 0; next }
    inOutput                 { lines[n++] = $0; next }
    /^Test time = /          { took = $0; sub (/^Test time = +/, "", took); next }
    /^Test Failed\.$/ {
        print "--- " name " (" took ")"
        shown = 0; quoting = 0
        for (i = 0; i < n && shown < 40; ++i)
        {
            if (lines[i] ~ /: Failure$/)
                quoting = 8
            else if (lines[i] ~ /^\[  FAILED  \] .*\(/)
                quoting = 1
            if (quoting > 0) { print "  " lines[i]; ++shown; --quoting }
        }
        if (shown == 0)
            for (i = (n > 15 ? n - 15 : 0); i < n; ++i)
                print "  " lines[i]
    }
' "$log"
