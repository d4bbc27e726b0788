#!/usr/bin/env bash
# Runs the test bench's default scenario from BUILD_DIR under Wine.
# Ends with the bench's exit code, but never with 0 unless the bench's last line says that every step did what it
# should (or that the failure run went as expected): a bench that ends without its verdict, or with anything after
# it (ended from outside, or crashed on its way out), did not show what the demo is for.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:?build dir}; shift || true
source scripts/wine-env.sh "$build"
kavor_wine_session
cd "$build/bin"
output=$(mktemp "${TMPDIR:-/tmp}/kavor-demo.XXXXXX")
trap 'rm -f "$output"; kavor_wine_stop' EXIT
# The runner of the test programs passes the output on as it comes and ends when the bench ends, whatever Wine's
# own processes, which inherit the bench's output, still hold open.
kavor_unlocked "$root/scripts/run-test-program.sh" testbench.exe "$KAVOR_WINE" ./testbench.exe "$@" |
  kavor_unlocked tee "$output"
status=${PIPESTATUS[0]}
# The bench's verdicts (testbench/main.cpp): the default scenario's, or a failure run's ("--flag: as expected: ...").
# A success is its last line; a failure's verdict comes with the steps that failed after it. Its help and its
# refusal of a flag (exit code 2) end without one, by design.
# grep reads the whole output (no -q): one that ended at its line would leave tr writing into a closed pipe, and the
# pipeline (pipefail) would fail as if the line were not there.
printed() { tr -d '\r' < "$output" | grep -E "$1" >/dev/null; }
last=$(tr -d '\r' < "$output" | awk 'NF { line = $0 } END { print line }')
if [[ $last =~ ^(scenario finished: every step did what it should|--[a-z-]+: as expected: ) ]]; then exit "$status"; fi
if printed '^Usage: ' && { [ "$status" = 2 ] || [[ " $* " == *" --help "* ]]; }; then exit "$status"; fi
failed=$status
[ "$failed" != 0 ] || failed=1
if printed '^(scenario FAILED: |--[a-z-]+: NOT as expected: )'; then exit "$failed"; fi
if printed '^(scenario finished: every step did what it should|--[a-z-]+: as expected: )'; then
  echo "the test bench printed more after its verdict (exit code $status): the run did not finish" >&2
else
  echo "the test bench ended without its verdict (exit code $status): the run did not finish" >&2
fi
exit "$failed"
