#!/usr/bin/env bash
# Checks that includes run one way: foundation <- comkit/idl <- dtm <- DeviceModel <- kavor, with offline beside
# (on foundation, comkit, winkit, axkit and the FDT interfaces). A file may not include one of a folder above its
# own; the few known exceptions are listed below by file and include. Runs on the host, not in Wine.
# Usage: check-includes.sh [SOURCE_DIR]
set -uo pipefail
src=${1:-$(dirname "$0")/..}
cd "$src" || exit 2

# folder  folders it may not include
rules=(
  "foundation  dtm DeviceModel kavor"
  "dtm         DeviceModel kavor"
  "DeviceModel kavor"
  "DeviceDescription kavor"
  "offline     dtm DeviceModel kavor"
)
# file:included file
exceptions=(
  # The progress ticker reports through the DTM's notification interface.
  "foundation/ProgressTicker.cpp:dtm/IDTMNotification.h"
  "foundation/tests/ProgressTickerTests.cpp:dtm/IDTMNotification.h"
  # The device model's HART tests also run over the frame path, through the device DTM core's HART access.
  "DeviceModel/tests/FrameHartPath.h:kavor/HartAccessAdapter.h"
)

fail=0; checked=0
for rule in "${rules[@]}"; do
  read -r folder above <<<"$rule"
  [ -d "$folder" ] || continue
  pattern="^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<](\\.\\./)*($(echo "$above" | tr ' ' '|'))/"
  while IFS= read -r -d '' file; do
    checked=$((checked+1))
    while IFS=: read -r line text; do
      included=$(sed -E 's/^[^"<]*["<]([^">]*)[">].*/\1/; s#^(\.\./)*##' <<<"$text")
      allowed=0
      for e in "${exceptions[@]}"; do
        [ "$e" = "$file:$included" ] && allowed=1
      done
      if [ $allowed -eq 0 ]; then
        echo "$file:$line: includes $included, from a folder above $folder/"
        fail=1
      fi
    done < <(grep -nE "$pattern" "$file" | cut -d: -f1,2-)
  done < <(find "$folder" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.inl' -o -name '*.c' -o -name '*.cpp' \
                                     -o -name '*.rc' -o -name '*.idl' \) -print0)
done
if [ $checked -eq 0 ]; then
  echo "no sources found under $src"; exit 2
fi
[ $fail -eq 0 ] && echo "includes run one way ($checked files checked)"
exit $fail
