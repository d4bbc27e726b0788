#!/usr/bin/env bash
# Configures and builds the tree in BUILD_DIR (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-mingw.cmake \
    -DCMAKE_BUILD_TYPE=${KAVOR_BUILD_TYPE:-Debug} >/dev/null
fi
cmake --build "$build" -- -k 0
