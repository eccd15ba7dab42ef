#!/usr/bin/env bash
# How long a quit takes at the first show of a launch that plays, while the sound server hangs:
# each round launches the real binary on a station genre (quillbox://genre/...), stops the private
# PulseAudio (SIGSTOP) for 2 s from a moment spread over the launch's first few hundred
# milliseconds, and asks the player to quit (SIGTERM, as a session's logout does) the moment its
# first window is mapped. The time is from the signal to the process's exit; the player pinned
# to two cores that busy loops keep loaded, the styles in turn, under Xvfb with openbox, in a
# private network namespace with a loopback station.
#
#   sudo scripts/measure-quit-server-stopped.sh [--build build-dir] [--vardle program] [--rounds 100]
#                                               [--cores 0,1] [--stop-spread 250] [--bar 300]
#
# --stop-spread: the server is stopped 0 to that many milliseconds after the launch, in even steps
# over the rounds (0 stops it as the process is started). --bar: a quit longer than that many ms is
# a failed round; its log is kept in MEASURE_QUIT_KEEP (a folder) when set.
# Prints every round, then the distribution per style, and fails when a round failed (exit status
# other than 0, or over the bar).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
vardle=""
rounds=100
cores="0,1"
spread=250
bar=300
arguments=("$@")
while [ $# -gt 0 ]; do
    case "$1" in
    --build) build="$(cd "$2" && pwd)"; shift 2 ;;
    --vardle) vardle="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    --cores) cores="$2"; shift 2 ;;
    --stop-spread) spread="$2"; shift 2 ;;
    --bar) bar="$2"; shift 2 ;;
    *) echo "usage: $0 [--build dir] [--vardle program] [--rounds n] [--cores list] [--stop-spread ms] [--bar ms]" >&2; exit 2 ;;
    esac
done
[ -n "$vardle" ] || vardle="$build/vardle"
[ -x "$vardle" ] || { echo "measure-quit: no $vardle" >&2; exit 2; }

# shellcheck source=scripts/lib/station.sh
. "$root/scripts/lib/station.sh"
# shellcheck source=scripts/lib/map-watch.sh
. "$root/scripts/lib/map-watch.sh"
if [ "${MEASURE_QUIT_INSIDE:-}" != 1 ]; then
    for tool in ffmpeg Xvfb openbox xdotool xev stdbuf pulseaudio pactl python3 taskset; do
        command -v "$tool" >/dev/null || { echo "measure-quit: $tool is not installed" >&2; exit 2; }
    done
    station_reexec measure-quit MEASURE_QUIT_INSIDE "$0" "${arguments[@]}"
fi

scratch="$(mktemp -d)"
pids=()
cleanup() {
    [ -z "${pulse_pid:-}" ] || kill -CONT "$pulse_pid" 2>/dev/null || true
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$scratch" 2>/dev/null || { sleep 1; rm -rf "$scratch"; }
}
trap cleanup EXIT

station_network
station_serve
station_feed "$scratch/feed.json" rest
station_pulse rest
station_display
unset VARDLE_MUTE SDL_AUDIODRIVER

# The load: one busy loop per core of the two.
IFS=, read -r -a pinned <<<"$cores"
for core in "${pinned[@]}"; do
    taskset -c "$core" sh -c 'while :; do :; done' &
    pids+=($!)
done

# Bash's own clock: no process forked at the moment measured.
now_ns() { local t="${EPOCHREALTIME/./}"; echo $((t * 1000)); }

echo "measure-quit: $rounds rounds on cores $cores (loaded), the server stopped 2 s from 0-$spread ms after" \
    "each launch; $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
results="$scratch/results"
: >"$results"
for round in $(seq "$rounds"); do
    style=classic
    [ $((round % 2)) = 1 ] || style=modern
    profile="$scratch/profile-$round"
    mkdir -p "$profile"
    printf '{"skinClass":"%s","genreMenuShown":true}\n' "$style" >"$profile/settings.json"
    stop_ms=$(((round - 1) * spread / (rounds > 1 ? rounds - 1 : 1)))

    # Each map is checked once against the player's pid.
    map_watch_start "$scratch/map-events"

    started=$(now_ns)
    # A session of its own, so that the signal reaches the player alone.
    VARDLE_ENGINE_MODE=disabled QT_QPA_PLATFORM=xcb http_proxy="http://127.0.0.1:$proxy_port" \
        DBUS_SESSION_BUS_ADDRESS="unix:path=$scratch/no-bus" \
        setsid taskset -c "$cores" "$vardle" --style "$style" --feed "$scratch/feed.json" --profile "$profile" \
        "quillbox://genre/rest" >"$scratch/out-$round" 2>"$scratch/err-$round" &
    player=$!
    # The server hangs for 2 s from its moment, whatever the player does meanwhile.
    (
        sleep "$(printf '%d.%03d' $((stop_ms / 1000)) $((stop_ms % 1000)))"
        kill -STOP "$pulse_pid"
        sleep 2
        kill -CONT "$pulse_pid"
    ) &
    hang=$!

    shown=""
    while :; do
        if map_watch_next_map 1; then
            if xdotool search --onlyvisible --pid "$player" >/dev/null 2>&1; then shown=$(now_ns); break; fi
            continue
        fi
        kill -0 "$player" 2>/dev/null || break
        [ $((($(now_ns) - started) / 1000000)) -lt 30000 ] || break
    done
    status=0
    if [ -n "$shown" ]; then
        kill -TERM "$player"
        wait "$player" || status=$?
        ended=$(now_ns)
        quit_ms=$(((ended - shown) / 1000000))
        shown_ms=$(((shown - started) / 1000000))
    else
        kill -KILL "$player" 2>/dev/null || true
        wait "$player" 2>/dev/null || true
        status=no-window
        quit_ms=-1
        shown_ms=-1
    fi
    map_watch_stop
    # Where the server stood at the quit: stopped when the window came after its stop.
    hung=no
    [ "$shown_ms" -lt "$stop_ms" ] || [ "$shown_ms" -ge $((stop_ms + 2000)) ] || hung=yes
    wait "$hang" 2>/dev/null || true
    quits=$(grep -c '"app.quit"' "$profile"/Logs/metrics.jsonl 2>/dev/null || true)
    # The player's own account: its quit request to its last metric.
    inside=$(python3 -c '
import json, sys
at = {}
for line in open(sys.argv[1]):
    try:
        record = json.loads(line)
    except ValueError:
        continue
    at.setdefault(record.get("event"), record.get("ts"))
a, b = at.get("app.quitRequested"), at.get("app.quit")
print(round((b - a) * 1000) if a is not None and b is not None else -1)' "$profile"/Logs/metrics.jsonl 2>/dev/null || echo -1)
    line="$round $style $status $quit_ms $shown_ms $stop_ms $hung ${quits:-0} $inside"
    echo "$line" >>"$results"
    printf '  round %3d %-7s exit %-9s quit %5d ms (%4d ms request to app.quit)  shown %5d ms after exec  server stopped at %3d ms (%s at the quit)\n' \
        "$round" "$style" "$status" "$quit_ms" "$inside" "$shown_ms" "$stop_ms" "$hung"
    if { [ "$status" != 0 ] || [ "$quit_ms" -gt "$bar" ]; } && [ -n "${MEASURE_QUIT_KEEP:-}" ]; then
        mkdir -p "$MEASURE_QUIT_KEEP"
        cp "$scratch/err-$round" "$MEASURE_QUIT_KEEP/round-$round.err"
        cp "$profile"/Logs/metrics.jsonl "$MEASURE_QUIT_KEEP/round-$round.metrics.jsonl" 2>/dev/null || true
    fi
    # The next launch meets a running server with no stream of the last one left.
    for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
done

python3 - "$results" "$bar" <<'PY'
import collections, sys
rows = [line.split() for line in open(sys.argv[1])]
bar = int(sys.argv[2])
def pct(values, p):
    return values[min(len(values) - 1, int(round(p * (len(values) - 1))))]
failed = 0
for style in ("classic", "modern", "all"):
    picked = [r for r in rows if style == "all" or r[1] == style]
    times = sorted(int(r[3]) for r in picked if r[2] == "0")
    bad = [r for r in picked if r[2] != "0" or int(r[3]) > bar]
    hung = sum(1 for r in picked if r[6] == "yes")
    if style == "all":
        failed = len(bad)
    if not times:
        print(f"  {style:<7} {len(picked)} rounds, none quit")
        continue
    print(f"  {style:<7} {len(picked):3d} rounds ({hung} with the server stopped at the quit): quit median {pct(times, 0.5)} ms,"
          f" 90th {pct(times, 0.9)}, 99th {pct(times, 0.99)}, longest {times[-1]} ms; {len(bad)} over {bar} ms or failed")
codes = collections.Counter(r[2] for r in rows)
print("  exits: " + ", ".join(f"{code} x{n}" for code, n in sorted(codes.items())))
print("  app.quit recorded: " + ", ".join(f"{n} x{c}" for n, c in sorted(collections.Counter(r[7] for r in rows).items())))
sys.exit(1 if failed else 0)
PY
