#!/usr/bin/env bash
# Installs what is missing, builds Orvane and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
BUILD=${ORVANE_BUILD_DIR:-build}
cd "$BUILD"
ctest --output-on-failure -j "$(nproc)" "$@"
