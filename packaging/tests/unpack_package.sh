#!/bin/sh
# Builds the Debian package with packaging/build-deb.sh into FOLDER/out and
# unpacks it into FOLDER/root, as dpkg would lay it out under /, for the
# tests that run the package's files (deb_test.sh, documented_lines_test).
#   packaging/tests/unpack_package.sh FOLDER
set -eu
[ $# -eq 1 ] || { echo "usage: $0 FOLDER" >&2; exit 2; }
top=$(CDPATH='' cd -- "$(dirname -- "$0")/../.." && pwd)
rm -rf -- "$1"
mkdir -p -- "$1"
"$top/packaging/build-deb.sh" "$1/out" >"$1/build.txt" 2>&1 || {
  cat "$1/build.txt" >&2
  echo "FAIL: build-deb.sh did not build the package" >&2
  exit 1
}
set -- "$1" "$1"/out/wireglobe_*.deb
[ $# -eq 2 ] && [ -f "$2" ] || { echo "FAIL: expected one wireglobe_*.deb in $1/out" >&2; exit 1; }
dpkg-deb -x "$2" "$1/root"
echo "unpacked $(basename "$2") into $1/root"
