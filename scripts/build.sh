#!/usr/bin/env bash
# Installs what is missing, then configures and builds Orvane into build/ (programs and
# module libraries in build/app).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
BUILD=${ORVANE_BUILD_DIR:-build}
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$BUILD" -j "$(nproc)"
