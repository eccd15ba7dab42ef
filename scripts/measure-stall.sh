#!/usr/bin/env bash
# A station that stops sending, by hand against a real Icecast: Icecast with two mounts of one genre
# on the station's public address inside a private network and mount namespace, the player (plain
# window, SDL's disk driver, a private session bus) on them; once it plays, the playing mount's
# source is stopped with SIGSTOP (MODE=stop, the default) or the player's own connection is
# dropped with nftables (MODE=drop). Prints, every half second, what MPRIS and the debug state say,
# until the other station plays (or the time runs out), then the last error and the counters.
#
#   sudo MODE=stop|drop scripts/measure-stall.sh [build dir]
#
# Needs root, unshare, ip, icecast2, ffmpeg, dbus-daemon, playerctl, python3, and for MODE=drop nft.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
if [ "${MEASURE_STALL_INSIDE:-}" != 1 ]; then
    export MEASURE_STALL_INSIDE=1
    exec unshare --net --mount --propagation private "$0" "$build"
fi
scratch=$(mktemp -d); pids=()
cleanup() { for p in "${pids[@]}"; do kill -CONT "$p" 2>/dev/null || true; kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$scratch"; }
trap cleanup EXIT
ip link set lo up; ip addr add 93.184.215.14/32 dev lo; ip route add default dev lo
mount -t sysfs sysfs /sys
printf '127.0.0.1 localhost\n93.184.215.14 radio.quillbox-e2e.net\n' > "$scratch/hosts"; mount --bind "$scratch/hosts" /etc/hosts
printf 'nameserver 127.0.0.1\n' > "$scratch/resolv.conf"; mount --bind "$scratch/resolv.conf" /etc/resolv.conf
mkdir -p "$scratch/log"; chmod 777 "$scratch" "$scratch/log"
cat > "$scratch/icecast.xml" <<XML
<icecast><limits><sources>4</sources><source-timeout>10</source-timeout><burst-size>65535</burst-size></limits>
<authentication><source-password>hackme</source-password><admin-user>admin</admin-user><admin-password>hackme</admin-password></authentication>
<hostname>radio.quillbox-e2e.net</hostname><listen-socket><port>8000</port><bind-address>93.184.215.14</bind-address></listen-socket>
<fileserve>0</fileserve><paths><basedir>/usr/share/icecast2</basedir><logdir>$scratch/log</logdir><webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>
<logging><errorlog>error.log</errorlog><loglevel>2</loglevel></logging><security><chroot>0</chroot><changeowner><user>nobody</user><group>nogroup</group></changeowner></security></icecast>
XML
icecast2 -c "$scratch/icecast.xml" & pids+=($!)
sleep 1
ffmpeg -nostdin -loglevel error -f lavfi -i "sine=frequency=330:duration=600" -ac 2 -b:a 128k "$scratch/tone.mp3"
for m in a b; do
  ffmpeg -nostdin -loglevel error -re -stream_loop -1 -i "$scratch/tone.mp3" -c copy -content_type audio/mpeg -f mp3 "icecast://source:hackme@93.184.215.14:8000/$m" & pids+=($!)
  eval "src_$m=$!"
done
sleep 2
python3 - "$scratch/feed.json" <<'PY'
import json,sys
streams=[{"id":"radio:ice-"+m,"source":"radio","ref":"http://radio.quillbox-e2e.net:8000/"+m,"title":"Ice "+m,"creator":"Icecast","homepage":"https://radio.quillbox-e2e.net/","genres":["ice"]} for m in "ab"]
doc={"schema":1,"revision":1,"generatedAt":"2025-11-20T09:00:00Z","expiresAt":None,"catalog":{"genres":[{"id":"ice","name":"Ice","order":10}],"streams":streams},
 "engine":{"minAppVersion":"0.1.0","block":[],"sources":{"youtube":True,"soundcloud":True,"mixcloud":True,"radio":True},"nightlyEscalation":True,"fastStartRank":["radio","soundcloud","mixcloud","youtube"],"canary":[]}}
json.dump(doc,open(sys.argv[1],"w"))
PY
export HOME="$scratch/home"; mkdir -p "$HOME"; export XDG_RUNTIME_DIR="$scratch/run"; mkdir -p -m 700 "$XDG_RUNTIME_DIR"
eval "$(dbus-daemon --session --fork --print-address=1 --print-pid=1 | { read a; read p; echo "export DBUS_SESSION_BUS_ADDRESS='$a'; dbus_pid=$p"; })"; pids+=($dbus_pid)
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$scratch/cap.raw" VARDLE_ENGINE_MODE=disabled
"$build/vardle" --plain --feed "$scratch/feed.json" --profile "$scratch/profile" quillbox://genre/ice > "$scratch/vardle.out" 2>&1 & pids+=($!)
state() { python3 -c 'import json,sys
try:
  d=json.load(open(sys.argv[1])); print(d.get("state",""), d.get("snapshot",{}).get("stream",{}).get("id",""))
except Exception: print("- -")' "$scratch/profile/debug/state.json"; }
for i in $(seq 100); do set -- $(state); [ "$1" = playing ] && break; sleep 0.2; done
playing_id=$2; echo "playing $playing_id"; sleep 5
case "$playing_id" in *-a) victim=$src_a;; *) victim=$src_b;; esac
start=$(date +%s.%N)
if [ "${MODE:-stop}" = stop ]; then kill -STOP "$victim"; echo "kill -STOP source of $playing_id"; fi
if [ "${MODE:-stop}" = drop ]; then
  port=$(ss -tnp | awk '/vardle/ && $5 ~ /:8000$/ {split($4,a,":"); print a[2]; exit}')
  nft add table inet t; nft add chain inet t out '{ type filter hook output priority 0; }'
  nft add rule inet t out tcp sport 8000 tcp dport "$port" drop
  nft add rule inet t out tcp dport 8000 tcp sport "$port" drop
  echo "dropping the player's connection (port $port) to $playing_id"
fi
for i in $(seq 300); do
  t=$(python3 -c "import time;print(round(time.time()-$start,1))")
  echo "t=$t mpris=$(playerctl -p quillbox status 2>/dev/null) state=$(state)"
  set -- $(state); [ "$1" = playing ] && [ "$2" != "$playing_id" ] && break
  sleep 0.5
done
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print("lastError", d.get("lastError")); print("counters", d.get("counters"))' "$scratch/profile/debug/state.json"
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print("health", d["picker"]["health"])' "$scratch/profile/session.json" || true
tail -5 "$scratch/log/error.log"
