#!/usr/bin/env bash
# Configures (once) and builds one flavour of the tree.
# Usage: scripts/build.sh [i686|x86_64] [BUILD_DIR]   (default: i686 in build/i686; x86_64 in build/x86_64)
# i686 is the flavour that ships (32-bit in-process servers for the frame); x86_64 is the test flavour, which runs
# under 64-bit Wine on every machine.
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-i686}
case "$flavour" in i686|x86_64) ;; *) echo "unknown flavour: $flavour (i686 or x86_64)"; exit 2 ;; esac
build=${2:-build/$flavour}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-$flavour-mingw.cmake \
    -DCMAKE_BUILD_TYPE=${KAVOR_BUILD_TYPE:-Debug} >/dev/null
fi
# KAVOR_JOBS limits the parallel compiles (each takes several hundred MB); KAVOR_TARGET builds one target only
# (e.g. kavor_deliverables: the DLLs that ship).
cmake --build "$build" -j "${KAVOR_JOBS:-$(nproc)}" ${KAVOR_TARGET:+--target "$KAVOR_TARGET"} -- -k 0
