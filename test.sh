#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test under Wine.
# Extra arguments go to ctest (for example: -R foundation_tests).
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
status=0
if scripts/runs-32bit.sh; then runs32=1; else runs32=0; fi
# Where 32-bit programs cannot run, the i686 build makes only what ships: its tests could not run anyway.
if [ $runs32 = 1 ]; then scripts/build.sh i686; else KAVOR_TARGET=kavor_deliverables scripts/build.sh i686; fi
scripts/build.sh x86_64
summaries=()
# Runs one flavour's tests and keeps the line that sums them up.
run_flavour() {
  local log rc=0
  log=$(mktemp)
  xvfb-run -a scripts/run-tests.sh "$@" 2>&1 | tee "$log" || rc=$?
  [ $rc = 0 ] || status=1
  summaries+=("$(grep -E '^flavour ' "$log" | tail -1 || true)")
  rm -f "$log"
}
run_flavour build/x86_64 "$@"
if [ $runs32 = 1 ]; then
  run_flavour build/i686 "$@"
  tested="x86_64 and i686: every test"
else
  # This machine refuses 32-bit programs: the deliverables are still built and checked (a host-side check).
  (cd build/i686 && ctest --output-on-failure -R '^binaries_are_pe$') || status=1
  tested="x86_64: every test; i686: binaries checked only (this machine cannot run 32-bit programs)"
fi
echo
printf '%s\n' "${summaries[@]}"
echo "tested flavours: $tested"
exit $status
