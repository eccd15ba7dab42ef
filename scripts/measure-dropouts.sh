#!/usr/bin/env bash
# Gaps of silence while a station plays: the real binary under Xvfb and openbox with a private
# PulseAudio null sink, playing the local MP3 station (as scripts/measure-rest.sh does), many
# windows one after another, each sampled for the render counters of its debug state.
#
#   sudo scripts/measure-dropouts.sh [BUILD_DIR] [--rounds n] [--seconds s] [--style classic|modern]
#
# Each round launches the player, waits for its stream and its window, waits 5 s, then reads the
# render callbacks, short reads and silent callbacks over the next `--seconds` (default 15, as
# measure-rest's playing sample). MEASURE_DROPOUTS_BASELINE=<path> plays another vardle in the
# same rounds, the order turned every round. MEASURE_DROPOUTS_LOAD=<n> keeps n busy loops running
# on the script's own cores meanwhile. MEASURE_DROPOUTS_TRACE=<folder> records each sample with
# perf: libmpv's pull reads (frames asked, frames got), what its audio queue held at each frame
# taken and each frame added, the core thread's wake-ups and sleeps, our output's passes, and the
# scheduler's switches; scripts/lib/dropout-trace.py prints what happened around each short read.
# MEASURE_DROPOUTS_PROBES=light probes only the output's requests and passes and libmpv's starts.
# The display is the first free one of MEASURE_DROPOUTS_DISPLAYS (default 91-99).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build=build
rounds=10
seconds=15
style=classic
arguments=("$@")
while [ $# -gt 0 ]; do
    case "$1" in
    --rounds) rounds="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --style) style="$2"; shift 2 ;;
    -*) echo "usage: $0 [BUILD_DIR] [--rounds n] [--seconds s] [--style classic|modern]" >&2; exit 2 ;;
    *) build="$1"; shift ;;
    esac
done
case "$build" in /*) ;; *) build="$root/$build" ;; esac
binary="$build/vardle"
[ -x "$binary" ] || { echo "measure-dropouts: no vardle in $build" >&2; exit 2; }

# shellcheck source=scripts/lib/station.sh
. "$root/scripts/lib/station.sh"
# shellcheck source=scripts/lib/debug-state.sh
. "$root/scripts/lib/debug-state.sh"
if [ "${MEASURE_DROPOUTS_INSIDE:-}" != "1" ]; then
    for tool in ffmpeg Xvfb openbox xdotool pulseaudio pactl python3; do
        command -v "$tool" >/dev/null || { echo "measure-dropouts: $tool is not installed" >&2; exit 2; }
    done
    station_reexec measure-dropouts MEASURE_DROPOUTS_INSIDE "$0" "${arguments[@]}"
fi

scratch="$(mktemp -d)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    if [ -n "${MEASURE_DROPOUTS_TRACE:-}" ]; then perf probe -q -d 'probe_libmpv:*' -d 'probe_vardle:*' 2>/dev/null || true; fi
    rm -rf "$scratch" 2>/dev/null || { sleep 1; rm -rf "$scratch"; }
}
trap cleanup EXIT

station_network
station_serve
station_feed "$scratch/feed.json" rest
station_pulse rest
displays="${MEASURE_DROPOUTS_DISPLAYS:-91-99}"
private_display "${displays%-*}" "${displays#*-}" 1600x1000
bus="unix:path=$scratch/no-bus"

for _ in $(seq "${MEASURE_DROPOUTS_LOAD:-0}"); do
    (while :; do :; done) &
    pids+=($!)
done

launch() {
    local player="$1" profile="$2"
    shift 2
    mkdir -p "$profile"
    [ "$style" = modern ] || printf '{"skinClass":"classic","genreMenuShown":true}\n' >"$profile/settings.json"
    local tracer=()
    if [ -n "${MEASURE_DROPOUTS_TRACE:-}" ]; then
        tracer=(perf record -q -e 'probe_libmpv:*' -e 'probe_vardle:*' -e sched:sched_switch -e sched:sched_wakeup
            -o "$trace_file" --)
    fi
    VARDLE_ENGINE_MODE=disabled QT_QPA_PLATFORM=xcb http_proxy="http://127.0.0.1:$proxy_port" \
        DBUS_SESSION_BUS_ADDRESS="$bus" \
        "${tracer[@]}" "$player" --style "$style" --feed "$scratch/feed.json" --profile "$profile" "$@" \
        >"$profile.out" 2>"$profile.err" &
    local pid=$!
    pids+=("$pid")
    if [ ${#tracer[@]} -gt 0 ]; then
        # The player is perf's child.
        local child=""
        for _ in $(seq 100); do child="$(pgrep -P "$pid" | head -n1)" && [ -n "$child" ] && break; sleep 0.05; done
        echo "$child $pid"
        return 0
    fi
    echo "$pid"
}

our_streams() {
    pactl list sink-inputs 2>/dev/null | grep -c "application.process.id = \"$1\"" || true
}

# Probes on the build's libmpv and binary (the baseline's, when traced, are its own files).
add_probes() {
    local lib="$1" exe="$2"
    perf probe -q -d 'probe_libmpv:*' -d 'probe_vardle:*' 2>/dev/null || true
    if [ "${MEASURE_DROPOUTS_PROBES:-}" = light ]; then
        # Only what runs a few times a second: the hot path untouched.
        perf probe -q -x "$lib" -a 'ao_start'
        perf probe -q -x "$exe" -a 'pass=_ZN5audio16PulseAudioOutput10fillLockedEP9pa_streamm bytes=%dx:u64' \
            -a 'request=_ZN5audio16PulseAudioOutput7onWriteEP9pa_streammPv bytes=%si:u64'
        return 0
    fi
    perf probe -q -x "$lib" -a 'pull=vardle_ao_read frames=%dx:s32' \
        -a 'pull_done=vardle_ao_read%return got=$retval:s32' \
        -a 'queue_take=process_out held=+88(+0(+0(%di))):s64' \
        -a 'queue_add=process_in held=+88(+0(+0(%di))):s64' \
        -a 'core_wait=mp_wait_events' -a 'core_woken=mp_wait_events%return' \
        -a 'core_wake=mp_wakeup_core' -a 'ao_start' -a 'fill=fill_audio_out_buffers' \
        -a 'dequeue=dequeue_packet' -a 'dequeue_done=dequeue_packet%return r=$retval:s32'
    perf probe -q -x "$exe" -a 'pass=_ZN5audio16PulseAudioOutput10fillLockedEP9pa_streamm bytes=%dx:u64' \
        -a 'request=_ZN5audio16PulseAudioOutput7onWriteEP9pa_streammPv bytes=%si:u64' \
        -a 'next_pass=_ZN5audio16PulseAudioOutput10onNextPassEP15pa_mainloop_apiP13pa_time_eventPK7timevalPv'
}

echo "measure-dropouts: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), $rounds rounds of $seconds s, $style"
printf '%s' '{"steps":[{"selectGenre":"rest"},{"waitFor":"playing","timeout":60},"showWindows",{"sleep":3600}]}' \
    >"$scratch/play.json"
players=("ours:$binary")
[ -z "${MEASURE_DROPOUTS_BASELINE:-}" ] || players+=("before:$MEASURE_DROPOUTS_BASELINE")
: >"$scratch/results"
for round in $(seq "$rounds"); do
    count=${#players[@]}
    for ((k = 0; k < count; k++)); do
        entry="${players[(k + round - 1) % count]}"
        which="${entry%%:*}" player="${entry#*:}"
        profile="$scratch/p-$which-$round"
        if [ -n "${MEASURE_DROPOUTS_TRACE:-}" ]; then
            # Traced from its launch: the first seconds of play are where the gaps were seen.
            mkdir -p "$MEASURE_DROPOUTS_TRACE"
            add_probes "$(dirname "$player")/mpv-prefix/lib/libmpv.so.2.0.0" "$player"
            trace_file="$MEASURE_DROPOUTS_TRACE/$which-$round.data"
        fi
        read -r pid recorder <<<"$(launch "$player" "$profile" --automation "$scratch/play.json")"
        for _ in $(seq 600); do [ "$(our_streams "$pid")" != 0 ] && break; sleep 0.1; done
        [ "$(our_streams "$pid")" != 0 ] || { echo "measure-dropouts: $which never played to the server" >&2; exit 1; }
        for _ in $(seq 300); do xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1 && break; sleep 0.1; done
        sleep 5
        before="$(sound_counters "$profile")"
        # The time into the sample of each new short read, to the second or two the debug state
        # is written at.
        last="$before"
        for ((s = 0; s < seconds; s++)); do
            sleep 1
            now="$(sound_counters "$profile")"
            if [ -n "$now" ] && [ "$now" != "$last" ] && [ "$(cut -d' ' -f2 <<<"$now")" != "$(cut -d' ' -f2 <<<"$last")" ]; then
                echo "  $which, round $round, $((s + 1)) s into the sample ($((s + 6)) s after the window): short reads $(cut -d' ' -f2 <<<"$last") -> $(cut -d' ' -f2 <<<"$now")"
            fi
            [ -z "$now" ] || last="$now"
        done
        after="$(sound_counters "$profile")"
        if [ -n "$before" ] && [ -n "$after" ]; then
            read -r c0 r0 s0 <<<"$before"
            read -r c1 r1 s1 <<<"$after"
            echo "round $round, $which: $((c1 - c0)) render callbacks, $((r1 - r0)) short reads, $((s1 - s0)) silent (since launch $r1 and $s1; load $(cut -d' ' -f1 /proc/loadavg))"
            echo "$which $((r1 - r0)) $((s1 - s0))" >>"$scratch/results"
        else
            echo "round $round, $which: no render counters in the debug state"
        fi
        if [ -n "${MEASURE_DROPOUTS_KEEP:-}" ]; then
            mkdir -p "$MEASURE_DROPOUTS_KEEP"
            find "$profile" -path '*/debug/state.json' -exec cp {} "$MEASURE_DROPOUTS_KEEP/$which-$round.json" \; -quit
        fi
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        if [ -n "${recorder:-}" ]; then
            while kill -0 "$pid" 2>/dev/null || kill -0 "$recorder" 2>/dev/null; do sleep 0.1; done
        fi
    done
done
python3 - "$scratch/results" <<'EOF'
import collections, sys
rows = collections.defaultdict(list)
for line in open(sys.argv[1]):
    which, short, silent = line.split()
    rows[which].append((int(short), int(silent)))
for which, values in rows.items():
    gaps = sum(1 for s, q in values if s or q)
    print(f"{which}: {gaps} of {len(values)} windows with gaps; {sum(s for s, _ in values)} short reads, "
          f"{sum(q for _, q in values)} silent callbacks in all")
EOF
