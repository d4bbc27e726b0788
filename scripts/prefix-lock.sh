# Sourced by the scripts that build a tree or run its programs: one run at a time per build tree. A demo or a test
# run ends with `wineserver -k`, which would end the programs of any other run in the same prefix, and two builds
# of one tree at once (ninja has no lock) would build the same files together, or relink the DLLs a run is using.
# The lock is on a file beside the prefix (BUILD_DIR/wineprefix.lock), taken before the build, and held by the
# script's shell alone: whatever it starts that may outlive it gets the descriptor closed (`{VAR}>&-`), so a
# wineserver left running cannot keep it. A script started under a lock its caller holds (the caller names the file
# in KAVOR_PREFIX_LOCKS_HELD) goes on under it.
#
# kavor_prefix_lock BUILD_DIR VAR: takes the lock of BUILD_DIR, waiting while another run holds it and saying so;
# VAR gets the descriptor (or keeps its value when a caller holds the lock).
kavor_prefix_lock() {
  local build=$1 file fd
  mkdir -p "$build"
  file="$(cd "$build" && pwd)/wineprefix.lock"
  case ":${KAVOR_PREFIX_LOCKS_HELD:-}:" in *":$file:"*) return 0 ;; esac
  exec {fd}>>"$file"
  printf -v "$2" '%s' "$fd"
  if ! flock -n "$fd"; then
    echo "another run holds the Wine prefix $(dirname "$file")/wineprefix (a demo, a test run or a build of this tree); waiting for it to end"
    flock "$fd"
    echo "the Wine prefix is free: this run goes on"
  fi
  export KAVOR_PREFIX_LOCKS_HELD="${KAVOR_PREFIX_LOCKS_HELD:+$KAVOR_PREFIX_LOCKS_HELD:}$file"
}
