#!/usr/bin/env bash
# Start-up and footprint of vardle under a private Xvfb with openbox:
#   - exec to the first viewable top-level window of the classic player (built-in skin, or the .wsz
#     given with --skin) and of the modern one, medians of ROUNDS interleaved rounds;
#   - exec to exit of a usage-error start (vardle --profile, its value missing);
#   - the dynamic loader's share (LD_DEBUG=statistics) and the number of shared objects loaded;
#   - phases of three classic starts from uprobes on the program's own functions (perf as root):
#     exec to main, the application object, the audio engine (its libraries, the output's trial),
#     the composition root, the skin, the windows, the first paint, the main menu, the presence,
#     the end of launch;
#   - phases from one traced start (strace -ttt: first open of the platform plugin, the settings,
#     the feed, the skin, the first font) — tracing slows the process, read them as proportions;
#   - RSS and PSS 5 s after the window (/proc/<pid>/smaps_rollup) with a breakdown from smaps;
#   - with --baseline, an older vardle binary timed in the same interleaved rounds (before/after on
#     a busy machine), and its shared objects and memory beside ours; give it inside the build
#     folder it was built in, since a copy elsewhere never opens libmpv (a few MiB less memory);
#     beside peers its stopped classic window is read in the session's set-up too, in the same
#     memory rounds, with ours over it mapping by mapping;
#   - with --peer (repeatable), other players timed in the same rounds, the order turned every round,
#     and our times over theirs round by round (median and range): `--peer audacious` and
#     `--peer qmmp` start Debian's players with their classic skinned interface and the --skin
#     given, `--peer 'NAME=COMMAND'` any other command (scripts/lib/peers.sh). Every player then
#     runs as a user's session runs it: a private session bus and sound server (ours included: no
#     dummy audio driver, not muted), a skin as the user's default (the --skin given, else
#     quillbox-dark.wsz below), and ours with the resolver engine on and installed, as a returning
#     user has it (the stand-in engine, installed into each profile by the real store from a loopback
#     code host: build/Tests/Shell/ShellEngineProfile). Their memory is taken in interleaved rounds
#     beside ours, with our stripped set-up (no bus, the engine disabled, the built-in skin, the
#     dummy audio driver) and where the session's extra memory goes, mapping by mapping. As root the
#     whole run sits in a private network namespace, so that no player reaches beyond loopback, and
#     our session's launch refreshes the shipped feed as a user's does (the request fails at once in
#     the namespace, after Qt's TLS has been set up for it); --no-fetch, or a run that is not root,
#     gives it the test feed with fetching off instead.
#
# A real classic skin to give --skin: Tests/Fixtures/Skins/quillbox-dark.wsz (the built-in skin
# written out as a classic archive: 14 BMP sheets and the text files).
#
#   scripts/measure-startup.sh [--build build-dir] [--rounds 5] [--skin file.wsz] [--no-memory]
#                              [--baseline path/to/old/vardle] [--peer audacious] [--peer qmmp ...]
#                              [--no-fetch]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
arguments=("$@")
build="$root/build"
rounds=5
skin=""
memory=1
fetch=1
baseline=""
# shellcheck source=scripts/lib/peers.sh
. "$root/scripts/lib/peers.sh"
# shellcheck source=scripts/lib/map-watch.sh
. "$root/scripts/lib/map-watch.sh"
# shellcheck source=scripts/lib/display.sh
. "$root/scripts/lib/display.sh"
while [ $# -gt 0 ]; do
    case "$1" in
    --build) build="$(cd "$2" && pwd)"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    --skin) skin="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"; shift 2 ;;
    --no-memory) memory=0; shift ;;
    --no-fetch) fetch=0; shift ;;
    --baseline) baseline="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"; shift 2 ;;
    --peer) peer_add "$2"; shift 2 ;;
    *) echo "usage: $0 [--build dir] [--rounds n] [--skin file.wsz] [--no-memory] [--baseline vardle] [--peer NAME[=COMMAND]] [--no-fetch]" >&2; exit 2 ;;
    esac
done
vardle="$build/vardle"
[ -x "$vardle" ] || { echo "measure-startup: no $vardle" >&2; exit 1; }
engine_profile=""
if [ ${#peer_names[@]} -gt 0 ]; then
    [ -n "$skin" ] || skin="$root/Tests/Fixtures/Skins/quillbox-dark.wsz"
    engine_profile="$build/Tests/Shell/ShellEngineProfile"
    [ -x "$engine_profile" ] || { echo "measure-startup: no $engine_profile (make build)" >&2; exit 1; }
    # The session's players in a network namespace of their own: loopback only.
    if [ -z "${MEASURE_STARTUP_NAMESPACE:-}" ] && [ "$(id -u)" = 0 ] && command -v unshare >/dev/null \
        && command -v ip >/dev/null; then
        exec env MEASURE_STARTUP_NAMESPACE=1 unshare -n "$0" "${arguments[@]}"
    fi
    if [ -n "${MEASURE_STARTUP_NAMESPACE:-}" ]; then
        ip link set lo up
    else
        echo "measure-startup: not root: the players share the machine's network; no feed refresh" >&2
        fetch=0
    fi
else
    fetch=0
fi
[ -z "$baseline" ] || [ -x "$baseline" ] || { echo "measure-startup: no $baseline" >&2; exit 1; }
binaries=("$vardle")
[ -z "$baseline" ] || binaries+=("$baseline")
tools=(Xvfb openbox xdotool xev stdbuf)
[ ${#peer_names[@]} = 0 ] || tools+=(dbus-daemon pulseaudio pactl python3)
for tool in "${tools[@]}"; do
    command -v "$tool" >/dev/null || { echo "measure-startup: $tool is missing (make setup)" >&2; exit 1; }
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

home="$work/home"
mkdir -p "$home"/{data,cache,state,config} "$work/no-bus"
run_env=(env -i PATH="$PATH" HOME="$home" DISPLAY="$display" QT_QPA_PLATFORM=xcb
    XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" XDG_STATE_HOME="$home/state"
    XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$work/no-bus" SDL_AUDIODRIVER=dummy
    VARDLE_MUTE=1 VARDLE_ENGINE_MODE=disabled DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus/bus")
stripped_env=("${run_env[@]}")
if [ ${#peer_names[@]} -gt 0 ]; then
    # Beside the peers, every player gets what a desktop session gives it.
    runtime="$work/runtime"
    peer_services "$runtime"
    run_env=(env -i PATH="$PATH" HOME="$home" DISPLAY="$display" QT_QPA_PLATFORM=xcb
        XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" XDG_STATE_HOME="$home/state"
        XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$runtime" PULSE_SERVER="$peer_pulse"
        DBUS_SESSION_BUS_ADDRESS="$peer_bus" LANG=C.UTF-8)
fi
feed="$root/Tests/Fixtures/feed.json"

# A profile that has been launched once (a returning user's start, not the first launch): the
# genre menu has been shown, so it does not open by itself half a second after the window.
make_profile() { # style dir [stripped]
    local style="$1" dir="$2" stripped="${3:-}"
    mkdir -p "$dir"
    # The engine a returning user has installed; its launch checks the folder and warms it up.
    if [ -n "$engine_profile" ] && [ -z "$stripped" ]; then
        "$engine_profile" "$dir" >/dev/null || { echo "measure-startup: the engine could not be installed" >&2; exit 1; }
    fi
    if [ "$style" = classic ]; then
        if [ -n "$skin" ] && [ -z "$stripped" ]; then
            mkdir -p "$dir/Skins"
            cp "$skin" "$dir/Skins/"
            local id="user:$(basename "$skin" .wsz)"
            printf '{"skin":"%s","skinClass":"classic","genreMenuShown":true}\n' "$id" >"$dir/settings.json"
        else
            printf '{"skin":"vardle-dark","skinClass":"classic","genreMenuShown":true}\n' >"$dir/settings.json"
        fi
    else
        printf '{"skinClass":"modern","genreMenuShown":true}\n' >"$dir/settings.json"
    fi
}

# Bash's own clock: no process forked at the moment measured.
now_ns() { local t="${EPOCHREALTIME/./}"; echo $((t * 1000)); }

# Starts vardle on `profile` and sets $window_ms to the milliseconds from exec to its first
# viewable window; the process is left running with its pid in $player.
#
# The window is caught by the X server's own notice (scripts/lib/map-watch.sh), and each map is
# checked once against the player's pid. Asking the server over and over instead slowed what
# this timed by a third on a two-core machine.
player=""
window_ms=""
# 1: vardle in the stripped set-up (stripped_env) rather than run_env.
stripped_run=0
# A peer's command line in its environment, or empty for vardle.
launch=()
time_window() { # profile [wrapper...]
    local profile="$1"
    shift
    local t0 t1=""
    map_watch_start "$work/map-events" "$display"
    t0=$(now_ns)
    # A session of its own, so that nothing the player signals on its way out reaches this script.
    if [ ${#launch[@]} -gt 0 ]; then
        setsid "$@" "${launch[@]}" >"$work/out.log" 2>"$work/err.log" &
    else
        local words=("${run_env[@]}")
        [ "$stripped_run" = 0 ] || words=("${stripped_env[@]}")
        local feeding=(--feed "$feed")
        [ "$fetch" = 0 ] || [ "$stripped_run" = 1 ] || feeding=()
        setsid "$@" "${words[@]}" "${binary:-$vardle}" --profile "$profile" "${feeding[@]}" >"$work/out.log" 2>"$work/err.log" &
    fi
    player=$!
    local target="$player" status=1
    while :; do
        if map_watch_next_map 1; then
            t1=$(now_ns)
            # Under a wrapper (strace, perf) the window belongs to its child.
            if [ $# -gt 0 ]; then target=$(pgrep -P "$player" -n || echo "$player"); fi
            if DISPLAY="$display" xdotool search --onlyvisible --pid "$target" >/dev/null 2>&1; then
                window_ms=$(( (t1 - t0) / 1000000 ))
                status=0
                break
            fi
            continue
        fi
        if ! kill -0 "$player" 2>/dev/null; then
            echo "measure-startup: ${launch[*]:-vardle} exited before a window: $(tail -3 "$work/err.log")" >&2
            break
        fi
        if DISPLAY="$display" xdotool search --onlyvisible --pid "$target" >/dev/null 2>&1; then
            echo "measure-startup: the window showed before xev listened; round left out" >&2
            break
        fi
        if [ $(( ($(now_ns) - t0) / 1000000 )) -gt 30000 ]; then
            echo "measure-startup: no window within 30 s" >&2
            break
        fi
    done
    map_watch_stop
    return "$status"
}

stop_player() {
    kill "$player" 2>/dev/null || true
    wait "$player" 2>/dev/null || true
    player=""
}

median() { sort -n | awk '{a[NR]=$1} END {if (NR == 0) print "-"; else if (NR % 2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }

# The libraries in the running process that are there only for libmpv or Chromaprint: their
# dependency closures, less what the program's other direct dependencies and the loaded Qt
# plugins need. Paths as the loader resolved them, one a line.
engine_only_libraries() { # pid binary
    local pid="$1" binary="$2" name path
    local engine="$work/engine.libs" rest="$work/rest.libs"
    closure() { { echo "$1"; ldd "$1" | awk '$3 ~ /^\// {print $3}'; } | xargs -r readlink -f; }
    : >"$engine"
    : >"$rest"
    local needed
    needed=" $(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ') "
    while read -r name path; do
        [[ "$needed" == *" $name "* ]] || continue
        case "$name" in
        libmpv.so*|libchromaprint.so*) closure "$path" >>"$engine" ;;
        *) closure "$path" >>"$rest" ;;
        esac
    done < <(ldd "$binary" | awk '$3 ~ /^\// {print $1, $3}')
    # Chromaprint opened on first use is not among the direct dependencies.
    closure /usr/lib/x86_64-linux-gnu/libchromaprint.so.1 >>"$engine" 2>/dev/null || true
    while read -r path; do closure "$path" >>"$rest"; done < <(awk '$6 ~ /\/plugins\// {print $6}' "/proc/$pid/maps" | sort -u)
    # SDL, opened once the engine tries the output, is not among them either: what it brings is
    # the output's.
    if grep -q 'libSDL2-2\.0\.so' "/proc/$pid/maps"; then
        closure /usr/lib/x86_64-linux-gnu/libSDL2-2.0.so.0 >>"$rest" 2>/dev/null || true
    fi
    sort -u "$rest" -o "$rest"
    sort -u "$engine" | comm -23 - "$rest"
}

# "RSS PSS" in KiB of a process.
rollup_of() { awk '/^Rss:/ {r=$2} /^Pss:/ {p=$2} END {print r, p}' "/proc/$1/smaps_rollup"; }

# Resident memory of $player: the rollup and the breakdown by kind of mapping, in MiB.
memory_of() { # pid label binary
    local pid="$1" label="$2" binary="$3"
    awk '/^Rss:/ {r=$2} /^Pss:/ {p=$2} END {printf "  %-8s RSS %.1f MiB  PSS %.1f MiB\n", "'"$label"'", r/1024, p/1024}' \
        "/proc/$pid/smaps_rollup"
    # The program itself counts among the libraries whatever its file is called (a baseline copy).
    awk -v self="$(readlink -f "$binary")" '
        /^[0-9a-f]+-[0-9a-f]+ / {
            name = (NF >= 6) ? $6 : "[anon]"
            kind = "other files"
            if (name == "[heap]") kind = "heap"
            else if (name == "[anon]") kind = "anonymous (malloc arenas, images, stacks)"
            else if (name ~ /^\[stack/) kind = "stack"
            else if (name ~ /\.so(\.[0-9.]+)?$/ || name ~ /\/vardle$/ || name == self) kind = "libraries"
            else if (name ~ /\.(ttf|otf|pfb|pcf|ttc)(\.gz)?$/ || name ~ /fontconfig/) kind = "fonts"
            else if (name ~ /^\/(dev|memfd|SYSV)/ || name ~ /^\[/) kind = "shared and special"
            next
        }
        /^Rss:/ { rss[kind] += $2 }
        /^Pss:/ { pss[kind] += $2; if (kind == "libraries") lib[name] += $2 }
        END {
            for (k in rss) printf "    %-44s RSS %7.1f  PSS %7.1f MiB\n", k, rss[k]/1024, pss[k]/1024
            n = 0
            for (l in lib) n++
            printf "    (%d mapped libraries; largest by PSS:)\n", n
            cmd = "sort -k2 -n -r | head -8"
            for (l in lib) printf "      %s %.1f\n", l, lib[l]/1024 | cmd
            close(cmd)
        }' "/proc/$pid/smaps"
    engine_only_libraries "$pid" "$binary" >"$work/engine-only.libs"
    awk -v list="$work/engine-only.libs" '
        BEGIN { while ((getline l < list) > 0) only[l] = 1 }
        /^[0-9a-f]+-[0-9a-f]+ / { name = (NF >= 6) ? $6 : ""; counted = (name in only); if (counted) seen[name] = 1; next }
        counted && /^Rss:/ { r += $2 }
        counted && /^Pss:/ { p += $2 }
        END { n = 0; for (l in seen) n++
              printf "    libraries there only for libmpv or Chromaprint: %d, RSS %.1f  PSS %.1f MiB\n", n, r/1024, p/1024 }' \
        "/proc/$pid/smaps"
}

echo "vardle: $vardle"
echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
if [ ${#peer_names[@]} -gt 0 ]; then
    echo "set-up: a session bus and sound server, the skin $(basename "$skin"), our engine on and installed," \
        "$([ "$fetch" = 1 ] && echo "the shipped feed refreshed at launch" || echo "the test feed, not refreshed")" \
        "$([ -n "${MEASURE_STARTUP_NAMESPACE:-}" ] && echo "(private network namespace)" || true)"
fi

# Warm the page cache and the profile set-up once per style.
for binary in "${binaries[@]}"; do
    for style in classic modern; do
        make_profile "$style" "$work/warm-$style"
        time_window "$work/warm-$style" || true
        stop_player
    done
done
binary=""
# Each peer's home, set up once and kept across rounds (a returning user's start, as ours), and a
# first timed start to warm its files.
for name in "${peer_names[@]}"; do
    peer_prepare "$name" "$work/peer-$name" "$runtime" "$skin"
    peer_env "$work/peer-$name" "$runtime"
    read -ra peer_words <<<"${peer_commands[$name]}"
    launch=("${peer_run_env[@]}" "${peer_words[@]}")
    time_window "" || true
    stop_player
    launch=()
done

# What one round times, in this order turned by one every round: b<index>-<kind> for our binaries
# (the usage error beside its binary's windows), p-<name> for a peer.
entries=()
for index in "${!binaries[@]}"; do entries+=("b$index-classic" "b$index-modern" "b$index-usage"); done
for name in "${peer_names[@]}"; do entries+=("p-$name"); done
# Each entry's times (space-separated) and each round's time of each entry ("round entry").
declare -A times=() at=()
for round in $(seq "$rounds"); do
    count=${#entries[@]}
    for ((k = 0; k < count; k++)); do
        entry="${entries[(k + round - 1) % count]}"
        ms=""
        case "$entry" in
        b*-usage)
            binary="${binaries[${entry:1:1}]}"
            t0=$(now_ns)
            setsid "${run_env[@]}" "$binary" --profile >/dev/null 2>&1 || true
            ms=$(( ($(now_ns) - t0) / 1000000 ))
            ;;
        b*)
            binary="${binaries[${entry:1:1}]}"
            style="${entry#*-}"
            profile="$work/p-$style-$round-${entry:1:1}"
            make_profile "$style" "$profile"
            if time_window "$profile"; then ms="$window_ms"; fi
            stop_player
            ;;
        p-*)
            name="${entry#p-}"
            peer_env "$work/peer-$name" "$runtime"
            read -ra peer_words <<<"${peer_commands[$name]}"
            launch=("${peer_run_env[@]}" "${peer_words[@]}")
            if time_window ""; then ms="$window_ms"; fi
            stop_player
            launch=()
            ;;
        esac
        binary=""
        [ -n "$ms" ] || continue
        times[$entry]+="$ms "
        at["$round $entry"]="$ms"
    done
done
echo "exec to first viewable window, median of $rounds interleaved rounds (ms):"
for index in "${!binaries[@]}"; do
    [ "${#binaries[@]}" = 1 ] || echo " ${binaries[$index]}:"
    for kind in classic modern usage; do
        values="${times[b$index-$kind]:-}"
        label="$kind"
        [ "$kind" = usage ] && label="usage error (vardle --profile, exec to exit)"
        echo "  $label $(printf '%s\n' $values | median)   [${values% }]"
    done
done
for name in "${peer_names[@]}"; do
    values="${times[p-$name]:-}"
    echo "  peer $name $(printf '%s\n' $values | median)   [${values% }]"
done
if [ ${#peer_names[@]} -gt 0 ]; then
    echo "ratios, ours over the peer's in the same round (median, range):"
    for name in "${peer_names[@]}"; do
        for index in "${!binaries[@]}"; do
            for kind in classic modern; do
                : >"$work/pairs"
                for round in $(seq "$rounds"); do
                    a="${at["$round b$index-$kind"]:-}" b="${at["$round p-$name"]:-}"
                    [ -z "$a" ] || [ -z "$b" ] || echo "$a $b" >>"$work/pairs"
                done
                which=""
                [ "$index" = 0 ] || which=" (${binaries[$index]})"
                echo "  $kind / $name$which: $(peer_ratio "$work/pairs")"
            done
        done
    done
    peer_versions
fi

echo "dynamic loader (LD_DEBUG=statistics, usage-error start):"
setsid "${run_env[@]}" LD_DEBUG=statistics LD_DEBUG_OUTPUT="$work/ld" "$vardle" --profile >/dev/null 2>&1 || true
grep -h -E "total startup time|time needed for relocation|number of relocations:|relocations fixed up|objects loaded" \
    "$work"/ld.* 2>/dev/null | sed 's/^ *[0-9]*: */  /' | head -8 || true
for binary in "${binaries[@]}"; do
    echo "  shared objects at load: $(ldd "$binary" | wc -l)   ($binary)"
    # Each of these runs before main; the fewer, the less is touched at start.
    echo "  static initialisers: $(nm "$binary" 2>/dev/null | grep -c ' _GLOBAL__sub_I_' || true)"
    # Every thread's start zeroes this block of thread-locals: resident once per thread.
    tls=$(readelf -lW "$binary" | awk '$1 == "TLS" {sub(/^0x/, "", $6); print $6}')
    echo "  static TLS per thread: $(( 16#${tls:-0} / 1024 )) KiB"
done
binary=""

if [ "$memory" = 1 ] && [ ${#peer_names[@]} = 0 ]; then
    echo "resident memory 5 s after the window, stopped:"
    for binary in "${binaries[@]}"; do
        [ "${#binaries[@]}" = 1 ] || echo " $binary:"
        for style in classic modern; do
            profile="$work/p-mem-$style"
            rm -rf "$profile"
            make_profile "$style" "$profile"
            if time_window "$profile"; then
                sleep 5
                [ "$binary" != "$vardle" ] || [ "$style" != classic ] || ours_memory=$(rollup_of "$player")
                memory_of "$player" "$style" "${binary:-$vardle}"
            fi
            stop_player
        done
    done
    binary=""
    for name in "${peer_names[@]}"; do
        peer_env "$work/peer-$name" "$runtime"
        read -ra peer_words <<<"${peer_commands[$name]}"
        launch=("${peer_run_env[@]}" "${peer_words[@]}")
        if time_window ""; then
            sleep 5
            theirs=$(rollup_of "$player")
            awk -v name="$name" -v ours="${ours_memory:-0 0}" -v theirs="$theirs" 'BEGIN {
                split(ours, o); split(theirs, t)
                printf "  peer %-8s RSS %.1f MiB  PSS %.1f MiB", name, t[1] / 1024, t[2] / 1024
                if (o[1] > 0 && t[1] > 0) printf "   classic / %s: RSS %.2fx, PSS %.2fx", name, o[1] / t[1], o[2] / t[2]
                printf "\n" }'
        fi
        stop_player
        launch=()
    done
fi


# Beside the peers: the stopped classic window in the session's set-up (ours and each peer's), and
# ours stripped, in interleaved rounds (the order turned every round), each read 5 s after its
# window; then our session's extra resident memory over the stripped set-up, mapping by mapping
# (from the last round's pair), and the breakdown of the session's.
smaps_kib() { # smaps-file: "<KiB> <mapping>" per mapping, summed over its pieces
    awk '/^[0-9a-f]+-[0-9a-f]+ / { name = (NF >= 6) ? $6 : "[anon]"; next }
         /^Rss:/ { rss[name] += $2 }
         END { for (n in rss) print rss[n], n }' "$1"
}
# The program's own mapping under one name, whatever its file is called (a baseline copy).
program_named() { # binary
    awk -v self="$(readlink -f "$1")" '{ if ($2 == self) $2 = "(program)"; print }'
}
if [ "$memory" = 1 ] && [ ${#peer_names[@]} -gt 0 ]; then
    memory_rounds=$(( rounds < 3 ? rounds : 3 ))
    memory_entries=(session stripped)
    # The baseline in the session's set-up too: before/after of what a user's launch keeps.
    [ -z "$baseline" ] || memory_entries+=(before)
    for name in "${peer_names[@]}"; do memory_entries+=("p-$name"); done
    declare -A resident=()
    for round in $(seq "$memory_rounds"); do
        count=${#memory_entries[@]}
        for ((k = 0; k < count; k++)); do
            entry="${memory_entries[(k + round - 1) % count]}"
            case "$entry" in
            session | stripped)
                profile="$work/p-mem-$entry-$round"
                stripped_run=0
                if [ "$entry" = stripped ]; then stripped_run=1; make_profile classic "$profile" stripped
                else make_profile classic "$profile"; fi
                if time_window "$profile"; then
                    sleep 5
                    resident["$round $entry"]=$(rollup_of "$player")
                    cp "/proc/$player/smaps" "$work/smaps-$entry"
                    [ "$entry" = stripped ] || memory_of "$player" "session" "$vardle" >"$work/breakdown-session"
                fi
                stop_player
                stripped_run=0
                ;;
            before)
                profile="$work/p-mem-$entry-$round"
                make_profile classic "$profile"
                if binary="$baseline" time_window "$profile"; then
                    sleep 5
                    resident["$round $entry"]=$(rollup_of "$player")
                    cp "/proc/$player/smaps" "$work/smaps-$entry"
                fi
                stop_player
                ;;
            p-*)
                name="${entry#p-}"
                peer_env "$work/peer-$name" "$runtime"
                read -ra peer_words <<<"${peer_commands[$name]}"
                launch=("${peer_run_env[@]}" "${peer_words[@]}")
                if time_window ""; then
                    sleep 5
                    resident["$round $entry"]=$(rollup_of "$player")
                fi
                stop_player
                launch=()
                ;;
            esac
        done
    done
    echo "resident memory of the stopped classic window 5 s after it showed, $memory_rounds interleaved rounds (RSS/PSS MiB, median):"
    for entry in "${memory_entries[@]}"; do
        label="$entry"
        case "$entry" in
        session) label="ours, session (bus, engine on, skin$([ "$fetch" = 1 ] && echo ", feed refresh" || true))" ;;
        stripped) label="ours, stripped (no bus, engine off, built-in skin)" ;;
        before) label="baseline $(basename "$baseline"), session" ;;
        p-*) label="peer ${entry#p-}" ;;
        esac
        rss_values="" pss_values=""
        for round in $(seq "$memory_rounds"); do
            read -r r p <<<"${resident["$round $entry"]:-}"
            [ -n "${r:-}" ] || continue
            rss_values+="$(awk -v v="$r" 'BEGIN {printf "%.1f", v / 1024}') "
            pss_values+="$(awk -v v="$p" 'BEGIN {printf "%.1f", v / 1024}') "
        done
        echo "  $label: RSS $(printf '%s\n' $rss_values | median) / PSS $(printf '%s\n' $pss_values | median)   [RSS ${rss_values% }]"
    done
    for name in "${peer_names[@]}"; do
        for entry in session stripped ${baseline:+before}; do
            : >"$work/pairs"
            for round in $(seq "$memory_rounds"); do
                read -r a _ <<<"${resident["$round $entry"]:-}"
                read -r b _ <<<"${resident["$round p-$name"]:-}"
                [ -z "${a:-}" ] || [ -z "${b:-}" ] || echo "$a $b" >>"$work/pairs"
            done
            echo "  RSS, ours $entry / $name: $(peer_ratio "$work/pairs")"
        done
    done
    if [ -f "$work/smaps-session" ] && [ -f "$work/smaps-stripped" ]; then
        echo "  the session's extra RSS over the stripped set-up, by mapping (KiB, changes of 48 KiB or more):"
        join -1 2 -2 2 -a 1 -a 2 -e 0 -o 0,1.1,2.1 \
            <(smaps_kib "$work/smaps-stripped" | sort -k2,2) <(smaps_kib "$work/smaps-session" | sort -k2,2) \
            | awk '{ d = $3 - $2; if (d >= 48 || d <= -48) printf "%+d %d %d %s\n", d, $2, $3, $1 }' \
            | sort -g -r | awk '{ printf "    %+7d  %7d -> %7d  %s\n", $1, $2, $3, $4 }'
        awk -v a="$(awk '/^Rss:/ {t += $2} END {print t}' "$work/smaps-stripped")" \
            -v b="$(awk '/^Rss:/ {t += $2} END {print t}' "$work/smaps-session")" \
            'BEGIN { printf "    %+7d  in all\n", b - a }'
    fi
    if [ -f "$work/smaps-session" ] && [ -f "$work/smaps-before" ]; then
        echo "  the session's RSS over the baseline's, by mapping (KiB, changes of 48 KiB or more):"
        join -1 2 -2 2 -a 1 -a 2 -e 0 -o 0,1.1,2.1 \
            <(smaps_kib "$work/smaps-before" | program_named "$baseline" | sort -k2,2) \
            <(smaps_kib "$work/smaps-session" | program_named "$vardle" | sort -k2,2) \
            | awk '{ d = $3 - $2; if (d >= 48 || d <= -48) printf "%+d %d %d %s\n", d, $2, $3, $1 }' \
            | sort -g -r | awk '{ printf "    %+7d  %7d -> %7d  %s\n", $1, $2, $3, $4 }'
    fi
    [ ! -f "$work/breakdown-session" ] || cat "$work/breakdown-session"
fi

# Phases from uprobes on the program's own functions and a few of Qt's libraries (perf as root,
# where the kernel has uprobes): ms from exec to the first entry (>) or return (<) of each, medians
# of 3 classic starts. Probes barely slow the process, unlike strace below.
# A probe's address is an offset in the file; nm gives the address in memory, which is not the same
# where the linker (lld) moved the code segment: file_offset <binary> <hex address>.
file_offset() {
    local want=$((16#$2)) type offset vaddr rest filesz
    while read -r type offset vaddr _ filesz rest; do
        [ "$type" = LOAD ] || continue
        if ((want >= vaddr && want < vaddr + filesz)); then
            printf '%x\n' $((want - vaddr + offset))
            return
        fi
    done < <(readelf -lW "$1")
}

uprobe_phases() {
    local bin="$vardle" group=vardlestartup
    perf probe -d "$group:*" >/dev/null 2>&1 || true
    local marks=(
        "main|>|^main$"
        "application object made|>|applicationWillFinishLaunchingEv$"
        "audio engine being made|>|_ZN5audio11AudioEngine6createE"
        "audio output's libraries loaded|<|_ZN5audio10SDLLibrary6shared"
        "audio output tried (own thread)|<|_ZN5audio11AudioEngine9tryOutputEv$"
        "player engine waits for its audio|>|_ZN8playback16PlayerAudioStart4takeEv$"
        "player engine has its audio|<|_ZN8playback16PlayerAudioStart4takeEv$"
        "player engine made, its output tried|<|_ZN8playback15MPVPlayerEngine6createE"
        "composition root built|<|AppContext6createEN4core15LaunchArguments"
        "front end being chosen|>|applicationDidFinishLaunchingEv$"
        "built-in skin painted (own thread)|<|VardleDark5buildEv$"
        "skin file loaded|<|SkinLibrary4loadERKNS_9SkinEntryE$"
        "skinned windows composed|<|_ZN6skinui13WindowManagerC1"
        "front end shown|<|_ZN5shell15SkinnedPlayerUI4showEb$"
        "first paint of a skinned window|<|_ZN6skinui8SkinView10paintEventEP11QPaintEvent$"
        "main menu installed|<|AppMenus15installMainMenuEb$"
        "presence started|<|AppPresence5startEv$"
        "launch finished (ready)|<|AppDelegate12finishLaunchEv$"
    )
    local names=() index=0 mark label kind pattern address
    for mark in "${marks[@]}"; do
        IFS='|' read -r label kind pattern <<<"$mark"
        address=$(nm "$bin" 2>/dev/null | awk -v re="$pattern" '$2 == "T" && $3 ~ re {print $1; exit}')
        [ -n "$address" ] || continue
        address=$(file_offset "$bin" "$address")
        [ -n "$address" ] || continue
        local suffix=""
        [ "$kind" = "<" ] && suffix="%return"
        perf probe -q -x "$bin" -a "$group:m$index=0x$address$suffix" >/dev/null 2>&1 || continue
        names[index]="$label ($kind)"
        index=$((index + 1))
    done
    local xcb
    xcb=$(ldd "$bin" | awk '$1 == "libxcb.so.1" {print $3}')
    if [ -n "$xcb" ] && perf probe -q -x "$xcb" -a "$group:m$index=xcb_map_window" >/dev/null 2>&1; then
        names[index]="first window mapped (xcb_map_window)"
        index=$((index + 1))
    fi
    [ "$index" -gt 0 ] || return 1
    echo "phases of 3 classic starts (uprobes; ms from exec to the first hit, median; > entry, < return):"
    local run out
    for run in 1 2 3; do
        profile="$work/p-probed-$run"
        make_profile classic "$profile"
        out="$work/probes-$run.data"
        window_ms="-"
        time_window "$profile" perf record -q -o "$out" -e "$group:*" -e sched:sched_process_exec -- || true
        echo "$window_ms" >"$work/probed-window-$run"
        child=$(pgrep -P "$player" -n || true)
        [ -n "$child" ] && kill "$child" 2>/dev/null
        wait "$player" 2>/dev/null || true
        # The last exec is vardle's (perf starts env first).
        perf script -i "$out" -F comm,time,event 2>/dev/null | awk '
            / sched:sched_process_exec/ { t0 = $(NF - 1) + 0; delete seen; next }
            { sub(":$", "", $(NF - 1)); e = $NF; sub(":$", "", e); sub("^.*:", "", e); sub("__return$", "", e)
              if (!(e in seen)) { seen[e] = 1; at[e] = ($(NF - 1) - t0) * 1000 } }
            END { for (e in at) printf "%s %.1f\n", e, at[e] }' >"$work/phases-$run"
    done
    perf probe -d "$group:*" >/dev/null 2>&1 || true
    # In the order they happened.
    for ((i = 0; i < index; i++)); do
        local values
        values=$(cat "$work"/phases-* | awk -v e="m$i" '$1 == e {print $2}' | sort -n | tr '\n' ' ')
        [ -n "$values" ] || continue
        printf "  %-44s %7s   [%s]\n" "${names[i]}" "$(printf '%s\n' $values | median)" "${values% }"
    done >"$work/phase-lines"
    awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^[0-9.]+$/) { print $i "\t" $0; break } }' "$work/phase-lines" \
        | sort -n | cut -f2-
    printf "  %-44s %7s   (traced; the probes' own cost included)\n" "first viewable window" \
        "$(cat "$work"/probed-window-* | median)"
    # The composition root's wait for the audio's trial, start by start (the medians above are
    # taken mark by mark, so their difference is not a wait).
    local waited="" entered="" left=""
    for ((i = 0; i < index; i++)); do
        [ "${names[i]}" = "player engine waits for its audio (>)" ] && entered="m$i"
        [ "${names[i]}" = "player engine has its audio (<)" ] && left="m$i"
    done
    if [ -n "$entered" ] && [ -n "$left" ]; then
        for run in 1 2 3; do
            waited+="$(awk -v a="$entered" -v b="$left" '$1 == a {x = $2} $1 == b {y = $2}
                END { if (x != "" && y != "") printf "%.1f ", y - x }' "$work/phases-$run")"
        done
        printf "  %-44s %7s   [%s]\n" "composition root's wait for the audio (ms)" \
            "$(printf '%s\n' $waited | median)" "${waited% }"
    fi
}
if command -v perf >/dev/null && [ "$(id -u)" = 0 ] && { [ -d /sys/kernel/tracing ] || [ -d /sys/kernel/debug/tracing ]; }; then
    uprobe_phases || echo "phases: no uprobes here (perf probe failed)"
fi

# Last, in a subshell: the traced player is ended through strace.
if command -v strace >/dev/null; then (
    echo "phases of one traced classic start (strace -f -ttt; ms from exec, inflated by tracing):"
    profile="$work/p-traced"
    make_profile classic "$profile"
    window_ms="-"
    time_window "$profile" strace -f -ttt -e trace=execve,openat -o "$work/trace" || true
    traced_ms="$window_ms"
    child=$(pgrep -P "$player" -n || true)
    [ -n "$child" ] && kill "$child" 2>/dev/null
    wait "$player" 2>/dev/null || true
    awk -v total="$traced_ms" '
        function mark(label) { if (!(label in seen)) { seen[label] = 1; order[++n] = label; at[label] = ($2 - t0) * 1000 } }
        t0 == "" && /execve\(/ { t0 = $2 }
        / openat\(/ && !/ENOENT/ {
            if ($0 ~ /libQt6Core/) mark("dynamic loading (first Qt library)")
            if ($0 ~ /libmpv/) mark("libmpv loaded")
            if ($0 ~ /platforms\/libqxcb/) mark("Qt platform plugin")
            if ($0 ~ /settings\.json/) mark("settings read")
            if ($0 ~ /feed/) mark("feed read")
            if ($0 ~ /\.wsz/) mark("skin file read")
            if ($0 ~ /\.(ttf|otf|pfb)/) mark("first font opened")
        }
        END {
            for (i = 1; i <= n; i++) printf "  %-36s %7.1f\n", order[i], at[order[i]]
            printf "  %-36s %7s\n", "first viewable window (traced)", total
        }' "$work/trace" 2>/dev/null || true
) || true
fi
