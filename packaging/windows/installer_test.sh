#!/bin/sh
# wireglobe-setup.exe as a user runs it, silently (/S), under wine in a wine
# prefix of this test's own, over a screen saver the user had chosen before:
# the files in the user's programs folder (the .scr the same bytes as the one
# shipped), wireglobe chosen as the user's screen saver, its entry in the
# installed programs, nothing for all users; installed a second time, the
# same. Then its uninstaller, silently: every file and key gone and the
# user's earlier screen saver back. Again into a folder with spaces, removed
# by the command the installed programs' list runs.
#   installer_test.sh SETUP_EXE SCR
set -eu
setup=$1
scr=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/wireglobe-installer-test.XXXXXX")
WINEPREFIX=$work/prefix
# wine writes menu entries and file types into HOME, and leaves its server's
# folder in TMPDIR: folders of the test's own.
HOME=$work/home
TMPDIR=$work/tmp
mkdir "$HOME" "$TMPDIR"
WINEDEBUG=-all
WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES HOME TMPDIR
# A silent install opens no window: no display.
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf -- "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
failures=0
fail() { printf 'FAIL: %s\n' "$*" >&2; failures=$((failures + 1)); }

# wine's own programs, bounded: a hung one fails the test, never stalls it.
run_wine() { timeout 120 wine "$@" </dev/null 2>>"$work/wine.log"; }
# One registry value as `reg query` prints it ("" when it is missing).
value_of() {
  run_wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' |
    sed -n "s/^    $(printf '%s' "$2" | sed 's/[.]/\\./g')    REG_[A-Z_]*    //p"
}
key_exists() { run_wine reg query "$1" >/dev/null 2>&1; }
# A command line as Windows runs it, quotes and spaces as typed: wine's own
# quoting of its arguments would change them, so it goes through a batch file.
run_line() {
  printf '@%s\r\n' "$1" >"$work/line.bat"
  run_wine cmd /c "$(winepath -w "$work/line.bat")"
}
# Waits for every program of the prefix to end (the uninstaller runs on as a
# copy of itself after the one started returns).
wait_for_wine() { timeout 60 wineserver -w || fail "wine's programs still run 60 s after $1"; }

desktop='HKCU\Control Panel\Desktop'
uninstall='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\wireglobe'
machine_uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\wireglobe'

timeout 120 wineboot -i </dev/null >"$work/wineboot.log" 2>&1 ||
  { cat "$work/wineboot.log" >&2; echo "FAIL: wineboot -i could not make the prefix" >&2; exit 1; }
# The screen saver the user had before.
run_wine reg add "$desktop" /v SCRNSAVE.EXE /t REG_SZ /d 'C:\windows\system32\earlier.scr' /f >/dev/null
run_wine reg add "$desktop" /v ScreenSaveActive /t REG_SZ /d 0 /f >/dev/null
local_app_data=$(run_wine cmd /c 'echo %LOCALAPPDATA%' | tr -d '\r')
[ -n "$local_app_data" ] || { echo "FAIL: no LOCALAPPDATA in the prefix" >&2; exit 1; }

# What an install into the Windows folder $1 leaves, after the install named $2.
check_installed() {
  unix_folder=$(winepath -u "$1" 2>/dev/null)
  for file in wireglobe.scr LICENSE.txt DATA-NOTICE.txt uninstall.exe; do
    [ -f "$unix_folder/$file" ] || fail "after $2, $1\\$file is missing"
  done
  cmp -s "$scr" "$unix_folder/wireglobe.scr" || fail "after $2, the installed wireglobe.scr is not the shipped one ($scr)"
  [ "$(value_of "$desktop" SCRNSAVE.EXE)" = "$1\\wireglobe.scr" ] ||
    fail "after $2, SCRNSAVE.EXE is \"$(value_of "$desktop" SCRNSAVE.EXE)\", not $1\\wireglobe.scr"
  [ "$(value_of "$desktop" ScreenSaveActive)" = 1 ] ||
    fail "after $2, ScreenSaveActive is \"$(value_of "$desktop" ScreenSaveActive)\", not 1"
  [ "$(value_of "$uninstall" DisplayName)" = "wireglobe screen saver" ] ||
    fail "after $2, no entry in the installed programs ($uninstall)"
  [ "$(value_of "$uninstall" QuietUninstallString)" = "\"$1\\uninstall.exe\" /S" ] ||
    fail "after $2, the entry's QuietUninstallString is \"$(value_of "$uninstall" QuietUninstallString)\""
  run_wine uninstaller --list | tr -d '\r' | grep -q '|||wireglobe screen saver$' ||
    fail "after $2, wine's list of installed programs does not show wireglobe"
  ! key_exists "$machine_uninstall" || fail "after $2, the per-user install wrote $machine_uninstall"
}

# Nothing left of an install into $1 after the uninstall named $2, and the
# user's earlier screen saver back.
check_uninstalled() {
  unix_folder=$(winepath -u "$1" 2>/dev/null)
  [ ! -e "$unix_folder" ] || fail "after $2, $1 still holds: $(ls -A "$unix_folder" | tr '\n' ' ')"
  ! key_exists "$uninstall" || fail "after $2, $uninstall is still there"
  run_wine uninstaller --list | tr -d '\r' | grep -q 'wireglobe' && fail "after $2, wine still lists wireglobe"
  [ "$(value_of "$desktop" SCRNSAVE.EXE)" = 'C:\windows\system32\earlier.scr' ] ||
    fail "after $2, SCRNSAVE.EXE is \"$(value_of "$desktop" SCRNSAVE.EXE)\", not the earlier screen saver"
  [ "$(value_of "$desktop" ScreenSaveActive)" = 0 ] ||
    fail "after $2, ScreenSaveActive is \"$(value_of "$desktop" ScreenSaveActive)\", not the earlier 0"
}

# Into the user's programs folder, twice (a reinstall over itself), then its
# uninstaller run by name.
folder="$local_app_data\\Programs\\wireglobe"
for round in first second; do
  run_wine "$setup" /S || fail "the $round silent install ended with status $?"
  wait_for_wine "the $round install"
  check_installed "$folder" "the $round install"
done
run_wine "$folder\\uninstall.exe" /S || fail "the silent uninstall ended with status $?"
wait_for_wine "the uninstall"
check_uninstalled "$folder" "the uninstall"

# Into a folder of the user's choice with spaces in its name (/D=, which
# takes no quotes), then uninstalled as the installed programs' list runs
# it: its QuietUninstallString as the command line.
folder='C:\My Screen Savers\wireglobe'
run_line "$(winepath -w "$setup") /S /D=$folder" || fail "the silent install into $folder ended with status $?"
wait_for_wine "the install into $folder"
check_installed "$folder" "the install into $folder"
quiet=$(value_of "$uninstall" QuietUninstallString)
run_line "$quiet" || fail "$quiet ended with status $?"
wait_for_wine "$quiet"
check_uninstalled "$folder" "$quiet"

[ "$failures" -eq 0 ] || { cat "$work/wine.log" >&2; exit 1; }
echo "installer: silent installs, reinstall and uninstalls in $WINEPREFIX, into the programs folder and $folder"
