#!/bin/sh
# The builds a user makes print no warning: the Release build of the README's
# install lines, scripts/run.sh and scripts/screenshot.sh, and the same with
# the Debian package's compile flags (hardening included), each with warnings
# as errors so that one warning fails it.
#   tests/user_builds_test.sh        WIREGLOBE_JOBS (default 4) cores to build with
set -eu
top=$(CDPATH='' cd -- "$(dirname -- "$0")/.." && pwd)
jobs=${WIREGLOBE_JOBS:-4}
work=$(mktemp -d "${TMPDIR:-/tmp}/wireglobe-user-builds.XXXXXX")
trap 'rm -rf -- "$work"' EXIT INT TERM
failures=0

# $1 names the build; the rest are the configure's arguments.
build() {
  name=$1
  shift
  if ! cmake -S "$top" -B "$work/$name" -DWIREGLOBE_WERROR=ON "$@" >"$work/$name.log" 2>&1 ||
     ! cmake --build "$work/$name" --target wireglobe -j"$jobs" >>"$work/$name.log" 2>&1; then
    grep -E 'warning|error' "$work/$name.log" | head -n 20 >&2 || tail -n 20 "$work/$name.log" >&2
    echo "FAIL: the $name build of the saver does not build without warnings" >&2
    failures=$((failures + 1))
    return
  fi
  echo "$name: no warning"
}

build Release -DCMAKE_BUILD_TYPE=Release
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
build Debian-package-flags -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
[ "$failures" -eq 0 ]
