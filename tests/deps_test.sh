#!/bin/sh
# The Debian packages named in three places agree: every package that a
# configure check asks for (wireglobe_require ... PACKAGE p FROM list) is in
# that list of scripts/deps.sh, and the README's "What it needs" names every
# package deps.sh installs, each as `package`.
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

needs=$(sed -n '/^## What it needs/,/^## /p' "$top/README.md")
[ -n "$needs" ] || fail "README.md has no section \"What it needs\""
for package in $("$top/scripts/deps.sh" --list test) $("$top/scripts/deps.sh" --list picture); do
  case "$needs" in
    *"\`$package\`"*) ;;
    *) fail "README.md's \"What it needs\" does not name \`$package\`, which scripts/deps.sh installs" ;;
  esac
done

[ "$failures" -eq 0 ] || exit 1
echo "deps: the configure checks, scripts/deps.sh and the README agree ($(echo "$checks" | wc -l) checks)"
