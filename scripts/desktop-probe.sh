#!/usr/bin/env bash
# Shows both halves of the session's one desktop (scripts/wine-env.sh, kavor_wine_keep_desktop): programs that each
# make one window with HWND_MESSAGE (kavor_desktop probe) started in rounds, first without a program that keeps the
# desktop (Wine closes it between the rounds and makes it again for the next), then with the session's keeper.
# Counts the programs whose window Wine made at the top level: some without the keeper, none with it.
# Usage: scripts/desktop-probe.sh BUILD_DIR [--rounds N] [--programs N] [--apart MS] [--pause S] [--core C --busy N]
#   --core C: every program of the probe on CPU C, beside N busy loops on it (default 3), as a busy machine runs it.
# Ends with 0 when no program got a top-level window with the keeper. Takes minutes: by hand, not in the suite.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:?build dir}; shift
rounds=30 programs=30 apart=50 pause=3 core="" busy=3
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --programs) programs=$2; shift 2 ;;
    --apart) apart=$2; shift 2 ;;
    --pause) pause=$2; shift 2 ;;
    --core) core=$2; shift 2 ;;
    --busy) busy=$2; shift 2 ;;
    *) echo "desktop-probe.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
source scripts/wine-env.sh "$build"
[ -f "$_kavor_build/bin/kavor_desktop.exe" ] || { echo "desktop-probe.sh: no kavor_desktop.exe in $build/bin" >&2; exit 2; }
kavor_prefix_lock "$_kavor_build"
work=$(mktemp -d "${TMPDIR:-/tmp}/kavor-desktop-probe.XXXXXX")
loops=()
finish() {
  [ ${#loops[@]} = 0 ] || kill "${loops[@]}" 2>/dev/null
  kavor_wine_stop
  rm -rf "$work"
}
trap finish EXIT
pin=()
if [ -n "$core" ]; then
  pin=(taskset -c "$core")
  for ((i = 0; i < busy; i++)); do taskset -c "$core" sh -c 'while :; do :; done' & loops+=($!); done
fi
probe() { cd "$_kavor_build/bin" && "${pin[@]}" "$KAVOR_WINE" ./kavor_desktop.exe probe; }
# Runs the rounds; prints "<top-level> <started> <rounds with a top-level window>".
run_rounds() {
  local round i top=0 started=0 caught=0 in_round pids
  for ((round = 0; round < rounds; round++)); do
    rm -f "$work"/out.*
    pids=()
    for ((i = 0; i < programs; i++)); do
      kavor_unlocked probe </dev/null >"$work/out.$i" 2>&1 &
      pids+=($!)
      sleep "$(awk -v ms="$apart" 'BEGIN { printf "%.3f", ms / 1000 }')"
    done
    wait "${pids[@]}"
    in_round=$(cat "$work"/out.* | tr -d '\r' | grep -c '^top-level$')
    started=$((started + $(cat "$work"/out.* | tr -d '\r' | grep -cE '^(top-level|message-only)$')))
    top=$((top + in_round))
    [ "$in_round" = 0 ] || caught=$((caught + 1))
    sleep "$pause"
  done
  echo "$top $started $caught"
}
kavor_wine_services
echo "desktop-probe: $rounds rounds of $programs programs started $apart ms apart, $pause s between rounds${core:+, on CPU $core beside $busy busy loops}"
read -r top started caught < <(run_rounds)
echo "without a program that keeps the desktop: $top of $started programs made their HWND_MESSAGE window at the top level, in $caught of $rounds rounds"
kavor_wine_keep_desktop
read -r top started caught < <(run_rounds)
echo "with the session's desktop kept: $top of $started programs made their HWND_MESSAGE window at the top level, in $caught of $rounds rounds"
[ "$top" = 0 ]
