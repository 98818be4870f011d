#!/usr/bin/env bash
# Installs what is missing, builds Orvane with warnings as errors and runs every test
# (arguments go to ctest: scripts/test.sh -L unit runs the unit tests only).
set -euo pipefail
cd "$(dirname "$0")/.."
ORVANE_WERROR=ON scripts/build.sh
BUILD=${ORVANE_BUILD_DIR:-build}
cd "$BUILD"
ctest --output-on-failure -j "$(nproc)" "$@"
