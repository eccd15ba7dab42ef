#!/usr/bin/env bash
# How automation runs end: RUNS quick runs of a one-step script ({"steps": ["dumpState"]}), the
# classic and the modern style in turn, each pinned to two cores that busy loops keep loaded, and
# every run's exit and time counted. A run passes when it exits 0 after writing its report; a crash
# is a run killed by a signal (139 for SIGSEGV). Runs in a private network namespace with the
# engine on, so the launch's name lookups run on Qt's pooled threads when each run ends: with
# --dns silent (the default) a name server that never answers holds them for the resolver's whole
# timeout; with --dns refused nothing listens and they fail at once, ending around the run's end.
#
#   scripts/automation-exits.sh [--build build-dir] [--vardle program] [--runs 1000] [--cores 0,1]
#                               [--parallel 2] [--dns silent|refused]
# --vardle times another binary of the build tree (an older one copied beside build/vardle).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
runs=1000
cores="0,1"
parallel=2
vardle=""
dns=silent
while [ $# -gt 0 ]; do
    case "$1" in
    --build) build="$(cd "$2" && pwd)"; shift 2 ;;
    --vardle) vardle="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --cores) cores="$2"; shift 2 ;;
    --parallel) parallel="$2"; shift 2 ;;
    --dns) dns="$2"; shift 2 ;;
    *) echo "usage: $0 [--build dir] [--vardle program] [--runs n] [--cores list] [--parallel n] [--dns silent|refused]" >&2; exit 2 ;;
    esac
done
[ -n "$vardle" ] || vardle="$build/vardle"
[ -x "$vardle" ] || { echo "automation-exits: no $vardle" >&2; exit 1; }
# shellcheck source=scripts/lib/station.sh
. "$root/scripts/lib/station.sh"
if [ "${VARDLE_AUTOMATION_EXITS_INSIDE:-}" != 1 ]; then
    station_reexec automation-exits VARDLE_AUTOMATION_EXITS_INSIDE "$0" --build "$build" --vardle "$vardle" --runs "$runs" \
        --cores "$cores" --parallel "$parallel" --dns "$dns"
fi
for tool in taskset python3; do
    command -v "$tool" >/dev/null || { echo "automation-exits: $tool is missing" >&2; exit 1; }
done

scratch="$(mktemp -d)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
station_network
silent_dns_log=/dev/null
case "$dns" in
silent) station_silent_dns ;;
refused) ;;
*) echo "automation-exits: --dns silent or refused" >&2; exit 2 ;;
esac

printf '{"steps": ["dumpState"]}\n' >"$scratch/script.json"
# The load: one busy loop per core of the two.
IFS=, read -r -a pinned <<<"$cores"
for core in "${pinned[@]}"; do
    taskset -c "$core" sh -c 'while :; do :; done' &
    pids+=($!)
done

# One run: its slot's own profile, a style by its number; prints
# "<style> <status> <report bytes> <milliseconds>".
one_run() {
    local number="$1" slot="$2" style=classic
    [ $((number % 2)) = 0 ] || style=modern
    local home="$scratch/home$slot"
    mkdir -p "$home"
    local status=0 started
    started=$(date +%s%N)
    env -i PATH="$PATH" HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
        XDG_CACHE_HOME="$home/cache" XDG_STATE_HOME="$home/state" QT_QPA_PLATFORM=offscreen \
        SDL_AUDIODRIVER=dummy VARDLE_MUTE=1 DBUS_SESSION_BUS_ADDRESS="unix:path=$scratch/no-bus" \
        taskset -c "$cores" "$vardle" --profile "$home/profile" --style "$style" \
        --automation "$scratch/script.json" --json >"$scratch/out$slot" 2>"$scratch/err$slot" || status=$?
    echo "$style $status $(wc -c <"$scratch/out$slot") $((($(date +%s%N) - started) / 1000000))"
}

results="$scratch/results"
: >"$results"
started=$(date +%s)
number=0
while [ "$number" -lt "$runs" ]; do
    batch=()
    for slot in $(seq "$parallel"); do
        [ "$number" -lt "$runs" ] || break
        one_run "$number" "$slot" >>"$results" &
        batch+=($!)
        number=$((number + 1))
    done
    wait "${batch[@]}"
    [ $((number % 100)) != 0 ] || echo "automation-exits: $number runs" >&2
done
elapsed=$(($(date +%s) - started))

queries=$(wc -l <"$silent_dns_log")
echo "automation-exits: $runs runs in ${elapsed} s on cores $cores (loaded), $parallel at a time, name server" \
    "$dns ($queries queries went unanswered)"
for style in classic modern; do
    awk -v style="$style" '$1 == style {
            n++; if ($2 == 0 && $3 > 0) passed++; else if ($2 >= 128) crashed++; else other++
            codes[$2]++
        }
        END {
            printf "  %-7s %4d runs: %d passed, %d crashed, %d other;", style, n, passed, crashed, other
            for (c in codes) printf " exit %s x%d", c, codes[c]
        }' "$results"
    # The runs' times, launch to exit: median, 90th percentile, longest.
    awk -v style="$style" '$1 == style { print $4 }' "$results" | sort -n | awk '{ ms[NR] = $1 }
        END { if (NR) printf "; %d ms median, %d ms 90th percentile, %d ms longest", ms[int((NR + 1) / 2)], ms[int(NR * 0.9 + 0.5)], ms[NR] }'
    echo
done
crashes=$(awk '$2 >= 128' "$results" | wc -l)
failures=$(awk '!($2 == 0 && $3 > 0)' "$results" | wc -l)
[ "$failures" = 0 ] || { echo "automation-exits: $failures runs did not pass ($crashes crashed)"; exit 1; }
