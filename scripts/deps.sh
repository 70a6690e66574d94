#!/bin/sh
# Installs whatever Debian packages the saver needs and are missing.
#   scripts/deps.sh run    what building and running the saver needs
#   scripts/deps.sh unit   that, plus Google Test and clang-format 14: all the unit tests use
#   scripts/deps.sh test   that, plus everything the other tests and benchmarks use,
#                          the Windows build's included
#   scripts/deps.sh windows   what cross-building wireglobe.scr, its installer and
#                          zip, and running its tests under wine need
#   scripts/deps.sh picture   what scripts/screenshot.sh needs
#   scripts/deps.sh --list test   prints a list's packages, one a line, and installs nothing
# The configure checks (cmake/required_packages.cmake) name packages of
# these lists; the README's "What it needs" and docs/testing.md name every one.
set -eu

run_packages="build-essential cmake pkg-config libx11-dev libxrandr-dev libxext-dev libxss-dev libx11-xcb-dev \
  libwayland-dev wayland-protocols libfreetype-dev libfontconfig-dev fonts-dejavu-core"
# The window managers and compositors the end-to-end tests run the saver under
# (kwin and mutter on their own session bus: dbus-daemon's dbus-run-session),
# kwin's scale changed by kscreen-doctor (on Qt's Wayland platform), and Mir.
desktop_packages="openbox tint2 xfwm4 i3 fluxbox twm xdotool wmctrl x11-utils \
  sway swayidle grim wtype wlr-randr weston xwayland cage phoc kwin-wayland mutter \
  libkf5screen-bin qtwayland5 mir-demos mir-platform-graphics-x"
# The screen saver hosts the end-to-end tests run the saver in (xscreensaver
# without its recommends: the daemon, none of its other display programs),
# the session bus MATE's needs, the check of the saver's .desktop entry, and
# the README's idle launchers (xss-lock with a stand-in for logind in Python),
# and the accessibility bus through which a test reads what xscreensaver's
# settings show.
host_packages="xscreensaver xsecurelock mate-screensaver dbus-daemon desktop-file-utils \
  xss-lock xautolock python3-dbus python3-gi at-spi2-core gir1.2-atspi-2.0"
# clang-format-14 for the check of the code's layout (scripts/check-format.sh).
unit_packages="$run_packages libgtest-dev googletest clang-format-14"
# mingw-w64's posix-threads compilers (the plain packages bring the resource
# compiler), Google Test's sources to build with them, wine to run the tests
# and the saver, NSIS for the installer, and Xorg's dummy driver, whose
# outputs wine sees as monitors (the tests of two).
windows_packages="cmake g++-mingw-w64-x86-64-posix g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 googletest \
  wine wine64 nsis zip xserver-xorg-video-dummy"
test_packages="$unit_packages $windows_packages libxtst-dev libxfixes-dev libbenchmark-dev \
  xvfb x11-xserver-utils xauth nodejs npm dpkg-dev debhelper lintian man-db \
  libxres-dev libxdamage-dev libxcomposite-dev clang-14 libclang-rt-14-dev git jq uidmap $desktop_packages $host_packages"

picture_packages="$run_packages xvfb x11-apps imagemagick"

list_only=false
if [ "${1:-}" = --list ]; then
  list_only=true
  shift
fi
case "${1:-run}" in
  run) wanted=$run_packages ;;
  unit) wanted=$unit_packages ;;
  test) wanted=$test_packages ;;
  windows) wanted=$windows_packages ;;
  picture) wanted=$picture_packages ;;
  *) echo "usage: $0 [--list] [run|unit|test|windows|picture]" >&2; exit 2 ;;
esac

if $list_only; then
  for package in $wanted; do echo "$package"; done
  exit 0
fi

# node and npm may come from elsewhere than Debian (nodesource bundles npm
# into its nodejs, which then conflicts with Debian's npm): a working command
# is enough.
provided_by_command() {
  case "$1" in
    nodejs) command -v node >/dev/null 2>&1 ;;
    npm) command -v npm >/dev/null 2>&1 ;;
    *) return 1 ;;
  esac
}

missing=""
for package in $wanted; do
  provided_by_command "$package" && continue
  status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
  [ "$status" = installed ] || missing="$missing $package"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=""
elif command -v sudo >/dev/null 2>&1; then
  as_root="sudo"
else
  echo "deps: these Debian packages are missing and there is no sudo to install them:$missing" >&2
  exit 1
fi
echo "deps: installing$missing" >&2
$as_root apt-get update -qq
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y -qq --no-install-recommends $missing >/dev/null
