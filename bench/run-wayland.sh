#!/bin/sh
# Measures the real saver on a private headless sway (pixman renderer, no
# GPU, no input devices), watched from outside: the CPU of the saver and of
# sway over a stretch of steady running, the frames the saver sent, and the
# saver's peak resident size. Prints a table, one row a run and the medians.
#
#   bench/run-wayland.sh [SECONDS] [RUNS]   (default 10 s, 3 runs)
#
# WIREGLOBE_BUILD names the build folder (default: build-bench/ at the top,
# as bench/run.sh); WIREGLOBE_SAVER a saver binary to measure instead of the
# build's (e.g. one built from another commit). WIREGLOBE_OUTPUT the mode and
# scale of the one output: "1920x1080 1" (default) or "3840x2160 2".
# WIREGLOBE_SEEN what the measured stretch shows: "shown" (default), "stopped"
# (sway stopped with SIGSTOP for the stretch: no frame callbacks, nothing
# drawn; sway's own figure is then 0) or "hidden" (another workspace shown
# on the output).
#
# Frames are counted as the saver's sendmsg calls (each repaint is one
# commit flushed in one call) with perf's syscall tracepoint; without perf
# they are estimated as the frame callbacks of the 60 Hz output (headless
# sway sends 62.5 a second) while shown, and none otherwise.
# WIREGLOBE_PERF_RECORD=PREFIX also records perf profiles of the saver and of
# sway during each run, as PREFIX.saver.RUN and PREFIX.sway.RUN (the CPU
# figures then include perf's own). With no frames sent the columns a frame
# say 0.
# sway refuses to run as root: it and the saver then run as "nobody".
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${WIREGLOBE_BUILD:-$top/build-bench}
seconds=${1:-10}
runs=${2:-3}
output=${WIREGLOBE_OUTPUT:-1920x1080 1}
seen=${WIREGLOBE_SEEN:-shown}
case "$seen" in
    shown | stopped | hidden) ;;
    *) echo "bench/run-wayland.sh: WIREGLOBE_SEEN is shown, stopped or hidden, not $seen" >&2; exit 2 ;;
esac
mode=${output% *}
scale=${output#* }

if [ -z "${WIREGLOBE_SAVER:-}" ]; then
    cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DWIREGLOBE_WERROR=OFF >/dev/null
    cmake --build "$build" --target wireglobe -j8 >/dev/null
fi
saver=${WIREGLOBE_SAVER:-$build/wireglobe}
for tool in sway swaymsg; do
    command -v "$tool" >/dev/null || { echo "bench/run-wayland.sh: $tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d)
chmod 755 "$work"
sway_pid=
saver_pid=
stop() {  # pid
    if [ -n "$1" ]; then kill "$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; fi
}
cleanup() {
    stop "$saver_pid"
    stop "$sway_pid"
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

# setpriv execs what it runs, so a pid is the program's own.
as_user=
if [ "$(id -u)" -eq 0 ]; then as_user="setpriv --reuid=nobody --regid=nogroup --clear-groups --"; fi
give() { if [ "$(id -u)" -eq 0 ]; then chown nobody:nogroup "$@"; fi; }

cp "$saver" "$work/wireglobe"
cp "$top/data.dat" "$work/data.dat"
chmod 755 "$work/wireglobe"
chmod 644 "$work/data.dat"
mkdir -m 700 "$work/runtime"
give "$work/runtime"
printf 'output HEADLESS-1 resolution %s position 0 0 scale %s\nxwayland disable\ndefault_border none\n' \
    "$mode" "$scale" >"$work/sway.config"
chmod 644 "$work/sway.config"

ticks() {  # pid: user and system clock ticks so far
    awk '{ print $14 + $15 }' "/proc/$1/stat"
}
hz=$(getconf CLK_TCK)
perf_ok=no
if command -v perf >/dev/null && perf stat -e syscalls:sys_enter_sendmsg -- true >/dev/null 2>&1; then perf_ok=yes; fi

one_run() {  # run number: prints "saver% sway% fps saver_ms sway_ms hwm_mb"
    $as_user env -i PATH=/usr/bin:/bin HOME="$work" XDG_RUNTIME_DIR="$work/runtime" WLR_BACKENDS=headless \
        WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 WLR_HEADLESS_OUTPUTS=1 \
        sway -c "$work/sway.config" >"$work/sway.log" 2>&1 &
    sway_pid=$!
    tries=0
    until [ -S "$work/runtime/wayland-1" ] && ls "$work/runtime"/sway-ipc.* >/dev/null 2>&1; do
        tries=$((tries + 1))
        if [ "$tries" -gt 200 ] || ! kill -0 "$sway_pid" 2>/dev/null; then
            echo "bench/run-wayland.sh: sway did not start:" >&2
            cat "$work/sway.log" >&2
            exit 1
        fi
        sleep 0.05
    done
    (cd "$work" && exec $as_user env -i PATH=/usr/bin:/bin HOME="$work" XDG_RUNTIME_DIR="$work/runtime" \
        WAYLAND_DISPLAY=wayland-1 ./wireglobe >"$work/saver.log" 2>&1) &
    saver_pid=$!
    sleep 3  # start-up and the first frames
    if ! kill -0 "$saver_pid" 2>/dev/null; then
        echo "bench/run-wayland.sh: the saver ended:" >&2
        cat "$work/saver.log" >&2
        exit 1
    fi
    case "$seen" in
        stopped) kill -STOP "$sway_pid" ;;
        hidden)
            $as_user env -i PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$work/runtime" \
                SWAYSOCK="$(ls "$work/runtime"/sway-ipc.*)" swaymsg workspace 2 >/dev/null
            ;;
    esac
    sleep 1  # the saver gives up on the last frame callback
    saver_before=$(ticks "$saver_pid")
    sway_before=$(ticks "$sway_pid")
    profiles=
    if [ -n "${WIREGLOBE_PERF_RECORD:-}" ]; then
        perf record -q -o "$WIREGLOBE_PERF_RECORD.saver.$1" -p "$saver_pid" -- sleep "$seconds" 2>/dev/null &
        profiles="$!"
        perf record -q -o "$WIREGLOBE_PERF_RECORD.sway.$1" -p "$sway_pid" -- sleep "$seconds" 2>/dev/null &
        profiles="$profiles $!"
    fi
    if [ "$perf_ok" = yes ]; then
        perf stat -x, -e syscalls:sys_enter_sendmsg -p "$saver_pid" -- sleep "$seconds" 2>"$work/perf.txt"
        sends=$(awk -F, '/sys_enter_sendmsg/ { print $1 }' "$work/perf.txt")
        case "$sends" in '' | *[!0-9]*) sends=0 ;; esac  # perf says "<not counted>" for none
    else
        sleep "$seconds"
        sends=0
        [ "$seen" = shown ] && sends=$((seconds * 125 / 2))
    fi
    for profile in $profiles; do wait "$profile" || true; done
    saver_after=$(ticks "$saver_pid")
    sway_after=$(ticks "$sway_pid")
    hwm=$(awk '/^VmHWM/ { print $2 }' "/proc/$saver_pid/status")
    [ "$seen" = stopped ] && kill -CONT "$sway_pid"
    stop "$saver_pid"
    saver_pid=
    stop "$sway_pid"
    sway_pid=
    rm -rf "$work/runtime"/*
    awk -v s="$((saver_after - saver_before))" -v w="$((sway_after - sway_before))" -v hz="$hz" -v t="$seconds" \
        -v f="$sends" -v hwm="$hwm" 'BEGIN {
            per_frame = f > 0 ? 1000 / hz / f : 0
            printf "%.1f %.1f %.1f %.3f %.3f %.1f\n", 100 * s / hz / t, 100 * w / hz / t, f / t,
                s * per_frame, w * per_frame, hwm / 1024 }'
}

echo "wireglobe on a headless sway (pixman), one output $mode scale $scale, $seen, $(nproc) CPUs; $(uptime)"
[ "$perf_ok" = yes ] || echo "(perf cannot count syscalls here: frames estimated as 62.5 a second while shown)"
echo
echo "| Run | Saver % of a core | sway % of a core | Frames a second | Saver ms a frame | sway ms a frame | Together ms a frame | Saver VmHWM |"
echo "|---|---|---|---|---|---|---|---|"
: >"$work/runs.txt"
run=1
while [ "$run" -le "$runs" ]; do
    one_run "$run" >>"$work/runs.txt"
    tail -n 1 "$work/runs.txt" | awk -v run="$run" \
        '{ printf "| %s | %s | %s | %s | %s | %s | %.3f | %s MB |\n", run, $1, $2, $3, $4, $5, $4 + $5, $6 }'
    run=$((run + 1))
done
median() {  # column
    sort -n -k "$1" "$work/runs.txt" | awk -v c="$1" '{ v[NR] = $c } END { print v[int((NR + 1) / 2)] }'
}
echo "| median | $(median 1) | $(median 2) | $(median 3) | $(median 4) | $(median 5) |\
 $(awk -v a="$(median 4)" -v b="$(median 5)" 'BEGIN { printf "%.3f", a + b }') | $(median 6) MB |"
echo
echo "uptime after: $(uptime)"
