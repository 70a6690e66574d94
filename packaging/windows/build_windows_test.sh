#!/bin/sh
# The README's Windows line as typed: scripts/build-windows.sh OUTPUT_FOLDER
# writes wireglobe.scr, wireglobe-setup.exe and the zip there, and a second
# run over them works too. The .scr is a 64-bit GUI program that needs no DLL
# beside it (only the system's own), the zip holds what it should, and the
# installer is a 64-bit Windows program.
#   build_windows_test.sh SOURCE_TREE VERSION
set -eu
top=$1
version=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/wireglobe-build-windows-test.XXXXXX")
trap 'rm -rf -- "$work"' EXIT INT TERM
failures=0
fail() { printf 'FAIL: %s\n' "$*" >&2; failures=$((failures + 1)); }

for run in first second; do
  (cd "$work" && WIREGLOBE_JOBS=${WIREGLOBE_JOBS:-4} "$top/scripts/build-windows.sh" out) >"$work/$run.log" 2>&1 ||
    { cat "$work/$run.log" >&2; echo "FAIL: the $run scripts/build-windows.sh out failed" >&2; exit 1; }
done
listed=$(cd "$work/out" && ls -A | sort | tr '\n' ' ')
[ "$listed" = "wireglobe-$version-windows.zip wireglobe-setup.exe wireglobe.scr " ] ||
  fail "out/ holds $listed, not wireglobe.scr, wireglobe-setup.exe and wireglobe-$version-windows.zip"

# The PE header: "PE\0\0", then the machine (0x8664, x86-64), and in the
# optional header its magic (0x20b, PE32+) and subsystem (2, GUI: no console).
pe_field() { od -An -tu"$3" -j"$(($(od -An -tu4 -j60 -N4 "$1") + $2))" -N"$3" "$1" | tr -d ' '; }
for program in wireglobe.scr wireglobe-setup.exe; do
  [ "$(pe_field "$work/out/$program" 4 2)" = 34404 ] || fail "$program is not an x86-64 Windows program"
  [ "$(pe_field "$work/out/$program" 24 2)" = 523 ] || fail "$program is not 64-bit (PE32+)"
  [ "$(pe_field "$work/out/$program" 92 2)" = 2 ] || fail "$program is not a GUI program"
done
# Only DLLs every Windows has: the C and C++ runtimes and winpthread are linked in.
dlls=$(x86_64-w64-mingw32-objdump -p "$work/out/wireglobe.scr" | sed -n 's/^[[:space:]]*DLL Name: //p' |
  tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
for dll in $dlls; do
  case "$dll" in
    kernel32.dll | user32.dll | gdi32.dll | advapi32.dll | wtsapi32.dll | shell32.dll | ole32.dll | msvcrt.dll) ;;
    *) fail "wireglobe.scr needs $dll beside it (it needs: $dlls)" ;;
  esac
done
"$top/packaging/windows/zip_test.sh" "$work/out/wireglobe-$version-windows.zip" "$work/out/wireglobe.scr" "$top" ||
  failures=$((failures + 1))

[ "$failures" -eq 0 ] || exit 1
echo "build-windows: out/ holds the .scr (needing $dlls), the installer and the zip"
