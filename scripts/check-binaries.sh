#!/usr/bin/env bash
# Checks every DLL and EXE of a build: a PE of the flavour's machine (i686: PE32 for Intel 80386, the flavour that
# ships; x86_64: PE32+ for x86-64, the test flavour) that imports nothing beyond Windows' own DLLs, whose COM entry
# points are exported by their plain names (a 32-bit stdcall export can come out decorated, as DllGetClassObject@12,
# and then COM cannot find it), and that leaves no weak symbol unresolved (it would be address 0 at run time).
# The binaries that ship, named after the flavour, are also disassembled: a direct call of __cxa_pure_virtual is
# what the optimiser makes of a call through an interface it believes nothing implements (an interface of an
# outside object declared with internal linkage), and would end the frame's process.
# Both the weak symbols and the address of __cxa_pure_virtual come from the symbol table: the binary's own, or, for
# one stripped of it, the debug file beside it that its .gnu_debuglink names (the build keeps the debug information
# there), when that file is the one it was linked with. A binary whose symbols cannot be read that way, or that the
# tools cannot read at all, fails the check: it is never passed unchecked.
# The binaries of the folder are the ones BUILT_LIST names (a file name a line: the DLLs and programs the build links
# there); those of them in the folder are checked, and nothing else in it. Test programs running beside the check put
# files into bin/ for a moment (a DLL copied beside the program, then deleted), which a listing of the folder would
# take for the build's, half copied or gone by the time it is read.
# Usage: check-binaries.sh BIN_FOLDER BUILT_LIST [i686|x86_64 [SHIPPED_FILE...]]
set -uo pipefail
bin=${1:?bin folder}
built=${2:?list of the binaries the build links into the folder}
shift 2
arch=${1:-i686}
shift $(( $# < 1 ? $# : 1 ))
shipped=("$@")
case "$arch" in
  i686)   format='PE32 executable.*Intel 80386'; tools=i686-w64-mingw32 ;;
  x86_64) format='PE32\+ executable.*x86-64';   tools=x86_64-w64-mingw32 ;;
  *) echo "unknown flavour: $arch"; exit 2 ;;
esac
allowed='^(kernel32|user32|gdi32|advapi32|ole32|oleaut32|shell32|shlwapi|comctl32|comdlg32|version|winmm|msvcrt|ws2_32|rpcrt4|uxtheme|msimg32|oleacc|imm32|api-ms-win-[a-z0-9-]+)\.dll$|^hhctrl\.ocx$'
# Sets `symbols` to the symbol table that describes the binary (nm -p): its own; else, for a binary stripped of it,
# the one of the debug file its .gnu_debuglink names, beside it, if the link's CRC is that file's (a debug file of
# another build would give other addresses). Else prints why there is none and answers 1.
read_symbols() {
  local f=$1 name=$2 tmp debug offset want have
  if ! symbols=$("$tools-nm" -p "$f" 2>&1); then
    echo "$name: cannot read its symbol table (${symbols%%$'\n'*})"; return 1
  fi
  grep -q ': no symbols$' <<<"$symbols" || [ -z "$symbols" ] || return 0
  tmp=$(mktemp -d) || return 1
  if ! "$tools-objcopy" --dump-section .gnu_debuglink="$tmp/link" "$f" "$tmp/copy" 2>/dev/null; then
    rm -rf "$tmp"
    echo "$name has no symbol table and no debug link: cannot be checked"; return 1
  fi
  IFS= read -r -d '' debug <"$tmp/link"
  offset=$(( (${#debug} + 4) / 4 * 4 ))
  want=$(od -An -tx4 -j "$offset" -N4 "$tmp/link" | tr -d ' ')
  rm -rf "$tmp"
  if [[ -z $debug || $debug == */* || ! -f $(dirname "$f")/$debug ]]; then
    echo "$name has no symbol table and its debug file ${debug:-(unnamed)} is not beside it: cannot be checked"
    return 1
  fi
  debug=$(dirname "$f")/$debug
  # The gzip trailer holds the CRC-32 of its input, the one the debug link keeps.
  have=$(gzip -1 -c "$debug" | tail -c 8 | od -An -tx4 -N4 | tr -d ' ')
  if [ "$want" != "$have" ]; then
    echo "$name has no symbol table and $(basename "$debug") is not its debug file (CRC $have, linked $want): cannot be checked"
    return 1
  fi
  symbols=$("$tools-nm" -p "$debug" 2>/dev/null)
  if [ -z "$symbols" ] || grep -q ': no symbols$' <<<"$symbols"; then
    echo "$name has no symbol table, nor has $(basename "$debug"): cannot be checked"; return 1
  fi
}

# Checks one binary; prints one line per finding.
check_one() {
  local f=$1 name headers symbols
  name=$(basename "$f")
  if ! file -b "$f" | grep -Eq "$format"; then
    echo "not a $arch PE: $f ($(file -b "$f"))"
  fi
  if ! headers=$("$tools-objdump" -p "$f" 2>&1); then
    echo "$name: cannot read it (${headers%%$'\n'*})"
    return 0
  fi
  awk '/DLL Name:/{print tolower($3)}' <<<"$headers" | grep -Ev "$allowed" | sed "s/^/$name imports /"
  if [[ $name == *.dll ]]; then
    awk '/\[Ordinal\/Name Pointer\] Table/{t=1;next} t&&/^\t\[/{print $NF;next} t{t=0}' <<<"$headers" |
      grep -E '^_?Dll[A-Za-z]+@[0-9]+$' | sed "s/^/$name exports a decorated entry point: /"
  fi
  # Known and harmless: the transactional-memory hooks of the static C++ runtime (_ITM_*, and the transaction
  # clones _ZGTt* of operator new and delete), which it calls only from inside a memory transaction, never used here.
  read_symbols "$f" "$name" || return 0
  awk -v n="$name" 'NF == 2 && $1 == "w" && $2 !~ /^_?_(ITM_|ZGTt)/ {print n " leaves the weak symbol " $2 " unresolved"}' \
    <<<"$symbols" | sort -u
  return 0
}
if [ "${KAVOR_CHECK_ONE:-}" = 1 ]; then
  check_one "$bin"
  exit 0
fi

fail=0
files=()
# Those the build has made (a build of the deliverables alone makes only them).
while IFS= read -r name; do
  [ -n "$name" ] && [ -e "$bin/$name" ] && files+=("$bin/$name")
done <"$built"
count=${#files[@]}
# One binary per core at a time: reading the symbols of the test programs takes most of the time.
findings=$(printf '%s\0' "${files[@]}" |
           KAVOR_CHECK_ONE=1 xargs -0 -r -P "$(nproc)" -I{} "$0" {} "$built" "$arch")
if [ -n "$findings" ]; then
  echo "$findings"; fail=1
fi
for name in "${shipped[@]}"; do
  f="$bin/$name"
  if [ ! -e "$f" ]; then
    echo "missing: $name"; fail=1; continue
  fi
  # Found by its address, which the disassembly names with or without the symbol table. (A binary without readable
  # symbols was reported above.)
  if ! read_symbols "$f" "$name" >/dev/null; then
    fail=1; continue
  fi
  target=$(awk '$2 ~ /^[Tt]$/ && $3 ~ /^_*__cxa_pure_virtual$/ {sub(/^0+/, "", $1); print $1; exit}' <<<"$symbols")
  if [ -z "$target" ]; then
    echo "$name: __cxa_pure_virtual is not among its symbols: its calls cannot be checked"; fail=1; continue
  fi
  if ! calls=$("$tools-objdump" -d --no-show-raw-insn "$f" |
               awk -v t="$target" '$1 ~ /^[0-9a-f]+:$/ && $2 ~ /^(call|j[a-z]+)/ && $3 ~ "^(0x)?0*" t "$" && n++ < 5');
  then
    echo "$name: cannot be disassembled"; fail=1; continue
  fi
  [ -n "$calls" ] || continue
  while read -r call; do
    echo "$name calls __cxa_pure_virtual directly: $call"; fail=1
  done <<<"$calls"
done
echo "checked $count $arch binaries (${#shipped[@]} shipped ones disassembled)"
[ "$count" -gt 0 ] || fail=1
exit $fail
