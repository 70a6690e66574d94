#!/bin/sh
# Builds the Windows saver on this Linux machine with mingw-w64 and puts what
# a Windows user downloads into OUTPUT_FOLDER:
#   wireglobe.scr                     the saver, its coastline data inside it
#   wireglobe-setup.exe               installs it for the current user and
#                                     chooses it as the screen saver
#   wireglobe-VERSION-windows.zip     the .scr with LICENSE.txt and DATA-NOTICE.txt
#
#   scripts/build-windows.sh OUTPUT_FOLDER
#   WIREGLOBE_JOBS=2 scripts/build-windows.sh out   compiles on 2 cores (default: all)
# Installs the Debian packages it needs that are missing (scripts/deps.sh
# windows), and builds in build-windows-release/ (Release, no tests), so
# that the test build in build-windows/ is left as it is.
set -eu
if [ $# -ne 1 ]; then
  echo "usage: $0 OUTPUT_FOLDER" >&2
  exit 2
fi
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build-windows-release
jobs=${WIREGLOBE_JOBS:-$(nproc)}
mkdir -p -- "$1"
out=$(CDPATH='' cd -- "$1" && pwd)

"$top/scripts/deps.sh" windows
echo "build-windows: building wireglobe.scr, the installer and the zip in $build (Release)" >&2
cmake -S "$top" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_TESTING=OFF -DWIREGLOBE_WERROR=OFF >/dev/null
cmake --build "$build" --target wireglobe_windows_downloads -j"$jobs"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
for file in wireglobe.scr wireglobe-setup.exe "wireglobe-$version-windows.zip"; do
  cp -- "$build/dist/$file" "$out/$file"
done
echo "build-windows: wrote wireglobe.scr, wireglobe-setup.exe and wireglobe-$version-windows.zip to $out" >&2
