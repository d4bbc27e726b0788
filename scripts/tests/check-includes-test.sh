#!/usr/bin/env bash
# The include check on a small tree of its own: each case adds one file with one include to a tree that follows
# the order, and the check must pass or name that include. Runs on the host.
set -uo pipefail
check=$(cd "$(dirname "$0")/.." && pwd)/check-includes.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A tree that follows the order, with the known exceptions as the real tree has them; each case starts from a copy.
folders="foundation comkit idl winkit axkit dtm DeviceModel DeviceDescription kavor offline testkit bench testbench"
mkdir -p "$work/base" && cd "$work/base" || exit 2
mkdir -p $folders offline/areas testbench/device kavor/server foundation/tests DeviceModel/tests
for d in $folders; do touch "$d/CMakeLists.txt" "$d/X.h"; done
touch offline/areas/B.h testbench/device/Sim.h testbench/Frame.h idl/fdt100.idl kavor/server/Kavor.idl \
      dtm/IDTMNotification.h kavor/HartAccessAdapter.h testkit/Wait.h
echo '#include "dtm/IDTMNotification.h"' > foundation/ProgressTicker.cpp
echo '#include "dtm/IDTMNotification.h"' > foundation/tests/ProgressTickerTests.cpp
echo '#include "kavor/HartAccessAdapter.h"' > DeviceModel/tests/FrameHartPath.h
base() { rm -rf "$work/tree"; cp -r "$work/base" "$work/tree"; cd "$work/tree" || exit 2; }

# file  included name  expected (pass, or the folder named as refusing)
cases=(
  "comkit/A.cpp dtm/X.h comkit"
  "idl/A.cpp kavor/X.h idl"
  "winkit/A.cpp DeviceModel/X.h winkit"
  "axkit/A.cpp offline/X.h axkit"
  "axkit/A.cpp comkit/X.h pass"
  "dtm/A.cpp DeviceDescription/X.h dtm"
  "DeviceModel/A.cpp DeviceDescription/X.h DeviceModel"
  "DeviceDescription/A.cpp kavor/X.h DeviceDescription"
  "offline/A.cpp DeviceDescription/X.h offline"
  "offline/A.cpp dtm/X.h offline"
  "kavor/A.cpp offline/X.h kavor"
  "kavor/A.cpp DeviceDescription/X.h pass"
  "foundation/A.cpp comkit/X.h foundation"
  # widl's headers belong to the folder of their .idl.
  "kavor/A.cpp fdt100.h pass"
  "offline/A.cpp Kavor.h offline"
  # A component's own include folder.
  "offline/A.cpp areas/B.h pass"
  # Test support: in tests and benchmarks only.
  "dtm/tests/A.cpp Frame.h pass"
  "kavor/tests/A.cpp device/Sim.h pass"
  "dtm/A.cpp Frame.h dtm"
  "foundation/tests/A.cpp testkit/Wait.h pass"
  "foundation/A.cpp testkit/Wait.h foundation"
  "testbench/A.cpp DeviceDescription/X.h pass"
  "testbench/A.cpp kavor/X.h testbench"
  "testbench/A.cpp offline/X.h testbench"
)
fail=0
for c in "${cases[@]}"; do
  read -r file name expected <<<"$c"
  base
  mkdir -p "$(dirname "$file")"; echo "#include \"$name\"" > "$file"
  out=$("$check" "$work/tree" 2>&1); rc=$?
  if [ "$expected" = pass ]; then
    [ $rc = 0 ] || { echo "FAIL $file including $name should pass: $out"; fail=1; }
  else
    [[ $rc != 0 && $out == *"$file:1: includes $name"*"which $expected/ may not include"* ]] ||
      { echo "FAIL $file including $name should be refused (rc $rc): $out"; fail=1; }
  fi
done
# A folder the order does not place, and an exception nothing needs any more.
base; mkdir newkit; touch newkit/CMakeLists.txt; echo '#include "foundation/X.h"' > newkit/A.cpp
out=$("$check" "$work/tree" 2>&1) && { echo "FAIL an unplaced folder passes"; fail=1; }
[[ $out == *"newkit/: a folder the order does not place"* ]] || { echo "FAIL unplaced folder not named: $out"; fail=1; }
base; rm DeviceModel/tests/FrameHartPath.h
out=$("$check" "$work/tree" 2>&1) && { echo "FAIL an unused exception passes"; fail=1; }
[[ $out == *"exception no longer needed: DeviceModel/tests/FrameHartPath.h"* ]] || { echo "FAIL unused exception not named: $out"; fail=1; }
[ $fail = 0 ] && echo "the include check knows the order (${#cases[@]} cases)"
exit $fail
