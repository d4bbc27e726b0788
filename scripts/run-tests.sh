#!/usr/bin/env bash
# Runs every test of BUILD_DIR under Wine, with one wineserver kept for the whole run.
# Extra arguments go to ctest (for example: -R foundation_tests).
# Ends with one line for the flavour: programs passed and failed, and the time the run took.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:?build dir}; shift || true
flavour=$(cat "$build/kavor-flavour" 2>/dev/null || echo "$build")
source scripts/wine-env.sh "$build"
kavor_wine_session
cd "$build"
start=$(date +%s)
# Under heavy load Wine now and then fails to start a program at all (it ends at once, printing nothing): a test
# program that fails is run once more, and a second failure fails the run. Both runs are in the output.
ctest --output-on-failure -j "$(nproc)" --repeat until-pass:2 "$@" 2>&1 | tee ctest-output.log
status=${PIPESTATUS[0]}
seconds=$(( $(date +%s) - start ))
summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' ctest-output.log | tail -1)
if [[ $summary =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
  failed=${BASH_REMATCH[1]}; total=${BASH_REMATCH[2]}
  echo "flavour $flavour: $((total - failed)) programs passed, $failed failed, in ${seconds} s"
else
  echo "flavour $flavour: no test program ran (ctest exit $status), in ${seconds} s"
  [ "$status" != 0 ] || status=1
fi
exit "$status"
