#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test under Wine: first the i686 flavour's, the one
# that ships, then its 64-bit twin's. Extra arguments go to ctest (for example: -R foundation_tests).
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
# The i686 tests run natively where the kernel runs 32-bit programs, else in a namespace of their own
# (scripts/i386-namespace.sh), else not at all: then its binaries are only checked.
i686=$(scripts/i686-runs.sh)
case "$i686" in
  native) run_i686=() ;;
  namespace) run_i686=(scripts/i386-namespace.sh) ;;
  *) echo "test.sh: ${i686#none: }: the i686 flavour's binaries are built and checked, its tests do not run" ;;
esac
# Both trees are this run's until it ends: no demo, test run or build of another shell builds or runs in them
# meanwhile (scripts/prefix-lock.sh). What this script starts, it starts without the locks' descriptors.
source scripts/prefix-lock.sh
kavor_prefix_lock build/i686 build/x86_64
# Where the i686 tests cannot run, its build makes only what ships.
if [ "$i686" = native ] || [ "$i686" = namespace ]; then
  kavor_unlocked scripts/build.sh i686
else
  KAVOR_TARGET=kavor_deliverables kavor_unlocked scripts/build.sh i686
fi
kavor_unlocked scripts/build.sh x86_64
status=0
summaries=()
# Runs one flavour's tests and keeps the line that sums them up.
run_flavour() {
  local log rc=0
  log=$(mktemp)
  kavor_unlocked xvfb-run -a "$@" 2>&1 | kavor_unlocked tee "$log" || rc=$?
  [ $rc = 0 ] || status=1
  summaries+=("$(grep -E '^flavour ' "$log" | tail -1 || true)")
  rm -f "$log"
}
case "$i686" in
  native)
    run_flavour scripts/run-tests.sh build/i686 "$@"
    tested="i686: every test (natively)" ;;
  namespace)
    run_flavour "${run_i686[@]}" scripts/run-tests.sh build/i686 "$@"
    tested="i686: every test (32-bit Wine in a namespace of its own, through qemu-i386)" ;;
  *)
    (cd build/i686 && kavor_unlocked ctest --output-on-failure -R '^binaries_are_pe$') || status=1
    tested="i686: binaries checked only (${i686#none: })" ;;
esac
run_flavour scripts/run-tests.sh build/x86_64 "$@"
tested="$tested; x86_64: every test"
echo
printf '%s\n' "${summaries[@]}"
echo "tested flavours: $tested"
exit $status
