#!/bin/sh
# The Windows zip holds the lone .scr (its data inside it), the licence and
# the data notice, and nothing else: each the same bytes as what it ships.
#   zip_test.sh ZIP SCR SOURCE_TREE
set -eu
zip=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
scr=$2
top=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/wireglobe-zip-test.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
failures=0
fail() { printf 'FAIL: %s\n' "$*" >&2; failures=$((failures + 1)); }

(cd "$work" && cmake -E tar xf "$zip") || { echo "FAIL: $zip does not unpack" >&2; exit 1; }
listed=$(cd "$work" && find . -mindepth 1 | sort | tr '\n' ' ')
[ "$listed" = "./DATA-NOTICE.txt ./LICENSE.txt ./wireglobe.scr " ] ||
  fail "$zip holds $listed, not wireglobe.scr, LICENSE.txt and DATA-NOTICE.txt alone"
cmp -s "$work/wireglobe.scr" "$scr" || fail "the zip's wireglobe.scr is not $scr"
cmp -s "$work/LICENSE.txt" "$top/LICENSE" || fail "the zip's LICENSE.txt is not the tree's LICENSE"
cmp -s "$work/DATA-NOTICE.txt" "$top/packaging/DATA-NOTICE" || fail "the zip's DATA-NOTICE.txt is not packaging/DATA-NOTICE"
# The data travels inside the .scr: its resource holds data.dat byte for
# byte, at one of the places its first line appears.
size=$(wc -c <"$top/data.dat")
carried=false
for offset in $(grep -obaF "$(head -n 1 "$top/data.dat")" "$work/wireglobe.scr" | cut -d: -f1); do
  if tail -c +$((offset + 1)) "$work/wireglobe.scr" | head -c "$size" | cmp -s - "$top/data.dat"; then
    carried=true
  fi
done
$carried || fail "the zip's wireglobe.scr does not carry data.dat ($size bytes) whole"

[ "$failures" -eq 0 ] || exit 1
echo "zip: wireglobe.scr, LICENSE.txt and DATA-NOTICE.txt, as shipped"
