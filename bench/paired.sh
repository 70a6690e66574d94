#!/bin/sh
# Measures two saver binaries in turns (A B A B ...), each run on the same
# private Xvfb (1920x1080, 24 bits, 96 dpi, or WIREGLOBE_PAIRED_SCREEN, e.g.
# "3840x2160 192"), watched from outside by
# wireglobe_saver_probe: the saver's and the X server's CPU a frame. With
# WIREGLOBE_PAIRED_WAYLAND=1 each run is instead one run of
# bench/run-wayland.sh (the saver and sway). With WIREGLOBE_PAIRED_WINE=1
# each saver is a wireglobe.scr, run as `wine SAVER /s` in the prefix
# WINEPREFIX (default build-bench-windows/wine-prefix, made if missing), and
# wine's own processes, started once before the first run, count with the
# server. Prints every run, then the medians with their spread and the
# median of the pairs' ratios of the whole frame (saver and server
# together), B against A.
#
#   bench/paired.sh PAIRS SECONDS A_SAVER B_SAVER
#
# Pin it to quiet CPUs, e.g. taskset -c 12-14 bench/paired.sh 6 8 old/wireglobe new/wireglobe:
# the saver and its server inherit the mask. WIREGLOBE_BUILD names the build
# folder that holds the probe (default: build-bench/, built if missing).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/private_xvfb.sh"
if [ $# -ne 4 ]; then
    echo "usage: bench/paired.sh PAIRS SECONDS A_SAVER B_SAVER" >&2
    exit 2
fi
pairs=$1
seconds=$2
case $pairs$seconds in
*[!0-9]*) echo "bench/paired.sh: PAIRS and SECONDS are whole numbers, e.g. bench/paired.sh 6 8 A B" >&2; exit 2 ;;
esac
for saver in "$3" "$4"; do
    [ -x "$saver" ] || { echo "bench/paired.sh: $saver is not an executable saver" >&2; exit 2; }
done
wayland=${WIREGLOBE_PAIRED_WAYLAND:-0}
wine=${WIREGLOBE_PAIRED_WINE:-0}
build=${WIREGLOBE_BUILD:-$top/build-bench}
probe=$build/bench/wireglobe_saver_probe
if [ "$wayland" != 1 ] && [ ! -x "$probe" ]; then
    cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DWIREGLOBE_BENCH=ON \
        -DWIREGLOBE_WERROR=OFF >/dev/null
    cmake --build "$build" --target wireglobe_saver_probe -j"$(nproc)" >/dev/null
fi

work=$(mktemp -d)
server_pid=
cleanup() {
    [ "$wine" = 1 ] && stop_wine_session
    if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

screen=${WIREGLOBE_PAIRED_SCREEN:-1920x1080 96}
if ! printf '%s\n' "$screen" | grep -Eq '^[0-9]+x[0-9]+ [0-9]+$'; then
    echo "bench/paired.sh: WIREGLOBE_PAIRED_SCREEN is WIDTHxHEIGHT DPI, e.g. \"3840x2160 192\"" >&2
    exit 2
fi
if [ "$wayland" != 1 ]; then
    # shellcheck disable=SC2086 # the size and the dpi, two words
    start_xvfb "$work" xvfb $screen
    server_pid=$xvfb_pid
fi
helpers=
if [ "$wine" = 1 ]; then
    export WINEPREFIX="${WINEPREFIX:-$top/build-bench-windows/wine-prefix}"
    . "$top/bench/wine_session.sh"
    wine_prefix_ready
    start_wine_session "$xvfb_display"
    helpers=$(wine_process_pids | sed 's/^/--helper-pid /' | tr '\n' ' ')
fi

one_run() {  # name, saver: appends "name saver_ms server_ms fps"
    if [ "$wayland" = 1 ]; then
        WIREGLOBE_SAVER=$2 "$top/bench/run-wayland.sh" "$seconds" 1 >"$work/run.txt"
        sed -n 's/^| median | //p' "$work/run.txt" | awk -v name="$1" -F' [|] ' '{ print name, $4, $5, $3 }' \
            >>"$work/runs.txt"
    else
        if [ "$wine" = 1 ]; then
            # shellcheck disable=SC2086 # one option and one pid a word
            (cd "$work" && DISPLAY=$xvfb_display "$probe" --seconds "$seconds" --server-pid "$server_pid" $helpers \
                -- wine "$2" /s) >"$work/run.txt"
        else
            (cd "$top" && DISPLAY=$xvfb_display "$probe" --seconds "$seconds" --server-pid "$server_pid" -- "$2") \
                >"$work/run.txt"
        fi
        p() { sed -n "s/^$1=//p" "$work/run.txt"; }
        server_ms=$(awk -v a="$(p server_cpu_ms_per_frame)" -v b="$(p helpers_cpu_ms_per_frame)" \
            'BEGIN { printf "%.3f", a + b }')
        echo "$1 $(p saver_cpu_ms_per_frame) $server_ms $(p fps)" >>"$work/runs.txt"
    fi
    tail -n 1 "$work/runs.txt"
}

: >"$work/runs.txt"
echo "run saver_ms server_ms fps"
pair=1
while [ "$pair" -le "$pairs" ]; do
    one_run A "$3"
    one_run B "$4"
    pair=$((pair + 1))
done

column() {  # name, column (4: saver + server): sorted values
    awk -v name="$1" -v c="$2" '$1 == name { print (c == 4 ? $2 + $3 : $c) }' "$work/runs.txt" | sort -g
}
summary() {  # name, column: median (lowest to highest)
    column "$1" "$2" | awk '{ v[NR] = $1 } END { printf "%.3f (%.3f to %.3f)", v[int((NR + 1) / 2)], v[1], v[NR] }'
}
who=X11\ server
[ "$wayland" = 1 ] && who=sway
[ "$wine" = 1 ] && who="X11 server and wine's processes"
echo
echo "A: $3"
echo "B: $4"
[ "$wayland" = 1 ] || echo "Xvfb $screen dpi"
echo "$pairs pairs of $seconds s, load average $(cut -d' ' -f1-3 /proc/loadavg); medians (lowest to highest), ms a frame:"
echo "| | Saver | $who | Together |"
echo "|---|---|---|---|"
echo "| A | $(summary A 2) | $(summary A 3) | $(summary A 4) |"
echo "| B | $(summary B 2) | $(summary B 3) | $(summary B 4) |"
# Run i of A with run i of B: the ratio of their whole frames, pair by pair.
awk '$1 == "A" { a[++na] = $2 + $3 } $1 == "B" { b[++nb] = $2 + $3 }
    END { for (i = 1; i <= na && i <= nb; ++i) print b[i] / a[i] }' "$work/runs.txt" | sort -g |
    awk '{ v[NR] = $1 } END { printf "B / A, the whole frame, median of the pairs: %.3f (%.3f to %.3f)\n",
        v[int((NR + 1) / 2)], v[1], v[NR] }'
