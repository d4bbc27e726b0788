#!/usr/bin/env bash
# Runs the test bench's default scenario from BUILD_DIR under Wine.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:?build dir}; shift || true
source scripts/wine-env.sh "$build"
kavor_wine_session
cd "$build/bin"
kwine ./testbench.exe "$@"
