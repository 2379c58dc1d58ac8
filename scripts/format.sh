#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Formats every tracked C and C++ source with clang-format-14 and the top .clang-format.
# Usage: format.sh           rewrite the files in place
#        format.sh --check   change nothing; name each file that would change and fail if any
# The kernel declaration files (*.def) are left alone: CMake reads them line by line too.
set -u
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h' '*.hpp')
[ "${#files[@]}" -gt 0 ] || { echo "git ls-files lists no C or C++ file" >&2; exit 1; }
case "${1:-}" in
  --check)
    # clang-format names each file it would change in its warnings, with a line and column.
    out=$(clang-format-14 --dry-run --Werror "${files[@]}" 2>&1)
    rc=$?
    printf '%s\n' "$out" | grep -E '^[^ ].*:[0-9]+:[0-9]+: (error|warning):' |
      sed -E 's/:[0-9]+:[0-9]+: .*//' | sort -u | sed 's/^/would change: /'
    [ "$rc" -eq 0 ] || { echo "run scripts/format.sh to format them" >&2; exit 1; }
    echo "clang-format-14: ${#files[@]} files formatted"
    ;;
  "") clang-format-14 -i "${files[@]}" ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac
