#!/usr/bin/env bash
# Builds the Debian package from the build folder and checks what it holds: the launcher and
# orvane-init in /usr/bin, every program and library of the build's program folder in
# /usr/lib/orvane, the menu entries, icon, metainfo and man pages; its control fields; and
# that the unpacked launcher finds its libraries there and answers on a new school.
# Usage: PackageLayoutTest.sh BUILD_DIR VERSION
set -uo pipefail
BUILD=$1
VERSION=$2
if ! command -v dpkg-deb >/dev/null; then
  echo "SKIPPED: dpkg-deb is missing (install dpkg), so no Debian package can be built or read"
  exit 77
fi
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Everything below works inside this one folder; without it the test stops.
base=${ORVANE_TEST_TMP:-/tmp}
mkdir -p "$base"
tmp=$(mktemp -d "$base/package.XXXXXX") && [ -d "$tmp" ] || { echo "FAIL: no temporary folder in $base"; exit 1; }
trap 'rm -rf "$tmp"' EXIT
cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log"; echo "FAIL: cpack did not build the package"; exit 1; }
deb="$tmp/out/orvane_${VERSION}_amd64.deb"
[ -f "$deb" ] || { ls "$tmp/out"; echo "FAIL: no $deb"; exit 1; }

# The files, as "mode path" with the leading "./" gone.
dpkg-deb -c "$deb" | awk '{ p = $6; sub(/^\.\//, "", p); print $1, p }' >"$tmp/list"
has() { grep -q " $1\$" "$tmp/list" || fail "missing $1"; }
mode_of() { awk -v p="$1" '$2 == p { print $1 }' "$tmp/list"; }

lib=usr/lib/orvane
for f in usr/bin/orvane usr/bin/orvane-init usr/bin/orvane-migrate usr/bin/orvane-backup \
  usr/lib/systemd/user/orvane-backup.service usr/lib/systemd/user/orvane-backup.timer \
  usr/share/applications/org.orvane.Orvane.desktop usr/share/applications/org.orvane.Orvane.Desk.desktop \
  usr/share/applications/org.orvane.Orvane.Restore.desktop usr/share/applications/org.orvane.Orvane.Import.desktop \
  usr/share/icons/hicolor/scalable/apps/orvane.svg usr/share/metainfo/org.orvane.Orvane.metainfo.xml \
  usr/share/man/man1/orvane.1.gz usr/share/man/man1/orvane-init.1.gz usr/share/man/man1/orvane-migrate.1.gz \
  usr/share/man/zh_CN/man1/orvane.1.gz usr/share/man/zh_CN/man1/orvane-init.1.gz \
  usr/share/man/zh_CN/man1/orvane-migrate.1.gz \
  usr/share/man/man1/orvane-backup.1.gz usr/share/doc/orvane/copyright usr/share/doc/orvane/changelog.gz usr/share/doc/orvane/README.md \
  $lib/Restore $lib/Import; do
  has "$f"
done
# Only the four commands in the user's path: the tools and helpers are started by the launcher.
extra=$(awk '$2 ~ /^usr\/bin\/./ && $2 != "usr/bin/orvane" && $2 != "usr/bin/orvane-init" && $2 != "usr/bin/orvane-migrate" && $2 != "usr/bin/orvane-backup" { print $2 }' "$tmp/list")
[ -z "$extra" ] || fail "unexpected in usr/bin: $extra"

# Every module library and program the build puts in its program folder ships, so a helper
# program added later cannot be left out. The school's folders of a demo run there do not.
for f in "$BUILD"/app/*; do
  name=$(basename "$f")
  [ -f "$f" ] && [ -x "$f" ] || [[ $name == *.so ]] || continue
  case $name in orvane | orvane-init | orvane-migrate | orvane-backup) has "usr/bin/$name" ;; *) has "$lib/$name" ;; esac
done
for so in $(awk -v l="$lib/" 'index($2, l) == 1 && $2 ~ /\.so$/ { print $2 }' "$tmp/list"); do
  [ "$(mode_of "$so")" = "-rw-r--r--" ] || fail "$so is $(mode_of "$so"), not a plain 0644 file"
done
for p in usr/bin/orvane usr/bin/orvane-init usr/bin/orvane-migrate usr/bin/orvane-backup $lib/Restore $lib/Import; do
  [ "$(mode_of "$p")" = "-rwxr-xr-x" ] || fail "$p is $(mode_of "$p"), not 0755"
done
# Nothing of the build's tests, benchmarks or school data.
bad=$(awk '$2 ~ /(_test|_bench|_stress|\/data\.mdb|user\.ini)$/ { print $2 }' "$tmp/list")
[ -z "$bad" ] || fail "build leftovers in the package: $bad"

# Control fields: the project's version, computed library dependencies and those found at run time.
[ "$(dpkg-deb -f "$deb" Version)" = "$VERSION" ] || fail "Version is $(dpkg-deb -f "$deb" Version), not $VERSION"
[ "$(dpkg-deb -f "$deb" Architecture)" = amd64 ] || fail "Architecture is not amd64"
depends=$(dpkg-deb -f "$deb" Depends)
for d in espeak-ng-data fonts-wqy-microhei qt6-qpa-plugins qt6-translations-l10n libqt6svg6 libqt6widgets6 libsqlcipher libzint libqt6printsupport6; do
  grep -q "$d" <<<"$depends" || fail "Depends lacks $d: $depends"
done

# The menu entries and metainfo as installed.
mkdir -p "$tmp/root"
dpkg-deb -x "$deb" "$tmp/root"
for f in "$tmp"/root/usr/share/applications/*.desktop; do
  out=$(desktop-file-validate "$f" 2>&1) && [ -z "$out" ] || fail "desktop-file-validate $(basename "$f"): $out"
done
# The man page names the school's default folder; the Chinese pages are Chinese; the README
# carries the server section.
zcat "$tmp/root/usr/share/man/man1/orvane.1.gz" | grep -qF '.local/share/orvane' ||
  fail "man orvane does not name ~/.local/share/orvane"
for page in orvane orvane-init orvane-migrate; do
  zcat "$tmp/root/usr/share/man/zh_CN/man1/$page.1.gz" | grep -q '^\.SH 名称' || fail "zh_CN $page.1 is not Chinese"
done
grep -q '^## Several desks on one server' "$tmp/root/usr/share/doc/orvane/README.md" ||
  fail "the installed README has no server section"
grep -q '<p xml:lang="zh-CN">' "$tmp/root/usr/share/metainfo/org.orvane.Orvane.metainfo.xml" ||
  fail "the metainfo has no Chinese description"
appstreamcli validate --no-net "$tmp/root/usr/share/metainfo/org.orvane.Orvane.metainfo.xml" >"$tmp/as.log" 2>&1 ||
  fail "appstreamcli validate: $(cat "$tmp/as.log")"

# The unpacked launcher finds the libraries in ../lib/orvane, beside nothing of its own, and
# answers on a new school.
bin="$tmp/root/usr/bin"
[ ! -e "$bin/Number.so" ] || fail "libraries beside the launcher"
"$bin/orvane-init" "$tmp/school" >"$tmp/init.log" 2>&1 || fail "orvane-init: $(cat "$tmp/init.log")"
count=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$bin/orvane" --appdir "$tmp/school" --open 获取试听学员 2>&1)
[ "$count" = 0 ] || fail "orvane --open 获取试听学员 on a new school answered \"$count\", not 0"

# Every menu entry's window is one the launcher knows: without a display a known one is
# refused for want of it, an unknown one by name.
for f in "$tmp"/root/usr/share/applications/*.desktop; do
  exec_line=$(sed -n 's/^Exec=//p' "$f")
  read -r -a words <<<"$exec_line"
  [ "${words[0]}" = orvane ] || { fail "$(basename "$f") runs ${words[0]}, not orvane"; continue; }
  [ "${#words[@]}" -gt 1 ] || continue
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$bin/orvane" --appdir "$tmp/school" "${words[@]:1}" 2>&1)
  grep -q "no display" <<<"$out" || fail "$(basename "$f"): orvane ${words[*]:1} says: $out"
done

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed; package contents:"
  cat "$tmp/list"
  exit 1
fi
echo "package $(basename "$deb"): $(wc -l <"$tmp/list") entries, layout as installed checked"
