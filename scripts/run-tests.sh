#!/usr/bin/env bash
# Runs every test of BUILD_DIR under Wine, with one wineserver kept for the whole run.
# Extra arguments go to ctest (for example: -R foundation_tests).
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:?build dir}; shift || true
source scripts/wine-env.sh "$build"
kavor_wine_session
cd "$build"
# Under heavy load Wine now and then fails to start a program at all (it ends at once, printing nothing): a test
# program that fails is run once more, and a second failure fails the run. Both runs are in the output.
ctest --output-on-failure -j "$(nproc)" --repeat until-pass:2 "$@"
