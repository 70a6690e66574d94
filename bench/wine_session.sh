# Sourced by the bench scripts that run wireglobe.scr: a wine prefix of the
# build's own (never ~/.wine), made once, and wine's own processes started
# on a display before the saver, so that its run costs only what the saver
# makes them do. Needs WINEPREFIX set and exported.
#
#   wine_prefix_ready                  makes the prefix when it is missing
#   start_wine_session DISPLAY         wineserver, explorer and the rest, idle
#   stop_wine_session
#   wine_process_pids [LEAVE_OUT]      pids of this prefix's wine processes, one a line
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

wine_prefix_ready() {
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        wineboot -i >/dev/null 2>&1
        wineserver -w
    fi
}

start_wine_session() {
    DISPLAY=$1 wineserver -p
    DISPLAY=$1 wine cmd /c exit >/dev/null 2>&1
    sleep 2  # the desktop and the services settle
}

stop_wine_session() {
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
}

wine_process_pids() {
    for status in /proc/[0-9]*/stat; do
        pid=${status#/proc/}
        pid=${pid%/stat}
        [ "$pid" = "${1:-}" ] && continue
        # wine's loader and server, not this script and its subshells, which share the environment
        case $(readlink "/proc/$pid/exe" 2>/dev/null) in */wine/*) ;; *) continue ;; esac
        { tr '\0' '\n' <"/proc/$pid/environ" | grep -qx "WINEPREFIX=$WINEPREFIX"; } 2>/dev/null && echo "$pid"
    done
}
