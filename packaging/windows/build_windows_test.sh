#!/bin/sh
# The README's Windows line as typed, in a copy of the tree as on a fresh
# clone: scripts/build-windows.sh OUTPUT_FOLDER writes wireglobe.scr,
# wireglobe-setup.exe and the zip there, and a second run over them works
# too. The .scr is a 64-bit GUI program that needs no DLL beside it (only
# the system's own), the zip holds what it should, and the installer is a
# 64-bit Windows program.
#   build_windows_test.sh SOURCE_TREE VERSION    WIREGLOBE_JOBS (default 4) cores to build with
set -eu
top=$1
version=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/wireglobe-build-windows-test.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
trap 'exit 130' INT TERM
failures=0
fail() { printf 'FAIL: %s\n' "$*" >&2; failures=$((failures + 1)); }

# The one line of the README that runs the script, as its reader types it.
line=$(sed -n 's/^    \(scripts\/build-windows\.sh .*\)$/\1/p' "$top/README.md")
[ "$(printf '%s\n' "$line" | grep -c .)" = 1 ] ||
  { echo "FAIL: README.md has not one indented line scripts/build-windows.sh ...: \"$line\"" >&2; exit 1; }
out_name=${line#scripts/build-windows.sh }
# The tracked files, as the tree has them now, and nothing of its build folders.
clone=$work/clone
mkdir "$clone"
git -C "$top" ls-files -z --cached --others --exclude-standard |
  tar -C "$top" --null -T - --ignore-failed-read -cf - 2>/dev/null | tar -C "$clone" -xf -
[ -x "$clone/scripts/build-windows.sh" ] || { echo "FAIL: the copy of $top lacks scripts/build-windows.sh" >&2; exit 1; }

for run in first second; do
  (cd "$clone" && WIREGLOBE_JOBS=${WIREGLOBE_JOBS:-4} sh -c "$line") >"$work/$run.log" 2>&1 ||
    { tail -n 40 "$work/$run.log" >&2; echo "FAIL: the $run $line failed" >&2; exit 1; }
done
out=$clone/$out_name
listed=$(cd "$out" && ls -A | sort | tr '\n' ' ')
[ "$listed" = "wireglobe-$version-windows.zip wireglobe-setup.exe wireglobe.scr " ] ||
  fail "$out_name/ holds $listed, not wireglobe.scr, wireglobe-setup.exe and wireglobe-$version-windows.zip"

# The PE header: "PE\0\0", then the machine (0x8664, x86-64), and in the
# optional header its magic (0x20b, PE32+) and subsystem (2, GUI: no console).
pe_field() { od -An -tu"$3" -j"$(($(od -An -tu4 -j60 -N4 "$1") + $2))" -N"$3" "$1" | tr -d ' '; }
for program in wireglobe.scr wireglobe-setup.exe; do
  [ "$(pe_field "$out/$program" 4 2)" = 34404 ] || fail "$program is not an x86-64 Windows program"
  [ "$(pe_field "$out/$program" 24 2)" = 523 ] || fail "$program is not 64-bit (PE32+)"
  [ "$(pe_field "$out/$program" 92 2)" = 2 ] || fail "$program is not a GUI program"
done
# Only DLLs every Windows has: the C and C++ runtimes and winpthread are linked in.
dlls=$(x86_64-w64-mingw32-objdump -p "$out/wireglobe.scr" | sed -n 's/^[[:space:]]*DLL Name: //p' |
  tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
for dll in $dlls; do
  case "$dll" in
    kernel32.dll | user32.dll | gdi32.dll | advapi32.dll | wtsapi32.dll | shell32.dll | ole32.dll | msvcrt.dll) ;;
    *) fail "wireglobe.scr needs $dll beside it (it needs: $dlls)" ;;
  esac
done
"$top/packaging/windows/zip_test.sh" "$out/wireglobe-$version-windows.zip" "$out/wireglobe.scr" "$top" ||
  failures=$((failures + 1))

[ "$failures" -eq 0 ] || exit 1
echo "build-windows: $line: $out_name/ holds the .scr (needing $dlls), the installer and the zip"
