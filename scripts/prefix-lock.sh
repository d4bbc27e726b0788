# Sourced by the scripts that build a tree or run its programs: one run at a time per build tree. A demo or a test
# run ends with `wineserver -k`, which would end the programs of any other run in the same prefix, and two builds
# of one tree at once (ninja has no lock) would build the same files together, or relink the DLLs a run is using.
# The lock is on a file beside the prefix (BUILD_DIR/wineprefix.lock), taken before the build, and held by the
# script's shell alone: it starts what it runs through kavor_unlocked, which closes the lock's descriptors for the
# command, so that nothing it starts (a wineserver left running, say) keeps the lock after the script. A script
# started under a lock its caller holds goes on under it: the caller's lock names its file in
# KAVOR_PREFIX_LOCKS_HELD, which its children inherit.
#
# kavor_prefix_lock BUILD_DIR...: takes the lock of each tree, in order, waiting while another run holds it and
# saying so; a tree whose lock a caller holds is passed over.
# kavor_unlocked COMMAND ARGS...: runs the command (a shell function too) without the descriptors of the locks this
# shell took.
declare -p _kavor_lock_fds >/dev/null 2>&1 || _kavor_lock_fds=()
kavor_prefix_lock() {
  local build file fd
  for build in "$@"; do
    mkdir -p "$build"
    file="$(cd "$build" && pwd)/wineprefix.lock"
    case ":${KAVOR_PREFIX_LOCKS_HELD:-}:" in *":$file:"*) continue ;; esac
    exec {fd}>>"$file"
    _kavor_lock_fds+=("$fd")
    if ! flock -n "$fd"; then
      echo "another run holds the Wine prefix $(dirname "$file")/wineprefix (a demo, a test run or a build of this tree); waiting for it to end"
      flock "$fd"
      echo "the Wine prefix is free: this run goes on"
    fi
    export KAVOR_PREFIX_LOCKS_HELD="${KAVOR_PREFIX_LOCKS_HELD:+$KAVOR_PREFIX_LOCKS_HELD:}$file"
  done
}
kavor_unlocked() {
  local closed="" fd
  for fd in "${_kavor_lock_fds[@]}"; do closed+=" $fd>&-"; done
  eval '"$@"'"$closed"
}
