#!/usr/bin/env bash
# Installs what is missing, then configures and builds Orvane into build/ (programs and
# module libraries in build/app). ORVANE_WERROR=ON (set by scripts/test.sh for the test run)
# builds with warnings as errors; once on, a build folder keeps it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
BUILD=${ORVANE_BUILD_DIR:-build}
options=()
[ -n "${ORVANE_WERROR:-}" ] && options+=("-DORVANE_WERROR=$ORVANE_WERROR")
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}"
elif [ -n "${ORVANE_WERROR:-}" ] && ! grep -qx "ORVANE_WERROR:BOOL=$ORVANE_WERROR" "$BUILD/CMakeCache.txt"; then
  cmake -S . -B "$BUILD" "${options[@]}"
fi
cmake --build "$BUILD" -j "$(nproc)"
