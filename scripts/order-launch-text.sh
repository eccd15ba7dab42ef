#!/usr/bin/env bash
# Writes Sources/vardle/launch-order.txt: the program's own functions that a playing window's tick
# and a launch run, which the link of vardle places first in its text (LINKER:--symbol-ordering-file).
# A tick wakes every 33 ms to caches and TLB gone cold, so it pays for every code line and page it
# touches: its functions come first, together and in the order a tick calls them, the modern
# window's then the classic one's; then the functions a launch runs, so that a stopped player's
# code pages are few and together. Run it again after a change to what a tick or a launch does; a
# name the list has and the program no longer has is skipped by the linker, a new function left
# out only lands among the rest. The list is committed: builds never run this.
#
# Each window plays a loopback station (as scripts/measure-rest.sh plays it: a private network and
# mount namespace, PulseAudio with a null sink, Xvfb with openbox) under callgrind, collecting only
# inside the tick (the modern window's frame beat, the classic window's display link) for PLAY
# seconds once it plays; the functions are listed by a walk of the tick's calls from its entry,
# each function's callees in the order of their call sites, which is deterministic where the
# profile's own order is not. Their split-off `.cold` parts are left out, so they stay apart.
#
# Each launch runs under callgrind (valgrind) under a private Xvfb with openbox, a private session
# bus and sound server, from a returning user's profile as a user's session has it: the resolver
# engine on and installed (build/Tests/Shell/ShellEngineProfile), and the launch's refresh of the
# shipped feed, in a private network namespace so that it reaches nothing beyond loopback. The
# classic window with the skin of Tests/Fixtures/Skins/quillbox-dark.wsz, then the modern window,
# then the classic one again with the engine off and the test feed (the set-up the tests and the
# stripped measurements use); each is left for SETTLE seconds after its window shows (the
# background open of libmpv, the engine's warm-up, the trim after launch), then ended. The classic
# session's functions come first, then those only the later launches run.
#
#   sudo scripts/order-launch-text.sh [--build build-dir] [--settle 25] [--play 60]
# ORDER_LAUNCH_DISPLAYS="first last" gives the X display numbers it may take (default 90 139).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
settle=25
play=60
play_into=""
while [ $# -gt 0 ]; do
    case "$1" in
    --build) build="$(cd "$2" && pwd)"; shift 2 ;;
    --settle) settle="$2"; shift 2 ;;
    --play) play="$2"; shift 2 ;;
    --play-into) play_into="$2"; shift 2 ;; # the playing part, run by the script itself
    *) echo "usage: $0 [--build dir] [--settle seconds] [--play seconds]" >&2; exit 2 ;;
    esac
done
vardle="$build/vardle"
[ -x "$vardle" ] || { echo "order-launch-text: no $vardle" >&2; exit 1; }
read -r display_first display_last <<<"${ORDER_LAUNCH_DISPLAYS:-90 139}"
tick_entries=(modern:_ZN8modernui9FrameBeat7expiredEv classic:_ZN6skinui8SkinView16displayLinkFiredEv)

# The mangled names of the functions of `vardle` in one callgrind profile, in the profile's order.
own_functions() { # profile
    awk -v self="$vardle" '
        /^ob=/ { ob = substr($0, 4) }
        /^fn=/ { name = substr($0, 4); if (ob == self && !(name in seen)) { seen[name] = 1; print name } }' "$1"
}

# The tick's kernels for CPUs with AVX-512: callgrind has no AVX-512, so under it the tick takes
# their narrower forms and its profile never names these; where they run they run every tick.
# Their mangled names, in the binary's order.
widest_kernels() {
    nm --defined-only "$vardle" | awk '$2 ~ /^[tT]$/ && $3 !~ /\.cold$/ { print $3 }' >"$work/symbols"
    c++filt <"$work/symbols" | paste -d '\t' "$work/symbols" - |
        awk -F '\t' '$2 ~ /(fetchBlobFourRows|blendBlobFullWide|cutOpaqueBetweenWide|overWide<|castWidest<|softLightBumpedGreyRow|softLightEights<)/ { print $1 }'
}

# The functions of `vardle` a tick ran, walked from its entry: each function's callees in the
# order of their call sites (the profile has instruction positions), first visit only, through
# the libraries' functions too (a Qt signal calling back into ours). Says how many ticks ran on
# stderr. tick_functions <profile> <entry>
tick_functions() {
    python3 - "$1" "$2" "$vardle" <<'PY'
import re, sys
path, entry, program = sys.argv[1:4]
plain = lambda name: re.sub(r"'\d+$", "", name)  # callgrind's recursion levels
calls, ob, fn, cob, cfn, site, ticks = {}, None, None, None, None, False, 0
for line in open(path, errors="replace"):
    line = line.rstrip("\n")
    if line.startswith("ob="):
        ob = line[3:]
    elif line.startswith("fn="):
        fn = (ob, plain(line[3:]))
        calls.setdefault(fn, [])
        cob = None
    elif line.startswith("cob="):
        cob = line[4:]
    elif line.startswith("cfn="):
        cfn = (cob or ob, plain(line[4:]))
    elif line.startswith("calls="):
        site = True
    elif site and line[:1] in "0123456789+-*":
        calls[fn].append((int(line.split()[0], 16), cfn))
        site, cob = False, None
order, seen, stack = [], set(), [(program, entry)]
while stack:
    node = stack.pop()
    if node in seen:
        continue
    seen.add(node)
    if node[0] == program and not node[1].endswith(".cold") and not node[1].startswith("0x"):
        order.append(node[1])
    for _, callee in sorted(calls.get(node, []), key=lambda c: c[0], reverse=True):
        if callee not in seen:
            stack.append(callee)
print("\n".join(order))
print(f"{len(order)} functions", file=sys.stderr)
PY
}

# The playing part: each window plays the station under callgrind, collecting inside its tick.
# Runs in its own network and mount namespace (the station's address), apart from the launches.
if [ -n "$play_into" ]; then
    scratch="$play_into"
    pids=()
    cleanup() {
        for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
        wait 2>/dev/null || true
    }
    trap cleanup EXIT
    # shellcheck source=scripts/lib/station.sh
    . "$root/scripts/lib/station.sh"
    station_network
    station_serve
    station_feed "$scratch/feed.json" rest
    station_pulse rest
    private_display "$display_first" "$display_last" 1600x1000
    # Under callgrind a launch and the first sound take minutes, not seconds.
    printf '%s' '{"steps":[{"selectGenre":"rest"},{"waitFor":"playing","timeout":900},"showWindows",{"sleep":3600}]}' \
        >"$scratch/play.json"
    # play_window <style> <name> <callgrind options...>: plays the window for PLAY seconds once it plays and
    # shows, then dumps; sets player (its dumps are $scratch/<name>.<player>.<n>).
    play_window() {
        local style="$1" name="$2"
        shift 2
        VARDLE_ENGINE_MODE=disabled QT_QPA_PLATFORM=xcb http_proxy="http://127.0.0.1:$proxy_port" \
            DBUS_SESSION_BUS_ADDRESS="unix:path=$scratch/no-bus" \
            valgrind --tool=callgrind --demangle=no --compress-strings=no --compress-pos=no --dump-line=no "$@" \
            --callgrind-out-file="$scratch/$name.%p" "$vardle" --style "$style" --feed "$scratch/feed.json" \
            --profile "$scratch/profile-$name" --automation "$scratch/play.json" >"$scratch/$name.log" 2>&1 &
        player=$!
        pids+=("$player")
        local playing=0 shown=0
        for _ in $(seq 9000); do
            if pactl list sink-inputs 2>/dev/null | grep -q "application.process.id = \"$player\""; then playing=1; break; fi
            kill -0 "$player" 2>/dev/null || break
            sleep 0.1
        done
        [ "$playing" = 1 ] || { echo "order-launch-text: the $style window never played: $(tail -3 "$scratch/$name.log")" >&2; exit 1; }
        for _ in $(seq 3000); do
            if xdotool search --onlyvisible --pid "$player" >/dev/null 2>&1; then shown=1; break; fi
            sleep 0.1
        done
        [ "$shown" = 1 ] || { echo "order-launch-text: no $style window while playing" >&2; exit 1; }
        # What ran up to here is the launch's; the second dump holds the session playing.
        callgrind_control --dump "$player" >/dev/null 2>&1
        sleep "$play"
        callgrind_control --dump "$player" >/dev/null 2>&1
        kill "$player"
        wait "$player" 2>/dev/null || true
    }
    for pair in "${tick_entries[@]}"; do
        style="${pair%%:*}" entry="${pair#*:}"
        # Collecting inside the tick only: its calls, at their call sites.
        play_window "$style" "tick-$style" --dump-instr=yes --collect-atstart=no --toggle-collect="$entry"
        echo -n "order-launch-text: $style playing: $(grep -A1 "^cfn=$entry\$" "$scratch/tick-$style.$player.2" |
            sed -n 's/^calls=\([0-9]*\).*/\1/p' | awk '{ n += $1 } END { print n + 0 }') ticks, " >&2
        tick_functions "$scratch/tick-$style.$player.2" "$entry" >"$scratch/tick-$style.functions"
        # Everything the session runs while it plays, on every thread: the rest of the main
        # thread's wake-ups (the playback controller, the engine's events), the audio callbacks.
        play_window "$style" "playing-$style"
        own_functions "$scratch/playing-$style.$player.2" >"$scratch/playing-$style.functions"
        echo "order-launch-text: $style playing: $(wc -l <"$scratch/playing-$style.functions") functions in all" >&2
    done
    exit 0
fi

[ "$(id -u)" = 0 ] || { echo "order-launch-text: needs root (the namespaces of the station and the launches)" >&2; exit 1; }
engine_profile="$build/Tests/Shell/ShellEngineProfile"
[ -x "$engine_profile" ] || { echo "order-launch-text: no $engine_profile (make build)" >&2; exit 1; }
for tool in valgrind callgrind_control Xvfb openbox xdotool dbus-daemon pulseaudio pactl unshare ip ffmpeg python3; do
    command -v "$tool" >/dev/null || { echo "order-launch-text: $tool is missing" >&2; exit 1; }
done
if [ -z "${ORDER_LAUNCH_NAMESPACE:-}" ]; then
    exec env ORDER_LAUNCH_NAMESPACE=1 unshare -n "$0" --build "$build" --settle "$settle" --play "$play"
fi
ip link set lo up

work="$(mktemp -d)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/play"
unshare --net --mount --propagation private "$0" --build "$build" --play "$play" --play-into "$work/play"

# shellcheck source=scripts/lib/peers.sh
. "$root/scripts/lib/peers.sh"
# shellcheck source=scripts/lib/display.sh
. "$root/scripts/lib/display.sh"
private_display "$display_first" "$display_last" 1600x1000
display="$DISPLAY"
runtime="$work/runtime"
peer_services "$runtime"

launches=(classic modern classic-test-feed)
for launch in "${launches[@]}"; do
    style="${launch%%-*}"
    home="$work/home-$launch"
    profile="$work/profile-$launch"
    mkdir -p "$home" "$profile/Skins"
    cp "$root/Tests/Fixtures/Skins/quillbox-dark.wsz" "$profile/Skins/"
    printf '{"skin":"user:quillbox-dark","skinClass":"%s","genreMenuShown":true}\n' "$style" >"$profile/settings.json"
    session=(--feed "$root/Tests/Fixtures/feed.json")
    engine=(VARDLE_ENGINE_MODE=disabled)
    if [ "$launch" = "$style" ]; then
        "$engine_profile" "$profile" >/dev/null || { echo "order-launch-text: the engine could not be installed" >&2; exit 1; }
        engine=()
        session=()
    fi
    env -i PATH="$PATH" HOME="$home" DISPLAY="$display" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$runtime" \
        PULSE_SERVER="$peer_pulse" DBUS_SESSION_BUS_ADDRESS="$peer_bus" LANG=C.UTF-8 "${engine[@]}" \
        valgrind --tool=callgrind --demangle=no --compress-strings=no --compress-pos=no --dump-line=no \
        --callgrind-out-file="$work/$launch.%p" "$vardle" --profile "$profile" "${session[@]}" \
        >"$work/$launch.log" 2>&1 &
    player=$!
    shown=0
    for _ in $(seq 1200); do
        if xdotool search --onlyvisible --pid "$player" >/dev/null 2>&1; then shown=1; break; fi
        kill -0 "$player" 2>/dev/null || break
        sleep 0.1
    done
    [ "$shown" = 1 ] || { echo "order-launch-text: no $launch window: $(tail -3 "$work/$launch.log")" >&2; exit 1; }
    sleep "$settle"
    callgrind_control --dump "$player" >/dev/null 2>&1
    kill "$player"
    wait "$player" 2>/dev/null || true
    # The dump asked for: what ran up to then, not the shutdown.
    own_functions "$work/$launch.$player.1" >"$work/$launch.functions"
done

out="$root/Sources/vardle/launch-order.txt"
{
    for pair in "${tick_entries[@]}"; do cat "$work/play/tick-${pair%%:*}.functions"; done
    widest_kernels
    for pair in "${tick_entries[@]}"; do cat "$work/play/playing-${pair%%:*}.functions"; done
    for launch in "${launches[@]}"; do cat "$work/$launch.functions"; done
} | awk '!seen[$0]++' >"$out"
echo "order-launch-text: $(wc -l <"$out") functions in $out"
