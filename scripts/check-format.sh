#!/bin/sh
# Fails when a C++ file of the tree (scripts/cpp-sources.sh) differs from what
# clang-format 14 makes of it with the tree's .clang-format, and shows how:
# each such file's name and the start of its diff. Needs no build.
# scripts/format-tree.sh formats every file; clang-format-14 -i FILE one.
#   scripts/check-format.sh
set -eu
top=$(CDPATH='' cd -- "$(dirname -- "$0")/.." && pwd -P)
# Another version lays some lines out differently, so the check takes this one.
formatter=clang-format-14
command -v "$formatter" >/dev/null 2>&1 ||
  { echo "check-format: $formatter is missing: install the Debian package clang-format-14 (scripts/deps.sh unit)" >&2; exit 1; }
[ -f "$top/.clang-format" ] || { echo "check-format: $top/.clang-format is missing" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/wireglobe-check-format.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
trap 'exit 1' INT TERM

"$top/scripts/cpp-sources.sh" >"$work/files"
total=$(wc -l <"$work/files")
[ "$total" -gt 0 ] || { echo "check-format: no C++ files found under $top" >&2; exit 1; }

differing=0
shown=0
while IFS= read -r file; do
  if ! "$formatter" --style="file:$top/.clang-format" "$top/$file" >"$work/formatted" 2>"$work/errors"; then
    echo "check-format: $formatter failed on $file: $(head -n 3 "$work/errors")" >&2
    exit 1
  fi
  cmp -s "$top/$file" "$work/formatted" && continue
  differing=$((differing + 1))
  echo "check-format: $file differs from .clang-format" >&2
  # The first few diffs in full; the rest by name, so a whole tree out of
  # step stays readable.
  if [ "$shown" -lt 5 ]; then
    diff -u --label "$file" --label "$file (formatted)" "$top/$file" "$work/formatted" | head -n 40 >&2 || true
    shown=$((shown + 1))
  fi
done <"$work/files"

if [ "$differing" -gt 0 ]; then
  echo "check-format: $differing of $total C++ files differ from .clang-format; scripts/format-tree.sh formats them" >&2
  exit 1
fi
echo "check-format: all $total C++ files are as .clang-format lays them out"
