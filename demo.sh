#!/usr/bin/env bash
# Installs what is missing, builds what the demo runs (the DTM's two DLLs and the test bench, no tests), and runs
# the DTM in the test bench against the simulated device, printing each step. ./demo.sh --help lists the flags.
set -euo pipefail
cd "$(dirname "$0")"

usage() {
  cat <<'EOF'
Usage: ./demo.sh [flag]
  --help                        this list
  --verbose                     also every call into the frame as recorded, XML documents included
  --offline                     without the simulated device (no steps 3, 6, 7, 8)
  --keep-installed              leave the DTM registered at the end
A failure run (one at a time) ends "as expected" with exit code 0 when the DTM did what the run expects:
  --foreign-device              a device of another type
  --silent-upload               the device stops answering during the upload
  --identity-mismatch           the device is exchanged for one of another type while the DTM is online
  --busy-download               the device answers busy to every write
  --silent-device               the device falls silent during a method and a documentation
  --release-while-method-waits  the frame releases the DTM while a method waits for an answer
EOF
}

# The flags and their combinations are checked before anything is installed, built or started.
failure_runs=0
failure_run=
offline=0
for flag in "$@"; do
  case "$flag" in
    --help) usage; exit 0 ;;
    --offline) offline=1 ;;
    --verbose|--keep-installed) ;;
    --foreign-device|--silent-upload|--identity-mismatch|--busy-download|--silent-device|--release-while-method-waits)
      failure_runs=$((failure_runs + 1)); failure_run=$flag ;;
    *) echo "unknown flag: $flag" >&2; usage >&2; exit 2 ;;
  esac
done
if [ "$failure_runs" -gt 1 ]; then echo "one failure run at a time" >&2; usage >&2; exit 2; fi
if [ "$failure_runs" = 1 ] && [ "$offline" = 1 ]; then
  echo "a failure run needs the simulated device: $failure_run with --offline" >&2; usage >&2; exit 2
fi

# What this run will do, before it does it.
missing=$(scripts/setup.sh --list)
echo "Kavor demo: the DTM in the test bench, against a simulated HART gas detector."
if [ -n "$missing" ]; then
  echo "  install: $missing (apt-get; a few minutes, wine32 is the largest)"
else
  echo "  install: nothing, every tool is there"
fi
scripts/setup.sh
# The 32-bit flavour is the one a frame loads: it runs natively, or where the kernel refuses 32-bit programs in a
# namespace of its own (scripts/i386-namespace.sh); only where neither can be had does the 64-bit twin show the same.
i686=$(scripts/i686-runs.sh)
case "$i686" in
  native) flavour=i686; run=() ;;
  namespace) flavour=i686; run=(scripts/i386-namespace.sh) ;;
  *) flavour=x86_64; run=() ;;
esac
build=build/$flavour
# The demo's target: Kavor.dll, KavorOffline.dll, the bench program and the stand-ins it installs.
if [ -f "$build/build.ninja" ]; then
  steps=$(ninja -C "$build" -n kavor_demo 2>/dev/null | grep -c '^\[' || true)
else
  steps=""
fi
if [ -f "$build/build.ninja" ] && [ "$steps" = 0 ]; then
  echo "  build:   $build is up to date"
elif [ -n "$steps" ]; then
  echo "  build:   $steps steps in $build (Kavor.dll, KavorOffline.dll, the test bench; no tests)"
else
  echo "  build:   $build: Kavor.dll, KavorOffline.dll and the test bench, about 280 of the tree's 530 targets"
  echo "           (no tests): about 35 CPU minutes the first time, so 5 to 10 minutes on an idle 8-core machine"
  echo "           and over half an hour on a busy one (KAVOR_JOBS=n limits the parallel compiles); then seconds"
fi
case "$i686" in
  native) echo "  run:     the scenario of the i686 build, the one that ships, under 32-bit Wine, about 15 s" ;;
  namespace) echo "  run:     the scenario of the i686 build, the one that ships, under 32-bit Wine in a namespace of its"
             echo "           own (this machine refuses 32-bit programs; qemu-i386 runs them there), about 30 s" ;;
  *) echo "  run:     the scenario of the x86_64 build under 64-bit Wine, about 15 s (${i686#none: })" ;;
esac
echo
# The tree is this run's from its build to its end (scripts/prefix-lock.sh); what it starts, it starts without the
# lock's descriptor.
source scripts/prefix-lock.sh
kavor_prefix_lock "$build"
KAVOR_TARGET=kavor_demo kavor_unlocked scripts/build.sh "$flavour"
echo
kavor_unlocked xvfb-run -a "${run[@]}" scripts/run-demo.sh "$build" "$@"
