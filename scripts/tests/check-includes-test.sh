#!/usr/bin/env bash
# The include check on a small tree of its own: a tree that follows the order gets one file per case with one
# include, and the check must name exactly the includes the order refuses. Runs on the host.
set -uo pipefail
check=$(cd "$(dirname "$0")/.." && pwd)/check-includes.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2

folders="foundation comkit idl winkit axkit dtm DeviceModel DeviceDescription kavor offline testkit bench testbench"
mkdir -p $folders offline/areas testbench/device kavor/server foundation/tests DeviceModel/tests
for d in $folders; do touch "$d/CMakeLists.txt" "$d/X.h"; done
touch offline/areas/B.h testbench/device/Sim.h testbench/Frame.h idl/fdt100.idl kavor/server/Kavor.idl \
      dtm/IDTMNotification.h kavor/HartAccessAdapter.h testkit/Wait.h
# Two of the known exceptions, as the real tree has them; the third one's file is missing, so its entry is named
# as no longer needed.
echo '#include "dtm/IDTMNotification.h"' > foundation/ProgressTicker.cpp
echo '#include "dtm/IDTMNotification.h"' > foundation/tests/ProgressTickerTests.cpp

# folder of the including file, included name, expected: pass, or the folder named as refusing it
cases=(
  "comkit dtm/X.h comkit"
  "idl kavor/X.h idl"
  "winkit DeviceModel/X.h winkit"
  "axkit offline/X.h axkit"
  "axkit comkit/X.h pass"
  "dtm DeviceDescription/X.h dtm"
  "DeviceModel DeviceDescription/X.h DeviceModel"
  "DeviceDescription kavor/X.h DeviceDescription"
  "offline DeviceDescription/X.h offline"
  "offline dtm/X.h offline"
  "kavor offline/X.h kavor"
  "kavor DeviceDescription/X.h pass"
  "foundation comkit/X.h foundation"
  # widl's headers belong to the folder of their .idl.
  "kavor fdt100.h pass"
  "offline Kavor.h offline"
  # A component's own include folder.
  "offline areas/B.h pass"
  # Test support: in tests and benchmarks only.
  "dtm/tests Frame.h pass"
  "kavor/bench device/Sim.h pass"
  "dtm Frame.h dtm"
  "foundation/tests testkit/Wait.h pass"
  "foundation testkit/Wait.h foundation"
  "testbench DeviceDescription/X.h pass"
  "testbench kavor/X.h testbench"
  "testbench offline/X.h testbench"
)
i=0
for c in "${cases[@]}"; do
  read -r dir name expected <<<"$c"
  i=$((i + 1)); mkdir -p "$dir"; echo "#include \"$name\"" > "$dir/Case$i.cpp"
done
mkdir newkit; touch newkit/CMakeLists.txt; echo '#include "foundation/X.h"' > newkit/A.cpp

out=$("$check" "$work" 2>&1) && { echo "FAIL the check passes a tree with refused includes"; echo "$out"; exit 1; }
fail=0
i=0
for c in "${cases[@]}"; do
  read -r dir name expected <<<"$c"
  i=$((i + 1)); file=$dir/Case$i.cpp
  if [ "$expected" = pass ]; then
    [[ $out != *"$file"* ]] || { echo "FAIL $file including $name should pass"; fail=1; }
  else
    [[ $out == *"$file:1: includes $name"*"which $expected/ may not include"* ]] ||
      { echo "FAIL $file including $name should be refused"; fail=1; }
  fi
done
[[ $out == *"newkit/: a folder the order does not place"* ]] || { echo "FAIL an unplaced folder is not named"; fail=1; }
[[ $out == *"exception no longer needed: DeviceModel/tests/FrameHartPath.h includes kavor/HartAccessAdapter.h"* ]] ||
  { echo "FAIL an exception nothing needs is not named"; fail=1; }
[[ $out != *"ProgressTicker"* ]] || { echo "FAIL a needed exception is named"; fail=1; }
[ $fail = 0 ] && echo "the include check knows the order (${#cases[@]} cases)" || echo "$out"
exit $fail
