#!/bin/sh
# Builds the Debian package of wireglobe from this source tree, as it is now
# (uncommitted changes included), and puts wireglobe_VERSION_ARCH.deb with
# its .buildinfo, .changes and debug symbols into OUTPUT_FOLDER. Runs lintian
# on the package when it is installed and keeps what it says in lintian.txt.
#
#   packaging/build-deb.sh OUTPUT_FOLDER
#
# Needs dpkg-dev, debhelper, cmake, a C++ compiler and the X11 headers
# (libx11-dev, libxrandr-dev); works offline. The tree itself is not
# touched: the build happens in a temporary copy.
set -eu

if [ $# -ne 1 ]; then
  echo "usage: $0 OUTPUT_FOLDER" >&2
  exit 2
fi
top=$(CDPATH='' cd -- "$(dirname -- "$0")/.." && pwd)
mkdir -p -- "$1"
out=$(CDPATH='' cd -- "$1" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/wireglobe-deb.XXXXXX")
trap 'rm -rf -- "$work"' EXIT INT TERM
source="$work/wireglobe"
mkdir "$source"

# The files of the tree: what git knows or would add, else everything but
# build folders and fetched packages.
if git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$top" ls-files -z --cached --others --exclude-standard |
    tar -C "$top" --null --ignore-failed-read -T - -cf - 2>/dev/null | tar -C "$source" -xf -
else
  tar -C "$top" --exclude='./build*' --exclude=./.git --exclude=node_modules -cf - . | tar -C "$source" -xf -
fi

log="$out/build-deb.log"
jobs=${WIREGLOBE_JOBS:-$(nproc 2>/dev/null || echo 2)}
if ! (cd "$source" && DEB_BUILD_OPTIONS="parallel=$jobs ${DEB_BUILD_OPTIONS:-}" \
      dpkg-buildpackage --build=binary --no-sign) >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "build-deb: dpkg-buildpackage failed; the whole log is in $log" >&2
  exit 1
fi

for file in "$work"/*.deb "$work"/*.ddeb "$work"/*.buildinfo "$work"/*.changes; do
  [ -e "$file" ] && cp -- "$file" "$out/"
done
deb="$out/$(basename "$(ls "$work"/wireglobe_*.deb)")"
echo "build-deb: $deb"

if command -v lintian >/dev/null 2>&1; then
  # lintian leaves a file of its own in TMPDIR: the copy's folder takes it.
  TMPDIR=$work lintian --display-info --pedantic "$deb" >"$out/lintian.txt" 2>"$out/lintian.err" || true
  if [ -s "$out/lintian.txt" ]; then
    sed 's/^/build-deb: /' "$out/lintian.txt"
  else
    echo "build-deb: lintian has nothing to say"
  fi
fi
