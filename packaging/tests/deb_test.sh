#!/bin/sh
# Builds the Debian package with packaging/build-deb.sh, unpacks it into a
# throw-away root (or takes the one unpack_package.sh made in FOLDER) and checks what it holds, what it depends on, that its
# manual page renders without warnings and that lintian finds no error.
set -eu
top=$(CDPATH='' cd -- "$(dirname -- "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/wireglobe-deb-test.XXXXXX")
trap 'rm -rf -- "$work"' EXIT INT TERM
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The package unpack_package.sh built and unpacked into $1, else one built here.
if [ $# -eq 1 ]; then
  built=$1
else
  built=$work/built
  "$top/packaging/tests/unpack_package.sh" "$built" >/dev/null
fi
set -- "$built"/out/wireglobe_*.deb
[ $# -eq 1 ] && [ -f "$1" ] || { echo "FAIL: expected one wireglobe_*.deb, found: $*" >&2; exit 1; }
deb=$1
root="$built/root"
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./||' | grep -v -e '/$' -e '^$' | sort >"$work/contents.txt"
echo "contents of $(basename "$deb"):"
sed 's/^/  /' "$work/contents.txt"

# The files a user relies on, and nothing built or staged by mistake.
expected="usr/bin/wireglobe
usr/libexec/wireglobe/wireglobe
usr/libexec/xscreensaver/wireglobe
usr/libexec/xsecurelock/wireglobe
usr/share/applications/screensavers/wireglobe.desktop
usr/share/doc/wireglobe/DATA-NOTICE
usr/share/doc/wireglobe/changelog.gz
usr/share/doc/wireglobe/copyright
usr/share/man/man1/wireglobe.1.gz
usr/share/wireglobe/data.dat
usr/share/xscreensaver/config/wireglobe.xml"
[ "$(cat "$work/contents.txt")" = "$expected" ] || fail "the package holds other files than: $expected"

launcher="$root/usr/bin/wireglobe"
[ -x "$launcher" ] && [ "$(head -c 9 "$launcher")" = "#!/bin/sh" ] || fail "usr/bin/wireglobe is not an executable sh script"
grep -q "^  program='/usr/libexec/wireglobe/wireglobe'$" "$launcher" || fail "the launcher does not fall back to /usr/libexec/wireglobe/wireglobe"
grep -q "^  data='/usr/share/wireglobe'$" "$launcher" || fail "the launcher does not fall back to /usr/share/wireglobe"
sh -n "$launcher" || fail "the launcher is not valid sh"
program="$root/usr/libexec/wireglobe/wireglobe"
[ -x "$program" ] && [ "$(head -c 4 "$program" | od -An -c | tr -d ' ')" = "177ELF" ] || fail "the private binary is not an executable ELF file"
# MATE's (and Xfce's) screen saver lists the entry, and runs its program from /usr/libexec/xscreensaver.
entry="$root/usr/share/applications/screensavers/wireglobe.desktop"
desktop-file-validate "$entry" >"$work/validate.txt" 2>&1 || fail "desktop-file-validate rejects the entry: $(cat "$work/validate.txt")"
grep -qx 'Exec=wireglobe' "$entry" && grep -qx 'TryExec=wireglobe' "$entry" || fail "the entry does not run wireglobe (Exec and TryExec)"
# xsecurelock runs a saver named without a path from /usr/libexec/xsecurelock.
for host_folder in xscreensaver xsecurelock; do
  [ "$(readlink "$root/usr/libexec/$host_folder/wireglobe")" = ../../bin/wireglobe ] ||
    fail "usr/libexec/$host_folder/wireglobe is not a link to ../../bin/wireglobe"
done
cmp -s "$root/usr/share/wireglobe/data.dat" "$top/data.dat" || fail "usr/share/wireglobe/data.dat is not the shipped data.dat"
grep -q "Natural Earth" "$root/usr/share/doc/wireglobe/copyright" && grep -q "^License: Expat" "$root/usr/share/doc/wireglobe/copyright" ||
  fail "the copyright file does not give the MIT (Expat) licence and the Natural Earth data's terms"

depends=$(dpkg-deb -f "$deb" Depends)
for library in libx11-6 libxrandr2 libwayland-client0 libfontconfig1 libfreetype6; do
  echo "$depends" | grep -Eq "(^|, )$library( |,|$)" || fail "Depends lacks $library: $depends"
done
version=$(sed -n 's/^project(wireglobe VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version) is not the project's $version (debian/changelog)"

manual="$root/usr/share/man/man1/wireglobe.1.gz"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$manual" 2>&1 >"$work/manual.txt") || fail "man -l failed: $warnings"
[ -z "$warnings" ] || fail "the manual page renders with warnings: $warnings"
grep -q "/usr/share/wireglobe/data.dat" "$work/manual.txt" || fail "the manual page does not name /usr/share/wireglobe/data.dat"

lintian_output="$built/out/lintian.txt"
if [ ! -f "$lintian_output" ]; then
  fail "lintian did not run (is it installed?)"
else
  echo "lintian:"
  sed 's/^/  /' "$lintian_output"
  ! grep -q '^E: ' "$lintian_output" || fail "lintian reports errors"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "the package is complete"
