#!/usr/bin/env bash
# Installs the Debian package on a clean Debian 12 and checks that it works there:
# orvane-init makes a school and `orvane --open 获取试听学员` answers 0 on it, as root and
# as an ordinary user; the man pages and menu entries are in place.
#
# The clean Debian 12 is a folder made by mmdebstrap from Debian's own packages (needs root
# and Debian's mirror); apt installs the package there with its dependencies. Without
# mmdebstrap, or with --here, the package is installed on this machine instead (apt-get
# install ./deb) and removed again afterwards (dpkg -r), whatever the outcome.
#
# Usage: scripts/install-check.sh [--here] [orvane_<version>_amd64.deb]
#        (default: the package that scripts/package.sh made in build-deb/)
set -euo pipefail
cd "$(dirname "$0")/.."
here=0
if [ "${1:-}" = --here ]; then here=1; shift; fi
deb=${1:-$(ls build-deb/orvane_*_amd64.deb 2>/dev/null | head -n1)}
[ -f "$deb" ] || { echo "install-check: no package; run scripts/package.sh first" >&2; exit 1; }
deb=$(realpath "$deb")
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"

# The checks, run as root on the system that has the package installed.
checks='
set -eu
export LANG=C.UTF-8
for f in /usr/bin/orvane /usr/bin/orvane-init /usr/lib/orvane/Registration.so /usr/lib/orvane/Restore \
         /usr/lib/orvane/Import /usr/share/applications/org.orvane.Orvane.desktop \
         /usr/share/man/man1/orvane.1.gz /usr/share/icons/hicolor/scalable/apps/orvane.svg; do
  [ -e "$f" ] || { echo "missing $f"; exit 1; }
done
school=$(mktemp -d)/学校
orvane-init "$school"
count=$(orvane --appdir "$school" --open 获取试听学员)
[ "$count" = 0 ] || { echo "trial count on a new school: $count"; exit 1; }
echo "root: a new school answers the trial count: $count"
# An ordinary user, with a school in the home folder.
id orvanecheck >/dev/null 2>&1 || useradd -m orvanecheck
su orvanecheck -s /bin/sh -c "export LANG=C.UTF-8; orvane-init \$HOME/school >/dev/null &&
  orvane-init \$HOME/demo --demo >/dev/null && orvane --appdir \$HOME/school --open 获取试听学员 &&
  orvane --appdir \$HOME/demo --open 获取试听学员" >/tmp/user-counts
echo "user: new school and demo school answer: $(tr "\n" " " </tmp/user-counts)"
[ "$(head -n1 /tmp/user-counts)" = 0 ] || exit 1
userdel -r orvanecheck >/dev/null 2>&1 || true
'

work=$(mktemp -d /tmp/orvane-install-check.XXXXXX)
trap '$SUDO rm -rf "$work"' EXIT
printf '%s' "$checks" >"$work/checks.sh"

if [ "$here" = 0 ] && command -v mmdebstrap >/dev/null; then
  echo "install-check: Debian 12 from its mirror into $work/root, then the package with apt"
  # The hooks run with /proc, /dev and /sys mounted in the new system.
  $SUDO mmdebstrap --variant=apt --include=ca-certificates,passwd,login bookworm "$work/root" \
    --customize-hook="copy-in $deb $work/checks.sh /tmp" \
    --customize-hook="chroot \"\$1\" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q /tmp/$(basename "$deb")" \
    --customize-hook='chroot "$1" sh /tmp/checks.sh' \
    --customize-hook='chroot "$1" dpkg -r orvane' \
    --customize-hook='chroot "$1" sh -c "! test -e /usr/bin/orvane && ! test -e /usr/lib/orvane"'
  echo "install-check: passed on a clean Debian 12 (installed, checked, removed)"
  exit 0
fi

if dpkg-query -W -f='${Status}' orvane 2>/dev/null | grep -q 'install ok installed'; then
  echo "install-check: orvane is already installed here; remove it first (dpkg -r orvane)" >&2
  exit 1
fi
echo "install-check: installing $deb on this machine (removed again afterwards)"
trap '$SUDO dpkg -r orvane >/dev/null; $SUDO rm -rf "$work"' EXIT
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$deb"
$SUDO sh "$work/checks.sh"
echo "install-check: passed on this machine"
