#!/bin/sh
# The Debian packages named in three places agree: every package that a
# configure check asks for (wireglobe_require ... PACKAGE p FROM list) is in
# that list of scripts/deps.sh, and the README's "What it needs" and
# docs/testing.md's "What the tests need" name every package deps.sh
# installs, each as `package`.
set -eu
top=$(CDPATH='' cd -- "$(dirname -- "$0")/.." && pwd)
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

checks=$(find "$top" -path "$top/build*" -prune -o \( -name CMakeLists.txt -o -name '*.cmake' \) -print |
  xargs sed -n 's/.*wireglobe_require(.* PACKAGE \([^ ]*\) FROM \([a-z]*\)).*/\2 \1/p' | sort -u)
[ -n "$checks" ] || fail "no wireglobe_require calls found"
echo "$checks" | while read -r list package; do
  "$top/scripts/deps.sh" --list "$list" | grep -qx "$package" ||
    { echo "FAIL: the configure check's $package is not in scripts/deps.sh $list" >&2; exit 1; }
done || failures=$((failures + 1))

# The README names what the saver and its unit tests need; docs/testing.md
# names the rest.
named_in() {
  file=$1 heading=$2
  shift 2
  section=$(sed -n "/^## $heading/,/^## /p" "$top/$file")
  [ -n "$section" ] || fail "$file has no section \"$heading\""
  for package in "$@"; do
    case "$section" in
      *"\`$package\`"*) ;;
      *) fail "$file's \"$heading\" does not name \`$package\`, which scripts/deps.sh installs" ;;
    esac
  done
}
unit=$("$top/scripts/deps.sh" --list unit)
# shellcheck disable=SC2086
named_in README.md "What it needs" $unit
the_rest=$({ "$top/scripts/deps.sh" --list test; "$top/scripts/deps.sh" --list windows
  "$top/scripts/deps.sh" --list picture; } | grep -vxF "$unit" | sort -u)
# shellcheck disable=SC2086
named_in docs/testing.md "What the tests need" $the_rest

[ "$failures" -eq 0 ] || exit 1
echo "deps: the configure checks, scripts/deps.sh, the README and docs/testing.md agree ($(echo "$checks" | wc -l) checks)"
