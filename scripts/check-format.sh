#!/usr/bin/env bash
# Checks that every C and C++ source of the tree is formatted as .clang-format says; names
# each file that is not. With --fix, formats them in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -d '' files < <(find bench catalogue common fuzz import number record registration restore \
  shell stats students teacher tests tools -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) \
  -print0 | sort -z)
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
clang-format --dry-run --Werror "${files[@]}"
