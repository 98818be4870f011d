#!/usr/bin/env bash
# On a real X display (its own Xvfb), the launcher opens each built module window straight
# from a demo application directory, with the window's caption and size.
set -u
APP="$1"
work=$(mktemp -d)
cleanup() {
  [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display itself and writes its number once it is ready: test runs side
# by side never share one display.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
xdpyinfo >/dev/null 2>&1 || { echo "Xvfb did not start"; exit 1; }

"$APP/orvane-init" "$work/school" --demo >/dev/null 2>&1 || { echo "orvane-init failed"; exit 1; }

passed=0 failed=0

# Starts a program and waits until a top-level window whose xwininfo line holds every given
# pattern is on the display: the one start-and-wait of every check here. On a loaded machine
# the X server now and then refuses a new client outright (the program then ends at once,
# before any window): such a start is made again, twice at most. Prints the window's line.
# Usage: start_and_wait PATTERN... -- PROGRAM ARG...
start_and_wait() {
  local patterns=() found="" starts=0 line
  while [ "$1" != -- ]; do patterns+=("$1"); shift; done
  shift
  for _ in $(seq 150); do
    if [ -z "${pid:-}" ] || ! kill -0 "$pid" 2>/dev/null; then
      [ "$starts" -ge 3 ] && break
      [ -n "${pid:-}" ] && wait "$pid" 2>/dev/null
      "$@" >>"$work/launcher.log" 2>&1 &
      pid=$!
      starts=$((starts + 1))
    fi
    line=$(xwininfo -root -tree 2>/dev/null)
    for p in "${patterns[@]}"; do line=$(grep -F -- "$p" <<<"$line"); done
    if [ -n "$line" ]; then
      found=$line
      break
    fi
    sleep 0.1
  done
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  pid=""
  [ -n "$found" ] && printf '%s\n' "$found"
}

# One window: the launcher opens export NAME, and a window CAPTION of SIZE shows. A module
# library that is not built is a failure: the check must not pass for want of its window.
check() { # export name, caption, size, library
  local name=$1 caption=$2 size=$3 library=$4
  if [ ! -f "$APP/$library.so" ]; then
    failed=$((failed + 1))
    echo "FAIL: $name: $APP/$library.so is missing"
    return
  fi
  if start_and_wait "\"$caption\": (\"orvane\"" " $size+" -- "$APP/orvane" --appdir "$work/school" --open "$name" >/dev/null; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: $name: no window \"$caption\" of $size"
    grep -v XDG_RUNTIME_DIR "$work/launcher.log" | tail -5
  fi
  : >"$work/launcher.log"
}
check 签到 Orvane 714x758 Registration
check 新增学员 添加学员 578x471 Students
check 学员列表 学员管理 806x432 Students
check 学员提醒 学员提醒 1010x560 Students
check 新增项目 新增项目 430x73 Project
check 项目管理 项目管理 186x281 Project
check 新增班次 新增班次 385x81 Shift
check 班次管理 班次管理 178x285 Shift
check 新增课程 新增课程 404x83 Curriculum
check 课程管理 课程管理 185x293 Curriculum
check 签到记录 学员签到情况 736x424 Record
check 签到历史 签到历史 860x580 Record
check 新增老师 新增老师 461x209 teacher
check 老师管理 老师管理 553x339 teacher
# The launcher's own window is not taken for the desk "Orvane".
if start_and_wait "\"Orvane 启动器\": (\"orvane\"" -- "$APP/orvane" --appdir "$work/school" >/dev/null; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  echo "FAIL: no launcher window \"Orvane 启动器\""
  grep -v XDG_RUNTIME_DIR "$work/launcher.log" | tail -5
fi
: >"$work/launcher.log"
check 学员统计 当天签到详情分布图 523x406 Stats
check 月份统计 每月份签到报表 563x358 Stats
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
