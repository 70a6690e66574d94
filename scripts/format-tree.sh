#!/bin/sh
# Formats every C++ file of the tree (scripts/cpp-sources.sh) in place with
# clang-format 14 and the tree's .clang-format: what scripts/check-format.sh
# then finds in order.
#   scripts/format-tree.sh
set -eu
top=$(CDPATH='' cd -- "$(dirname -- "$0")/.." && pwd -P)
formatter=clang-format-14
command -v "$formatter" >/dev/null 2>&1 ||
  { echo "format-tree: $formatter is missing: install the Debian package clang-format-14 (scripts/deps.sh unit)" >&2; exit 1; }

list=$("$top/scripts/cpp-sources.sh")
[ -n "$list" ] || { echo "format-tree: no C++ files found under $top" >&2; exit 1; }
printf '%s\n' "$list" | while IFS= read -r file; do
  "$formatter" -i --style="file:$top/.clang-format" "$top/$file" ||
    { echo "format-tree: $formatter failed on $file" >&2; exit 1; }
done
echo "format-tree: formatted $(printf '%s\n' "$list" | wc -l) C++ files"
