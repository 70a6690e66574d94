#!/bin/sh
# Runs ctest in a Windows build's folder (cmake/mingw-w64.cmake), whose tests
# run under wine, in that build's own wine prefix (never the user's ~/.wine):
#   scripts/wine-ctest.sh BUILD_FOLDER [ctest arguments]
# It makes the prefix the first time (about 10 s), starts the wine server and
# wine's own background processes before ctest and stops them after: each test
# then costs milliseconds instead of a wine start-up, and no background
# process of wine holds ctest's output open.
set -eu
if [ $# -lt 1 ] || [ ! -f "$1/CMakeCache.txt" ]; then
  echo "usage: $0 BUILD_FOLDER [ctest arguments] (a configured Windows build)" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
shift
WINEPREFIX=$(sed -n 's/^WIREGLOBE_WINEPREFIX:PATH=//p' "$build/CMakeCache.txt")
[ -n "$WINEPREFIX" ] || { echo "wine-ctest: $build is not a Windows build (no WIREGLOBE_WINEPREFIX)" >&2; exit 2; }
# No display: the unit tests draw in memory. No offer to install wine's Mono and
# Gecko, and nothing of wine's in the user's menus and file types (winemenubuilder).
WINEDEBUG=-all
WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
# wine keeps its server's folder in TMPDIR, and leaves it there: in the build.
TMPDIR=$build/wine-tmp
mkdir -p "$TMPDIR"
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES TMPDIR
unset DISPLAY WAYLAND_DISPLAY

stop_wine() { wineserver -k >/dev/null 2>&1 || true; }
trap stop_wine EXIT
trap 'exit 130' INT TERM
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "wine-ctest: making the wine prefix $WINEPREFIX" >&2
  wineboot -i </dev/null >"$build/wineboot.log" 2>&1 ||
    { cat "$build/wineboot.log" >&2; echo "wine-ctest: wineboot -i failed in $WINEPREFIX" >&2; exit 1; }
fi
# An already running server (wineboot's) stays up: -p then only fails to start another.
wineserver -p </dev/null >/dev/null 2>&1 || true
wine cmd /c exit </dev/null >/dev/null 2>&1
# The desktop (explorer /desktop) and rpcss start with the first program that
# asks for a window or a font, and keep its output open: a test's, which
# ctest then waits on until its timeout. Started here, they hold nothing.
wine rundll32.exe user32.dll,GetDesktopWindow </dev/null >/dev/null 2>&1 || true
status=0
ctest --test-dir "$build" "$@" || status=$?
stop_wine
wineserver -w >/dev/null 2>&1 || true
exit $status
