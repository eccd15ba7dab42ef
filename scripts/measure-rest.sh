#!/usr/bin/env bash
# What the player costs at rest and while it plays: per-thread CPU of the real binary under Xvfb
# and openbox with a private PulseAudio null sink, playing a local MP3 station.
#
#   sudo scripts/measure-rest.sh [BUILD_DIR] [--skin file.wsz] [--peer audacious] [--peer qmmp ...]
#                                [--rounds n] [--no-playing | --only-playing]
#                                                   (default build; needs root for the namespace)
#
# MEASURE_REST_BINARY=<path> measures another vardle built in that tree (a copy kept from an
# earlier build, for side-by-side rounds). A fresh profile's visualiser setting is the
# spectrum, so both windows are asked for their visualiser; the main thread's wake-ups show
# whether it animates. An automation run keeps the windows hidden until its "showWindows" step,
# so the playing script shows them, and every window measured is checked to be on screen.
# MEASURE_REST_STYLES="classic" measures only those windows playing (default "classic modern").
# MEASURE_REST_ROUNDS=<n> plays each window n times (default 1), and MEASURE_REST_BASELINE=<path>
# plays another vardle beside it in the same rounds, the order turned every round; the medians and
# the modern window's ratio to the classic one are printed at the end (the ratio moves by a tenth
# from run to run on a quiet machine: compare builds only within one run).
# MEASURE_REST_PERF=<folder> records each playing window with perf (call graphs) as
# perf-<style>.data, to see where its time goes (perf report -i ...).
# MEASURE_REST_DAMAGE=1 watches each playing window's drawing with the X DAMAGE extension over
# its sample (scripts/lib/damage-watch.c, built with cc): the rectangles drawn into it per second,
# their pixels, and the rectangles drawn most, to see what a tick repaints;
# MEASURE_REST_DAMAGE_TRACE=<seconds> also prints every rectangle of the sample's first seconds.
# Each playing window also prints the render callbacks, short reads and silent callbacks over its
# sample from the player's debug state, and says so on stderr when sound came late (gaps of silence).
# MEASURE_REST_WAKES=<folder> traces the main thread's polls, reads, writes and futex waits with
# strace over each playing window's sample (wakes-<which>-<style>-<round>.txt, its open files in
# .fds), to tell what wakes it; the traced rounds' CPU figures are not comparable.
# MEASURE_REST_PICTURES=<folder> saves the screen at the end of each playing window as
# playing-<style>.png (needs ImageMagick's import), to look at what was drawn.
# MEASURE_REST_SERVER=pipewire plays through a private PipeWire (pipewire-pulse, WirePlumber)
# instead of PulseAudio; the server's figure is then pipewire's and pipewire-pulse's together.
#
# It prints, as % of one core over each window:
#   stopped   the classic window 5 to 25 s after it appears, nothing played, and 35 to 45 s
#             after, once the output is released
#   released  whether a PulseAudio stream or an SDL audio thread is left 35 s after launch
#   playing   classic and modern windows playing the station with the visualiser, and the
#             sound server's own use over the same window
# and the threads that use 0.05 % or more, or wake more than twice a second.
#
# With --peer (repeatable; scripts/lib/peers.sh says what it takes), every player runs with a
# private session bus beside the sound server, and each round (--rounds, default 5) starts, in an
# order turned by one every round, the classic window, the modern window and each peer, nothing
# played: the classic window and the peers are sampled 5 to 25 s and 40 to 50 s after their window
# shows, the modern window 5 to 25 s; then our figures over each peer's, round by round (median and
# range). --skin gives the classic window and the peers that skin (the built-in one otherwise).
# --no-playing leaves out the playing windows, --only-playing the players at rest.
#
# With --peer the playing windows take turns with each peer playing the same station (its command
# gets the station's loopback URL as its last argument; Audacious plays a URL it is given) on the
# same sound server, in --rounds rounds (MEASURE_REST_ROUNDS wins) in an order turned by one every
# round. The server is shared, so its use is sampled over each player's own 15 s: "with the
# server" adds it to the player's. Then our figures over each peer's, round by round.
#
# The station is an MP3 generated with ffmpeg, served by a loopback proxy; the run sits in a
# private network namespace whose hosts file gives the station a public address, as the
# whole-program playback tests do. Needs unshare, ip, ffmpeg, Xvfb, openbox, xdotool,
# pulseaudio, pactl and python3.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=scripts/lib/peers.sh
. "$root/scripts/lib/peers.sh"
build=build
skin=""
peer_rounds=5
playing=1
resting=1
arguments=("$@")
while [ $# -gt 0 ]; do
    case "$1" in
    --peer) peer_add "$2"; shift 2 ;;
    --skin) skin="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"; shift 2 ;;
    --rounds) peer_rounds="$2"; shift 2 ;;
    --no-playing) playing=0; shift ;;
    --only-playing) resting=0; shift ;;
    -*) echo "usage: $0 [BUILD_DIR] [--skin file.wsz] [--peer NAME[=COMMAND]] [--rounds n] [--no-playing|--only-playing]" >&2; exit 2 ;;
    *) build="$1"; shift ;;
    esac
done
case "$build" in /*) ;; *) build="$root/$build" ;; esac
binary="${MEASURE_REST_BINARY:-$build/vardle}"
[ -x "$binary" ] || { echo "measure-rest: no vardle in $build" >&2; exit 2; }

# shellcheck source=scripts/lib/station.sh
. "$root/scripts/lib/station.sh"
# shellcheck source=scripts/lib/debug-state.sh
. "$root/scripts/lib/debug-state.sh"
if [ "${MEASURE_REST_INSIDE:-}" != "1" ]; then
    for tool in ffmpeg Xvfb openbox xdotool pulseaudio pactl python3; do
        command -v "$tool" >/dev/null || { echo "measure-rest: $tool is not installed" >&2; exit 2; }
    done
    export MEASURE_REST_BINARY="$binary"
    station_reexec measure-rest MEASURE_REST_INSIDE "$0" "${arguments[@]}"
fi

scratch="$(mktemp -d)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    # The sound server may still be writing its last files there as it exits.
    rm -rf "$scratch" 2>/dev/null || { sleep 1; rm -rf "$scratch"; }
}
trap cleanup EXIT

station_network
station_serve
station_feed "$scratch/feed.json" rest
if [ "${MEASURE_REST_SERVER:-pulseaudio}" = pipewire ]; then
    station_pipewire rest
    # PipeWire mixes in its own process; its pulse server only speaks the protocol.
    server_pids="$pulse_pid $pipewire_pid"
else
    station_pulse rest
    server_pids="$pulse_pid"
fi
station_display
if [ -n "${MEASURE_REST_DAMAGE:-}" ]; then
    cc -O2 -o "$scratch/damage-watch" "$root/scripts/lib/damage-watch.c" -lX11 -l:libXdamage.so.1 \
        || { echo "measure-rest: cannot build the damage watcher" >&2; exit 2; }
fi
bus="unix:path=$scratch/no-bus"
if [ ${#peer_names[@]} -gt 0 ]; then
    peer_bus_start "$XDG_RUNTIME_DIR"
    peer_pulse="$PULSE_SERVER"
    bus="$peer_bus"
fi

# CPU time of every thread of a process: "tid name nanoseconds switches" lines. The scheduler's
# own account (schedstat) where the kernel keeps one; clock ticks (10 ms) are too coarse to tell
# two builds apart.
threads() {
    local pid tick_ns=$((1000000000 / $(getconf CLK_TCK)))
    # shellcheck disable=SC2086
    for task in $(for pid in $1; do echo /proc/"$pid"/task/*; done); do
        local stat name rest ns switches
        stat="$(cat "$task/stat" 2>/dev/null)" || continue
        name="${stat#*(}" && name="${name%%)*}"
        rest="${stat##*) }"
        # shellcheck disable=SC2086
        set -- $rest
        ns=$(((${12} + ${13}) * tick_ns))
        if read -r run _ <"$task/schedstat" 2>/dev/null && [ "$run" -gt 0 ] 2>/dev/null; then ns="$run"; fi
        switches="$(awk '/ctxt_switches/ {s += $2} END {print s}' "$task/status" 2>/dev/null || echo 0)"
        echo "${task##*/} ${name// /_} $ns $switches"
    done
}

# Per-thread use over `seconds`: prints the total, then the threads that used or woke most.
sample() {
    local label="$1" pid="$2" seconds="$3"
    local before after
    before="$(threads "$pid")"
    sleep "$seconds"
    after="$(threads "$pid")"
    python3 - "$label" "$seconds" "$before" "$after" <<'EOF'
import sys
label, seconds = sys.argv[1], float(sys.argv[2])
def parse(text):
    rows = {}
    for line in text.splitlines():
        tid, name, ticks, switches = line.split()
        rows[tid] = (name, int(ticks), int(switches))
    return rows
before, after = parse(sys.argv[3]), parse(sys.argv[4])
total = 0.0
lines = []
for tid, (name, ticks, switches) in after.items():
    t0, s0 = (before[tid][1], before[tid][2]) if tid in before else (0, 0)
    cpu = 100.0 * (ticks - t0) / 1e9 / seconds
    wakes = (switches - s0) / seconds
    total += cpu
    lines.append((cpu, wakes, name, tid))
print(f"{label}: {total:.2f} % of a core over {seconds:.0f} s")
for cpu, wakes, name, tid in sorted(lines, reverse=True):
    if cpu >= 0.05 or wakes > 2:
        print(f"    {name:<20} {cpu:6.2f} %  {wakes:7.1f} wake-ups/s")
EOF
}


# Starts the player; waits for its window; prints its pid.
launch() {
    local style="$1" profile="$2"
    shift 2
    VARDLE_ENGINE_MODE=disabled QT_QPA_PLATFORM=xcb http_proxy="http://127.0.0.1:$proxy_port" \
        DBUS_SESSION_BUS_ADDRESS="$bus" \
        "${run_binary:-$binary}" --style "$style" --feed "$scratch/feed.json" --profile "$profile" "$@" \
        >"$profile.out" 2>"$profile.err" &
    local pid=$!
    pids+=("$pid")
    echo "$pid"
}

# Waits for a window of `pid` to be mapped; a hidden player would measure nothing of its drawing.
wait_shown() {
    local pid="$1"
    for _ in $(seq 300); do
        xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    echo "measure-rest: no window of $pid is shown" >&2
    exit 1
}

stop() {
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

our_streams() {
    pactl list sink-inputs 2>/dev/null | grep -c "application.process.id = \"$1\"" || true
}

audio_threads() {
    grep -l "SDLAudio" /proc/"$1"/task/*/comm 2>/dev/null | wc -l
}

unset VARDLE_MUTE
echo "measure-rest: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"

# A returning user's profile, with the skin given: classic_profile <folder>. The genre menu has
# been shown, so it does not open by itself after the window.
classic_profile() {
    mkdir -p "$1"
    if [ -z "$skin" ]; then
        printf '{"skinClass":"classic","genreMenuShown":true}\n' >"$1/settings.json"
        return 0
    fi
    mkdir -p "$1/Skins"
    cp "$skin" "$1/Skins/"
    printf '{"skin":"user:%s","skinClass":"classic","genreMenuShown":true}\n' "$(basename "$skin" .wsz)" >"$1/settings.json"
}

# The total of a sample's first line: figure <sample file>.
figure() { sed -n '1s/.*: \([0-9.]*\) % of a core.*/\1/p' "$1"; }


for name in "${peer_names[@]}"; do
    peer_prepare "$name" "$scratch/peer-$name" "$XDG_RUNTIME_DIR" "$skin"
done
[ ${#peer_names[@]} = 0 ] || peer_versions

# Every player at rest, nothing played, beside the peers.
if [ ${#peer_names[@]} -gt 0 ] && [ "$resting" = 1 ]; then
    entries=(classic modern)
    for name in "${peer_names[@]}"; do entries+=("p-$name"); done
    : >"$scratch/rest-figures"
    for round in $(seq "$peer_rounds"); do
        count=${#entries[@]}
        for ((k = 0; k < count; k++)); do
            entry="${entries[(k + round - 1) % count]}"
            case "$entry" in
            p-*)
                name="${entry#p-}"
                peer_env "$scratch/peer-$name" "$XDG_RUNTIME_DIR"
                read -ra peer_words <<<"${peer_commands[$name]}"
                "${peer_run_env[@]}" "${peer_words[@]}" >"$scratch/peer-$name.out" 2>&1 &
                pid=$!
                pids+=("$pid")
                ;;
            *)
                profile="$scratch/rest-$entry-$round"
                [ "$entry" = modern ] || classic_profile "$profile"
                pid="$(launch "$entry" "$profile")"
                ;;
            esac
            wait_shown "$pid"
            sleep 5
            sample "round $round, $entry, 5 to 25 s" "$pid" 20 | tee "$scratch/sample.txt"
            echo "$entry early $round $(figure "$scratch/sample.txt")" >>"$scratch/rest-figures"
            if [ "$entry" != modern ]; then
                sleep 15
                sample "round $round, $entry, 40 to 50 s" "$pid" 10 | tee "$scratch/sample.txt"
                echo "$entry late $round $(figure "$scratch/sample.txt")" >>"$scratch/rest-figures"
            fi
            stop "$pid"
        done
    done
    python3 - "$scratch/rest-figures" "$peer_rounds" "${peer_names[@]}" <<'EOF'
import collections, statistics, sys
figures = collections.defaultdict(dict)
for line in open(sys.argv[1]):
    entry, span, round_, value = line.split()
    figures[(entry, span)][int(round_)] = float(value)
rounds, peers = sys.argv[2], sys.argv[3:]
spans = {"early": "5 to 25 s", "late": "40 to 50 s"}
print(f"at rest, nothing played, medians of {rounds} interleaved rounds, % of a core:")
for (entry, span), values in sorted(figures.items()):
    v = list(values.values())
    print(f"  {entry:<14} {spans[span]:<10} {statistics.median(v):6.2f}   [{' '.join(f'{x:.2f}' for x in v)}]")
print("ratios, ours over the peer's in the same round (median, range):")
for peer in peers:
    for ours, span in (("classic", "early"), ("classic", "late"), ("modern", "early")):
        a, b = figures.get((ours, span), {}), figures.get((f"p-{peer}", span), {})
        ratios = [a[r] / b[r] for r in a if r in b and b[r] > 0]
        text = f"{statistics.median(ratios):.2f}x ({min(ratios):.2f}-{max(ratios):.2f}, {len(ratios)} rounds)" if ratios else "-"
        print(f"  {ours} {spans[span]} / {peer}: {text}")
EOF
fi

# Stopped, classic, nothing played.
if [ "$resting" = 1 ]; then
    classic_profile "$scratch/stopped"
    pid="$(launch classic "$scratch/stopped")"
    wait_shown "$pid"
    sleep 5
    sample "stopped, classic" "$pid" 20
    sleep 10
    echo "released 35 s after launch: $(our_streams "$pid") PulseAudio streams, $(audio_threads "$pid") SDL audio threads"
    sample "stopped, classic, output released (35 to 45 s)" "$pid" 10
    stop "$pid"
fi

[ "$playing" = 1 ] || exit 0

# Playing, each window, with the visualiser; with --peer, each peer playing the same station
# through the same server in the same rounds.
printf '%s' '{"steps":[{"selectGenre":"rest"},{"waitFor":"playing","timeout":60},"showWindows",{"sleep":3600}]}' \
    >"$scratch/play.json"
players=("$binary")
[ -z "${MEASURE_REST_BASELINE:-}" ] || players+=("$MEASURE_REST_BASELINE")
rounds="${MEASURE_REST_ROUNDS:-1}"
[ ${#peer_names[@]} = 0 ] || rounds="${MEASURE_REST_ROUNDS:-$peer_rounds}"
entries=()
for which in ours before; do
    [ "$which" = ours ] || [ ${#players[@]} = 2 ] || continue
    for style in ${MEASURE_REST_STYLES:-classic modern}; do entries+=("$which:$style"); done
done
for name in "${peer_names[@]}"; do entries+=("p-$name:playing"); done
compared=""
[ "$rounds" = 1 ] && [ ${#peer_names[@]} = 0 ] && [ ${#players[@]} = 1 ] || compared=1
: >"$scratch/totals"
for round in $(seq "$rounds"); do
    count=${#entries[@]}
    for ((k = 0; k < count; k++)); do
        entry="${entries[(k + round - 1) % count]}"
        which="${entry%%:*}" style="${entry#*:}"
        run="$style"
        [ -z "$compared" ] || run="$style, $which, round $round"
        case "$which" in
        p-*)
            name="${which#p-}"
            run="$name, round $round"
            peer_env "$scratch/peer-$name" "$XDG_RUNTIME_DIR"
            read -ra peer_words <<<"${peer_commands[$name]}"
            # The same station the player plays, straight from the loopback server.
            "${peer_run_env[@]}" "${peer_words[@]}" "http://127.0.0.1:$proxy_port/live" >"$scratch/peer-$name-playing.out" 2>&1 &
            pid=$!
            pids+=("$pid")
            ;;
        *)
            player="$binary"
            [ "$which" = ours ] || player="$MEASURE_REST_BASELINE"
            pid="$(run_binary="$player" launch "$style" "$scratch/playing-$style-$which-$round" --automation "$scratch/play.json")"
            ;;
        esac
        for _ in $(seq 600); do [ "$(our_streams "$pid")" != 0 ] && break; sleep 0.1; done
        [ "$(our_streams "$pid")" != 0 ] || { echo "measure-rest: $run never played to the server" >&2; exit 1; }
        wait_shown "$pid"
        sleep 5
        # The server is shared: its use is counted over each player's own window.
        sample "  sound server" "$server_pids" 15 >"$scratch/server.txt" &
        server=$!
        recorder=""
        if [ -n "${MEASURE_REST_PERF:-}" ]; then
            mkdir -p "$MEASURE_REST_PERF"
            data="perf-$style.data"
            [ -z "$compared" ] || data="perf-$which-$style-$round.data"
            perf record -q --call-graph dwarf,16384 -p "$pid" -o "$MEASURE_REST_PERF/$data" -- sleep 15 >/dev/null 2>&1 &
            recorder=$!
        fi
        tracer=""
        if [ -n "${MEASURE_REST_WAKES:-}" ]; then
            mkdir -p "$MEASURE_REST_WAKES"
            trace="$MEASURE_REST_WAKES/wakes-$which-$style-$round"
            ls -l "/proc/$pid/fd" >"$trace.fds" 2>/dev/null || true
            timeout 15 strace -qq -ttt -e trace=poll,ppoll,read,recvmsg,writev,write,futex -o "$trace.txt" \
                -p "$pid" >/dev/null 2>&1 &
            tracer=$!
        fi
        watchers=()
        if [ -n "${MEASURE_REST_DAMAGE:-}" ]; then
            for window in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
                "$scratch/damage-watch" "$window" 15 "${MEASURE_REST_DAMAGE_TRACE:-0}" >"$scratch/damage-$window.txt" 2>&1 &
                watchers+=("$!:$window")
            done
        fi
        [ "${which#p-}" != "$which" ] || before_sound="$(sound_counters "$scratch/playing-$style-$which-$round")"
        sample "playing, $run" "$pid" 15 | tee "$scratch/player.txt"
        wait "$server" 2>/dev/null || true
        for watcher in "${watchers[@]}"; do
            wait "${watcher%%:*}" 2>/dev/null || true
            echo "    window ${watcher#*:} ($(xwininfo -id "${watcher#*:}" 2>/dev/null | sed -n 's/.*Width: //p')x$(xwininfo -id "${watcher#*:}" 2>/dev/null | sed -n 's/.*Height: //p')):"
            sed 's/^/    /' "$scratch/damage-${watcher#*:}.txt"
        done
        [ -z "$recorder" ] || wait "$recorder" 2>/dev/null || true
        [ -z "$tracer" ] || wait "$tracer" 2>/dev/null || true
        cat "$scratch/server.txt"
        echo "$which $style $round $(figure "$scratch/player.txt") $(figure "$scratch/server.txt")" >>"$scratch/totals"
        if [ -n "${MEASURE_REST_PICTURES:-}" ]; then
            mkdir -p "$MEASURE_REST_PICTURES"
            import -window root "$MEASURE_REST_PICTURES/playing-$which-$style.png"
        fi
        # Sound that did not come in time plays as silence: the counters over the sample (the debug
        # state is written every few seconds while playing, so the span is about the sample's).
        if [ "${which#p-}" = "$which" ]; then
            after_sound="$(sound_counters "$scratch/playing-$style-$which-$round")"
            if [ -n "$before_sound" ] && [ -n "$after_sound" ]; then
                read -r c0 r0 s0 <<<"$before_sound"
                read -r c1 r1 s1 <<<"$after_sound"
                echo "    sound: $((c1 - c0)) render callbacks, $((r1 - r0)) short reads, $((s1 - s0)) silent"
                [ $((r1 - r0)) -eq 0 ] && [ $((s1 - s0)) -eq 0 ] || echo "measure-rest: $run played gaps of silence" >&2
            else
                echo "    sound: no render counters in the debug state"
            fi
        fi
        # What the stream asked the server for: its buffer and the sink's latency.
        pactl list sink-inputs 2>/dev/null | grep -E "Buffer Latency|Sink Latency" | sed 's/^[[:space:]]*/    stream: /' | head -2
        stop "$pid"
    done
done
if [ -n "$compared" ]; then
    python3 - "$scratch/totals" "$rounds" <<'EOF'
import collections, statistics, sys
rows = collections.defaultdict(dict)
for line in open(sys.argv[1]):
    which, style, round_, player, server = line.split()
    rows[(which, style)][int(round_)] = (float(player), float(server))
print(f"playing, medians of {sys.argv[2]} rounds, % of a core: the player, the server over its window, both [both per round]")
for (which, style), values in sorted(rows.items()):
    v = list(values.values())
    print(f"  {which:<14} {style:<8} {statistics.median([p for p, _ in v]):6.2f} {statistics.median([s for _, s in v]):6.2f} "
          f"{statistics.median([p + s for p, s in v]):6.2f}   [{' '.join(f'{p + s:.2f}' for p, s in v)}]")
for which in ("ours", "before"):
    if (which, "classic") not in rows or (which, "modern") not in rows:
        continue
    c, m = rows[(which, "classic")], rows[(which, "modern")]
    ratios = [m[r][0] / c[r][0] for r in c if r in m and c[r][0] > 0]
    if ratios:
        print(f"  {which}, modern / classic (the player): {statistics.median(ratios):.2f}")
peers = sorted(which for which, _ in rows if which.startswith("p-"))
others = sorted(key for key in rows if not key[0].startswith("p-"))
if peers:
    print("ratios, ours over the peer's in the same round (median, range):")
for peer in peers:
    b = rows[(peer, "playing")]
    for key in others:
        a = rows[key]
        for label, pick in (("with the server", lambda x: x[0] + x[1]), ("the player alone", lambda x: x[0])):
            ratios = [pick(a[r]) / pick(b[r]) for r in a if r in b and pick(b[r]) > 0]
            text = f"{statistics.median(ratios):.2f}x ({min(ratios):.2f}-{max(ratios):.2f}, {len(ratios)} rounds)" if ratios else "-"
            print(f"  {key[0]} {key[1]} / {peer[2:]}, {label}: {text}")
EOF
fi
