#!/usr/bin/env bash
# Configures and builds one flavour of the tree.
# Usage: scripts/build.sh [i686|x86_64] [BUILD_DIR]   (default: i686 in build/i686; x86_64 in build/x86_64)
# i686 is the flavour that ships (32-bit in-process servers for the frame); x86_64 is the test flavour, which runs
# under 64-bit Wine on every machine. Both build what ships, optimised (RelWithDebInfo, its debug information in a
# file beside each binary), and the tests run on that build; KAVOR_BUILD_TYPE=Debug gives a developer's build.
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-i686}
case "$flavour" in i686|x86_64) ;; *) echo "unknown flavour: $flavour (i686 or x86_64)"; exit 2 ;; esac
build=${2:-build/$flavour}
type=${KAVOR_BUILD_TYPE:-RelWithDebInfo}
configured=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
# A tree configured before with another build type is configured again, so what is built is what was asked for.
if [ ! -f "$build/build.ninja" ] || [ "$configured" != "$type" ]; then
  cmake -S . -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-$flavour-mingw.cmake \
    -DCMAKE_BUILD_TYPE="$type" >/dev/null
fi
# KAVOR_JOBS limits the parallel compiles (each takes several hundred MB); KAVOR_TARGET builds one target only
# (e.g. kavor_deliverables: the DLLs that ship).
cmake --build "$build" -j "${KAVOR_JOBS:-$(nproc)}" ${KAVOR_TARGET:+--target "$KAVOR_TARGET"} -- -k 0
