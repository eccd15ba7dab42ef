#!/usr/bin/env bash
# Time from a sound server's return to the player's sound at it, in rounds: the player plays a
# station, the server stops (SIGTERM, as a restart of the user's service does; SIGKILL with
# --kill) for --away seconds and starts again; a round's figure is the server's exec to the first
# sample at or above one 16-bit step at the null sink's monitor, read by a recorder that tries
# from that exec on every 20 ms (as often as the player), and the same measured from the moment
# `pactl info` answers again (the bar's figure). That moment, the recorder's arrival at the server,
# its first data and the player's log lines (audio, player and playback categories) are printed
# with the same clock.
# --late-sink adds the sink only after the server answers, as a session manager adds a card's.
#
#   sudo flock /tmp/quillbox-timing.lock taskset -c 0,1 scripts/measure-server-return.sh
#       [--server pulseaudio|pipewire] [--rounds 3] [--away 12] [--kill] [--late-sink] [--build dir]
#
# pulseaudio: a private PulseAudio with a null sink (scripts/lib/station.sh). pipewire: a private
# pipewire, wireplumber and pipewire-pulse on their own runtime and configuration folders, whose
# only sink is a null sink. Both run beside a private session bus, in a private network and mount
# namespace with the station (scripts/lib/station.sh); the mount namespace gives the player a
# /dev/log of the script's own. Needs root, unshare, ip, ffmpeg, pactl, parec, python3,
# dbus-daemon and the chosen server.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
server=pulseaudio
rounds=3
away=12
late_sink=0
signal=TERM
while [ $# -gt 0 ]; do
    case "$1" in
    --build) build="$(cd "$2" && pwd)"; shift 2 ;;
    --server) server="$2"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    --away) away="$2"; shift 2 ;;
    --late-sink) late_sink=1; shift ;;
    --kill) signal=KILL; shift ;;
    *) echo "usage: $0 [--server pulseaudio|pipewire] [--rounds n] [--away seconds] [--kill] [--late-sink] [--build dir]" >&2
        exit 2 ;;
    esac
done
vardle="$build/vardle"
[ -x "$vardle" ] || { echo "measure-server-return: no $vardle" >&2; exit 2; }
case "$server" in
pulseaudio) tools=(pulseaudio) ;;
pipewire) tools=(pipewire pipewire-pulse wireplumber) ;;
*) echo "measure-server-return: --server is pulseaudio or pipewire" >&2; exit 2 ;;
esac

# shellcheck source=scripts/lib/station.sh
. "$root/scripts/lib/station.sh"
if [ "${MEASURE_SERVER_RETURN_INSIDE:-}" != "1" ]; then
    for tool in ffmpeg pactl parec python3 dbus-daemon "${tools[@]}"; do
        command -v "$tool" >/dev/null || { echo "measure-server-return: $tool is not installed" >&2; exit 2; }
    done
    args=(--build "$build" --server "$server" --rounds "$rounds" --away "$away")
    [ "$late_sink" = 0 ] || args+=(--late-sink)
    [ "$signal" = TERM ] || args+=(--kill)
    MEASURE_SERVER_RETURN_OUTSIDE="$(readlink /proc/self/ns/mnt)"
    export MEASURE_SERVER_RETURN_OUTSIDE
    station_reexec measure-server-return MEASURE_SERVER_RETURN_INSIDE "$0" "${args[@]}"
fi

# Everything below mounts over /dev and /etc: only ever in the namespace made above.
if [ -z "${MEASURE_SERVER_RETURN_OUTSIDE:-}" ] || [ "$(readlink /proc/self/ns/mnt)" = "$MEASURE_SERVER_RETURN_OUTSIDE" ]; then
    echo "measure-server-return: not in a private mount namespace; refusing to mount over /dev" >&2
    exit 2
fi
scratch="$(mktemp -d)"
pids=()
server_pids=()
cleanup() {
    for pid in "${server_pids[@]}" "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    if [ -n "${MEASURE_SERVER_RETURN_KEEP:-}" ]; then
        mkdir -p "$MEASURE_SERVER_RETURN_KEEP"
        cp "$scratch"/*.log "$scratch"/*.out "$MEASURE_SERVER_RETURN_KEEP"/ 2>/dev/null || true
    fi
    # The namespace's own mounts go first: nothing below is removed through one.
    umount -R /dev 2>/dev/null || true
    rm -rf --one-file-system "$scratch"
}
trap cleanup EXIT

station_network
station_serve
station_feed "$scratch/feed.json" rest

# A /dev of the namespace's own for the log socket: an overlay whose lower layer, the real /dev,
# is never written; fresh pts and shm instances over it.
mkdir -p "$scratch/dev-upper" "$scratch/dev-work"
mount -t overlay devices -o "lowerdir=/dev,upperdir=$scratch/dev-upper,workdir=$scratch/dev-work" /dev
mount -t devpts -o newinstance,ptmxmode=0666 devpts /dev/pts
mount -t tmpfs -o mode=1777 shm /dev/shm
cat >"$scratch/syslog.py" <<'EOF'
import os, socket, sys, time
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind("/dev/log")
os.chmod("/dev/log", 0o666)
out = open(sys.argv[1], "a", buffering=1)
while True:
    data = s.recv(65536)
    text = data.decode("utf-8", "replace")
    # "<pri>Mon DD HH:MM:SS vardle[pid]: [category] message"
    at = text.find("]: ")
    out.write("%.3f %s\n" % (time.monotonic(), text[at + 3:] if at >= 0 else text))
EOF
python3 "$scratch/syslog.py" "$scratch/player.log" &
pids+=($!)
for _ in $(seq 100); do [ -S /dev/log ] && break; sleep 0.05; done

export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime" XDG_CONFIG_HOME="$scratch/config"
export XDG_STATE_HOME="$scratch/state" XDG_DATA_HOME="$scratch/data"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_STATE_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
dbus-daemon --session --nofork --address="unix:path=$scratch/bus" >"$scratch/bus.log" 2>&1 &
pids+=($!)
export DBUS_SESSION_BUS_ADDRESS="unix:path=$scratch/bus"
for _ in $(seq 100); do [ -S "$scratch/bus" ] && break; sleep 0.05; done

sink=quillbox_null
if [ "$server" = pipewire ]; then
    export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
    mkdir -p "$XDG_CONFIG_HOME/pipewire/pipewire.conf.d"
    [ "$late_sink" = 1 ] || cat >"$XDG_CONFIG_HOME/pipewire/pipewire.conf.d/null-sink.conf" <<EOF
context.objects = [
    { factory = adapter
      args = { factory.name = support.null-audio-sink node.name = "$sink" node.description = "QuillboxNull"
               media.class = Audio/Sink audio.position = [ FL FR ] audio.rate = 48000
               monitor.channel-volumes = true object.linger = true } }
]
EOF
else
    export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse-native" PULSE_RUNTIME_PATH="$XDG_RUNTIME_DIR"
fi

server_start() {
    server_pids=()
    if [ "$server" = pipewire ]; then
        # All three at once, as a restart of the user's services starts them.
        pipewire >>"$scratch/server.log" 2>&1 &
        server_pids+=($!)
        wireplumber >>"$scratch/server.log" 2>&1 &
        server_pids+=($!)
        pipewire-pulse >>"$scratch/server.log" 2>&1 &
        server_pids+=($!)
    else
        local modules=(--load="module-native-protocol-unix socket=$XDG_RUNTIME_DIR/pulse-native auth-anonymous=1")
        [ "$late_sink" = 1 ] || modules+=(--load="module-null-sink sink_name=$sink rate=48000 format=float32le channels=2")
        pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --log-target=stderr "${modules[@]}" \
            >>"$scratch/server.log" 2>&1 &
        server_pids+=($!)
    fi
}
server_stop() {
    for pid in "${server_pids[@]}"; do kill "-$signal" "$pid" 2>/dev/null || true; done
    for pid in "${server_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    server_pids=()
    rm -f "$XDG_RUNTIME_DIR/pulse-native"
}
# With --late-sink the sink comes some moments after the server answers, as a sound card's does
# once the session manager has found it.
make_sink() {
    sleep 0.5
    pactl load-module module-null-sink "sink_name=$sink" rate=48000 channels=2 \
        sink_properties=device.description=QuillboxNull >/dev/null
    pactl set-default-sink "$sink"
}
# The monotonic time at which the server first answers `pactl info` (with our sink as its default
# unless it comes later).
server_answers() {
    local wanted="Default Sink: $sink"
    [ "$late_sink" = 0 ] || wanted="Server Name"
    for _ in $(seq 2000); do
        if pactl info 2>/dev/null | grep -q "$wanted"; then
            python3 -c 'import time; print("%.3f" % time.monotonic())'
            return 0
        fi
        sleep 0.02
    done
    return 1
}
# Seconds (monotonic) of the first sound at the monitor, read for at most 30 s; then the moment
# the recorder's stream was at the server and the moment its first data came.
#
# PulseAudio's null sink renders its first block at its load at the longest latency it allows (2 s)
# and can rewind only as far as the latency asked for since, so nothing anyone plays is heard for
# its first 2 s: that alone would be the figure. Once the recorder's own stream (5 ms) is at the
# server, the sink is suspended and resumed, which starts its timeline again in short blocks, as a
# real card's sink runs beside a low-latency client.
first_sound() {
    python3 - "$sink" "$server" <<'EOF'
import array, os, select, subprocess, sys, time
sink, server = sys.argv[1], sys.argv[2]
args = ["parec", "--device=" + sink + ".monitor", "--raw", "--format=float32le", "--rate=48000", "--channels=2",
        "--latency-msec=5"]
end = time.monotonic() + 30
def start():
    return subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, bufsize=0)
def attached(pid):
    listing = subprocess.run(["pactl", "list", "source-outputs"], capture_output=True, text=True).stdout
    return f'application.process.id = "{pid}"' in listing
p = start()
pending = b""
first = None
kicked = None
while time.monotonic() < end:
    if kicked is None and p.poll() is None and attached(p.pid):
        if server == "pulseaudio":
            subprocess.run(["pactl", "suspend-sink", sink, "1"])
            subprocess.run(["pactl", "suspend-sink", sink, "0"])
        kicked = time.monotonic()
    # Polled as often as the player retries while nothing comes; the deadline still holds.
    if not select.select([p.stdout], [], [], 0.02 if kicked is None else 0.5)[0]:
        continue
    chunk = os.read(p.stdout.fileno(), 65536)
    now = time.monotonic()
    if not chunk:
        # No server yet, or no sink: try again at once, as the player does.
        time.sleep(0.02)
        p = start()
        kicked = None
        continue
    if first is None:
        first = now
    chunk = pending + chunk
    whole = len(chunk) - len(chunk) % 4
    pending = chunk[whole:]
    samples = array.array("f", chunk[:whole])
    for i, v in enumerate(samples):
        if abs(v) >= 1.0 / 32768.0:
            print("%.3f %.3f %.3f" % (now - (len(samples) - i) / 2 / 48000, kicked or 0, first))
            p.kill()
            sys.exit(0)
p.kill()
print("none %.3f %.3f" % (kicked or 0, first or 0))
EOF
}

server_start
server_answers >/dev/null || { echo "measure-server-return: $server did not start" >&2; cat "$scratch/server.log" >&2; exit 1; }
if [ "$late_sink" = 1 ]; then make_sink; elif [ "$server" = pulseaudio ]; then pactl set-default-sink "$sink"; fi

export QT_QPA_PLATFORM=offscreen http_proxy="http://127.0.0.1:$proxy_port" VARDLE_ENGINE_MODE=disabled
unset VARDLE_MUTE SDL_AUDIODRIVER https_proxy HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY HTTP_PROXY
"$vardle" --plain --feed "$scratch/feed.json" --profile "$scratch/profile" quillbox://genre/rest \
    >"$scratch/player.out" 2>&1 &
player=$!
pids+=("$player")
[ "$(first_sound | cut -d' ' -f1)" != none ] || { echo "measure-server-return: no first sound" >&2; cat "$scratch/player.out" >&2; exit 1; }

echo "measure-server-return: $server ($("${tools[0]}" --version 2>/dev/null | grep -m1 -o '[0-9][0-9.]*' | head -1)), away ${away} s, $rounds rounds"
echo "measure-server-return: $(nproc) cores, cpus $(taskset -pc $$ | sed 's/.*: //'), load $(cut -d' ' -f1-3 /proc/loadavg)"
figures=()
answers=()
for round in $(seq "$rounds"); do
    sleep 3
    server_stop
    stopped="$(python3 -c 'import time; print("%.3f" % time.monotonic())')"
    sleep "$away"
    started="$(python3 -c 'import time; print("%.3f" % time.monotonic())')"
    server_start
    # The recorder tries from the start, so that its own start hides as little as it can.
    first_sound >"$scratch/heard" &
    recorder=$!
    answered="$(server_answers)" || { echo "measure-server-return: $server did not answer again" >&2; exit 1; }
    [ "$late_sink" = 0 ] || make_sink
    wait "$recorder" || true
    read -r heard attached recording <"$scratch/heard"
    kill -0 "$player" 2>/dev/null || { echo "measure-server-return: the player ended" >&2; cat "$scratch/player.out" >&2; exit 1; }
    if [ "$heard" = none ]; then
        figure=none
        after=none
    else
        figure="$(python3 -c "print(round(($heard - $started) * 1000))")"
        after="$(python3 -c "print(round(($heard - $answered) * 1000))")"
    fi
    figures+=("$figure")
    answers+=("$after")
    echo "round $round: stopped $stopped, started $started, answered $answered, recorder at the server $attached," \
        "its first data $recording, sound $heard: $figure ms after the server's start, $after ms after it answered"
    awk -v from="$stopped" '$1 >= from' "$scratch/player.log" | grep -E ':(audio|player|playback)\]' | sed 's/^/    /' || true
done
echo "measure-server-return: ms from the server's start to the first sound: ${figures[*]}"
echo "measure-server-return: ms from the server's answer to the first sound: ${answers[*]}"
echo "measure-server-return: load at the end $(cut -d' ' -f1-3 /proc/loadavg)"
