# shellcheck shell=bash
# A window's first map, caught from the X server's own notice: xev listens on the root window,
# where openbox maps each frame once its client is mapped inside. Asking the server over and over
# instead (one xdotool process after another) takes a core while the player starts.
#
#   map_watch_start "$work/map-events" [display]
#   while :; do
#       if map_watch_next_map 1; then <check the map is the player's window>; continue; fi
#       <the player alive? past the deadline?>
#   done
#   map_watch_stop

map_watch_pid=""
map_watch_fd=""
map_watch_events=""

map_watch_start() { # events-fifo [display]
    map_watch_events="$1"
    rm -f "$map_watch_events"
    mkfifo "$map_watch_events"
    DISPLAY="${2:-${DISPLAY:-}}" stdbuf -oL xev -root -event substructure >"$map_watch_events" 2>/dev/null &
    map_watch_pid=$!
    exec {map_watch_fd}<"$map_watch_events"
    # Time for xev to connect and select its events on the root window.
    sleep 0.2
}

# 0 as soon as a map notice arrives, 1 when none came within the timeout (seconds).
map_watch_next_map() { # timeout
    local line
    while read -r -t "$1" -u "$map_watch_fd" line; do
        [[ "$line" == MapNotify* ]] && return 0
    done
    return 1
}

map_watch_stop() {
    kill "$map_watch_pid" 2>/dev/null || true
    wait "$map_watch_pid" 2>/dev/null || true
    exec {map_watch_fd}<&-
    rm -f "$map_watch_events"
}
