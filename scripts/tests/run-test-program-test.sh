#!/usr/bin/env bash
# The runner of one test program (scripts/run-test-program.sh) with small stand-in programs: it ends with its
# program whatever the program left holding its output, passes the output and the exit code on, runs a program
# that printed nothing once more (and only such a program), kills a program past its limit, fails a program
# that ran no test, and runs a program that takes a desk on its desk. Runs on the host.
set -uo pipefail
run=$(cd "$(dirname "$0")/.." && pwd)/run-test-program.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
check() { [ "$2" = "$3" ] || { echo "FAIL $1: expected [$3], got [$2]"; fail=1; }; }
cr=$'\r'  # a Windows program's line ends

# name | limit | command | expected exit code | expected output | expected retry-log lines
cases=(
  "a process left holding the output|0|echo one; printf two; sleep 30 & exit 3|3|one
two|0"
  "a failure that printed something|0|echo failed; exit 1|1|failed|0"
  "nothing printed, twice|0|exit 5|5|[ RETRY    ] p ended at once (exit code 5) without printing anything: Wine did not start it; it runs once more.|1"
  "nothing printed, then a run|0|[ -f $work/ran ] && { echo second; exit 0; }; touch $work/ran; exit 7|0|[ RETRY    ] p ended at once (exit code 7) without printing anything: Wine did not start it; it runs once more.
second|1"
  "a program past its limit|1|echo start; sleep 60|124|start
[ WATCHDOG ] p still ran 15 s past its limit of 1 s (KAVOR_TEST_PROGRAM_LIMIT): the run killed it.|0"
  "a program that ran no test|0|printf '[==========] 0 tests from 0 test suites ran. (0 ms total)\r\n[  PASSED  ] 0 tests.\r\n'; exit 0|1|[==========] 0 tests from 0 test suites ran. (0 ms total)$cr
[  PASSED  ] 0 tests.$cr
[ NO TEST  ] p ran no test (exit code 0): its filter selects none, a test renamed or removed?|0"
  "a program that ran its tests|0|printf '[==========] 2 tests from 1 test suite ran. (3 ms total)\r\n[  PASSED  ] 2 tests.\r\n'; exit 0|0|[==========] 2 tests from 1 test suite ran. (3 ms total)$cr
[  PASSED  ] 2 tests.$cr|0"
)
for c in "${cases[@]}"; do
  IFS='|' read -r what limit command code expected retries <<<"${c//$'\n'/$'\x01'}"
  expected=${expected//$'\x01'/$'\n'}
  rm -f "$work/retries"; : > "$work/retries"
  start=$(date +%s)
  output=$(KAVOR_TEST_PROGRAM_LIMIT=$limit KAVOR_RETRY_LOG=$work/retries timeout 60 "$run" p sh -c "$command")
  rc=$?
  seconds=$(( $(date +%s) - start ))
  check "$what: exit code" "$rc" "$code"
  check "$what: output" "$output" "$expected"
  check "$what: retries logged" "$(wc -l < "$work/retries")" "$retries"
  # The stand-ins end at once or at the run's kill (limit + 15 s); the one that leaves a sleeper ends at once.
  [ "$seconds" -le 25 ] || { echo "FAIL $what: took $seconds s"; fail=1; }
done

# A program that takes a desk runs in the prefix and on the display of the desk ctest gave it, and not at all
# without one.
mkdir -p "$work/desk-2"
echo 57 > "$work/desk-2/.kavor-display"
mkdir -p "$work/desk-3"
# given desk | the session's desks | expected exit code | expected output
desk_cases=(
  "id:2,slots:1|$work/desk|0|$work/desk-2 :57"
  "|$work/desk|1|[ NO DESK  ] p takes a desk, and ctest gave it none: run it with scripts/run-tests.sh."
  "id:2,slots:1||1|[ NO DESK  ] p takes a desk, and no desks were started: run it with scripts/run-tests.sh."
  "id:3,slots:1|$work/desk|1|[ NO DESK  ] p: desk 3 ($work/desk-3) has no X display; it did not start."
)
for c in "${desk_cases[@]}"; do
  IFS='|' read -r given desks code expected <<<"$c"
  output=$(env -u CTEST_RESOURCE_GROUP_0_DESKS -u KAVOR_DESKS ${given:+CTEST_RESOURCE_GROUP_0_DESKS=$given} \
           ${desks:+KAVOR_DESKS=$desks} KAVOR_TEST_TAKES_A_DESK=1 WINEPREFIX=/shared DISPLAY=:1 \
           KAVOR_TEST_PROGRAM_LIMIT=0 timeout 60 "$run" p sh -c 'echo "$WINEPREFIX $DISPLAY"')
  rc=$?
  check "desk [$given]: exit code" "$rc" "$code"
  check "desk [$given]: output" "$output" "$expected"
done
# A program that takes none stays where it is.
output=$(env -u KAVOR_TEST_TAKES_A_DESK CTEST_RESOURCE_GROUP_0_DESKS=id:2,slots:1 KAVOR_DESKS="$work/desk" \
         WINEPREFIX=/shared DISPLAY=:1 timeout 60 "$run" p sh -c 'echo "$WINEPREFIX $DISPLAY"')
check "no desk taken: output" "$output" "/shared :1"

[ $fail = 0 ] && echo "a test program's run ends with it (${#cases[@]} cases), and runs on its desk (${#desk_cases[@]} cases)"
exit $fail
