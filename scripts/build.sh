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
# KAVOR_WARNINGS_AS_ERRORS=1 (CI's build) makes every compiler warning an error.
case "${KAVOR_WARNINGS_AS_ERRORS:-0}" in 1) strict=ON ;; *) strict=OFF ;; esac
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt" 2>/dev/null || true; }
# A tree configured before with another build type, or another answer to warnings, is configured again, so what is
# built is what was asked for.
if [ ! -f "$build/build.ninja" ] || [ "$(cached CMAKE_BUILD_TYPE)" != "$type" ] ||
   [ "$(cached KAVOR_WARNINGS_AS_ERRORS)" != "$strict" ]; then
  cmake -S . -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-$flavour-mingw.cmake \
    -DCMAKE_BUILD_TYPE="$type" -DKAVOR_WARNINGS_AS_ERRORS="$strict" >/dev/null
fi
# KAVOR_JOBS limits the parallel compiles (each takes several hundred MB); KAVOR_TARGET builds one target only
# (e.g. kavor_deliverables: the DLLs that ship). A failed build ends by naming the compiler's errors again, which
# a parallel build's log scatters among its other lines.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
rc=0
cmake --build "$build" -j "${KAVOR_JOBS:-$(nproc)}" ${KAVOR_TARGET:+--target "$KAVOR_TARGET"} -- -k 0 2>&1 |
  tee "$log" || rc=$?
if [ $rc != 0 ]; then
  echo
  echo "build.sh: the $flavour build failed ($build); what the compiler reported as errors:"
  grep -E ': (fatal )?error:' "$log" | sort -u || echo "  (none: see the log above)"
  exit $rc
fi
