#!/usr/bin/env bash
# Runs every test of BUILD_DIR under Wine, with one wineserver kept for the whole run.
# Extra arguments go to ctest (for example: -R foundation_tests).
# Ends with one line for the flavour: programs passed and failed, the time the run took, and the programs started
# again.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:?build dir}; shift || true
flavour=$(cat "$build/kavor-flavour" 2>/dev/null || echo "$build")
source scripts/wine-env.sh "$build"
# The programs that take a desk (cmake/KavorBuild.cmake, kavor_test_takes_a_desk) share the desks the tree lists
# (kavor-desks.json), one program per desk at a time; ctest gives each its desk's number, and its runner the desk's
# prefix and display.
desks=$(grep -o '"id"' "$build/kavor-desks.json" 2>/dev/null | wc -l)
kavor_wine_session "$desks"
export KAVOR_DESKS=$WINEPREFIX-desk
cd "$build"
start=$(date +%s)
# Nothing runs twice, with one exception: a program that Wine did not start (it does that now and then under heavy
# load). A test program that ends without printing anything at all is run once more by its runner
# (scripts/run-test-program.sh); a program that a test or the bench starts is started once more by the one way they
# start programs (testkit/ChildProgram.h), when its start was refused with ERROR_INTERNAL_ERROR or it ended without
# printing where it must print. Each notes it here, the program's name first. A crash, a time-out or a failure stands.
mkdir -p Testing
export KAVOR_RETRY_LOG=$PWD/Testing/programs-started-again.log
: > "$KAVOR_RETRY_LOG"
kavor_unlocked ctest --output-on-failure -j "$(nproc)" "$@" 2>&1 | kavor_unlocked tee ctest-output.log
status=${PIPESTATUS[0]}
seconds=$(( $(date +%s) - start ))
again=$(wc -l < "$KAVOR_RETRY_LOG")
if [ "$again" = 0 ]; then
  retried="none started again"
else
  retried="$again started again, as Wine had not started them: $(cut -d' ' -f1 "$KAVOR_RETRY_LOG" | sort | uniq -c | awk '{printf "%s%s%s", (NR > 1 ? ", " : ""), $2, ($1 > 1 ? " (" $1 " times)" : "")}')"
fi
summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' ctest-output.log | tail -1)
if [[ $summary =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
  failed=${BASH_REMATCH[1]}; total=${BASH_REMATCH[2]}
  echo "flavour $flavour: $((total - failed)) programs passed, $failed failed, in ${seconds} s; $retried"
else
  echo "flavour $flavour: no test program ran (ctest exit $status), in ${seconds} s"
  [ "$status" != 0 ] || status=1
fi
exit "$status"
