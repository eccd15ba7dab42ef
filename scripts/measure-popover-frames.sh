#!/usr/bin/env bash
# What the screen shows of the modern window around a pick from its genre popover: the whole
# program on a fresh profile (its first launch opens the popover) with a loopback station, the
# station picked with the keyboard, and the window read from the X server every 20 ms from just
# before the pick to 1.5 s after it. Each frame is told as: the popover still over the card, the
# card's genre row as it was before the pick (old) or changed (new). A frame with the popover gone
# and the old genre row is a stale frame; the script counts them per round.
#
#   sudo scripts/measure-popover-frames.sh [--build dir] [--rounds 4]
#
# Needs root, unshare, ip, ffmpeg (with x11grab), Xvfb, openbox, xdotool, pulseaudio, pactl and
# python3.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
rounds=4
while [ $# -gt 0 ]; do
    case "$1" in
    --build) build="$(cd "$2" && pwd)"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    *) echo "usage: $0 [--build dir] [--rounds n]" >&2; exit 2 ;;
    esac
done
vardle="$build/vardle"
[ -x "$vardle" ] || { echo "measure-popover-frames: no $vardle" >&2; exit 2; }

# shellcheck source=scripts/lib/station.sh
. "$root/scripts/lib/station.sh"
if [ "${MEASURE_POPOVER_FRAMES_INSIDE:-}" != "1" ]; then
    for tool in ffmpeg Xvfb openbox xdotool pulseaudio pactl python3; do
        command -v "$tool" >/dev/null || { echo "measure-popover-frames: $tool is not installed" >&2; exit 2; }
    done
    station_reexec measure-popover-frames MEASURE_POPOVER_FRAMES_INSIDE "$0" --build "$build" --rounds "$rounds"
fi

scratch="$(mktemp -d)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    [ -n "${MEASURE_POPOVER_FRAMES_KEEP:-}" ] && cp -r "$scratch" "$MEASURE_POPOVER_FRAMES_KEEP"
    rm -rf "$scratch"
}
trap cleanup EXIT

station_network
station_serve
station_feed "$scratch/feed.json" rest
station_pulse out
station_display

# Tells each frame apart: the popover's rectangle as before the pick (the popover still shows),
# and the card's genre row as before the pick (old) or not (new).
cat >"$scratch/judge.py" <<'EOF'
import re, sys
folder, pick_us, px, py, pw, ph = sys.argv[1], int(sys.argv[2]), *map(int, sys.argv[3:7])
width, height = 460, 342
size = width * height * 3
stamps = [int(m.group(1)) for m in re.finditer(r"n: *\d+ pts: *(\d+)", open(folder + "/ffmpeg.log").read())]
raw = open(folder + "/frames.raw", "rb").read()
def region(frame, x0, y0, x1, y1):
    out = bytearray()
    for y in range(max(y0, 0), min(y1, height)):
        out += frame[(y * width + max(x0, 0)) * 3:(y * width + min(x1, width)) * 3]
    return bytes(out)
def differ(a, b):
    return sum(1 for i in range(0, len(a), 3) if a[i:i + 3] != b[i:i + 3])
frames = []
for n in range(len(stamps)):
    if len(raw[n * size:(n + 1) * size]) == size:
        frames.append(raw[n * size:(n + 1) * size])
# Each part is told by which it is nearer to: the last frame before the pick or the last frame read.
# The popover's heading row; the genre chip (the artwork beside it moves on its own).
parts = {"popover": (px + 8, py + 2, px + pw - 8, py + 24), "genre": (138, 46, 300, 72)}
before = max(n for n in range(len(frames)) if stamps[n] < pick_us)
last = len(frames) - 1
rows = []
for n in range(before + 1, len(frames)):
    near = {}
    for name, (x0, y0, x1, y1) in parts.items():
        part = region(frames[n], x0, y0, x1, y1)
        old = region(frames[before], x0, y0, x1, y1)
        now = region(frames[last], x0, y0, x1, y1)
        near[name] = differ(part, old) <= differ(part, now)
    rows.append(((stamps[n] - pick_us) / 1000, near["popover"], not near["genre"]))
stale = sum(1 for _, shown, new in rows if not shown and not new)
# The frames up to the third one without the popover.
gone = 0
for at, shown, new in rows:
    print("  %+7.1f ms  popover %-5s genre %s" % (at, "shown" if shown else "gone", "new" if new else "old"))
    gone += 0 if shown else 1
    if gone == 3:
        break
print("  stale frames (popover gone, old genre): %d of %d" % (stale, len(rows)))
EOF

echo "machine load: $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq "$rounds"); do
    profile="$scratch/profile-$round"
    http_proxy="http://127.0.0.1:$proxy_port" VARDLE_ENGINE_MODE=disabled QT_QPA_PLATFORM=xcb \
        "$vardle" --profile "$profile" --feed "$scratch/feed.json" >"$scratch/vardle-$round.log" 2>&1 &
    player=$!
    main="" popover=""
    for _ in $(seq 600); do
        for id in $(xdotool search --onlyvisible --pid "$player" 2>/dev/null); do
            size="$(xwininfo -id "$id" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')"
            [ "$size" = 460x342 ] && main="$id"
            [ "$size" != 460x342 ] && popover="$id"
        done
        [ -n "$main" ] && [ -n "$popover" ] && break
        sleep 0.1
    done
    [ -n "$main" ] && [ -n "$popover" ] || { echo "round $round: no window or popover" >&2; kill "$player"; continue; }
    sleep 1.5
    read -r mx my < <(xwininfo -id "$main" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}')
    read -r ox oy ow oh < <(xwininfo -id "$popover" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}')
    frames="$scratch/frames-$round"
    mkdir -p "$frames"
    # The window's part of the screen, 50 frames a second, each with its wall-clock time (µs).
    ffmpeg -hide_banner -nostdin -loglevel info -f x11grab -framerate 50 -video_size 460x342 -i "$DISPLAY+$mx,$my" \
        -frames:v 85 -copyts -vsync passthrough -vf "format=rgb24,showinfo" -f rawvideo -y "$frames/frames.raw" \
        2>"$frames/ffmpeg.log" &
    grabber=$!
    sleep 0.3
    start="$(python3 -c 'import time; print(int(time.time() * 1e6))')"
    xdotool key r Return
    wait "$grabber"
    echo "round $round (popover at $((ox - mx)),$((oy - my)) ${ow}x${oh} in the window):"
    python3 "$scratch/judge.py" "$frames" "$start" $((ox - mx)) $((oy - my)) "$ow" "$oh"
    kill "$player" 2>/dev/null || true
    wait "$player" 2>/dev/null || true
done
