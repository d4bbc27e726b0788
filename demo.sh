#!/usr/bin/env bash
# Installs what is missing, builds, and runs the DTM in the test bench against the simulated device.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
scripts/build.sh build
xvfb-run -a scripts/run-demo.sh build "$@"
