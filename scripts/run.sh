#!/usr/bin/env bash
# Opens the launcher on the build's application directory (build/app), which holds the
# programs and libraries; on first run it is filled with demo data, as an installation would
# be: Config/user.ini, data/data.mdb, Photos, Backup. It builds only when the build is
# missing or older than the sources, and installs Debian packages only when one is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${ORVANE_BUILD_DIR:-build}
APP="$BUILD/app"
# A successful build leaves this stamp, dated from before the build began: a source saved
# while it ran is still newer.
STAMP="$BUILD/.sources-built"
stale() {
  [ -f "$STAMP" ] && [ -x "$APP/orvane" ] || return 0
  # Every file of the tree counts, except the build folders and git's own.
  [ -n "$(find . \( -path './build*' -o -path ./.git \) -prune -o -type f -newer "$STAMP" -print -quit)" ]
}
if stale; then
  started=$(mktemp)
  scripts/build.sh
  touch -r "$started" "$STAMP"
  rm -f "$started"
else
  scripts/setup.sh
fi
if [ ! -f "$APP/data/data.mdb" ]; then
  "$APP/orvane-init" "$APP" --demo
fi
exec "$APP/orvane" "$@"
