#!/usr/bin/env bash
# What the player costs at rest and while it plays: per-thread CPU of the real binary under Xvfb
# and openbox with a private PulseAudio null sink, playing a local MP3 station.
#
#   sudo scripts/measure-rest.sh [BUILD_DIR]        (default build; needs root for the namespace)
#
# MEASURE_REST_BINARY=<path> measures another vardle built in that tree (a copy kept from an
# earlier build, for side-by-side rounds). A fresh profile's visualiser setting is the
# spectrum, so both windows are asked for their visualiser; the main thread's wake-ups show
# whether it animates. An automation run keeps the windows hidden until its "showWindows" step,
# so the playing script shows them, and every window measured is checked to be on screen.
# MEASURE_REST_STYLES="classic" measures only those windows playing (default "classic modern").
# MEASURE_REST_PICTURES=<folder> saves the screen at the end of each playing window as
# playing-<style>.png (needs ImageMagick's import), to look at what was drawn.
#
# It prints, as % of one core over each window:
#   stopped   the classic window 5 to 25 s after it appears, nothing played, and 35 to 45 s
#             after, once the output is released
#   released  whether a PulseAudio stream or an SDL audio thread is left 35 s after launch
#   playing   classic and modern windows playing the station with the visualiser, and the
#             sound server's own use over the same window
# and the threads of ours that wake more than a few times a second.
#
# The station is an MP3 generated with ffmpeg, served by a loopback proxy; the run sits in a
# private network namespace whose hosts file gives the station a public address, as the
# whole-program playback tests do. Needs unshare, ip, ffmpeg, Xvfb, openbox, xdotool,
# pulseaudio, pactl and python3.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
binary="${MEASURE_REST_BINARY:-$build/vardle}"
[ -x "$binary" ] || { echo "measure-rest: no vardle in $build" >&2; exit 2; }

if [ "${MEASURE_REST_INSIDE:-}" != "1" ]; then
    [ "$(id -u)" = 0 ] || { echo "measure-rest: needs root (unshare --net --mount)" >&2; exit 2; }
    for tool in unshare ip ffmpeg Xvfb openbox xdotool pulseaudio pactl python3; do
        command -v "$tool" >/dev/null || { echo "measure-rest: $tool is not installed" >&2; exit 2; }
    done
    MEASURE_REST_INSIDE=1 MEASURE_REST_BINARY="$binary" exec unshare --net --mount --propagation private "$0" "$build"
fi

scratch="$(mktemp -d)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

# The namespace: loopback only, a default route over it, the station at a public address.
station_host="radio.quillbox-e2e.net"
ip link set lo up
ip route add default dev lo
mount -t sysfs sysfs /sys
printf '127.0.0.1 localhost\n::1 localhost\n93.184.215.14 %s\n' "$station_host" >"$scratch/hosts"
printf 'nameserver 127.0.0.1\n' >"$scratch/resolv.conf"
mount --bind "$scratch/hosts" /etc/hosts
mount --bind "$scratch/resolv.conf" /etc/resolv.conf

# A 192 kb/s MP3 of tones over pink noise, served for any request by a loopback proxy.
ffmpeg -nostdin -loglevel error -f lavfi -i "sine=frequency=220:duration=60" -f lavfi \
    -i "anoisesrc=color=pink:amplitude=0.2:duration=60" -filter_complex amix=inputs=2 -ac 2 -ar 44100 \
    -b:a 192k "$scratch/station.mp3"
cat >"$scratch/proxy.py" <<'EOF'
import http.server, sys, socketserver
body = open(sys.argv[1], "rb").read()
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "audio/mpeg")
        self.end_headers()
        try:
            while True:  # a live station: the file over and over
                self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass
    def log_message(self, *args):
        pass
class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
EOF
python3 "$scratch/proxy.py" "$scratch/station.mp3" >"$scratch/proxy.port" &
pids+=($!)
for _ in $(seq 100); do [ -s "$scratch/proxy.port" ] && break; sleep 0.1; done
proxy_port="$(cat "$scratch/proxy.port")"

cat >"$scratch/feed.json" <<EOF
{"schema":1,"revision":1,"generatedAt":"2025-11-20T09:00:00Z","expiresAt":null,
 "catalog":{"genres":[{"id":"rest","name":"Rest","order":10}],
  "streams":[{"id":"radio:rest-station","source":"radio","ref":"http://$station_host/live",
   "title":"Rest Station","creator":"Quillbox","homepage":"https://$station_host/","genres":["rest"]}]},
 "engine":{"minAppVersion":"0.1.0","block":[],"sources":{"youtube":true,"soundcloud":true,"mixcloud":true,"radio":true},
  "nightlyEscalation":true,"fastStartRank":["radio","soundcloud","mixcloud","youtube"],"canary":[]}}
EOF

# Private sound server and display.
export XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export HOME="$scratch/home"
mkdir -p "$HOME"
export PULSE_RUNTIME_PATH="$XDG_RUNTIME_DIR"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --log-target=stderr \
    --load="module-native-protocol-unix socket=$XDG_RUNTIME_DIR/pulse-native auth-anonymous=1" \
    --load="module-null-sink sink_name=rest" >"$scratch/pulse.log" 2>&1 &
pulse_pid=$!
pids+=("$pulse_pid")
export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse-native"
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl set-default-sink rest

display=":$((90 + RANDOM % 9))"
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY="$display"
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1

# Ticks of every thread of a process: "tid name ticks switches" lines.
threads() {
    local pid="$1"
    for task in /proc/"$pid"/task/*; do
        local stat name rest ticks switches
        stat="$(cat "$task/stat" 2>/dev/null)" || continue
        name="${stat#*(}" && name="${name%%)*}"
        rest="${stat##*) }"
        # shellcheck disable=SC2086
        set -- $rest
        ticks=$((${12} + ${13}))
        switches="$(awk '/ctxt_switches/ {s += $2} END {print s}' "$task/status" 2>/dev/null || echo 0)"
        echo "${task##*/} ${name// /_} $ticks $switches"
    done
}

# Per-thread use over `seconds`: prints the total, then the threads that used or woke most.
sample() {
    local label="$1" pid="$2" seconds="$3"
    local before after hz=$(getconf CLK_TCK)
    before="$(threads "$pid")"
    sleep "$seconds"
    after="$(threads "$pid")"
    python3 - "$label" "$seconds" "$hz" "$before" "$after" <<'EOF'
import sys
label, seconds, hz = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
def parse(text):
    rows = {}
    for line in text.splitlines():
        tid, name, ticks, switches = line.split()
        rows[tid] = (name, int(ticks), int(switches))
    return rows
before, after = parse(sys.argv[4]), parse(sys.argv[5])
total = 0.0
lines = []
for tid, (name, ticks, switches) in after.items():
    t0, s0 = (before[tid][1], before[tid][2]) if tid in before else (0, 0)
    cpu = 100.0 * (ticks - t0) / hz / seconds
    wakes = (switches - s0) / seconds
    total += cpu
    lines.append((cpu, wakes, name, tid))
print(f"{label}: {total:.2f} % of a core over {seconds:.0f} s")
for cpu, wakes, name, tid in sorted(lines, reverse=True):
    if cpu >= 0.05 or wakes > 5:
        print(f"    {name:<20} {cpu:6.2f} %  {wakes:7.1f} wake-ups/s")
EOF
}


# Starts the player; waits for its window; prints its pid.
launch() {
    local style="$1" profile="$2"
    shift 2
    VARDLE_ENGINE_MODE=disabled QT_QPA_PLATFORM=xcb http_proxy="http://127.0.0.1:$proxy_port" \
        DBUS_SESSION_BUS_ADDRESS="unix:path=$scratch/no-bus" \
        "$binary" --style "$style" --feed "$scratch/feed.json" --profile "$profile" "$@" \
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

# Stopped, classic, nothing played.
pid="$(launch classic "$scratch/stopped")"
wait_shown "$pid"
sleep 5
sample "stopped, classic" "$pid" 20
sleep 10
echo "released 35 s after launch: $(our_streams "$pid") PulseAudio streams, $(audio_threads "$pid") SDL audio threads"
sample "stopped, classic, output released (35 to 45 s)" "$pid" 10
stop "$pid"

# Playing, each window, with the visualiser.
printf '%s' '{"steps":[{"selectGenre":"rest"},{"waitFor":"playing","timeout":60},"showWindows",{"sleep":3600}]}' \
    >"$scratch/play.json"
for style in ${MEASURE_REST_STYLES:-classic modern}; do
    pid="$(launch "$style" "$scratch/playing-$style" --automation "$scratch/play.json")"
    for _ in $(seq 600); do [ "$(our_streams "$pid")" != 0 ] && break; sleep 0.1; done
    wait_shown "$pid"
    sleep 5
    sample "  sound server" "$pulse_pid" 15 >"$scratch/server.txt" &
    sample "playing, $style" "$pid" 15
    wait $! 2>/dev/null || true
    cat "$scratch/server.txt"
    if [ -n "${MEASURE_REST_PICTURES:-}" ]; then
        mkdir -p "$MEASURE_REST_PICTURES"
        import -window root "$MEASURE_REST_PICTURES/playing-$style.png"
    fi
    # What the stream asked the server for: its buffer and the sink's latency.
    pactl list sink-inputs 2>/dev/null | grep -E "Buffer Latency|Sink Latency" | sed 's/^[[:space:]]*/    stream: /' | head -2
    stop "$pid"
done
