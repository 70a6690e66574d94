#!/bin/sh
# The Windows saver's cost under wine next to the X11 saver's, in one run, each
# on a private Xvfb of its own (1920x1080, 24 bits, 96 dpi), watched from
# outside by wireglobe_saver_probe: frames on screen (DAMAGE), the saver's CPU
# and the X server's, and for wine the CPU of its own processes (wineserver,
# services, explorer...) besides. Prints a table.
#
#   bench/windows.sh [SECONDS]     SECONDS of steady running each, default 10
#
# Builds build-bench/ (Linux) and build-bench-windows/ (the cross build, with
# a wine prefix of its own, made once). A real Windows GDI cannot be measured
# here: wine's figures say what our own drawing costs, and what wine adds.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/private_xvfb.sh"
seconds=${1:-10}
case $seconds in
'' | *[!0-9]*) echo "bench/windows.sh: the seconds must be a whole number, e.g. 20" >&2; exit 2 ;;
esac
linux=${WIREGLOBE_BUILD:-$top/build-bench}
windows=${WIREGLOBE_WINDOWS_BUILD:-$top/build-bench-windows}

"$top/scripts/deps.sh" test
cmake -S "$top" -B "$linux" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DWIREGLOBE_BENCH=ON \
    -DWIREGLOBE_WERROR=OFF >/dev/null
cmake --build "$linux" --target wireglobe wireglobe_saver_probe -j"${WIREGLOBE_JOBS:-$(nproc)}" >/dev/null
cmake -S "$top" -B "$windows" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBUILD_TESTING=OFF -DWIREGLOBE_WERROR=OFF >/dev/null
cmake --build "$windows" --target wireglobe_scr -j"${WIREGLOBE_JOBS:-$(nproc)}" >/dev/null

prefix=$windows/wine-prefix
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$prefix/system.reg" ]; then
    wineboot -i >/dev/null 2>&1
    wineserver -w
fi

work=$(mktemp -d)
server_pid=
cleanup() {
    WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
    if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

# CPU seconds (user and system) of this prefix's wine processes but the saver's, summed.
wine_processes_cpu() {  # PID of the saver to leave out, or 0
    total=0
    for status in /proc/[0-9]*/stat; do
        pid=${status#/proc/}
        pid=${pid%/stat}
        [ "$pid" = "$1" ] && continue
        { tr '\0' '\n' <"/proc/$pid/environ" | grep -qx "WINEPREFIX=$prefix"; } 2>/dev/null || continue
        ticks=$(sed 's/.*) //' "$status" 2>/dev/null | awk '{ print $12 + $13 }') || continue
        total=$((total + ticks))
    done
    awk -v t="$total" -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.3f", t / hz }'
}

run_probe() {  # NAME COMMAND...
    name=$1
    shift
    start_xvfb "$work" "$name" 1920x1080 96
    server_pid=$xvfb_pid
    DISPLAY=$xvfb_display "$linux/bench/wireglobe_saver_probe" --seconds "$seconds" --server-pid "$server_pid" -- "$@" \
        >"$work/$name.txt"
    kill "$server_pid"
    wait "$server_pid" 2>/dev/null || true
    server_pid=
}

# The X11 saver reads data.dat from the folder it starts in.
(cd "$top" && run_probe x11 "$linux/wireglobe")
# wine's own processes, started before and idle when the saver starts.
start_xvfb "$work" wine-idle 1920x1080 96
server_pid=$xvfb_pid
DISPLAY=$xvfb_display wineserver -p
DISPLAY=$xvfb_display wine cmd /c exit >/dev/null 2>&1
sleep 2
idle_before=$(wine_processes_cpu 0)
sleep "$seconds"
idle_after=$(wine_processes_cpu 0)
wineserver -k
kill "$server_pid"
wait "$server_pid" 2>/dev/null || true
server_pid=
wine_before=$(wine_processes_cpu 0)
started=$(date +%s.%N)
(cd "$work" && run_probe windows wine "$windows/wireglobe.scr" /s)
ended=$(date +%s.%N)
wine_after=$(wine_processes_cpu 0)

value() { sed -n "s/^$2=//p" "$work/$1.txt"; }
share() { awk -v a="$1" -v b="$2" -v s="$3" 'BEGIN { printf "%.1f", 100 * (b - a) / s }'; }
wine_share=$(share "$wine_before" "$wine_after" "$(awk -v a="$started" -v b="$ended" 'BEGIN { print b - a }')")
idle_share=$(share "$idle_before" "$idle_after" "$seconds")
both() { awk -v a="$(value "$1" saver_cpu_ms_per_frame)" -v b="$(value "$1" server_cpu_ms_per_frame)" \
    'BEGIN { printf "%.3f", a + b }'; }
both_ratio=$(awk -v w="$(both windows)" -v x="$(both x11)" 'BEGIN { printf "%.2f", w / x }')
ratio=$(awk -v w="$(value windows saver_cpu_ms_per_frame)" -v x="$(value x11 saver_cpu_ms_per_frame)" \
    'BEGIN { printf "%.2f", w / x }')

echo "wireglobe on Xvfb 1920x1080x24 at 96 dpi, $seconds s each, $(nproc) CPUs,\
 $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
echo
echo "| | X11 saver | Windows saver under wine |"
echo "|---|---|---|"
echo "| Frames a second on screen | $(value x11 fps) | $(value windows fps) |"
echo "| The saver's CPU, a frame | $(value x11 saver_cpu_ms_per_frame) ms | $(value windows saver_cpu_ms_per_frame) ms ($ratio x) |"
echo "| The saver and Xvfb, a frame (on X11 the server draws) | $(both x11) ms | $(both windows) ms ($both_ratio x) |"
echo "| The saver's CPU, % of a core | $(value x11 saver_cpu_percent) | $(value windows saver_cpu_percent) |"
echo "| Xvfb's CPU, % of a core | $(value x11 server_cpu_percent) | $(value windows server_cpu_percent) |"
echo "| wine's own processes, % of a core | - | $wine_share while it runs ($idle_share idle, no program) |"
echo "| Launch to first frame on screen | $(value x11 startup_ms) ms | $(value windows startup_ms) ms |"
