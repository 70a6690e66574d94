#!/bin/sh
# Measures three savers side by side in one run, in turns, on one private
# Xvfb (1920x1080, 24 bits, 96 dpi) and one private headless sway: the
# straight port of the frame loop, main before the frame-cost work, and the
# checkout as it is; next to them the floor, a frame's compute back to back
# (no wait, warm caches), and a frame's whole work on X11 back to back.
# The checkout is also run pinned to one CPU with its Xvfb on another, once
# as it is and once with both CPUs kept from idling by a spinning process of
# the idle class, which gives way at once whenever the saver or the server
# wakes: what a frame costs when a CPU keeps its state across the 10 ms
# sleep. Then profiles the checkout's saver with perf, with its X server and
# with sway. Prints tables.
#
#   bench/compare.sh [SECONDS [ROUNDS]]    (default 10 s a saver a round, 3 rounds)
#
# WIREGLOBE_STRAIGHT_PORT and WIREGLOBE_MAIN_BEFORE name the two earlier
# commits (defaults below). They are built from `git archive` in
# build-compare/, each with the same build type as the checkout's.
# The straight port has no Wayland back end: it is measured on X11 only.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/private_xvfb.sh"
seconds=${1:-10}
rounds=${2:-3}
straight_port=${WIREGLOBE_STRAIGHT_PORT:-868f0f7}
main_before=${WIREGLOBE_MAIN_BEFORE:-5d8d4c1}
case $seconds$rounds in
*[!0-9]*) echo "bench/compare.sh: SECONDS and ROUNDS are whole numbers, e.g. bench/compare.sh 10 3" >&2; exit 2 ;;
esac
command -v git >/dev/null && git -C "$top" rev-parse --git-dir >/dev/null 2>&1 || {
    echo "bench/compare.sh: needs git and the project's history, to build the earlier commits" >&2
    exit 1
}

"$top/scripts/deps.sh" test  # Google Benchmark, Xvfb, sway and jq among them
bench_build=$top/build-bench
cmake -S "$top" -B "$bench_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DWIREGLOBE_BENCH=ON \
    -DWIREGLOBE_WERROR=OFF >/dev/null
cmake --build "$bench_build" --target wireglobe wireglobe_bench wireglobe_saver_probe -j"$(nproc)" >/dev/null

build_commit() {  # commit: builds its saver in build-compare/COMMIT and prints the binary's path
    dir=$top/build-compare/$1
    if [ ! -x "$dir/build/wireglobe" ]; then
        rm -rf "$dir"
        mkdir -p "$dir/src"
        git -C "$top" archive "$1" | tar -x -C "$dir/src"
        # Earlier commits name the tests' switch WIREGLOBE_TESTS, later ones BUILD_TESTING.
        cmake -S "$dir/src" -B "$dir/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
            -DWIREGLOBE_TESTS=OFF -DWIREGLOBE_BENCH=OFF -DWIREGLOBE_WERROR=OFF >"$dir/configure.log" 2>&1 ||
            { echo "bench/compare.sh: $1 did not configure: $dir/configure.log" >&2; exit 1; }
        cmake --build "$dir/build" --target wireglobe -j"$(nproc)" >"$dir/build.log" 2>&1 ||
            { echo "bench/compare.sh: $1 did not build: $dir/build.log" >&2; exit 1; }
    fi
    echo "$dir/build/wireglobe"
}
port_saver=$(build_commit "$straight_port")
before_saver=$(build_commit "$main_before")
now_saver=$bench_build/wireglobe

work=$(mktemp -d)
server_pid=
cleanup() {
    for pid in ${spinners:-} $server_pid ${pinned_pid:-}; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

start_xvfb "$work" xvfb 1920x1080 96
server_pid=$xvfb_pid
DISPLAY=$xvfb_display
export DISPLAY
unset WAYLAND_DISPLAY  # every saver here on X11; sway's runs set their own

# The floor first, on a quiet Xvfb.
"$bench_build/bench/wireglobe_bench" --benchmark_min_time=2 \
    --benchmark_filter='^BM_FrameCompute$|^BM_FrameComputeAcrossTheWait$|^BM_X11Frame/real_time$' \
    --benchmark_out="$work/floor.json" --benchmark_out_format=json >"$work/floor.txt" 2>&1 || {
    cat "$work/floor.txt" >&2
    exit 1
}
WIREGLOBE_BENCH_SERVER_PID=$server_pid "$bench_build/bench/wireglobe_bench" --benchmark_min_time=2 \
    --benchmark_filter='^BM_X11Frame/real_time$' \
    --benchmark_out="$work/x11frame.json" --benchmark_out_format=json >"$work/x11frame.txt" 2>&1 || {
    cat "$work/x11frame.txt" >&2
    exit 1
}
counter() {  # file, benchmark name, counter name
    jq -r --arg name "$2" --arg key "$3" '.benchmarks[] | select(.name == $name) | .[$key]' "$1"
}

x11_run() {  # name, saver [server pid, display, CPU]: one probe run; appends "name saver_ms server_ms fps hwm_kb startup_ms"
    if [ $# -gt 2 ]; then
        (cd "$top" && DISPLAY=$4 "$bench_build/bench/wireglobe_saver_probe" --seconds "$seconds" --server-pid "$3" \
            -- taskset -c "$5" "$2") >"$work/probe.txt"
    else
        (cd "$top" && "$bench_build/bench/wireglobe_saver_probe" --seconds "$seconds" --server-pid "$server_pid" \
            -- "$2") >"$work/probe.txt"
    fi
    p() { sed -n "s/^$1=//p" "$work/probe.txt"; }
    echo "$1 $(p saver_cpu_ms_per_frame) $(p server_cpu_ms_per_frame) $(p fps) $(p vm_hwm_kb) $(p startup_ms)" >>"$work/x11.txt"
}
wayland_run() {  # name, saver: one run of bench/run-wayland.sh; appends "name saver_ms sway_ms fps hwm_mb"
    WIREGLOBE_SAVER=$2 "$top/bench/run-wayland.sh" "$seconds" 1 >"$work/wayland-run.txt"
    sed -n 's/^| median | //p' "$work/wayland-run.txt" |
        awk -v name="$1" -F' [|] ' '{ sub(/ MB.*/, "", $7); print name, $4, $5, $3, $7 }' >>"$work/wayland.txt"
}

# The pinned pair: the last two CPUs, the saver on one, its Xvfb on the other.
pinned_pid=
pinned_display=
spinners=
saver_cpu=$(($(nproc) - 2))
server_cpu=$(($(nproc) - 1))
if command -v taskset >/dev/null && command -v chrt >/dev/null && [ "$saver_cpu" -ge 0 ]; then
    start_xvfb "$work" pinned-xvfb 1920x1080 96 "$server_cpu"
    pinned_pid=$xvfb_pid
    pinned_display=$xvfb_display
fi
keep_awake() {
    for cpu in "$saver_cpu" "$server_cpu"; do
        taskset -c "$cpu" chrt -i 0 sh -c 'while :; do :; done' &
        spinners="$spinners $!"
    done
}
let_idle() {
    for spinner in $spinners; do kill "$spinner" 2>/dev/null || true; wait "$spinner" 2>/dev/null || true; done
    spinners=
}

: >"$work/x11.txt"
: >"$work/wayland.txt"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
round=1
while [ "$round" -le "$rounds" ]; do
    x11_run port "$port_saver"
    x11_run before "$before_saver"
    x11_run now "$now_saver"
    if [ -n "$pinned_pid" ]; then
        x11_run pinned "$now_saver" "$pinned_pid" "$pinned_display" "$saver_cpu"
        keep_awake
        x11_run awake "$now_saver" "$pinned_pid" "$pinned_display" "$saver_cpu"
        let_idle
    fi
    if command -v sway >/dev/null; then
        wayland_run before "$before_saver"
        wayland_run now "$now_saver"
    fi
    round=$((round + 1))
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

median() {  # file, name, column
    awk -v name="$2" -v c="$3" '$1 == name { print $c }' "$1" | sort -g |
        awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)]; else print "-" }'
}
spread() {  # file, name, column: lowest to highest
    awk -v name="$2" -v c="$3" '$1 == name { print $c }' "$1" | sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 }
        END { if (NR) printf "%s to %s", lo, hi }'
}
together() {  # file, name: median of saver + server a round
    awk -v name="$2" '$1 == name { printf "%.3f\n", $2 + $3 }' "$1" | sort -g |
        awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)]; else print "-" }'
}
core_share() {  # name: the saver's % of a core, ms a frame times frames a second
    awk -v m="$(median "$work/x11.txt" "$1" 2)" -v f="$(median "$work/x11.txt" "$1" 4)" 'BEGIN { printf "%.1f", m * f / 10 }'
}
x11_cell() {  # name, column
    echo "$(median "$work/x11.txt" "$1" "$2") ($(spread "$work/x11.txt" "$1" "$2"))"
}

compute_ms=$(counter "$work/floor.json" BM_FrameCompute median_ms)
compute_wait_ms=$(counter "$work/floor.json" BM_FrameComputeAcrossTheWait median_ms)
frame_client=$(counter "$work/x11frame.json" BM_X11Frame/real_time cpu_time)
frame_server=$(counter "$work/x11frame.json" BM_X11Frame/real_time server_ms)
floor_together=$(awk -v a="$frame_client" -v b="$frame_server" 'BEGIN { printf "%.3f", a + b }')

echo "wireglobe side by side: $rounds rounds of $seconds s a saver, in turns; $(nproc) CPUs,\
 $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1); load average $load_before before, $load_after after"
echo
echo "On Xvfb 1920x1080x24, 96 dpi; medians of the rounds (lowest to highest):"
echo
echo "| Measure | Straight port ($straight_port) | Main before ($main_before) | Now ($(git -C "$top" rev-parse --short HEAD)) | Floor |"
echo "|---|---|---|---|---|"
echo "| Saver CPU, ms a frame | $(x11_cell port 2) | $(x11_cell before 2) | $(x11_cell now 2) |\
 compute back to back $(printf '%.3f' "$compute_ms"), across the wait $(printf '%.3f' "$compute_wait_ms") |"
echo "| X server CPU, ms a frame | $(x11_cell port 3) | $(x11_cell before 3) | $(x11_cell now 3) |\
 a whole frame back to back: $(printf '%.3f' "$frame_client") saver, $(printf '%.3f' "$frame_server") server |"
echo "| Together, ms a frame | $(together "$work/x11.txt" port) | $(together "$work/x11.txt" before) |\
 $(together "$work/x11.txt" now) | $floor_together |"
echo "| Frames a second | $(median "$work/x11.txt" port 4) | $(median "$work/x11.txt" before 4) | $(median "$work/x11.txt" now 4) | |"
echo "| Saver % of a core | $(core_share port) |\
 $(core_share before) |\
 $(core_share now) | |"
echo "| Peak resident size, kB | $(median "$work/x11.txt" port 5) | $(median "$work/x11.txt" before 5) | $(median "$work/x11.txt" now 5) | |"
echo "| Launch to first frame, ms | $(median "$work/x11.txt" port 6) | $(median "$work/x11.txt" before 6) | $(median "$work/x11.txt" now 6) | |"
if [ -n "$pinned_pid" ]; then
    echo
    echo "The checkout pinned to CPU $saver_cpu, its own Xvfb to CPU $server_cpu: as it is, and with both CPUs kept from"
    echo "idling by an idle-class spinner (a diagnostic of the machine, not a way to run the saver):"
    echo
    echo "| Measure | Pinned | Pinned, CPUs kept from idling |"
    echo "|---|---|---|"
    echo "| Saver CPU, ms a frame | $(x11_cell pinned 2) | $(x11_cell awake 2) |"
    echo "| X server CPU, ms a frame | $(x11_cell pinned 3) | $(x11_cell awake 3) |"
    echo "| Together, ms a frame | $(together "$work/x11.txt" pinned) | $(together "$work/x11.txt" awake) |"
    echo "| Frames a second | $(median "$work/x11.txt" pinned 4) | $(median "$work/x11.txt" awake 4) |"
    echo "| Saver % of a core | $(core_share pinned) |\
 $(core_share awake) |"
fi
if [ -s "$work/wayland.txt" ]; then
    echo
    echo "On a headless sway (pixman), one output 1920x1080 at scale 1; medians of the rounds (lowest to highest):"
    echo
    echo "| Measure | Straight port | Main before | Now |"
    echo "|---|---|---|---|"
    w() { echo "$(median "$work/wayland.txt" "$1" "$2") ($(spread "$work/wayland.txt" "$1" "$2"))"; }
    echo "| Saver CPU, ms a frame | no Wayland back end | $(w before 2) | $(w now 2) |"
    echo "| sway CPU, ms a frame | | $(w before 3) | $(w now 3) |"
    echo "| Together, ms a frame | | $(together "$work/wayland.txt" before) | $(together "$work/wayland.txt" now) |"
    echo "| Frames a second | | $(median "$work/wayland.txt" before 4) | $(median "$work/wayland.txt" now 4) |"
    echo "| Peak resident size, MB | | $(median "$work/wayland.txt" before 5) | $(median "$work/wayland.txt" now 5) |"
fi

# Profiles of the checkout's saver, after the rounds so that perf's own cost
# is in none of the figures above.
if command -v perf >/dev/null && perf record -q -o "$work/probe.data" -- true >/dev/null 2>&1; then
    report() {  # perf data file: each library's share, then its named functions over 1% of the samples
        echo "  by library:"
        perf report -i "$1" --stdio --no-children --sort dso --percent-limit 1 2>/dev/null |
            grep -E '^ +[0-9.]+%' | sed -e 's/[ -]*$//' -e 's/^ */    /' | sort -t% -k1 -gr
        echo "  by function (a stripped library's are left out; their share is in its line above):"
        perf report -i "$1" --stdio --no-children --sort dso,symbol --percent-limit 1 2>/dev/null |
            grep -E '^ +[0-9.]+%' | grep -v ' 0x[0-9a-f]*[ -]*$' |
            sed -e 's/ \[[.k]\] / /' -e 's/[ -]*$//' -e 's/^ */    /' | sort -t% -k1 -gr | head -n 15
    }
    (cd "$top" && exec "$now_saver") >"$work/saver.log" 2>&1 &
    saver_pid=$!
    sleep 2
    perf record -q -o "$work/saver.data" -p "$saver_pid" -- sleep "$seconds" >/dev/null 2>&1 &
    saver_perf=$!
    perf record -q -o "$work/server.data" -p "$server_pid" -- sleep "$seconds" >/dev/null 2>&1 || true
    wait "$saver_perf" || true
    kill "$saver_pid" 2>/dev/null || true
    wait "$saver_pid" 2>/dev/null || true
    echo
    echo "Where the time goes now on X11, perf over $seconds s, the functions over 1% of each process's samples:"
    echo
    echo "The saver:"
    report "$work/saver.data"
    echo
    echo "The X server:"
    report "$work/server.data"
    if command -v sway >/dev/null; then
        WIREGLOBE_SAVER=$now_saver WIREGLOBE_PERF_RECORD=$work/wayland "$top/bench/run-wayland.sh" "$seconds" 1 \
            >/dev/null 2>&1 || true
        for who in saver sway; do
            if [ -s "$work/wayland.$who.1" ]; then
                echo
                echo "On sway, the $who:"
                report "$work/wayland.$who.1"
            fi
        done
    fi
else
    echo
    echo "(perf is missing or not allowed here: no profiles)"
fi
