#!/usr/bin/env bash
# Writes Sources/vardle/launch-order.txt: the program's own functions that a launch runs, which the
# link of vardle places first in its text (LINKER:--symbol-ordering-file), so that a stopped
# player's code pages are few and together. Run it again after a change to what a launch does; a
# name the list has and the program no longer has is skipped by the linker, a new function left
# out only lands among the rest.
#
# Each launch runs under callgrind (valgrind) under a private Xvfb with openbox, a private session
# bus and sound server, from a returning user's profile as a user's session has it: the resolver
# engine on and installed (build/Tests/Shell/ShellEngineProfile), and as root the launch's refresh
# of the shipped feed, the whole script in a private network namespace so that it reaches nothing
# beyond loopback (not root: the test feed with fetching off). The classic window with the skin of
# Tests/Fixtures/Skins/quillbox-dark.wsz, then the modern window, then the classic one again with
# the engine off and the test feed (the set-up the tests and the stripped measurements use); each
# is left for SETTLE seconds after its window shows (the background open of libmpv, the engine's
# warm-up, the trim after launch), then ended. The classic session's functions come first, then
# those only the later launches run.
#
#   scripts/order-launch-text.sh [--build build-dir] [--settle 25]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
settle=25
while [ $# -gt 0 ]; do
    case "$1" in
    --build) build="$(cd "$2" && pwd)"; shift 2 ;;
    --settle) settle="$2"; shift 2 ;;
    *) echo "usage: $0 [--build dir] [--settle seconds]" >&2; exit 2 ;;
    esac
done
vardle="$build/vardle"
[ -x "$vardle" ] || { echo "order-launch-text: no $vardle" >&2; exit 1; }
engine_profile="$build/Tests/Shell/ShellEngineProfile"
[ -x "$engine_profile" ] || { echo "order-launch-text: no $engine_profile (make build)" >&2; exit 1; }
fetch=0
if [ -n "${ORDER_LAUNCH_NAMESPACE:-}" ]; then
    ip link set lo up
    fetch=1
elif [ "$(id -u)" = 0 ] && command -v unshare >/dev/null && command -v ip >/dev/null; then
    exec env ORDER_LAUNCH_NAMESPACE=1 unshare -n "$0" "$@"
fi
for tool in valgrind callgrind_control Xvfb openbox xdotool dbus-daemon pulseaudio pactl; do
    command -v "$tool" >/dev/null || { echo "order-launch-text: $tool is missing" >&2; exit 1; }
done

work="$(mktemp -d)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=scripts/lib/peers.sh
. "$root/scripts/lib/peers.sh"

# shellcheck source=scripts/lib/station.sh
. "$root/scripts/lib/station.sh"
station_display
display="$DISPLAY"
runtime="$work/runtime"
peer_services "$runtime"

# The mangled names of the functions of `vardle` in one callgrind profile, in the profile's order.
own_functions() { # profile
    awk -v self="$vardle" '
        /^ob=/ { ob = substr($0, 4) }
        /^fn=/ { name = substr($0, 4); if (ob == self && !(name in seen)) { seen[name] = 1; print name } }' "$1"
}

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
        [ "$fetch" = 0 ] || session=()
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
for launch in "${launches[@]}"; do cat "$work/$launch.functions"; done | awk '!seen[$0]++' >"$out"
echo "order-launch-text: $(wc -l <"$out") functions in $out"
