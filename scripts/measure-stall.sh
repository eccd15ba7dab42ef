#!/usr/bin/env bash
# A station that stops sending, by hand against a real Icecast: Icecast with two mounts of one genre
# inside a private network and mount namespace, each fed by a small source of our own (a
# 128 kb/s MP3 at its own rate), the player (plain window, SDL's disk driver, a private session bus)
# on them. Once it plays, the playing station goes wrong as MODE says:
#   stop     its source is stopped with SIGSTOP (the default)
#   drop     the player's own connection is dropped with nftables (a NAT that forgot it)
#   route    every packet to or from the station's address is dropped (a dead route; the other
#            station has an address of its own)
#   trickle  its source sends at a tenth of its rate
#   junk     its source sends 30 s of random bytes, then MP3 again
#   close    its source closes, then comes back and sends nothing (listeners get headers only)
# Prints what MPRIS and the debug state (state, status text, stream) say each time they change,
# until the other station plays (or the station's own sound is back for 10 s after a wait, or the
# time runs out), then the last error, the counters and the stations' health.
#
#   sudo MODE=stop|drop|route|trickle|junk|close scripts/measure-stall.sh [build dir]
#
# Needs root, unshare, ip, icecast2, ffmpeg, dbus-daemon, playerctl, python3, and nft for drop and
# route.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
mode="${MODE:-stop}"
case "$mode" in stop | drop | route | trickle | junk | close) ;; *)
    echo "measure-stall: MODE is one of stop, drop, route, trickle, junk, close" >&2
    exit 2
    ;;
esac
if [ "${MEASURE_STALL_INSIDE:-}" != 1 ]; then
    export MEASURE_STALL_INSIDE=1
    exec unshare --net --mount --propagation private "$0" "$build"
fi
scratch=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do
        kill -CONT "$p" 2>/dev/null || true
        kill "$p" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
# Station a on one public address, b on another; the sources reach Icecast over 127.0.0.1, so a
# dead route to a station's address leaves its source feeding.
addr_a=93.184.215.14 addr_b=93.184.215.15
ip link set lo up
ip addr add $addr_a/32 dev lo
ip addr add $addr_b/32 dev lo
ip route add default dev lo
mount -t sysfs sysfs /sys
printf '127.0.0.1 localhost\n%s radio.quillbox-e2e.net\n%s radio-b.quillbox-e2e.net\n' $addr_a $addr_b >"$scratch/hosts"
mount --bind "$scratch/hosts" /etc/hosts
printf 'nameserver 127.0.0.1\n' >"$scratch/resolv.conf"
mount --bind "$scratch/resolv.conf" /etc/resolv.conf
mkdir -p "$scratch/log"
chmod 777 "$scratch" "$scratch/log"
sockets=""
for a in $addr_a $addr_b 127.0.0.1; do
    sockets="$sockets<listen-socket><port>8000</port><bind-address>$a</bind-address></listen-socket>"
done
cat >"$scratch/icecast.xml" <<XML
<icecast><limits><sources>4</sources><source-timeout>10</source-timeout><burst-size>65535</burst-size></limits>
<authentication><source-password>hackme</source-password><admin-user>admin</admin-user><admin-password>hackme</admin-password></authentication>
<hostname>radio.quillbox-e2e.net</hostname>$sockets
<fileserve>0</fileserve><paths><basedir>/usr/share/icecast2</basedir><logdir>$scratch/log</logdir><webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>
<logging><errorlog>error.log</errorlog><loglevel>3</loglevel></logging><security><chroot>0</chroot><changeowner><user>nobody</user><group>nogroup</group></changeowner></security></icecast>
XML
icecast2 -c "$scratch/icecast.xml" &
pids+=($!)
sleep 1
ffmpeg -nostdin -loglevel error -f lavfi -i "sine=frequency=330:duration=600" -ac 2 -ar 44100 -b:a 128k "$scratch/tone.mp3"
# A source: PUTs the MP3 to its mount at 16000 bytes a second, in tenths of a second; on SIGUSR1 it
# goes wrong as its mode says.
cat >"$scratch/source.py" <<'PY'
import base64, os, signal, socket, sys, time
mount, mode, path = sys.argv[1:4]
data = open(path, "rb").read()
piece = 1600
changed = None
def on_signal(*_):
    global changed
    changed = time.monotonic()
signal.signal(signal.SIGUSR1, on_signal)
def connect():
    s = socket.create_connection(("127.0.0.1", 8000))
    auth = base64.b64encode(b"source:hackme").decode()
    s.sendall(("PUT /%s HTTP/1.1\r\nHost: radio.quillbox-e2e.net:8000\r\nAuthorization: Basic %s\r\n"
               "Content-Type: audio/mpeg\r\nIce-Name: Ice %s\r\nIce-Public: 0\r\n\r\n" % (mount, auth, mount)).encode())
    answer = s.recv(4096)
    if b" 200 " not in answer.split(b"\r\n")[0]:
        sys.exit("source %s refused: %r" % (mount, answer[:80]))
    return s
s = connect()
pos, due = 0, time.monotonic()
while True:
    now = time.monotonic()
    wrong = changed is not None
    if wrong and mode == "close":
        s.close()
        time.sleep(1)
        s = connect()
        while True:
            time.sleep(3600)
    junk = wrong and mode == "junk" and now - changed < 30
    if junk:
        s.sendall(os.urandom(piece))
    else:
        chunk = data[pos:pos + piece]
        pos = (pos + piece) % len(data)
        s.sendall(chunk)
    due += 1.0 if wrong and mode == "trickle" else 0.1
    time.sleep(max(0, due - time.monotonic()))
PY
source_mode=$mode
case "$mode" in stop | drop | route) source_mode=steady ;; esac
for m in a b; do
    python3 "$scratch/source.py" $m "$source_mode" "$scratch/tone.mp3" &
    pids+=($!)
    eval "src_$m=$!"
done
sleep 2
python3 - "$scratch/feed.json" <<'PY'
import json,sys
hosts={"a":"radio.quillbox-e2e.net","b":"radio-b.quillbox-e2e.net"}
streams=[{"id":"radio:ice-"+m,"source":"radio","ref":"http://%s:8000/%s"%(hosts[m],m),"title":"Ice "+m,"creator":"Icecast","homepage":"https://radio.quillbox-e2e.net/","genres":["ice"]} for m in "ab"]
doc={"schema":1,"revision":1,"generatedAt":"2025-11-20T09:00:00Z","expiresAt":None,"catalog":{"genres":[{"id":"ice","name":"Ice","order":10}],"streams":streams},
 "engine":{"minAppVersion":"0.1.0","block":[],"sources":{"youtube":True,"soundcloud":True,"mixcloud":True,"radio":True},"nightlyEscalation":True,"fastStartRank":["radio","soundcloud","mixcloud","youtube"],"canary":[]}}
json.dump(doc,open(sys.argv[1],"w"))
PY
export HOME="$scratch/home"
mkdir -p "$HOME"
export XDG_RUNTIME_DIR="$scratch/run"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
eval "$(dbus-daemon --session --fork --print-address=1 --print-pid=1 | {
    read -r a
    read -r p
    echo "export DBUS_SESSION_BUS_ADDRESS='$a'; dbus_pid=$p"
})"
pids+=($dbus_pid)
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$scratch/cap.raw" VARDLE_ENGINE_MODE=disabled
"$build/vardle" --plain --feed "$scratch/feed.json" --profile "$scratch/profile" quillbox://genre/ice >"$scratch/vardle.out" 2>&1 &
pids+=($!)
# "<state> <stream id> <status text>" from the debug state.
state() {
    python3 -c 'import json,sys
try:
  d=json.load(open(sys.argv[1])); s=d.get("snapshot",{})
  print(d.get("state","-"), s.get("stream",{}).get("id","-"), repr(s.get("statusText","")))
except Exception: print("- - -")' "$scratch/profile/debug/state.json"
}
for _ in $(seq 100); do
    set -- $(state)
    [ "$1" = playing ] && break
    sleep 0.2
done
playing_id=$2
echo "playing $playing_id"
sleep 5
case "$playing_id" in *-a) victim=$src_a victim_addr=$addr_a ;; *) victim=$src_b victim_addr=$addr_b ;; esac
start=$(date +%s.%N)
case "$mode" in
stop)
    kill -STOP "$victim"
    echo "kill -STOP source of $playing_id"
    ;;
drop)
    port=$(ss -tnp | awk '/vardle/ && $5 ~ /:8000$/ {split($4,a,":"); print a[2]; exit}')
    nft add table inet t
    nft add chain inet t out '{ type filter hook output priority 0; }'
    nft add rule inet t out tcp sport 8000 tcp dport "$port" drop
    nft add rule inet t out tcp dport 8000 tcp sport "$port" drop
    echo "dropping the player's connection (port $port) to $playing_id"
    ;;
route)
    nft add table inet t
    nft add chain inet t out '{ type filter hook output priority 0; }'
    nft add rule inet t out ip daddr "$victim_addr" drop
    nft add rule inet t out ip saddr "$victim_addr" drop
    echo "dropping every packet to and from $victim_addr ($playing_id)"
    ;;
*)
    kill -USR1 "$victim"
    echo "source of $playing_id: $mode"
    ;;
esac
last="" own_since="" waited=""
for _ in $(seq 400); do
    t=$(python3 -c "import time;print(round(time.time()-$start,1))")
    now="mpris=$(playerctl -p quillbox status 2>/dev/null || echo -) $(state)"
    [ "$now" != "$last" ] && echo "t=$t $now"
    last=$now
    set -- $(state)
    [ "$1" = playing ] && [ "$2" != "$playing_id" ] && break
    [ "$1" != playing ] && waited=1
    if [ -n "$waited" ] && [ "$1" = playing ] && [ "$2" = "$playing_id" ]; then
        own_since=${own_since:-$t}
        python3 -c "import sys; sys.exit(0 if $t - $own_since > 10 else 1)" && break
    else
        own_since=""
    fi
    sleep 0.5
done
sleep 3 # session.json's debounced write
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print("lastError", d.get("lastError")); print("counters", d.get("counters"))' "$scratch/profile/debug/state.json"
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print("health", d["picker"]["health"])' "$scratch/profile/session.json" || true
# The pipeline's own record of it: ends of file, recoveries, failures and first audio, in seconds
# from the moment the station went wrong.
python3 - "$scratch/profile/Logs/metrics.jsonl" "$start" <<'PY' || true
import json, sys
from datetime import datetime
start = float(sys.argv[2])
for line in open(sys.argv[1]):
    e = json.loads(line)
    if e.get("event") not in ("eof", "recover", "recover.resumed", "failure", "ttfa"):
        continue
    ts = e.get("ts")
    at = datetime.fromisoformat(ts.replace("Z", "+00:00")).timestamp() if isinstance(ts, str) else float(ts or 0)
    if at < start - 1:
        continue
    fields = {k: e[k] for k in ("streamId", "reason", "kind", "message", "trigger", "ok") if k in e}
    print("metrics t=%.1f %s %s" % (at - start, e["event"], fields))
PY
