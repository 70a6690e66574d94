# Sourced by the bench scripts: a private Xvfb of one screen, its display
# chosen by the server itself (-displayfd), so that no other server's
# display is taken. Sets xvfb_pid and xvfb_display (":N"); exits with the
# server's log when it has not started within 5 s.
#
#   start_xvfb FOLDER NAME WIDTHxHEIGHT DPI [CPU]    (CPU: pinned there with taskset)
start_xvfb() {
    if [ -n "${5:-}" ]; then
        taskset -c "$5" Xvfb -displayfd 3 -screen 0 "${3}x24" -dpi "$4" -nolisten tcp -noreset \
            3>"$1/$2.display" 2>"$1/$2.log" &
    else
        Xvfb -displayfd 3 -screen 0 "${3}x24" -dpi "$4" -nolisten tcp -noreset 3>"$1/$2.display" 2>"$1/$2.log" &
    fi
    xvfb_pid=$!
    xvfb_tries=0
    until [ -s "$1/$2.display" ]; do
        xvfb_tries=$((xvfb_tries + 1))
        if [ "$xvfb_tries" -gt 100 ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
            kill "$xvfb_pid" 2>/dev/null || true
            echo "$0: Xvfb ($2) did not start:" >&2
            cat "$1/$2.log" >&2
            exit 1
        fi
        sleep 0.05
    done
    xvfb_display=:$(cat "$1/$2.display")
}
