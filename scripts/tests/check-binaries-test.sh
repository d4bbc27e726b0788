#!/usr/bin/env bash
# The binary check on the fixture DLLs (scripts/tests/PureCallFixture.cpp), as built and stripped of their symbol
# table (strip --strip-all) with and without the debug file the build keeps beside them: it must find the direct
# call of __cxa_pure_virtual with the symbols of either, refuse what it cannot read, and pass the sound DLL, also
# beside a DLL the build did not make.
# Usage: check-binaries-test.sh FIXTURE_FOLDER i686|x86_64. Runs on the host.
set -uo pipefail
check=$(cd "$(dirname "$0")/.." && pwd)/check-binaries.sh
fixtures=${1:?fixture folder}
arch=${2:?flavour}
tools=$arch-w64-mingw32
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# case name | DLL | what its folder holds besides it | exit code | what the output must hold
cases=(
  "as built|pure_call_fixture.dll|debug|1|pure_call_fixture.dll calls __cxa_pure_virtual directly"
  "stripped, its debug file beside it|pure_call_fixture.dll|stripped debug|1|pure_call_fixture.dll calls __cxa_pure_virtual directly"
  "stripped, no debug file|pure_call_fixture.dll|stripped|1|pure_call_fixture.dll has no symbol table and its debug file pure_call_fixture.dll.debug is not beside it"
  "stripped, another build's debug file|pure_call_fixture.dll|stripped foreign-debug|1|pure_call_fixture.dll.debug is not its debug file"
  "cut short|pure_call_fixture.dll|truncated|1|pure_call_fixture.dll: cannot read it"
  "sound, as built|pure_call_free_fixture.dll|debug|0|checked 1 $arch binaries (1 shipped ones disassembled)"
  "sound, stripped, its debug file beside it|pure_call_free_fixture.dll|stripped debug|0|checked 1 $arch binaries (1 shipped ones disassembled)"
  "sound, a DLL the build did not make half copied beside it|pure_call_free_fixture.dll|debug stray|0|checked 1 $arch binaries (1 shipped ones disassembled)"
)
fail=0
i=0
for c in "${cases[@]}"; do
  IFS='|' read -r title dll extras code expected <<<"$c"
  i=$((i + 1))
  dir=$work/$i
  mkdir "$dir"
  cp "$fixtures/$dll" "$dir/"
  for extra in $extras; do
    case $extra in
      debug) cp "$fixtures/$dll.debug" "$dir/" ;;
      stripped) "$tools-strip" --strip-all "$dir/$dll" ;;
      # The other fixture's debug file under this one's name: the same kind of file, not the one linked.
      foreign-debug) other=pure_call_free_fixture.dll; [ "$dll" = "$other" ] && other=pure_call_fixture.dll
                     cp "$fixtures/$other.debug" "$dir/$dll.debug" ;;
      truncated) head -c 4096 "$fixtures/$dll" >"$dir/$dll" ;;
      # What a test program running beside the check is copying into the folder at that moment.
      stray) head -c 4096 "$fixtures/$dll" >"$dir/copied-by-a-test.dll" ;;
    esac
  done
  # The build made the DLL of the case (the list of its binaries), nothing else in the folder.
  echo "$dll" >"$work/$i.built"
  out=$("$check" "$dir" "$work/$i.built" "$arch" "$dll" 2>&1)
  got=$?
  if [ "$got" != "$code" ] || ! grep -qF -- "$expected" <<<"$out"; then
    echo "FAIL $title: exit $got (expected $code), output:"; sed 's/^/    /' <<<"$out"
    echo "    expected to hold: $expected"
    fail=1
  else
    echo "ok   $title: $(head -n 1 <<<"$out")"
  fi
done
exit $fail
