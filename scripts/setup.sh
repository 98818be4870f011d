#!/usr/bin/env bash
# Installs every Debian package Orvane needs to build, run and test, when it is missing.
set -euo pipefail
PKGS=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev libgl-dev qt6-translations-l10n libqt6svg6
  libsqlcipher-dev sqlcipher
  libpq-dev postgresql-15 postgresql-client-15
  libespeak-ng-dev espeak-ng espeak-ng-data
  libxlsxwriter-dev libfreexl-dev libminizip-dev libexpat1-dev libsodium-dev libzint-dev
  libgtest-dev libgmock-dev libbenchmark-dev libxcb1-dev
  fonts-wqy-microhei xvfb xauth x11-utils imagemagick xdotool zbar-tools poppler-utils
  desktop-file-utils appstream clang-format
  libreoffice-calc-nogui
)
# One query for all of them (a start of scripts/run.sh pays for it): a package that is not
# installed, or unknown, is missing.
installed=$(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${PKGS[@]}" 2>/dev/null || true)
missing=()
for p in "${PKGS[@]}"; do
  grep -qx "ii  $p" <<<"$installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
