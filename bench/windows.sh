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

export WINEPREFIX="$windows/wine-prefix"
. "$top/bench/wine_session.sh"
wine_prefix_ready

work=$(mktemp -d)
server_pid=
cleanup() {
    stop_wine_session
    if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

run_probe() {  # NAME PROBE_OPTIONS... -- COMMAND...
    name=$1
    shift
    DISPLAY=$xvfb_display "$linux/bench/wireglobe_saver_probe" --seconds "$seconds" --server-pid "$server_pid" "$@" \
        >"$work/$name.txt"
}

# The X11 saver reads data.dat from the folder it starts in.
start_xvfb "$work" x11 1920x1080 96
server_pid=$xvfb_pid
(cd "$top" && run_probe x11 -- "$linux/wireglobe")
kill "$server_pid"
wait "$server_pid" 2>/dev/null || true

# wine's own processes start first and settle; their idle cost, then the
# same processes while the saver runs, over the probe's own stretch.
start_xvfb "$work" windows 1920x1080 96
server_pid=$xvfb_pid
start_wine_session "$xvfb_display"
helpers=$(wine_process_pids | sed 's/^/--helper-pid /' | tr '\n' ' ')
cpu_of() { for pid in $(wine_process_pids); do sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null; done |
    awk -v hz="$(getconf CLK_TCK)" '{ t += $12 + $13 } END { printf "%.3f", t / hz }'; }
idle_before=$(cpu_of)
sleep "$seconds"
idle_after=$(cpu_of)
idle_share=$(awk -v a="$idle_before" -v b="$idle_after" -v s="$seconds" 'BEGIN { printf "%.1f", 100 * (b - a) / s }')
# Where the saver's CPU goes: samples in its own code (the .scr's image,
# which wine maps at its preferred base) against wine's libraries and the
# kernel, over the probe's stretch, when perf may watch the saver.
profile_the_saver() {
    for _ in $(seq 100); do
        saver_pid=$(pgrep -n -x wireglobe.scr) && break
        sleep 0.1
    done
    [ -n "${saver_pid:-}" ] || return 0
    sleep 2
    perf record -q -o "$work/saver.perf" -p "$saver_pid" -- sleep $((seconds - 2)) >/dev/null 2>&1 || true
}
own_share=
if command -v perf >/dev/null && perf record -q -o "$work/probe.perf" -- true >/dev/null 2>&1; then
    profile_the_saver &
    profiler=$!
fi
# shellcheck disable=SC2086 # one option and one pid a word
(cd "$work" && run_probe windows $helpers -- wine "$windows/wireglobe.scr" /s)
if [ -n "${profiler:-}" ]; then
    wait "$profiler"
    image=$(x86_64-w64-mingw32-objdump -p "$windows/wireglobe.scr" |
        awk '$1 == "ImageBase" { base = $2 } $1 == "SizeOfImage" { size = $2 } END { print base, size }')
    [ -s "$work/saver.perf" ] && own_share=$(perf script -i "$work/saver.perf" -F ip 2>/dev/null |
        awk -v image="$image" '
            function hex(text,  value, n) {  # mawk has no strtonum
                value = 0
                for (n = 1; n <= length(text); n++) value = value * 16 + index("0123456789abcdef", substr(tolower(text), n, 1)) - 1
                return value
            }
            BEGIN { split(image, i, " "); base = hex(i[1]); end = base + hex(i[2]) }
            { ip = hex($1); all++; if (ip >= base && ip < end) own++ }
            END { if (all > 0) printf "%.1f", 100 * own / all }')
fi

value() { sed -n "s/^$2=//p" "$work/$1.txt"; }
sum() { awk -v a="$1" -v b="$2" -v c="${3:-0}" 'BEGIN { printf "%.3f", a + b + c }'; }
ratio() { awk -v w="$1" -v x="$2" 'BEGIN { printf "%.2f", w / x }'; }
x11_saver=$(value x11 saver_cpu_ms_per_frame)
x11_both=$(sum "$x11_saver" "$(value x11 server_cpu_ms_per_frame)")
win_saver=$(value windows saver_cpu_ms_per_frame)
win_both=$(sum "$win_saver" "$(value windows server_cpu_ms_per_frame)")
win_all=$(sum "$win_both" "$(value windows helpers_cpu_ms_per_frame)")

echo "wireglobe on Xvfb 1920x1080x24 at 96 dpi, $seconds s each, $(nproc) CPUs,\
 $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
echo
echo "| | X11 saver | Windows saver under wine |"
echo "|---|---|---|"
echo "| Frames a second on screen | $(value x11 fps) | $(value windows fps) |"
echo "| The saver's CPU, a frame | $x11_saver ms | $win_saver ms ($(ratio "$win_saver" "$x11_saver") x) |"
echo "| The saver and Xvfb, a frame (on X11 the server draws) | $x11_both ms | $win_both ms\
 ($(ratio "$win_both" "$x11_both") x) |"
echo "| The saver, Xvfb and wine's own processes, a frame | $x11_both ms | $win_all ms\
 ($(ratio "$win_all" "$x11_both") x) |"
echo "| The saver's CPU, % of a core | $(value x11 saver_cpu_percent) | $(value windows saver_cpu_percent) |"
echo "| Xvfb's CPU, % of a core | $(value x11 server_cpu_percent) | $(value windows server_cpu_percent) |"
echo "| wine's own processes, % of a core | - | $(value windows helpers_cpu_percent) while it runs\
 ($idle_share idle, no program) |"
echo "| Launch to first frame on screen | $(value x11 startup_ms) ms | $(value windows startup_ms) ms |"
if [ -n "$own_share" ]; then
    own_ms=$(awk -v s="$own_share" -v ms="$win_saver" 'BEGIN { printf "%.3f", s * ms / 100 }')
    echo
    echo "Of the Windows saver's CPU, $own_share % of perf's samples lie in its own code: $own_ms ms a frame,\
 $(ratio "$own_ms" "$x11_both") x the X11 saver and Xvfb's frame; the rest is wine's libraries and the kernel."
fi
