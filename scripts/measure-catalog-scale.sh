#!/usr/bin/env bash
# What a large catalogue costs the player, beside the shipped feed: the real binary under a
# private Xvfb with openbox, given each feed with --feed, in interleaved rounds.
#
# The large feed has the shipped feed's shape with 2,000 genres and 20,000 streams (about 6.6 MB),
# written for the run by Benchmarks/Catalog/MakeLargeFeed. For each feed and window style it prints:
#   window   milliseconds from exec to the first viewable window of a returning user's launch
#            (median over the rounds), and the feed decode's own time in process (FeedDecodePeak);
#   popover  whether the first launch's genre menu or popover opens by itself, as it does with the
#            shipped feed (the debug state's open menu, and one more window on screen), and when;
#   idle     when the main thread is idle after the window: the end of the last 100 ms in which it
#            used more than a fifth of a core within --watch seconds (median), and its CPU time
#            over that span. The span covers the availability refresh half a minute after launch
#            when --watch is above 30.
# and whether the large feed's launch is within twice the shipped feed's plus the decode's time. Each
# launch's own figures come first, so an outlier shows.
#
# MEASURE_CATALOG_VARDLE=<path> times another vardle (inside the build folder it was built in).
#
#   scripts/measure-catalog-scale.sh [--build dir] [--rounds 3] [--watch 35] [--styles "classic modern"]
#                                    [--genres 2000] [--streams 20000]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=scripts/lib/map-watch.sh
. "$root/scripts/lib/map-watch.sh"
# shellcheck source=scripts/lib/display.sh
. "$root/scripts/lib/display.sh"
build="$root/build"
rounds=3
watch=35
styles="classic modern"
genres=2000
streams=20000
while [ $# -gt 0 ]; do
    case "$1" in
    --build) build="$(cd "$2" && pwd)"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    --watch) watch="$2"; shift 2 ;;
    --styles) styles="$2"; shift 2 ;;
    --genres) genres="$2"; shift 2 ;;
    --streams) streams="$2"; shift 2 ;;
    *) echo "usage: $0 [--build dir] [--rounds n] [--watch s] [--styles \"classic modern\"] [--genres n] [--streams n]" >&2; exit 2 ;;
    esac
done
vardle="${MEASURE_CATALOG_VARDLE:-$build/vardle}"
make_feed="$build/Benchmarks/Catalog/MakeLargeFeed"
decode_peak="$build/Benchmarks/Catalog/FeedDecodePeak"
for binary in "$vardle" "$make_feed" "$decode_peak"; do
    [ -x "$binary" ] || { echo "measure-catalog-scale: no $binary (make build)" >&2; exit 1; }
done
for tool in Xvfb openbox xdotool xev stdbuf python3; do
    command -v "$tool" >/dev/null || { echo "measure-catalog-scale: $tool is missing (make setup)" >&2; exit 1; }
done

work="$(mktemp -d)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

private_display 140 199 1920x1080 "$work"
display="$DISPLAY"

shipped="$root/Resources/catalog/feed.json"
large="$work/large-feed.json"
"$make_feed" "$genres" "$streams" "$large"
decode_ms() { "$decode_peak" "$1" | sed -n 's/.*, \([0-9.]*\) ms$/\1/p'; }

home="$work/home"
mkdir -p "$home"/{data,cache,state,config} "$work/no-bus"
run_env=(env -i PATH="$PATH" HOME="$home" DISPLAY="$display" QT_QPA_PLATFORM=xcb
    XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" XDG_STATE_HOME="$home/state"
    XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$work/no-bus" SDL_AUDIODRIVER=dummy
    VARDLE_MUTE=1 VARDLE_ENGINE_MODE=disabled DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus/bus")

# A fresh profile (first launch: the genre menu opens by itself) or a returning user's.
make_profile() { # style first|returning dir
    local style="$1" kind="$2" dir="$3" shown=true
    rm -rf "$dir"
    mkdir -p "$dir"
    [ "$kind" = first ] && shown=false
    if [ "$style" = classic ]; then
        printf '{"skin":"vardle-dark","skinClass":"classic","genreMenuShown":%s}\n' "$shown" >"$dir/settings.json"
    else
        printf '{"skinClass":"modern","genreMenuShown":%s}\n' "$shown" >"$dir/settings.json"
    fi
}

now_ns() { local t="${EPOCHREALTIME/./}"; echo $((t * 1000)); }

# Starts vardle and sets window_ms (exec to the first viewable window, caught from openbox's map
# of its frame on the root window) and player; as scripts/measure-startup.sh does.
player=""
window_ms=""
time_window() { # profile feed
    local profile="$1" feed="$2" t0 status=1
    map_watch_start "$work/map-events"
    t0=$(now_ns)
    setsid "${run_env[@]}" "$vardle" --profile "$profile" --feed "$feed" >"$work/out.log" 2>"$work/err.log" &
    player=$!
    while :; do
        if map_watch_next_map 1; then
            if xdotool search --onlyvisible --pid "$player" >/dev/null 2>&1; then
                window_ms=$(( ($(now_ns) - t0) / 1000000 ))
                status=0
                break
            fi
            continue
        fi
        kill -0 "$player" 2>/dev/null || { echo "measure-catalog-scale: vardle exited: $(tail -3 "$work/err.log")" >&2; break; }
        [ $(( ($(now_ns) - t0) / 1000000 )) -lt 60000 ] || { echo "measure-catalog-scale: no window within 60 s" >&2; break; }
    done
    map_watch_stop
    return "$status"
}

stop_player() {
    kill "$player" 2>/dev/null || true
    wait "$player" 2>/dev/null || true
    player=""
}

# Samples the main thread's CPU every 100 ms for `watch` seconds from now (the window's time) and
# prints "busy_until_ms cpu_ms": the end of the last sample above a fifth of a core, and the CPU
# time up to it. Meanwhile, on a first launch, notes when the genre menu showed (popover_ms).
popover_ms=""
watch_main_thread() { # pid first|returning profile windows_before
    local pid="$1" kind="$2" profile="$3" before="$4"
    python3 - "$pid" "$watch" "$kind" "$profile/debug/state.json" "$before" "$display" <<'PY'
import json, os, subprocess, sys, time
pid, watch, kind, state, before, display = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3], sys.argv[4], int(sys.argv[5]), sys.argv[6]
tick = os.sysconf("SC_CLK_TCK")
def cpu():
    with open(f"/proc/{pid}/task/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1000 / tick
def menu_open():
    try:
        ui = json.load(open(state)).get("ui", {})
    except (OSError, ValueError):
        return False
    if ui.get("openMenu") != "genre" or not ui.get("menuAutoOpened"):
        return False
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], capture_output=True, text=True,
                         env=dict(os.environ, DISPLAY=display)).stdout.split()
    return len(out) > before
start = time.monotonic()
first = last = cpu()
busy_until = 0.0
busy_cpu = 0.0
popover = None
while time.monotonic() - start < watch:
    time.sleep(0.1)
    try:
        now_cpu = cpu()
    except OSError:
        break
    t = (time.monotonic() - start) * 1000
    if now_cpu - last > 20:  # more than a fifth of a core over the 100 ms
        busy_until, busy_cpu = t, now_cpu - first
    last = now_cpu
    if kind == "first" and popover is None and int(t) % 500 < 100 and menu_open():
        popover = t
print(int(busy_until), int(busy_cpu), "-" if popover is None else int(popover))
PY
}

median() { sort -n | awk '{a[NR]=$1} END {if (NR == 0) print "-"; else if (NR % 2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }

windows_of_style() { [ "$1" = classic ] && echo 2 || echo 1; }

echo "== feeds"
printf '  shipped  %s bytes, decode %s ms\n' "$(stat -c %s "$shipped")" "$(decode_ms "$shipped")"
printf '  large    %s bytes (%s genres, %s streams), decode %s ms\n' "$(stat -c %s "$large")" "$genres" "$streams" \
    "$(decode_ms "$large")"
large_decode=$(for _ in 1 2 3; do decode_ms "$large"; done | median)

results="$work/results"
: >"$results"
for round in $(seq "$rounds"); do
    for style in $styles; do
        # The order of the feeds turns every round.
        order="shipped large"
        [ $((round % 2)) = 0 ] && order="large shipped"
        for name in $order; do
            feed="$shipped"
            [ "$name" = large ] && feed="$large"
            for kind in returning first; do
                profile="$work/profile-$style-$name-$kind"
                make_profile "$style" "$kind" "$profile"
                if ! time_window "$profile" "$feed"; then
                    stop_player
                    continue
                fi
                read -r busy cpu_ms popover < <(watch_main_thread "$player" "$kind" "$profile" "$(windows_of_style "$style")")
                echo "$style $name $kind $window_ms $busy $cpu_ms $popover" >>"$results"
                stop_player
            done
        done
    done
done

echo "== each launch (style, feed, kind, window ms, main thread idle ms after it, its CPU ms, popover ms)"
sed 's/^/  /' "$results"
echo "== $rounds rounds, load $(cut -d' ' -f1-3 /proc/loadavg) at the end; main thread watched ${watch} s after the window"
for style in $styles; do
    for name in shipped large; do
        window=$(awk -v s="$style" -v n="$name" '$1 == s && $2 == n && $3 == "returning" {print $4}' "$results" | median)
        first_window=$(awk -v s="$style" -v n="$name" '$1 == s && $2 == n && $3 == "first" {print $4}' "$results" | median)
        busy=$(awk -v s="$style" -v n="$name" '$1 == s && $2 == n {print $5}' "$results" | median)
        cpu_ms=$(awk -v s="$style" -v n="$name" '$1 == s && $2 == n {print $6}' "$results" | median)
        opened=$(awk -v s="$style" -v n="$name" '$1 == s && $2 == n && $3 == "first" && $7 != "-" {c++} END {print c + 0}' "$results")
        launched=$(awk -v s="$style" -v n="$name" '$1 == s && $2 == n && $3 == "first" {c++} END {print c + 0}' "$results")
        popover=$(awk -v s="$style" -v n="$name" '$1 == s && $2 == n && $3 == "first" && $7 != "-" {print $7}' "$results" | median)
        printf '  %-8s %-8s window %6s ms (first launch %s ms)  popover opened %s of %s (%s ms after the window)  main thread idle %s ms after the window (%s ms CPU until then)\n' \
            "$style" "$name" "$window" "$first_window" "$opened" "$launched" "$popover" "$busy" "$cpu_ms"
        eval "window_${style}_${name}=$window"
    done
    small="window_${style}_shipped"
    big="window_${style}_large"
    awk -v s="${!small}" -v b="${!big}" -v d="$large_decode" -v style="$style" 'BEGIN {
        bound = 2 * s + d
        printf "  %-8s large over shipped %.2fx; bound 2 x shipped + decode = %.0f ms: %s\n", style, b / s, bound,
            (b <= bound ? "within" : "OVER")
    }'
done
