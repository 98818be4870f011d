#!/usr/bin/env bash
# On a real X display (its own Xvfb), the launcher opens each built module window straight
# from a demo application directory, with the window's caption and size.
set -u
APP="$1"
work=$(mktemp -d)
display=":$((200 + $$ % 500))"
cleanup() {
  [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY="$display"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || { echo "Xvfb did not start"; exit 1; }

"$APP/orvane-init" "$work/school" --demo >/dev/null 2>&1 || { echo "orvane-init failed"; exit 1; }

passed=0 failed=0
check() { # export name, caption, size
  local name=$1 caption=$2 size=$3 found=""
  [ -f "$APP/$4.so" ] || return 0
  "$APP/orvane" --appdir "$work/school" --open "$name" >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 100); do
    found=$(xwininfo -root -tree 2>/dev/null | grep -F "\"$caption\": (\"orvane\"" | grep -F " $size+")
    [ -n "$found" ] && break
    sleep 0.1
  done
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; pid=""
  if [ -n "$found" ]; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: $name: no window \"$caption\" of $size"; fi
}
check 签到 Orvane 714x430 Registration
check 新增项目 新增项目 430x73 Project
check 项目管理 项目管理 186x281 Project
check 新增班次 新增班次 385x81 Shift
check 班次管理 班次管理 178x285 Shift
check 新增课程 新增课程 404x83 Curriculum
check 课程管理 课程管理 185x293 Curriculum
check 学员统计 当天签到详情分布图 523x406 Stats
check 月份统计 每月份签到报表 563x358 Stats
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
