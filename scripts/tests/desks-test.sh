#!/usr/bin/env bash
# A run's desks (scripts/wine-env.sh), on the host with stand-ins of Wine and of Xvfb: a session with two desks makes
# each desk's prefix from the build's (the system folders' files linked, everything else its own, without the
# build prefix's wineserver file and once-per-prefix marks), gives each an X server and a wineserver of its own, and
# at its end leaves no desk's X server or wineserver running, also when the session's script fails. A second
# session keeps the desks' prefixes as they are.
# Usage: desks-test.sh SOURCE_DIR
set -uo pipefail
src=${1:?source dir}
work=$(mktemp -d)
trap 'for f in "$work"/display.* "$work"/server.*; do [ -e "$f" ] && kill "$(cat "$f")" 2>/dev/null; done; rm -rf "$work"' EXIT
mkdir -p "$work/scripts" "$work/bin" "$work/build/bin" "$work/build/wineprefix/drive_c/windows/system32"
cp "$src/scripts/wine-env.sh" "$src/scripts/prefix-lock.sh" "$work/scripts/"
# An i686 tree runs `wine` and `wineserver` from PATH: here the stand-ins. The build's prefix exists already, with
# the marks of a session that ran in it.
echo i686 > "$work/build/kavor-flavour"
prefix=$work/build/wineprefix
echo registry > "$prefix/system.reg"
echo library > "$prefix/drive_c/windows/system32/library.dll"
echo wine-shm > "$prefix/wineserver"
touch "$prefix/.kavor-no-debugger" "$prefix/.kavor-desktop"
export KAVOR_DESKS_TEST_DIR=$work

# Each call of Wine's programs notes its prefix and arguments; a wineserver made persistent (-p) runs until
# `wineserver -k` for its prefix.
cat > "$work/bin/wine" <<'EOF'
#!/usr/bin/env bash
echo "wine $WINEPREFIX ${DISPLAY:-} $*" >> "$KAVOR_DESKS_TEST_DIR/calls"
exit 0
EOF
cat > "$work/bin/wineserver" <<'EOF'
#!/usr/bin/env bash
echo "wineserver $WINEPREFIX $*" >> "$KAVOR_DESKS_TEST_DIR/calls"
server="$KAVOR_DESKS_TEST_DIR/server.$(echo "$WINEPREFIX" | tr / _)"
case "${1:-}" in
  -p) [ -e "$server" ] || { sleep 1000 </dev/null >/dev/null 2>&1 & echo $! > "$server"; } ;;
  -k) [ -e "$server" ] && { kill "$(cat "$server")"; rm -f "$server"; } ;;
esac
exit 0
EOF
# The X server says a display's number of its own on the descriptor -displayfd names, and runs until ended.
cat > "$work/bin/Xvfb" <<'EOF'
#!/usr/bin/env bash
[ "$1" = -displayfd ] || exit 2
echo "$$" > "$KAVOR_DESKS_TEST_DIR/display.$$"
eval "echo $$ >&$2"
exec sleep 1000
EOF
chmod +x "$work/bin/wine" "$work/bin/wineserver" "$work/bin/Xvfb"
export PATH="$work/bin:$PATH"
fail=0
check() { if ! eval "$2"; then echo "FAILED: $1"; fail=1; fi; }
# Whether the process has ended (gone, or a zombie nobody has reaped yet) within one generous limit: a signal ends
# a process a little after its sender goes on.
ended() {
  local limit=$((SECONDS + 30))
  while [ -e "/proc/$1" ] && [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" != Z ]; do
    [ $SECONDS -le $limit ] || return 1
    sleep 0.05
  done
}

# A session with two desks, which ends with an error (its trap ends the session's processes all the same).
(
  cd "$work"
  source scripts/wine-env.sh build
  kavor_wine_session 2
  for n in 1 2; do
    desk=$(kavor_desk_prefix "$n")
    cat "$desk/.kavor-display" > "$work/desk-$n.display"
  done
  false
)
for n in 1 2; do
  desk=$prefix-desk-$n
  check "desk $n's registry is a copy of its own" \
    '[ "$(cat "$desk/system.reg")" = registry ] && [ "$(stat -c %h "$desk/system.reg")" = 1 ]'
  check "desk $n's system libraries are the build prefix's" '[ "$desk/drive_c/windows/system32/library.dll" -ef "$prefix/drive_c/windows/system32/library.dll" ]'
  check "desk $n has no wineserver file or marks of the build prefix's" \
    '[ ! -e "$desk/wineserver" ] && [ ! -e "$desk/.kavor-desktop" ]'
  check "desk $n's start set its own debugger" \
    'grep -q "^wine $desk :[0-9]* reg add .*AeDebug" "$work/calls" && [ -e "$desk/.kavor-no-debugger" ]'
  display=$(tr -dc 0-9 < "$work/desk-$n.display")
  check "desk $n had an X display" '[ -n "$display" ] && [ -e "$work/display.$display" ]'
  check "desk $n's Wine ran on its display" 'grep -q "^wine $desk :$display cmd /c exit" "$work/calls"'
  check "desk $n's wineserver was persistent, and ended" \
    'grep -q "^wineserver $desk -p" "$work/calls" && grep -q "^wineserver $desk -k" "$work/calls"'
  check "desk $n's X server ended with the session" 'ended "$(cat "$work/display.$display")"'
done
check "the desks had X servers of their own" '[ "$(tr -dc 0-9 < "$work/desk-1.display")" != "$(tr -dc 0-9 < "$work/desk-2.display")" ]'
check "no wineserver runs after the session" '! ls "$work"/server.* >/dev/null 2>&1'

# A second session keeps the desks' prefixes, with what the first left in them.
echo "left by a program" > "$prefix-desk-1/system.reg"
(
  cd "$work"
  source scripts/wine-env.sh build
  kavor_wine_session 2
)
check "a second session keeps desk 1 as it was" '[ "$(cat "$prefix-desk-1/system.reg")" = "left by a program" ]'
check "no X server runs after the second session" \
  'for f in "$work"/display.*; do ended "$(cat "$f")" || exit 1; done'

[ $fail = 0 ] && echo "a session's desks are made, started and ended"
exit $fail
