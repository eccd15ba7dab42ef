# shellcheck shell=bash
# A private X server with openbox for the measuring scripts:
#   private_display <first> <last> <width>x<height> [log folder]
# takes the first free display number of first...last, exports DISPLAY and adds both processes
# to the caller's pids (killed by its cleanup). Their output goes to xvfb.log and openbox.log in
# the log folder when one is given.
private_display() {
    local first="$1" last="$2" size="$3" logs="${4:-}" n found=""
    local xvfb_log=/dev/null openbox_log=/dev/null
    [ -z "$logs" ] || { xvfb_log="$logs/xvfb.log"; openbox_log="$logs/openbox.log"; }
    for n in $(seq "$first" "$last"); do
        if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then found=":$n"; break; fi
    done
    [ -n "$found" ] || { echo "$(basename "$0"): no free display" >&2; exit 1; }
    Xvfb "$found" -noreset -screen 0 "${size}x24" -nolisten tcp >"$xvfb_log" 2>&1 &
    pids+=($!)
    export DISPLAY="$found"
    for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.05; done
    openbox >"$openbox_log" 2>&1 &
    pids+=($!)
    sleep 1
}
