# Sourced by the build and run scripts: the private Wine prefix of one build tree.
# Usage: source scripts/wine-env.sh BUILD_DIR
_kavor_build="$(cd "${1:?build dir}" && pwd)"
export WINEPREFIX="$_kavor_build/wineprefix"
export WINEARCH=win32
export WINEDEBUG=-all
# No Mono or Gecko installer dialogs while the prefix is created.
export WINEDLLOVERRIDES="mscoree,mshtml="

kavor_wine_prefix() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "wine: creating prefix $WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w
  fi
}
# Wine's background processes (services, explorer) inherit the output of the program that starts them
# and outlive it; start them here, detached, so ctest does not wait on their open pipes.
kavor_wine_start() {
  kavor_wine_prefix
  wineserver -p
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}
kavor_wine_stop()  { wineserver -k 2>/dev/null || true; }
# The set-up of a script that runs programs of the build: the wineserver runs until the script exits.
kavor_wine_session() {
  kavor_wine_start
  trap kavor_wine_stop EXIT
}
