#!/usr/bin/env bash
# Checks every DLL and EXE of a build: a PE of the flavour's machine (i686: PE32 for Intel 80386, the flavour that
# ships; x86_64: PE32+ for x86-64, the test flavour) that imports nothing beyond Windows' own DLLs, whose COM entry
# points are exported by their plain names (a 32-bit stdcall export can come out decorated, as DllGetClassObject@12,
# and then COM cannot find it), and that leaves no weak symbol unresolved (it would be address 0 at run time).
# The binaries that ship, named after the flavour, are also disassembled: a direct call of __cxa_pure_virtual is
# what the optimiser makes of a call through an interface it believes nothing implements (an interface of an
# outside object declared with internal linkage), and would end the frame's process.
# Usage: check-binaries.sh BIN_FOLDER [i686|x86_64 [SHIPPED_FILE...]]
set -uo pipefail
bin=${1:?bin folder}
arch=${2:-i686}
shift $(( $# < 2 ? $# : 2 ))
shipped=("$@")
case "$arch" in
  i686)   format='PE32 executable.*Intel 80386'; tools=i686-w64-mingw32 ;;
  x86_64) format='PE32\+ executable.*x86-64';   tools=x86_64-w64-mingw32 ;;
  *) echo "unknown flavour: $arch"; exit 2 ;;
esac
allowed='^(kernel32|user32|gdi32|advapi32|ole32|oleaut32|shell32|shlwapi|comctl32|comdlg32|version|winmm|msvcrt|ws2_32|rpcrt4|uxtheme|msimg32|oleacc|imm32|api-ms-win-[a-z0-9-]+)\.dll$|^hhctrl\.ocx$'
# Checks one binary; prints one line per finding.
check_one() {
  local f=$1 name headers
  name=$(basename "$f")
  if ! file -b "$f" | grep -Eq "$format"; then
    echo "not a $arch PE: $f ($(file -b "$f"))"
  fi
  headers=$("$tools-objdump" -p "$f")
  awk '/DLL Name:/{print tolower($3)}' <<<"$headers" | grep -Ev "$allowed" | sed "s/^/$name imports /"
  if [[ $name == *.dll ]]; then
    awk '/\[Ordinal\/Name Pointer\] Table/{t=1;next} t&&/^\t\[/{print $NF;next} t{t=0}' <<<"$headers" |
      grep -E '^_?Dll[A-Za-z]+@[0-9]+$' | sed "s/^/$name exports a decorated entry point: /"
  fi
  # Known and harmless: the transactional-memory hooks of the static C++ runtime (_ITM_*, and the transaction
  # clones _ZGTt* of operator new and delete), which it calls only from inside a memory transaction, never used here.
  "$tools-nm" -p -u "$f" 2>/dev/null |
    awk -v n="$name" '$1 == "w" && $2 !~ /^_?_(ITM_|ZGTt)/ {print n " leaves the weak symbol " $2 " unresolved"}' |
    sort -u
  return 0
}
if [ "${KAVOR_CHECK_ONE:-}" = 1 ]; then
  check_one "$bin"
  exit 0
fi

fail=0
files=()
for f in "$bin"/*.dll "$bin"/*.exe; do
  [ -e "$f" ] && files+=("$f")
done
count=${#files[@]}
# One binary per core at a time: reading the symbols of the test programs takes most of the time.
findings=$(printf '%s\0' "${files[@]}" |
           KAVOR_CHECK_ONE=1 xargs -0 -r -P "$(nproc)" -I{} "$0" {} "$arch")
if [ -n "$findings" ]; then
  echo "$findings"; fail=1
fi
for name in "${shipped[@]}"; do
  f="$bin/$name"
  if [ ! -e "$f" ]; then
    echo "missing: $name"; fail=1; continue
  fi
  while read -r call; do
    echo "$name calls __cxa_pure_virtual directly: $call"; fail=1
  done < <("$tools-objdump" -d --no-show-raw-insn "$f" |
           grep -E '^\s+[0-9a-f]+:\s+(call|jmp)[a-z]*\s+[0-9a-f]+ <_*__cxa_pure_virtual>' | head -n 5)
done
echo "checked $count $arch binaries (${#shipped[@]} shipped ones disassembled)"
[ "$count" -gt 0 ] || fail=1
exit $fail
