#!/bin/sh
# Measures wireglobe on a private Xvfb (1920x1080, 24 bits, 96 dpi unless
# told otherwise): the benchmarks of a frame's work and of reading data.dat,
# then the real saver for a stretch of steady running, watched from outside.
# Prints a table.
#
#   bench/run.sh [SECONDS [WIDTHxHEIGHT [DPI]]]
#       SECONDS defaults to 10 (e.g. 600 for a ten-minute memory check);
#       e.g. bench/run.sh 20 3840x2160 192 for a HiDPI screen.
#
# WIREGLOBE_BUILD names the build folder (default: build-bench/ at the top,
# a folder of its own, so that it never changes the build of scripts/run.sh
# or scripts/test.sh).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/private_xvfb.sh"
build=${WIREGLOBE_BUILD:-$top/build-bench}
seconds=${1:-10}
screen_size=${2:-1920x1080}
dots_per_inch=${3:-96}
if ! printf '%s\n' "$screen_size" | grep -Eq '^[0-9]+x[0-9]+$'; then
    echo "bench/run.sh: the screen size must be WIDTHxHEIGHT, e.g. 3840x2160" >&2
    exit 2
fi
case $dots_per_inch in
'' | *[!0-9]*) echo "bench/run.sh: the dpi must be a whole number, e.g. 192" >&2; exit 2 ;;
esac

"$top/scripts/deps.sh" test  # Google Benchmark, Xvfb and jq among them
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DWIREGLOBE_BENCH=ON \
    -DWIREGLOBE_WERROR=OFF >/dev/null
cmake --build "$build" --target wireglobe wireglobe_bench wireglobe_saver_probe wireglobe_thin_line_diff -j"$(nproc)" >/dev/null

work=$(mktemp -d)
server_pid=
cleanup() {
    if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

start_xvfb "$work" xvfb "$screen_size" "$dots_per_inch"
server_pid=$xvfb_pid
DISPLAY=$xvfb_display
export DISPLAY

WIREGLOBE_BENCH_SERVER_PID=$server_pid "$build/bench/wireglobe_bench" --benchmark_min_time=2 \
    --benchmark_out="$work/bench.json" --benchmark_out_format=json >"$work/bench.txt" 2>"$work/bench.err" || {
    cat "$work/bench.txt" "$work/bench.err" >&2
    exit 1
}
# The saver reads data.dat from the folder it starts in.
(cd "$top" && "$build/bench/wireglobe_saver_probe" --seconds "$seconds" --server-pid "$server_pid" -- "$build/wireglobe") \
    >"$work/probe.txt"

"$build/bench/wireglobe_thin_line_diff" 100 >"$work/thin.txt"

counter() {  # benchmark name, counter name
    jq -r --arg name "$1" --arg key "$2" '.benchmarks[] | select(.name == $name) | .[$key]' "$work/bench.json"
}
probe() { sed -n "s/^$1=//p" "$work/probe.txt"; }
thin() { sed -n "s/^$1=//p" "$work/thin.txt"; }
ms() { printf '%.2f ms' "$1"; }

frame_median=$(counter BM_X11Frame/real_time median_ms)
frame_p95=$(counter BM_X11Frame/real_time p95_ms)
frame_client=$(counter BM_X11Frame/real_time cpu_time)
frame_server=$(counter BM_X11Frame/real_time server_ms)
compute_median=$(counter BM_FrameCompute median_ms)
compute_across_wait=$(counter BM_FrameComputeAcrossTheWait median_ms)
lines=$(counter BM_FrameCompute lines)
read_median=$(counter BM_ReadDataFile median_ms)
paced=$(awk -v work="$frame_median" 'BEGIN { printf "%.0f", 1000 / (10 + work) }')
hwm=$(probe vm_hwm_kb)

echo "wireglobe on Xvfb ${screen_size}x24 at $dots_per_inch dpi, $(nproc) CPUs, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
echo
echo "| Measure | Result |"
echo "|---|---|"
echo "| Frame's work on X11, median (client and server, spin to repaint done) | $(ms "$frame_median") (95th percentile $(ms "$frame_p95")) |"
echo "| of which client CPU / X server CPU, mean | $(ms "$frame_client") / $(ms "$frame_server") |"
echo "| Frame's compute alone, median (spin, tilt, projection, $(printf '%.0f' "$lines") segments to a null surface) | $(ms "$compute_median") |"
echo "| The same with the frame loop's 10 ms wait between motion and drawing | $(ms "$compute_across_wait") |"
echo "| Frames a second the pacing allows (1 / (10 ms + work)) | $paced |"
echo "| Frames a second on screen, saver running $(probe seconds) s | $(probe fps) |"
echo "| Saver CPU | $(probe saver_cpu_percent)% of a core, $(probe saver_cpu_ms_per_frame) ms a frame |"
echo "| X server CPU meanwhile | $(probe server_cpu_percent)% of a core, $(probe server_cpu_ms_per_frame) ms a frame |"
echo "| Peak resident size (VmHWM) | $(awk -v kb="$hwm" 'BEGIN { printf "%.1f MB", kb / 1024 }') |"
echo "| Resident size, start and end of the run | $(probe rss_start_kb) kB, $(probe rss_end_kb) kB |"
echo "| Launch to first frame on screen | $(probe startup_ms) ms |"
echo "| Reading data.dat, median | $(ms "$read_median") |"
echo "| Pixels where X11 thin lines differ from width-1 lines, frame $(thin frame) ($(thin segments) segments) |\
 $(thin differing) of $(thin lit_thin) lit: $(thin lit_only_thin) lit only thin, $(thin lit_only_width_1) only at width 1,\
 $(thin other_colour) in the other colour; drawn in $(thin drawing_ms_thin) ms thin, $(thin drawing_ms_width_1) ms at width 1 |"
