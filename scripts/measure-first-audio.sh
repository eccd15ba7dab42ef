#!/usr/bin/env bash
# Time to first audio of the whole program, at the sound server, in interleaved rounds (the order
# turned every round), medians and round-by-round ratios printed:
#   ours        exec of vardle with a station on its command line (quillbox://genre/<id> of a
#               one-station feed) to its first sound;
#   mpv         (where installed) exec of mpv playing the same station with the options vardle
#               gives libmpv;
#   pick        a pick in a running window: vardle started on a fresh profile with nothing to play,
#               left 3 s after its window maps, then the genre's command URL written to its
#               instance socket as a second `vardle quillbox://genre/<id>` forwards it, timed from
#               the write;
#   pick-later  the same process's later picks, each after a forwarded quillbox://stop;
#   mpv-idle    an idle mpv (same options, nothing to play) given `loadfile` over its IPC socket,
#               timed from the write, and again after a `stop`.
#
# --switch times picks made while a station plays instead (and nothing else): two stations, one
# heard only on the left and one only on the right; the running window picks the right one's genre,
# then switches genre five times, --gap seconds apart (3), and idle mpv does the same with
# `loadfile`s; each pick is timed to the first sample of its own side, so the old station's tail
# does not count (scripts/first-audio.py --switch).
#
#   sudo taskset -c 4,5 scripts/measure-first-audio.sh [--build dir] [--rounds 7] [--baseline old/vardle]
#                                                      [--stripped] [--no-picks] [--trace]
#                                                      [--switch [--gap 3]] [--server pulseaudio|pipewire]
#
# How it measures (scripts/first-audio.py): a private PulseAudio whose default sink is a null sink
# (48 kHz stereo float, so nothing is resampled at the server), or with --server pipewire a private
# PipeWire, WirePlumber and pipewire-pulse whose only sink is a 48 kHz null sink; one recorder reads the sink's
# monitor for the whole run. Each start reads CLOCK_MONOTONIC, then forks and executes the player
# at once; its time is that reading to the first monitor sample at or above one 16-bit step. The
# recorder's and the server's delays are the same for every player: the difference between two
# players is their own (the ratio still holds those few milliseconds on both sides). Each
# player's first start warms the caches and is not counted.
#
# The station is an MP3 made with ffmpeg, served by a loopback proxy (http_proxy for vardle,
# --http-proxy for mpv); the run sits in a private network namespace whose hosts file gives the
# station a public address. vardle runs under Xvfb with openbox, on a fresh profile each start (a
# profile's memory of the one station would change the next start), with a private session bus and
# the resolver engine in its default mode, as a user starts it; --stripped runs it with the engine
# disabled and no session bus instead. --baseline times another vardle binary in the same rounds
# (before/after), launch and pick. --no-picks leaves out the running players. --trace adds one start of ours under strace (seccomp-filtered opens and
# connects) and prints the moments its path reaches, from its exec to its first sound; tracing
# slows it, so read them as proportions. MEASURE_FIRST_AUDIO_KEEP=<folder> keeps the profiles
# (their Logs/metrics.jsonl), the players' output and the trace. Needs root, unshare, ip, ffmpeg,
# Xvfb, openbox, xdotool, pulseaudio, pactl, parec and python3; strace for --trace; mpv is
# optional (Debian's 0.35.1, for the comparison only).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
rounds=7
baseline=""
trace=0
stripped=0
picks=1
switch=0
gap=3
server=pulseaudio
while [ $# -gt 0 ]; do
    case "$1" in
    --build) build="$(cd "$2" && pwd)"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    --baseline) baseline="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"; shift 2 ;;
    --trace) trace=1; shift ;;
    --stripped) stripped=1; shift ;;
    --no-picks) picks=0; shift ;;
    --switch) switch=1; shift ;;
    --gap) gap="$2"; shift 2 ;;
    --server) server="$2"; shift 2 ;;
    *) echo "usage: $0 [--build dir] [--rounds n] [--baseline vardle] [--stripped] [--no-picks] [--trace] [--switch [--gap s]] [--server pulseaudio|pipewire]" >&2; exit 2 ;;
    esac
done
vardle="$build/vardle"
[ -x "$vardle" ] || { echo "measure-first-audio: no $vardle" >&2; exit 2; }
[ -z "$baseline" ] || [ -x "$baseline" ] || { echo "measure-first-audio: no $baseline" >&2; exit 2; }

# shellcheck source=scripts/lib/station.sh
. "$root/scripts/lib/station.sh"
if [ "${MEASURE_FIRST_AUDIO_INSIDE:-}" != "1" ]; then
    case "$server" in
    pulseaudio) servers=(pulseaudio) ;;
    pipewire) servers=(pipewire wireplumber pipewire-pulse) ;;
    *) echo "measure-first-audio: --server is pulseaudio or pipewire" >&2; exit 2 ;;
    esac
    for tool in ffmpeg Xvfb openbox xdotool pactl parec python3 dbus-daemon "${servers[@]}"; do
        command -v "$tool" >/dev/null || { echo "measure-first-audio: $tool is not installed" >&2; exit 2; }
    done
    args=(--build "$build" --rounds "$rounds")
    [ -z "$baseline" ] || args+=(--baseline "$baseline")
    [ "$trace" = 0 ] || args+=(--trace)
    [ "$stripped" = 0 ] || args+=(--stripped)
    [ "$picks" = 1 ] || args+=(--no-picks)
    [ "$switch" = 0 ] || args+=(--switch --gap "$gap")
    args+=(--server "$server")
    [ "$trace" = 0 ] || command -v strace >/dev/null || { echo "measure-first-audio: --trace needs strace" >&2; exit 2; }
    station_reexec measure-first-audio MEASURE_FIRST_AUDIO_INSIDE "$0" "${args[@]}"
fi

scratch="$(mktemp -d)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    if [ -n "${MEASURE_FIRST_AUDIO_KEEP:-}" ]; then
        mkdir -p "$MEASURE_FIRST_AUDIO_KEEP" && cp -r "$scratch"/. "$MEASURE_FIRST_AUDIO_KEEP"/ 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT

station_network
if [ "$switch" = 1 ]; then
    station_serve sides
    station_feed_sides "$scratch/feed.json"
else
    station_serve
    station_feed "$scratch/feed.json" rest
fi
if [ "$server" = pipewire ]; then
    station_pipewire first
else
    station_pulse first rate=48000 format=float32le channels=2
fi
station_display

station="http://$station_host/live"
proxy="http://127.0.0.1:$proxy_port"
# What vardle's engine needs, shared by every player started.
export QT_QPA_PLATFORM=xcb http_proxy="$proxy"
unset VARDLE_MUTE VARDLE_ENGINE_MODE SDL_AUDIODRIVER https_proxy HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY HTTP_PROXY
if [ "$stripped" = 1 ]; then
    export VARDLE_ENGINE_MODE=disabled DBUS_SESSION_BUS_ADDRESS="unix:path=$scratch/no-bus"
    setting="no session bus, the resolver engine disabled"
else
    dbus-daemon --session --nofork --address="unix:path=$scratch/bus" >"$scratch/bus.log" 2>&1 &
    pids+=($!)
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$scratch/bus"
    for _ in $(seq 100); do [ -S "$scratch/bus" ] && break; sleep 0.05; done
    setting="a session bus, the resolver engine in its default mode"
fi

players=("ours=$vardle --feed $scratch/feed.json --profile $scratch/ours-{run} quillbox://genre/rest")
[ -z "$baseline" ] || players+=("before=$baseline --feed $scratch/feed.json --profile $scratch/before-{run} quillbox://genre/rest")
running=()
ratios=(--ratio ours/mpv)
[ -z "$baseline" ] || ratios+=(--ratio ours/before)
# A running window: its first window mapped, then a command URL sent to it over its instance socket,
# as a second launch forwards it (the line that `vardle quillbox://genre/rest` sends, without that
# second process's own start).
instance_line() {
    printf "'ipc:%s/instance.sock:{\"version\":1,\"pid\":1,\"arguments\":[],\"urls\":[\"%s\"]}'" "$1" "$2"
}
pick_player() {
    local name="$1" binary="$2" profile="$scratch/$1-{run}"
    running+=(--running "$name=$binary --feed $scratch/feed.json --profile $profile"
        --ready "$name=xdotool search --onlyvisible --name Quillbox"
        --trigger "$name=$(instance_line "$profile" quillbox://genre/rest)"
        --between "$name=$(instance_line "$profile" quillbox://stop)")
}
switch_player() {
    local name="$1" binary="$2" profile="$scratch/$1-{run}"
    running+=(--running "$name=$binary --feed $scratch/feed.json --profile $profile"
        --ready "$name=xdotool search --onlyvisible --name Quillbox"
        --trigger "$name=$(instance_line "$profile" quillbox://genre/right)"
        --switch "$name=$(instance_line "$profile" quillbox://genre/left)")
}
if [ "$switch" = 1 ]; then
    players=()
    ratios=(--ratio pick/mpv-idle --ratio pick-later/mpv-idle-later)
    switch_player pick "$vardle"
    if [ -n "$baseline" ]; then
        switch_player pick-before "$baseline"
        ratios+=(--ratio pick-later/pick-before-later)
    fi
elif [ "$picks" = 1 ]; then
    pick_player pick "$vardle"
    ratios+=(--ratio pick/pick-later)
    if [ -n "$baseline" ]; then
        pick_player pick-before "$baseline"
        ratios+=(--ratio pick/pick-before)
    fi
fi

# mpv with vardle's engine options (Sources/MPV/MPVOptions.cpp) and its radio load options
# (Sources/Playback/LoadPlan.cpp, redirect check on), its own PulseAudio output in place of our
# pull driver, and libmpv's defaults for the terminal and the key bindings.
if command -v mpv >/dev/null; then
    mpv_options="--no-config --load-scripts=no --osc=no --ytdl=no --load-stats-overlay=no --load-osd-console=no"
    mpv_options+=" --load-auto-profiles=no --vid=no --vo=null --audio-display=no --ao=pulse --audio-samplerate=48000"
    mpv_options+=" --audio-channels=stereo --audio-buffer=0.2 --gapless-audio=weak --volume=100 --volume-max=100"
    mpv_options+=" --af= --cache=yes --demuxer-max-bytes=64MiB --demuxer-readahead-secs=30 --network-timeout=15"
    mpv_options+=" --idle=yes --load-unsafe-playlists=no --input-media-keys=no --msg-level=all=warn"
    mpv_options+=" --no-terminal --input-default-bindings=no"
    mpv_options+=" '--force-media-title=Quillbox - Rest Station' --http-proxy=$proxy"
    mpv_options+=" --stream-lavf-o=reconnect_streamed=1,max_redirects=0 --cache-secs=30"
    mpv_options+=" --demuxer-donate-buffer=no --demuxer-max-back-bytes=1MiB"
    [ "$switch" = 1 ] || players+=("mpv=mpv $mpv_options $station")
    if [ "$switch" = 1 ]; then
        socket="$scratch/mpv-{run}.sock"
        running+=(--running "mpv-idle=mpv $mpv_options --input-ipc-server=$socket"
            --ready "mpv-idle=test -S $socket"
            --trigger "mpv-idle='ipc:$socket:{\"command\":[\"loadfile\",\"http://$station_host/right\"]}'"
            --switch "mpv-idle='ipc:$socket:{\"command\":[\"loadfile\",\"http://$station_host/left\"]}'")
    elif [ "$picks" = 1 ]; then
        socket="$scratch/mpv-{run}.sock"
        running+=(--running "mpv-idle=mpv $mpv_options --input-ipc-server=$socket"
            --ready "mpv-idle=test -S $socket"
            --trigger "mpv-idle='ipc:$socket:{\"command\":[\"loadfile\",\"$station\"]}'"
            --between "mpv-idle='ipc:$socket:{\"command\":[\"stop\"]}'")
        ratios+=(--ratio pick/mpv-idle)
    fi
    echo "measure-first-audio: $(mpv --version | head -1 | cut -d' ' -f1-2) beside $vardle"
else
    echo "measure-first-audio: mpv is not installed; ours alone"
fi
echo "measure-first-audio: $(nproc) cores here, cpus $(taskset -pc $$ | sed 's/.*: //'), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "measure-first-audio: vardle with $setting"
echo "exec (or command) to the first monitor sample at or above 2^-15, ms ($rounds rounds after a warm-up):"
mkdir -p "$scratch/logs"
recorder=(--device first.monitor --rounds "$rounds" --logs "$scratch/logs")
[ "$switch" = 0 ] || recorder+=(--later 5 --gap "$gap")
[ "$trace" = 0 ] || recorder+=(--trace "$scratch/trace.txt")
status=0
python3 "$root/scripts/first-audio.py" "${recorder[@]}" "${ratios[@]}" "${running[@]}" "${players[@]}" || status=$?
echo "measure-first-audio: load at the end $(cut -d' ' -f1-3 /proc/loadavg)"
if [ "$status" != 0 ]; then
    for log in "$scratch"/logs/*.log; do echo "--- $log" && tail -20 "$log"; done >&2
fi
exit "$status"
