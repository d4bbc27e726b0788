#!/usr/bin/env bash
# Installs what is missing, builds, and runs the DTM in the test bench against the simulated device.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
# The 32-bit flavour is the one a frame loads; where the machine cannot run it, the 64-bit one shows the same.
if scripts/runs-32bit.sh; then flavour=i686; else flavour=x86_64; fi
scripts/build.sh "$flavour"
xvfb-run -a scripts/run-demo.sh "build/$flavour" "$@"
