#!/usr/bin/env bash
# Checks every DLL and EXE of a build: a PE of the flavour's machine (i686: PE32 for Intel 80386, the flavour that
# ships; x86_64: PE32+ for x86-64, the test flavour) that imports nothing beyond Windows' own DLLs, and whose COM
# entry points are exported by their plain names (a 32-bit stdcall export can come out decorated, as
# DllGetClassObject@12, and then COM cannot find it).
# Usage: check-binaries.sh BIN_FOLDER [i686|x86_64]
set -uo pipefail
bin=${1:?bin folder}
arch=${2:-i686}
case "$arch" in
  i686)   format='PE32 executable.*Intel 80386'; objdump=i686-w64-mingw32-objdump ;;
  x86_64) format='PE32\+ executable.*x86-64';   objdump=x86_64-w64-mingw32-objdump ;;
  *) echo "unknown flavour: $arch"; exit 2 ;;
esac
allowed='^(kernel32|user32|gdi32|advapi32|ole32|oleaut32|shell32|shlwapi|comctl32|comdlg32|version|winmm|msvcrt|ws2_32|rpcrt4|uxtheme|hhctrl\.ocx|msimg32|oleacc|imm32|api-ms-win-[a-z0-9-]+)\.dll$|^hhctrl\.ocx$'
fail=0; count=0
for f in "$bin"/*.dll "$bin"/*.exe; do
  [ -e "$f" ] || continue
  count=$((count+1))
  if ! file -b "$f" | grep -Eq "$format"; then
    echo "not a $arch PE: $f ($(file -b "$f"))"; fail=1
  fi
  while read -r dll; do
    if ! echo "$dll" | tr 'A-Z' 'a-z' | grep -Eq "$allowed"; then
      echo "$(basename "$f") imports $dll"; fail=1
    fi
  done < <($objdump -p "$f" | awk '/DLL Name:/{print $3}')
  case "$f" in
    *.dll)
      while read -r name; do
        echo "$(basename "$f") exports a decorated entry point: $name"; fail=1
      done < <($objdump -p "$f" | awk '/\[Ordinal\/Name Pointer\] Table/{t=1;next} t&&/^\t\[/{print $NF;next} t{t=0}' |
               grep -E '^_?Dll[A-Za-z]+@[0-9]+$')
      ;;
  esac
done
echo "checked $count $arch binaries"
[ "$count" -gt 0 ] || fail=1
exit $fail
