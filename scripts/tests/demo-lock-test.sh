#!/usr/bin/env bash
# Two demos in one build tree, on the host with stand-ins of Wine: the second waits for the first, which ends with
# `wineserver -k`, and says so; both end with their verdict and exit code 0, and no two benches ever run at once.
# A bench that ends with exit code 0 but without its verdict as its last line (as one ended by another run's
# `wineserver -k` did), or with a failed verdict, makes the demo end with a non-zero exit code.
# Usage: demo-lock-test.sh SOURCE_DIR
set -uo pipefail
src=${1:?source dir}
work=$(mktemp -d)
trap 'touch "$work"/go-A "$work"/go-B; wait; rm -rf "$work"' EXIT
mkdir -p "$work/scripts" "$work/bin" "$work/build/bin" "$work/build/wineprefix"
cp "$src/scripts/run-demo.sh" "$src/scripts/wine-env.sh" "$src/scripts/prefix-lock.sh" "$src/scripts/run-test-program.sh" \
   "$work/scripts/"
# An i686 tree runs `wine` and `wineserver` from PATH: here the stand-ins. The prefix exists already.
echo i686 > "$work/build/kavor-flavour"
touch "$work/build/wineprefix/system.reg" "$work/build/wineprefix/.kavor-no-debugger" "$work/build/bin/kavor_desktop.exe"
export KAVOR_LOCK_TEST_DIR=$work

# The bench under the stand-in of Wine: "./testbench.exe NAME" notes that it runs, notes any other bench running
# beside it, waits for go-NAME and prints the default scenario's verdict. Three end at once with exit code 0:
# "quiet" without a verdict, "failed" with a failed one and its step, "late" with more output after the verdict.
# As Wine did, the stand-in ends with 0 even when `wineserver -k` ended its bench.
# Every call of Wine notes in "inherited" whether it was given a descriptor of the tree's lock: a Wine process left
# running (the wineserver) would keep the lock after the demo.
cat > "$work/bin/note-inherited" <<'EOF'
for fd in /proc/$$/fd/*; do
  [ ! "$fd" -ef "$WINEPREFIX.lock" ] || echo "${0##*/} $*" >> "$KAVOR_LOCK_TEST_DIR/inherited"
done
EOF
cat > "$work/bin/wine" <<'EOF'
#!/usr/bin/env bash
. note-inherited "$@"
# The session's keeper of the desktop: says that it keeps it, and stays until `wineserver -k`.
if [ "${1:-} ${2:-}" = "./kavor_desktop.exe keep" ]; then
  # Once, as a keeper whose desktop came too late: it can make no top-level window.
  if [ -e "$KAVOR_LOCK_TEST_DIR/no-top-level-once" ]; then
    rm -f "$KAVOR_LOCK_TEST_DIR/no-top-level-once"
    echo "refused" >> "$KAVOR_LOCK_TEST_DIR/desktops"
    echo "no top-level window can be made on this desktop"
    exit 4
  fi
  echo "$$" > "$WINEPREFIX/desktop.$$"
  echo "kept $$" >> "$KAVOR_LOCK_TEST_DIR/desktops"
  echo "kept: the desktop (stand-in)"
  while :; do sleep 0.05; done
fi
[ "${1:-}" = ./testbench.exe ] || exit 0
name=${2:-}
dir=$KAVOR_LOCK_TEST_DIR
case "$name" in
  quiet) echo "Kavor test bench (stand-in)"; exit 0 ;;
  failed) printf 'Kavor test bench (stand-in)\r\nscenario FAILED: 1 step did not do what it should:\r\n  [4] no picture\r\n'; exit 0 ;;
  late) printf 'scenario finished: every step did what it should\r\nwine: Unhandled page fault on the way out\r\n'; exit 0 ;;
esac
(
  echo "Kavor test bench (stand-in) $name"
  for other in "$WINEPREFIX"/running.*; do
    [ -e "$other" ] && kill -0 "$(cat "$other")" 2>/dev/null && echo "$name ran beside ${other##*.}" >> "$dir/overlaps"
  done
  echo "$BASHPID" > "$WINEPREFIX/running.$name"
  touch "$dir/started-$name"
  while [ ! -e "$dir/go-$name" ]; do sleep 0.05; done
  rm -f "$WINEPREFIX/running.$name"
  printf 'scenario finished: every step did what it should\r\n'
) &
wait $!
exit 0
EOF
# `wineserver -k` ends every bench of the prefix.
cat > "$work/bin/wineserver" <<'EOF'
#!/usr/bin/env bash
. note-inherited "$@"
[ "${1:-}" = -k ] || exit 0
for running in "$WINEPREFIX"/running.* "$WINEPREFIX"/desktop.*; do
  [ -e "$running" ] || continue
  kill "$(cat "$running")" 2>/dev/null
  rm -f "$running"
done
exit 0
EOF
chmod +x "$work/bin/wine" "$work/bin/wineserver"
export PATH="$work/bin:$PATH"
fail=0
check() { if ! eval "$2"; then echo "FAILED: $1"; fail=1; fi; }
# Waits for the condition, with one generous limit.
wait_until() {
  local what=$1 condition=$2 limit=$((SECONDS + 60))
  until eval "$condition"; do
    if [ $SECONDS -gt $limit ]; then echo "FAILED: waited 60 s for $what"; fail=1; return 1; fi
    sleep 0.05
  done
}
demo() { "$work/scripts/run-demo.sh" "$work/build" "$@"; }

# The first keeper of the desktop can make no top-level window; the session starts another.
touch "$work/no-top-level-once"
# Two at once: B starts while A's bench runs. A's bench ends first, then B's may.
demo A > "$work/out-A" 2>&1 & a=$!
wait_until "A's bench" '[ -e "$work/started-A" ]'
demo B > "$work/out-B" 2>&1 & b=$!
wait_until "B to wait or to start its bench" 'grep -q "waiting" "$work/out-B" || [ -e "$work/started-B" ]'
touch "$work/go-A"
wait $a; code_a=$?
touch "$work/go-B"
wait $b; code_b=$?
verdict="scenario finished: every step did what it should"
check "the first run exits 0 (got $code_a)" '[ $code_a = 0 ]'
check "the second run exits 0 (got $code_b)" '[ $code_b = 0 ]'
check "the first run ends with its verdict" 'tr -d "\r" < "$work/out-A" | grep -qx "$verdict"'
check "the second run ends with its verdict" 'tr -d "\r" < "$work/out-B" | grep -qx "$verdict"'
check "the second run says that it waits for the first" \
  'grep -q "^another run holds the Wine prefix .*; waiting for it to end$" "$work/out-B"'
check "no two benches ran at once" '[ ! -e "$work/overlaps" ] || { cat "$work/overlaps"; false; }'
check "no Wine program was given the lock's descriptor" '[ ! -e "$work/inherited" ] || { cat "$work/inherited"; false; }'
check "each run kept the desktop for its session" '[ "$(grep -c "^kept " "$work/desktops" 2>/dev/null)" = 2 ]'
check "a keeper that could make no top-level window was started once more" \
  '[ "$(head -1 "$work/desktops")" = refused ] && [ "$(sed -n 2p "$work/desktops" | cut -d" " -f1)" = kept ]'
keepers_alive() { local pid; for pid in $(cut -d" " -f2 "$work/desktops" 2>/dev/null); do kill -0 "$pid" 2>/dev/null && return 0; done; return 1; }
check "the end of each session ended its keeper of the desktop" '! keepers_alive'
check "the keeper's output is not the demo's" '! grep -q "kept: the desktop" "$work/out-A" "$work/out-B"'

# Benches that end with 0 but without their verdict last, or with a failed verdict.
out=$(demo quiet 2>&1); code=$?
check "a bench without its verdict makes the demo fail (got $code)" '[ $code != 0 ]'
check "the demo says that the bench ended without its verdict" \
  'grep -q "the test bench ended without its verdict (exit code 0)" <<<"$out"'
out=$(demo failed 2>&1); code=$?
check "a bench whose verdict is \"scenario FAILED:\" makes the demo fail (got $code)" '[ $code != 0 ]'
out=$(demo late 2>&1); code=$?
check "a bench that prints more after its verdict makes the demo fail (got $code)" '[ $code != 0 ]'
check "the demo says that the bench printed more after its verdict" \
  'grep -q "the test bench printed more after its verdict (exit code 0)" <<<"$out"'
[ $fail = 0 ] || { echo "--- A:"; cat "$work/out-A"; echo "--- B:"; cat "$work/out-B"; }
exit $fail
