#!/usr/bin/env bash
# ./demo.sh's flags, on the host and before anything is installed or built: --help lists every flag with one line
# (each flag the bench program knows among them) and exits 0; an unknown flag, or two failure runs, print the list
# and exit 2. Usage: demo-flags-test.sh SOURCE_DIR
set -uo pipefail
src=${1:?source dir}
demo=$src/demo.sh
fail=0
check() { if ! eval "$2"; then echo "FAILED: $1"; fail=1; fi; }

help=$("$demo" --help); code=$?
check "--help exits 0 (got $code)" '[ $code = 0 ]'
check "--help prints the usage first" '[ "$(printf "%s\n" "$help" | head -1)" = "Usage: ./demo.sh [flag]" ]'
# Every flag of the bench program: its own (main.cpp) and the failure runs' (FailureRuns.cpp).
flags=$(grep -ho '"--[a-z-]*"' "$src/testbench/main.cpp" "$src/testbench/FailureRuns.cpp" | tr -d '"' | sort -u)
check "the bench program knows flags" '[ -n "$flags" ]'
for flag in $flags; do
  lines=$(printf "%s\n" "$help" | grep -c -- "^  $flag  ")
  check "--help lists $flag on one line (found $lines)" '[ "$lines" = 1 ]'
done
listed=$(printf "%s\n" "$help" | grep -o -- '^  --[a-z-]*' | tr -d ' ' | sort -u)
check "--help lists no flag the bench program lacks" '[ "$listed" = "$flags" ]'

for args in "--no-such-flag" "--help-me" "--foreign-device --busy-download"; do
  out=$("$demo" $args 2>&1 >/dev/null); code=$?
  check "$args exits 2 (got $code)" '[ $code = 2 ]'
  check "$args prints the usage" 'printf "%s\n" "$out" | grep -q "^Usage: ./demo.sh"'
done
out=$("$demo" --no-such-flag 2>&1); check "an unknown flag is named" 'printf "%s\n" "$out" | grep -q "unknown flag: --no-such-flag"'
exit $fail
