#!/usr/bin/env bash
# Builds Orvane and opens the launcher on a demo application directory (build/demo).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
BUILD=${ORVANE_BUILD_DIR:-build}
DEMO="$BUILD/demo"
if [ ! -f "$DEMO/data/data.mdb" ]; then
  "$BUILD/app/orvane-init" "$DEMO" --demo
fi
exec "$BUILD/app/orvane" --appdir "$DEMO" "$@"
