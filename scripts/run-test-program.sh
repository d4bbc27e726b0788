#!/usr/bin/env bash
# Runs one test program for ctest, which kavor_add_test (cmake/KavorBuild.cmake) gives as the command of every
# test program: run-test-program.sh NAME EMULATOR... PROGRAM ARGS...   (NAME names the program in the retry log)
#
# - The program's standard output and error go to one pipe, as ctest would give them, and are passed on line by
#   line as they come; the run ends when the program ends. Wine hands its own standard error to every process it
#   starts for a program (explorer.exe, the desktop's process, which the first program that needs a desktop starts
#   and which lives while any program uses one; regsvr32), so a pipe given straight to a program stayed open while
#   any of them lived, and ctest, which waits for its pipe to close, waited with it until its time-out.
# - KAVOR_TEST_PROGRAM_LIMIT (set by ctest) is the program's own limit, which its watchdog keeps. A program still
#   running 15 s past it (a hang where no thread of the program runs any more, such as in Wine's ending of a
#   process) is killed here, before ctest's limit, and the run ends with 124.
# - A program that ends without printing anything at all did not start (Wine does that now and then under heavy
#   load): it runs once more, and a line saying so goes to the output and to the file KAVOR_RETRY_LOG names. Nothing
#   else runs again: a crash, a time-out or a failure stands.
# - A test program that ran no test fails, whatever its exit code: GoogleTest ends with 0 when its filter selects
#   nothing ("[==========] 0 tests from 0 test suites ran."), so a renamed or removed test would switch its entry
#   off unnoticed.
# - A program that takes a desk (KAVOR_TEST_TAKES_A_DESK=1) runs in the prefix and on the X display of the desk ctest
#   gave it (CTEST_RESOURCE_GROUP_0_DESKS="id:N,slots:1"): desk N is the prefix KAVOR_DESKS-N, its display's number
#   in the prefix's .kavor-display (scripts/wine-env.sh). Without a desk such a program does not run: beside the
#   others in the shared prefix it would see them, and they it.
set -u
name=${1:?name}; shift
limit=${KAVOR_TEST_PROGRAM_LIMIT:-0}
grace=15
if [ "${KAVOR_TEST_TAKES_A_DESK:-0}" = 1 ]; then
  desk=${CTEST_RESOURCE_GROUP_0_DESKS:-}
  desk=${desk#id:}
  desk=${desk%%,*}
  if [[ ! $desk =~ ^[0-9]+$ ]]; then
    echo "[ NO DESK  ] $name takes a desk, and ctest gave it none: run it with scripts/run-tests.sh."
    exit 1
  fi
  if [ -z "${KAVOR_DESKS:-}" ]; then
    echo "[ NO DESK  ] $name takes a desk, and no desks were started: run it with scripts/run-tests.sh."
    exit 1
  fi
  export WINEPREFIX="$KAVOR_DESKS-$desk"
  display=$(tr -dc 0-9 2>/dev/null < "$WINEPREFIX/.kavor-display")
  if [ -z "$display" ]; then
    echo "[ NO DESK  ] $name: desk $desk ($WINEPREFIX) has no X display; it did not start."
    exit 1
  fi
  export DISPLAY=":$display"
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/kavor-test-program.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT
# Written to the program's pipe once the program has ended: everything before it is the program's.
end="kavor-test-program-ended-$$-$RANDOM"

# GoogleTest's summary of a run that ran no test (a Windows program ends its lines with \r).
no_test='^\[==========\] 0 tests from [0-9]+ test suites? ran\.'

# Passes the pipe's lines on up to the end mark (a last line without its line break ends with the mark); notes
# whether the program printed anything, and whether it said that it ran no test.
forward() {
  local line printed=0 none=0
  while IFS= read -r line; do
    if [[ $line == *"$end" ]]; then
      line=${line%"$end"}
      [ -n "$line" ] && { printf '%s\n' "$line"; printed=1; }
      [[ ${line%$'\r'} =~ $no_test ]] && none=1
      break
    fi
    printf '%s\n' "$line"
    printed=1
    [[ ${line%$'\r'} =~ $no_test ]] && none=1
  done < "$work/output"
  echo "$printed" > "$work/printed"
  echo "$none" > "$work/none"
}

# Runs the program once: its exit code in $rc, whether it printed anything in $printed, whether it ran no test in
# $none.
run_once() {
  rm -f "$work/output" "$work/printed" "$work/none"
  mkfifo "$work/output" || exit 2
  forward &
  local forwarder=$!
  # The run holds the pipe open too, so the forwarder reads on to the end mark even when nothing else does.
  exec 3> "$work/output"
  if [ "$limit" -gt 0 ]; then
    timeout --foreground -s KILL $((limit + grace)) "$@" > "$work/output" 2>&1
  else
    "$@" > "$work/output" 2>&1
  fi
  rc=$?
  printf '%s\n' "$end" >&3
  exec 3>&-
  wait "$forwarder"
  printed=$(cat "$work/printed")
  none=$(cat "$work/none")
}

start=$(date +%s)
run_once "$@"
if [ "$limit" -gt 0 ] && [ "$rc" = 137 ] && [ $(( $(date +%s) - start )) -ge $((limit + grace)) ]; then
  echo "[ WATCHDOG ] $name still ran $grace s past its limit of $limit s (KAVOR_TEST_PROGRAM_LIMIT): the run killed it."
  exit 124
fi
if [ "$printed" = 0 ]; then
  why="$name ended at once (exit code $rc) without printing anything: Wine did not start it"
  echo "[ RETRY    ] $why; it runs once more."
  [ -n "${KAVOR_RETRY_LOG:-}" ] && echo "$why" >> "$KAVOR_RETRY_LOG"
  run_once "$@"
fi
if [ "$none" = 1 ]; then
  echo "[ NO TEST  ] $name ran no test (exit code $rc): its filter selects none, a test renamed or removed?"
  [ "$rc" != 0 ] || rc=1
fi
exit "$rc"
