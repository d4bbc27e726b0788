# Sourced by the run scripts: the Wine of one build tree's flavour and its private prefix.
# Usage: source scripts/wine-env.sh BUILD_DIR
# Afterwards `kwine PROGRAM ARGS...` runs a Windows program and `kwineserver ARGS...` talks to the wineserver;
# KAVOR_WINE names the program that runs a Windows program, for a runner that starts it itself.
_kavor_build="$(cd "${1:?build dir}" && pwd)"
_kavor_flavour="$(cat "$_kavor_build/kavor-flavour" 2>/dev/null || echo i686)"
export WINEPREFIX="$_kavor_build/wineprefix"
export WINEDEBUG=-all
# No Mono or Gecko installer dialogs while the prefix is created.
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ "$_kavor_flavour" = x86_64 ]; then
  # Debian's wine and wineserver scripts pick the 32-bit programs whenever wine32 is installed: call the 64-bit
  # ones directly. WINELOADER makes Wine start its own helper processes with the same loader.
  export WINEARCH=win64
  export WINELOADER=/usr/lib/wine/wine64
  export WINESERVER=/usr/lib/wine/wineserver64
  KAVOR_WINE=$WINELOADER
  kwine() { kavor_unlocked "$WINELOADER" "$@"; }
  kwineserver() { kavor_unlocked "$WINESERVER" "$@"; }
else
  export WINEARCH=win32
  unset WINELOADER WINESERVER
  KAVOR_WINE=wine
  kwine() { kavor_unlocked wine "$@"; }
  kwineserver() { kavor_unlocked wineserver "$@"; }
fi

kavor_wine_prefix() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "wine: creating $WINEARCH prefix $WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    kwine wineboot -i >/dev/null 2>&1 || true
    kwineserver -w
  fi
}
# Wine's background processes (services, explorer) inherit the output of the program that starts them
# and outlive it; start them here, detached, so ctest does not wait on their open pipes.
# A program that crashes ends at once with its exception code as exit code: the prefix names no debugger
# (AeDebug). With Wine's default, winedbg started on every crash and, under ctest, the program hung until the
# time-out. Set once per prefix; the mark goes with the prefix.
kavor_wine_no_debugger() {
  [ -f "$WINEPREFIX/.kavor-no-debugger" ] && return 0
  local key views=('HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug')
  [ "$WINEARCH" = win64 ] && views+=('HKLM\Software\Wow6432Node\Microsoft\Windows NT\CurrentVersion\AeDebug')
  for key in "${views[@]}"; do
    kwine reg add "$key" /v Debugger /d '' /f </dev/null >/dev/null 2>&1 || return 0
    kwine reg add "$key" /v Auto /d 1 /f </dev/null >/dev/null 2>&1 || return 0
  done
  touch "$WINEPREFIX/.kavor-no-debugger"
}
# One desktop for the whole session. Wine makes the desktop for the first program that needs it and closes it soon
# after the last program leaves it; a program that started while it was being made could get no parent for
# message-only windows in a thread (testkit/OwnWindows.h). The build's kavor_desktop makes it at the session's start,
# waits until it is whole and keeps it until the wineserver ends; it is started detached (its output in a file), as
# the services are. A build without it (only what ships) runs no program that needs it.
_kavor_desktop_keeper() { cd "$_kavor_build/bin" && "$KAVOR_WINE" ./kavor_desktop.exe keep; }
kavor_wine_keep_desktop() {
  local keeper="$_kavor_build/bin/kavor_desktop.exe" state="$WINEPREFIX/.kavor-desktop" pid tries start
  [ -f "$keeper" ] || return 0
  # A keeper that could make no top-level window (exit code 4: Wine's desktop process came too late and the keeper's
  # process has no window driver) is started once more, once that desktop has closed.
  for start in 1 2; do
    : > "$state"
    kavor_unlocked _kavor_desktop_keeper </dev/null >"$state" 2>&1 &
    pid=$!
    # Under the keeper's own limit (testkit/desktop/Desktop.cpp), with room for a slow start of Wine.
    for ((tries = 0; tries < 3600; tries++)); do
      grep -q '^kept' "$state" 2>/dev/null && return 0
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && break
    wait "$pid" 2>/dev/null
    [ $? = 4 ] || break
    # Wine closes a desktop about a second after its last program has left it; the next start makes it anew.
    sleep 3
  done
  echo "wine: the desktop is not kept for the session: $(tr -d '\r' < "$state" | head -3)" >&2
}
# The prefix, the wineserver and Wine's background processes, without the session's desktop.
kavor_wine_services() {
  kavor_wine_prefix
  kwineserver -p
  kwine cmd /c exit </dev/null >/dev/null 2>&1 || true
  kavor_wine_no_debugger
}
kavor_wine_start() {
  kavor_wine_services
  kavor_wine_keep_desktop
}
kavor_wine_stop()  { kwineserver -k 2>/dev/null || true; kavor_wine_stop_desks; }

# Desks: for the test programs that use what a Wine session has only one of (its foreground window and focus, the
# clipboard, the cursor, the registrations every program of the prefix sees), each a prefix of its own with its own
# wineserver, desktop and X display, so that such programs run beside each other and beside the others. Desk N is
# BUILD_DIR/wineprefix-desk-N; ctest hands a desk to one program at a time (scripts/run-tests.sh), and the program's
# runner (scripts/run-test-program.sh) runs it there.
kavor_desk_prefix() { echo "$_kavor_build/wineprefix-desk-$1"; }
# A desk's prefix is the build's prefix copied once, before the build prefix's wineserver starts (what is on disk is
# then all of it): the libraries and programs of the system folders, which no run writes, are hard links to the
# build prefix's (600 MB each, else); the rest, the registry first, is its own. Left out: the wineserver's own file,
# which names the server's shared memory (the desk's server makes its own), and the marks of what the session's
# start does once per prefix, which the desk's start does for the desk.
_kavor_desk_make() {
  local desk new
  desk=$(kavor_desk_prefix "$1")
  [ -f "$desk/system.reg" ] && return 0
  new="$desk.new"
  rm -rf "$new" "$desk"
  cp -al "$WINEPREFIX" "$new" || return 1
  rm -f "$new/wineserver" "$new/.kavor-desktop" "$new/.kavor-no-debugger" "$new"/.kavor-xvfb* "$new/.kavor-display"
  find "$new" -type f ! -path '*/windows/system32/*' ! -path '*/windows/syswow64/*' \
    -exec sh -c 'for f; do cp -p "$f" "$f.copy" && mv -f "$f.copy" "$f"; done' - {} + || return 1
  mv "$new" "$desk"
}
# Starts desk N: its X server (the display's number in .kavor-display, its process in .kavor-xvfb), then its
# wineserver, Wine's background processes and its desktop, as for the build's prefix. A wineserver that a run ended
# by force left behind is ended first: its desktop is on that run's display.
_kavor_desk_start() {
  local desk tries
  desk=$(kavor_desk_prefix "$1")
  WINEPREFIX=$desk kwineserver -k 2>/dev/null
  rm -f "$desk/.kavor-display" "$desk/.kavor-xvfb"
  # The server says its display's number once it takes clients; the screen is the one xvfb-run gives.
  # Its process is the one started here (exec), so that the session's end can end it.
  (kavor_unlocked exec Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp \
    3>"$desk/.kavor-display" </dev/null >"$desk/.kavor-xvfb.log" 2>&1) &
  echo $! > "$desk/.kavor-xvfb"
  for ((tries = 0; tries < 600; tries++)); do
    [ -s "$desk/.kavor-display" ] && break
    kill -0 "$(cat "$desk/.kavor-xvfb")" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -s "$desk/.kavor-display" ]; then
    echo "wine: desk $1 has no X display: $(head -3 "$desk/.kavor-xvfb.log")" >&2
    return 1
  fi
  (
    export WINEPREFIX=$desk DISPLAY=":$(tr -dc 0-9 < "$desk/.kavor-display")"
    kavor_wine_start
  )
}
# Makes desks 1 to N that are not there yet.
kavor_wine_make_desks() {
  local n
  for ((n = 1; n <= $1; n++)); do
    _kavor_desk_make "$n" || { echo "wine: desk $n could not be made" >&2; return 1; }
  done
}
# Starts desks 1 to N, side by side.
kavor_wine_start_desks() {
  local count=$1 n pids=() status=0
  _kavor_desks=$count
  for ((n = 1; n <= count; n++)); do
    _kavor_desk_start "$n" &
    pids+=($!)
  done
  for n in "${pids[@]}"; do wait "$n" || status=1; done
  return $status
}
kavor_wine_stop_desks() {
  local n desk
  for ((n = 1; n <= ${_kavor_desks:-0}; n++)); do
    desk=$(kavor_desk_prefix "$n")
    WINEPREFIX=$desk kwineserver -k 2>/dev/null || true
    [ -f "$desk/.kavor-xvfb" ] && kill "$(cat "$desk/.kavor-xvfb")" 2>/dev/null
    rm -f "$desk/.kavor-xvfb" "$desk/.kavor-display"
  done
  _kavor_desks=0
}
# One run at a time per prefix (scripts/prefix-lock.sh); Wine's programs start without the lock's descriptor.
source "$(dirname "${BASH_SOURCE[0]}")/prefix-lock.sh"
# The set-up of a script that runs programs of the build: the prefix is this script's alone, and the wineserver
# runs until the script exits; with a number N, desks 1 to N too.
kavor_wine_session() {
  local desks=${1:-0}
  kavor_prefix_lock "$_kavor_build"
  trap kavor_wine_stop EXIT
  kavor_wine_prefix
  kavor_wine_make_desks "$desks" || desks=0
  kavor_wine_start
  kavor_wine_start_desks "$desks" || echo "wine: not every desk started; the programs given one fail" >&2
}
