#!/usr/bin/env bash
# Checks every DLL and EXE of a build: 32-bit PE (Intel 80386) that imports nothing beyond Windows' own DLLs.
set -uo pipefail
bin=${1:?bin folder}
allowed='^(kernel32|user32|gdi32|advapi32|ole32|oleaut32|shell32|shlwapi|comctl32|comdlg32|version|winmm|msvcrt|ws2_32|rpcrt4|uxtheme|hhctrl\.ocx|msimg32|oleacc|imm32|api-ms-win-[a-z0-9-]+)\.dll$|^hhctrl\.ocx$'
fail=0; count=0
for f in "$bin"/*.dll "$bin"/*.exe; do
  [ -e "$f" ] || continue
  count=$((count+1))
  if ! file -b "$f" | grep -q 'PE32 executable.*Intel 80386'; then
    echo "not a 32-bit PE: $f ($(file -b "$f"))"; fail=1
  fi
  while read -r dll; do
    if ! echo "$dll" | tr 'A-Z' 'a-z' | grep -Eq "$allowed"; then
      echo "$(basename "$f") imports $dll"; fail=1
    fi
  done < <(i686-w64-mingw32-objdump -p "$f" | awk '/DLL Name:/{print $3}')
done
echo "checked $count binaries"
[ "$count" -gt 0 ] || fail=1
exit $fail
