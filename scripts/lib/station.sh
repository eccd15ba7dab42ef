# Shared by the measurement scripts that play a station through the real binary: a private
# network namespace whose hosts file gives the station a public address, an MP3 made with ffmpeg
# served by a loopback proxy, a one-station feed and a private PulseAudio with a null sink.
# Source it after `set -euo pipefail`, inside the namespace (see station_reexec), with `scratch`
# (a private folder) and `pids` (an array the caller's clean-up kills) set.

# shellcheck source=scripts/lib/display.sh
. "$(dirname "${BASH_SOURCE[0]}")/display.sh"

station_host="radio.quillbox-e2e.net"

# Re-runs the calling script in a private network and mount namespace, once.
#   station_reexec <name> <marker variable> "$0" "$@"
station_reexec() {
    local name="$1" marker="$2"
    shift 2
    [ "$(id -u)" = 0 ] || { echo "$name: needs root (unshare --net --mount)" >&2; exit 2; }
    command -v unshare >/dev/null && command -v ip >/dev/null || { echo "$name: unshare and ip are needed" >&2; exit 2; }
    export "$marker=1"
    exec unshare --net --mount --propagation private "$@"
}

# Loopback only, a default route over it (the network path reads satisfied), the station at a
# public address and no name server.
station_network() {
    ip link set lo up
    ip route add default dev lo
    mount -t sysfs sysfs /sys
    # The fresh sysfs hides tracefs; perf's probes and trace events need it back.
    if [ -d /sys/kernel/tracing ]; then
        mount -t tracefs tracefs /sys/kernel/tracing 2>/dev/null || true
    fi
    printf '127.0.0.1 localhost\n::1 localhost\n93.184.215.14 %s\n' "$station_host" >"$scratch/hosts"
    printf 'nameserver 127.0.0.1\n' >"$scratch/resolv.conf"
    mount --bind "$scratch/hosts" /etc/hosts
    mount --bind "$scratch/resolv.conf" /etc/resolv.conf
}

# A 192 kb/s MP3 of tones over pink noise in $scratch/station.mp3, served for any request by a
# loopback proxy as a live station (the file over and over); sets proxy_port.
# With `sides`, two more stations: /left sounds in the left channel only and /right in the right
# only (plain stereo, so neither leaks into the other side), for timing a switch from one to the
# other while it plays.
station_serve() {
    ffmpeg -nostdin -loglevel error -f lavfi -i "sine=frequency=220:duration=60" -f lavfi \
        -i "anoisesrc=color=pink:amplitude=0.2:duration=60" -filter_complex amix=inputs=2 -ac 2 -ar 44100 \
        -b:a 192k "$scratch/station.mp3"
    if [ "${1:-}" = sides ]; then
        local side pan
        for side in left right; do
            pan="c0=c0|c1=0*c0"
            [ "$side" = left ] || pan="c0=0*c0|c1=c0"
            ffmpeg -nostdin -loglevel error -f lavfi -i "sine=frequency=330:duration=60" \
                -af "pan=stereo|$pan,volume=0.5" -ar 44100 -c:a libmp3lame -joint_stereo 0 -b:a 192k \
                "$scratch/station-$side.mp3"
        done
    fi
    cat >"$scratch/proxy.py" <<'EOF'
import http.server, os, sys, socketserver
body = open(sys.argv[1], "rb").read()
sides = {}
for side in ("left", "right"):
    path = os.path.splitext(sys.argv[1])[0] + "-" + side + ".mp3"
    if os.path.exists(path):
        sides[side] = open(path, "rb").read()
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "audio/mpeg")
        self.end_headers()
        served = sides.get(self.path.split("?")[0].rstrip("/").rsplit("/", 1)[-1], body)
        try:
            while True:  # a live station: the file over and over
                self.wfile.write(served)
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
}

# A feed with two genres, "left" and "right", each holding the station of that side
# (station_serve sides): station_feed_sides <file>.
station_feed_sides() {
    cat >"$1" <<EOF
{"schema":1,"revision":1,"generatedAt":"2025-11-20T09:00:00Z","expiresAt":null,
 "catalog":{"genres":[{"id":"left","name":"Left","order":10},{"id":"right","name":"Right","order":20}],
  "streams":[{"id":"radio:left-station","source":"radio","ref":"http://$station_host/left",
   "title":"Left Station","creator":"Quillbox","homepage":"https://$station_host/","genres":["left"]},
   {"id":"radio:right-station","source":"radio","ref":"http://$station_host/right",
   "title":"Right Station","creator":"Quillbox","homepage":"https://$station_host/","genres":["right"]}]},
 "engine":{"minAppVersion":"0.1.0","block":[],"sources":{"youtube":true,"soundcloud":true,"mixcloud":true,"radio":true},
  "nightlyEscalation":true,"fastStartRank":["radio","soundcloud","mixcloud","youtube"],"canary":[]}}
EOF
}

# A feed with one genre holding the station: station_feed <file> <genre id>.
station_feed() {
    cat >"$1" <<EOF
{"schema":1,"revision":1,"generatedAt":"2025-11-20T09:00:00Z","expiresAt":null,
 "catalog":{"genres":[{"id":"$2","name":"Rest","order":10}],
  "streams":[{"id":"radio:rest-station","source":"radio","ref":"http://$station_host/live",
   "title":"Rest Station","creator":"Quillbox","homepage":"https://$station_host/","genres":["$2"]}]},
 "engine":{"minAppVersion":"0.1.0","block":[],"sources":{"youtube":true,"soundcloud":true,"mixcloud":true,"radio":true},
  "nightlyEscalation":true,"fastStartRank":["radio","soundcloud","mixcloud","youtube"],"canary":[]}}
EOF
}

# A private sound server whose default sink is a null sink: station_pulse <sink name> [sink arguments].
# Sets XDG_RUNTIME_DIR, HOME, PULSE_SERVER and pulse_pid.
station_pulse() {
    local sink="$1"
    shift
    export XDG_RUNTIME_DIR="$scratch/runtime"
    mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
    export HOME="$scratch/home"
    mkdir -p "$HOME"
    export PULSE_RUNTIME_PATH="$XDG_RUNTIME_DIR"
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --log-target=stderr \
        --load="module-native-protocol-unix socket=$XDG_RUNTIME_DIR/pulse-native auth-anonymous=1" \
        --load="module-null-sink sink_name=$sink $*" >"$scratch/pulse.log" 2>&1 &
    pulse_pid=$!
    pids+=("$pulse_pid")
    export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse-native"
    for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
    pactl set-default-sink "$sink"
}

# A private X server with openbox; sets DISPLAY.
station_display() {
    private_display 90 139 1600x1000
}

# A name server that takes every query and never answers, in place of station_network's: each
# lookup of a name outside the hosts file then waits out the resolver's whole timeout, as on a
# network whose DNS server is gone. Call it after station_network; sets silent_dns_log (a line per
# query received).
station_silent_dns() {
    silent_dns_log="$scratch/silent-dns.log"
    : >"$silent_dns_log"
    cat >"$scratch/silent-dns.py" <<'EOF'
import socket, sys
sink = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sink.bind(("127.0.0.53", 53))
log = open(sys.argv[1], "a", buffering=1)
print("ready", flush=True)
while True:
    sink.recvfrom(4096)
    log.write("query\n")
EOF
    python3 "$scratch/silent-dns.py" "$silent_dns_log" >"$scratch/silent-dns.ready" &
    pids+=($!)
    for _ in $(seq 100); do [ -s "$scratch/silent-dns.ready" ] && break; sleep 0.1; done
    printf 'nameserver 127.0.0.53\n' >"$scratch/resolv.conf"
}

# A private PipeWire with WirePlumber and its pulse server in place of station_pulse, whose
# default sink is a null sink (48 kHz stereo): station_pipewire <sink name> [more sink names...].
# Its own runtime and configuration folders, and a session bus for WirePlumber.
# Sets XDG_RUNTIME_DIR, XDG_CONFIG_HOME, HOME, PULSE_SERVER, pulse_pid (pipewire-pulse's) and
# pipewire_pid.
station_pipewire() {
    export XDG_RUNTIME_DIR="$scratch/runtime" XDG_CONFIG_HOME="$scratch/config" HOME="$scratch/home"
    mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME/pipewire/pipewire.conf.d" "$HOME"
    chmod 700 "$XDG_RUNTIME_DIR"
    # WirePlumber's bus, its own: the players get theirs from the caller.
    local bus="unix:path=$XDG_RUNTIME_DIR/pipewire-bus"
    dbus-daemon --session --nofork --address="$bus" >/dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/pipewire-bus" ] && break; sleep 0.05; done
    local sink objects=""
    for sink in "$@"; do
        objects+="    { factory = adapter
      args = { factory.name = support.null-audio-sink node.name = \"$sink\" node.description = \"$sink\"
               media.class = Audio/Sink audio.position = [ FL FR ] audio.rate = 48000
               monitor.channel-volumes = true object.linger = true } }
"
    done
    printf 'context.objects = [\n%s]\n' "$objects" >"$XDG_CONFIG_HOME/pipewire/pipewire.conf.d/null-sinks.conf"
    DBUS_SESSION_BUS_ADDRESS="$bus" pipewire >"$scratch/pipewire.log" 2>&1 &
    pipewire_pid=$!
    pids+=("$pipewire_pid")
    DBUS_SESSION_BUS_ADDRESS="$bus" wireplumber >>"$scratch/pipewire.log" 2>&1 &
    pids+=($!)
    DBUS_SESSION_BUS_ADDRESS="$bus" pipewire-pulse >>"$scratch/pipewire.log" 2>&1 &
    pulse_pid=$!
    pids+=("$pulse_pid")
    export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
    for _ in $(seq 100); do pactl info 2>/dev/null | grep -q "Default Sink: $1" && break; sleep 0.1; done
    pactl set-default-sink "$1"
}
