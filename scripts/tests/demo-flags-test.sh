#!/usr/bin/env bash
# ./demo.sh's flags, on the host and before anything is installed or built: --help lists every flag with one line
# (each flag the bench program knows among them) and exits 0; an unknown flag, two failure runs, or a failure run
# with --offline, print the list and exit 2. Usage: demo-flags-test.sh SOURCE_DIR
set -uo pipefail
src=${1:?source dir}
# demo.sh runs beside stand-ins of the scripts it calls, so that a flag it wrongly lets through shows as a run
# ("RAN") instead of installing and building.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts" "$work/bin"
cp "$src/demo.sh" "$work/"
cp "$src/scripts/prefix-lock.sh" "$work/scripts/"
for script in setup.sh run-demo.sh; do
  printf '#!/bin/sh\n[ "${1:-}" = --list ] || echo RAN %s "$@"\n' "$script" > "$work/scripts/$script"
done
# The build says whether the demo holds its tree's lock meanwhile (another run's build could not start), and
# whether the build itself was given a descriptor of the lock file ("inherited"): then it could keep the lock.
cat > "$work/scripts/build.sh" <<'EOF'
#!/bin/bash
file=build/$1/wineprefix.lock
held=no
for fd in /proc/$$/fd/*; do [ "$fd" -ef "$file" ] && held=inherited; done
if [ $held = no ]; then flock -n -E 75 "$file" true 2>/dev/null; [ $? = 75 ] && held=yes; fi
echo RAN build.sh "$@" "target=$KAVOR_TARGET" "locked=$held"
EOF
# How the i686 flavour runs here: as the file "i686" in the work folder says (none by default).
printf '#!/bin/sh\ncat "%s/i686" 2>/dev/null || echo "none: stand-in"\n' "$work" > "$work/scripts/i686-runs.sh"
printf '#!/bin/sh\necho RAN i386-namespace.sh\nexec "$@"\n' > "$work/scripts/i386-namespace.sh"
printf '#!/bin/sh\nshift\nexec "$@"\n' > "$work/bin/xvfb-run"
chmod +x "$work"/scripts/*.sh "$work/bin/xvfb-run"
export PATH="$work/bin:$PATH"
demo=$work/demo.sh
fail=0
check() { if ! eval "$2"; then echo "FAILED: $1"; fail=1; fi; }
# Output is searched from here-strings: under pipefail, `printf ... | grep -q` fails whenever grep has found its
# line and ended before the shell's printf, which writes line by line, wrote the rest (SIGPIPE).

help=$("$demo" --help); code=$?
check "--help exits 0 (got $code)" '[ $code = 0 ]'
check "--help prints the usage first" '[ "$(printf "%s\n" "$help" | head -1)" = "Usage: ./demo.sh [flag]" ]'
# Every flag of the bench program: its own (main.cpp) and the failure runs' (FailureRuns.cpp).
flags=$(grep -ho '"--[a-z-]*"' "$src/testbench/main.cpp" "$src/testbench/FailureRuns.cpp" | tr -d '"' | sort -u)
check "the bench program knows flags" '[ -n "$flags" ]'
for flag in $flags; do
  lines=$(grep -c -- "^  $flag  " <<<"$help")
  check "--help lists $flag on one line (found $lines)" '[ "$lines" = 1 ]'
done
listed=$(printf "%s\n" "$help" | grep -o -- '^  --[a-z-]*' | tr -d ' ' | sort -u)
check "--help lists no flag the bench program lacks" '[ "$listed" = "$flags" ]'

for args in "--no-such-flag" "--help-me" "--foreign-device --busy-download" "--offline --foreign-device" \
            "--silent-upload --verbose --offline"; do
  out=$("$demo" $args 2>&1); code=$?
  check "$args exits 2 (got $code)" '[ $code = 2 ]'
  check "$args prints the usage" 'grep -q "^Usage: ./demo.sh" <<<"$out"'
  check "$args runs nothing" '! grep -q "^RAN " <<<"$out"'
  check "$args is refused before the plan of the run" '! grep -q "^  install: " <<<"$out"'
done
out=$("$demo" --offline --foreign-device 2>&1)
check "a failure run with --offline is named" \
  'grep -q "^a failure run needs the simulated device: --foreign-device with --offline$" <<<"$out"'

# A known flag goes through to the bench program, after the build of the demo's target only.
out=$("$demo" --foreign-device 2>&1); code=$?
check "--foreign-device runs (got $code)" '[ $code = 0 ]'
check "--foreign-device builds kavor_demo and passes the flag" \
  'grep -q "^RAN build.sh x86_64 target=kavor_demo locked=yes$" <<<"$out" &&
   grep -q "^RAN run-demo.sh build/x86_64 --foreign-device$" <<<"$out"'
check "the first lines say what will be installed and built" \
  'grep -q "^  install: " <<<"$out" && grep -q "^  build: " <<<"$out"'
# The flavour that ships where it can run: natively, or in a namespace of its own.
echo native > "$work/i686"
out=$("$demo" --busy-download 2>&1); code=$?
check "with 32-bit programs the demo runs the i686 build (got $code)" \
  '[ $code = 0 ] && grep -q "^RAN build.sh i686 target=kavor_demo locked=yes$" <<<"$out" &&
   grep -q "^RAN run-demo.sh build/i686 --busy-download$" <<<"$out" && ! grep -q "^RAN i386-namespace.sh" <<<"$out"'
echo namespace > "$work/i686"
out=$("$demo" 2>&1); code=$?
check "in a namespace the demo runs the i686 build there (got $code)" \
  '[ $code = 0 ] && grep -q "^RAN build.sh i686 target=kavor_demo locked=yes$" <<<"$out" &&
   grep -A1 "^RAN i386-namespace.sh" <<<"$out" | grep -q "^RAN run-demo.sh build/i686$"'
rm -f "$work/i686"
check "--help runs nothing" '! grep -q "^RAN " <<<"$help"'
out=$("$demo" --no-such-flag 2>&1); check "an unknown flag is named" 'grep -q "unknown flag: --no-such-flag" <<<"$out"'
exit $fail
