#!/usr/bin/env bash
# Installs the Debian package built from the build folder, makes schools with its orvane-init
# (the user's data folder and an application directory elsewhere), installs over it a package
# of a higher version built from the same build, and checks that every school is kept and
# opens through the newly installed programs. dpkg installs into a root of its own (its own
# package database), so the test needs no rights on the system and leaves nothing there.
# Usage: PackageUpgradeTest.sh BUILD_DIR VERSION
set -uo pipefail
BUILD=$1
VERSION=$2
NEXT="$VERSION.1"
for tool in dpkg dpkg-deb cpack; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is missing, so no Debian package can be built or installed"; exit 77; }
done
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

base=${ORVANE_TEST_TMP:-/tmp}
mkdir -p "$base"
tmp=$(mktemp -d "$base/upgrade.XXXXXX") && [ -d "$tmp" ] || { echo "FAIL: no temporary folder in $base"; exit 1; }
trap 'rm -rf "$tmp"' EXIT

# The two packages: the build's own version, and the next one from the same build.
build_deb() { # VERSION OUTDIR
  cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$2" -D CPACK_PACKAGE_VERSION="$1" >"$2.log" 2>&1 ||
    { cat "$2.log"; echo "FAIL: cpack did not build the package of $1"; exit 1; }
  [ -f "$2/orvane_$1_amd64.deb" ] || { ls "$2"; echo "FAIL: no orvane_$1_amd64.deb"; exit 1; }
}
build_deb "$VERSION" "$tmp/first"
build_deb "$NEXT" "$tmp/next"
[ "$(dpkg-deb -f "$tmp/next/orvane_${NEXT}_amd64.deb" Version)" = "$NEXT" ] || fail "the second package is not version $NEXT"
dpkg --compare-versions "$NEXT" gt "$VERSION" || fail "$NEXT is not later than $VERSION for dpkg"

# A root of its own for dpkg: its package database, empty. The libraries the package depends
# on are the system's (the programs run from there against them), so dpkg is told not to look
# for them in this root.
root="$tmp/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/usr/bin"
: >"$root/var/lib/dpkg/status"
: >"$root/var/lib/dpkg/available"
# The package's scripts (ldconfig after an install or removal, as for every package with
# libraries) run outside that root, where nothing of the system may change: the ldconfig they
# find first only notes that it ran; the programs find their libraries through their own
# run path.
mkdir -p "$tmp/bin"
printf '#!/bin/sh\necho "ldconfig $*" >>"%s"\n' "$tmp/ldconfig.log" >"$tmp/bin/ldconfig"
chmod +x "$tmp/bin/ldconfig"
install_deb() {
  local force=--force-depends,script-chrootless
  [ "$(id -u)" = 0 ] || force="$force,not-root"
  : >"$tmp/ldconfig.log"
  PATH="$tmp/bin:$PATH" dpkg --root="$root" --instdir="$root" --admindir="$root/var/lib/dpkg" "$force" \
    --log=/dev/null -i "$1" >"$tmp/dpkg.log" 2>&1 || { cat "$tmp/dpkg.log"; fail "dpkg -i $(basename "$1")"; }
  [ -s "$tmp/ldconfig.log" ] || fail "the scripts of $(basename "$1") did not run: $(cat "$tmp/dpkg.log")"
}
installed() { dpkg-query --admindir="$root/var/lib/dpkg" -W -f '${Version} ${Status}' orvane 2>/dev/null; }

install_deb "$tmp/first/orvane_${VERSION}_amd64.deb"
[ "$(installed)" = "$VERSION install ok installed" ] || fail "after the first install dpkg has: $(installed)"
bin="$root/usr/bin"

# The schools: the user's data folder, as the launcher finds it without --appdir, and an
# application directory elsewhere, each with the demo's students.
export XDG_DATA_HOME="$tmp/home/.local/share"
export HOME="$tmp/home"
userdir="$XDG_DATA_HOME/orvane"
other="$tmp/schools/分校"
mkdir -p "$XDG_DATA_HOME" "$tmp/schools"
"$bin/orvane-init" "$userdir" --demo >"$tmp/init1.log" 2>&1 || fail "orvane-init $userdir: $(cat "$tmp/init1.log")"
"$bin/orvane-init" "$other" --demo >"$tmp/init2.log" 2>&1 || fail "orvane-init $other: $(cat "$tmp/init2.log")"
ask() { # [--appdir DIR]: what the launcher answers for the count of trial students
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$bin/orvane" "$@" --open 获取试听学员 2>&1
}
before_user=$(ask)
before_other=$(ask --appdir "$other")
[[ $before_user =~ ^[0-9]+$ ]] || fail "the first version's launcher on the data folder answered \"$before_user\""
[[ $before_other =~ ^[0-9]+$ ]] || fail "the first version's launcher on $other answered \"$before_other\""
snapshot() { (cd "$1" && find . -type f ! -path './data/*' -printf '%p %s\n' | sort && sha256sum Config/* | sort); }
snapshot "$userdir" >"$tmp/user.before"
snapshot "$other" >"$tmp/other.before"

install_deb "$tmp/next/orvane_${NEXT}_amd64.deb"
[ "$(installed)" = "$NEXT install ok installed" ] || fail "after the upgrade dpkg has: $(installed)"
# The upgrade replaced the programs and left nothing of the first version's list behind.
[ -x "$bin/orvane" ] && [ -x "$bin/orvane-init" ] || fail "the upgrade left no launcher or orvane-init"

# Every school kept as it was (settings, photos, backups; the database checked below) and
# opening with the next version's programs, with the same students.
snapshot "$userdir" >"$tmp/user.after"
snapshot "$other" >"$tmp/other.after"
diff "$tmp/user.before" "$tmp/user.after" >/dev/null || fail "the data folder changed: $(diff "$tmp/user.before" "$tmp/user.after")"
diff "$tmp/other.before" "$tmp/other.after" >/dev/null || fail "$other changed: $(diff "$tmp/other.before" "$tmp/other.after")"
[ -s "$userdir/data/data.mdb" ] || fail "the data folder's database is gone"
after_user=$(ask)
after_other=$(ask --appdir "$other")
[ "$after_user" = "$before_user" ] || fail "the data folder now answers \"$after_user\", not \"$before_user\""
[ "$after_other" = "$before_other" ] || fail "$other now answers \"$after_other\", not \"$before_other\""
# orvane-init of the next version makes no school over one that is there.
held=$(sha256sum <"$other/data/data.mdb")
"$bin/orvane-init" "$other" >"$tmp/init3.log" 2>&1 && fail "orvane-init made a school over $other"
[ "$(sha256sum <"$other/data/data.mdb")" = "$held" ] || fail "orvane-init over $other changed its database"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "orvane $VERSION installed, schools made, orvane $NEXT installed over it: both schools kept and open ($before_user, $before_other trial students)"
