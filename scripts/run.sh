#!/usr/bin/env bash
# Builds Orvane and opens the launcher on the build's application directory (build/app),
# which holds the programs and libraries; on first run it is filled with demo data, as an
# installation would be: Config/user.ini, data/data.mdb, Photos, Backup.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
BUILD=${ORVANE_BUILD_DIR:-build}
APP="$BUILD/app"
if [ ! -f "$APP/data/data.mdb" ]; then
  "$APP/orvane-init" "$APP" --demo
fi
exec "$APP/orvane" "$@"
