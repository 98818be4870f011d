#!/usr/bin/env bash
# Builds the Debian package orvane_<version>_amd64.deb from a clean build folder
# (build-deb/, made afresh; the tests and benchmarks are left out), with Debian's hardening
# flags, then runs lintian on it when lintian is installed: any error fails the script.
# Usage: scripts/package.sh [build folder]   -> prints the path of the package
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
BUILD=${1:-build-deb}
rm -rf "$BUILD"
if command -v dpkg-buildflags >/dev/null; then
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  CPPFLAGS=$(dpkg-buildflags --get CPPFLAGS)
  export CFLAGS="$(dpkg-buildflags --get CFLAGS) $CPPFLAGS"
  export CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $CPPFLAGS"
  export LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
fi
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_TESTS=OFF "${launcher[@]}" >/dev/null
cmake --build "$BUILD" -j "$(nproc)"
cmake --build "$BUILD" --target package >/dev/null
deb=$(ls "$BUILD"/orvane_*_amd64.deb)
if command -v lintian >/dev/null; then
  # Every tag is printed; the warnings that stay are listed, with why, in README.md.
  lintian --tag-display-limit 0 --fail-on error "$deb" || { echo "package: lintian reports errors" >&2; exit 1; }
else
  echo "package: lintian is not installed; the package was not checked" >&2
fi
echo "$deb"
