#!/bin/sh
# The README's install lines as typed on a copy of the tree (sudo a stand-in
# that runs the command, DESTDIR a stage), then its uninstall line: the build
# prints no warning, the install puts every file the hosts need, and the
# uninstall takes away all of them and the README's link for MATE's screen
# saver, leaving no file in the stage.
#   tests/install_lines_test.sh        WIREGLOBE_JOBS (default 4) cores to build with
set -eu
top=$(CDPATH='' cd -- "$(dirname -- "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/wireglobe-install-lines.XXXXXX")
trap 'rm -rf -- "$work"' EXIT INT TERM
fail() { echo "FAIL: $*" >&2; exit 1; }

clone=$work/clone
mkdir "$clone" "$work/bin"
git -C "$top" ls-files -z --cached --others --exclude-standard |
  tar -C "$top" --null -T - --ignore-failed-read -cf - 2>/dev/null | tar -C "$clone" -xf -
printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/sudo"
stage=$work/stage

# The indented lines of the README's "With CMake:" block.
sed -n '/^With CMake:$/,/^[^ ]/p' "$top/README.md" | sed -n 's/^    //p' >"$work/lines"
[ "$(wc -l <"$work/lines")" -eq 4 ] || fail "the README's \"With CMake:\" block is not four lines: $(cat "$work/lines")"
install_lines=$(grep -v -- '--target uninstall' "$work/lines")
uninstall_line=$(grep -- '--target uninstall' "$work/lines") || fail "the README gives no uninstall line"

type_line() {
  echo "typed: $1"
  (cd "$clone" && PATH="$work/bin:$PATH" DESTDIR=$stage CMAKE_BUILD_PARALLEL_LEVEL=${WIREGLOBE_JOBS:-4} \
    sh -c "$1") >>"$work/typed.log" 2>&1 || { tail -n 30 "$work/typed.log" >&2; fail "\"$1\" failed"; }
}
echo "$install_lines" | while IFS= read -r line; do type_line "$line"; done
if grep -n 'warning:' "$work/typed.log" >&2; then fail "the README's build prints warnings"; fi

for file in bin/wireglobe libexec/wireglobe/wireglobe share/wireglobe/data.dat share/man/man1/wireglobe.1 \
    share/applications/screensavers/wireglobe.desktop share/xscreensaver/config/wireglobe.xml \
    libexec/xscreensaver/wireglobe libexec/xsecurelock/wireglobe share/doc/wireglobe/DATA-NOTICE; do
  [ -e "$stage/usr/local/$file" ] || fail "the install did not put usr/local/$file"
done
# The README's link for MATE's screen saver, made in the stage.
mkdir -p "$stage/usr/libexec/xscreensaver"
ln -s /usr/local/bin/wireglobe "$stage/usr/libexec/xscreensaver/"

type_line "$uninstall_line"
left=$(find "$stage" ! -type d)
[ -z "$left" ] || fail "the uninstall left: $left"
own=$(find "$stage" -type d \( -name wireglobe -o -name xscreensaver -o -name xsecurelock -o -name screensavers \) \
  ! -path "$stage/usr/libexec/xscreensaver")
[ -z "$own" ] || fail "the uninstall left wireglobe's folders: $own"
echo "install lines: $(echo "$install_lines" | wc -l) typed, no warning; the uninstall left no file"
