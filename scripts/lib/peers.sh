# Shared by the measurement scripts that time other players beside vardle (--peer): a private
# session bus and sound server for every player, and a home for each peer, set up as a user would
# leave it (its classic skinned interface, the skin given). The peers are timed as black boxes.
# Source it after `set -euo pipefail`, with `pids` (an array the caller's clean-up kills) set.
#
#   --peer audacious          Debian's audacious, its classic interface with the skin given
#   --peer qmmp               Debian's qmmp, its skinned interface with the skin given
#   --peer 'NAME=COMMAND ...' any other command, split as shell words, with a fresh home
#
# A peer's command runs with HOME set to its own home (XDG folders below it), the display, the
# session bus and the sound server; put `env HOME=dir` in front of COMMAND to start it from a
# prepared one. Its window is the first viewable one of the process started (the command must
# exec the player, not fork it).

peer_names=()
declare -A peer_commands=()

# Adds one --peer argument: peer_add <NAME[=COMMAND]>.
peer_add() {
    local spec="$1" name command
    name="${spec%%=*}"
    if [ "$name" = "$spec" ]; then
        case "$name" in
        audacious | qmmp) command="$name" ;;
        *) echo "peer: no recipe for '$name'; give --peer '$name=COMMAND'" >&2; exit 2 ;;
        esac
    else
        command="${spec#*=}"
    fi
    [[ "$name" =~ ^[A-Za-z0-9_-]+$ ]] || { echo "peer: '$name' is not a plain name" >&2; exit 2; }
    local words
    read -ra words <<<"$command"
    command -v "${words[0]}" >/dev/null || { echo "peer: $name: ${words[0]} is not installed" >&2; exit 2; }
    peer_names+=("$name")
    peer_commands[$name]="$command"
}

# A private session bus under `runtime`: peer_bus_start <runtime>. Sets peer_bus (its address).
peer_bus_start() {
    local runtime="$1"
    mkdir -p "$runtime" && chmod 700 "$runtime"
    dbus-daemon --session --address="unix:path=$runtime/bus" --nofork --nopidfile >/dev/null 2>&1 &
    pids+=($!)
    peer_bus="unix:path=$runtime/bus"
    for _ in $(seq 100); do [ -S "$runtime/bus" ] && break; sleep 0.05; done
}

# A private session bus and a PulseAudio with a null sink under `runtime`: peer_services <runtime>.
# Sets peer_bus and peer_pulse (addresses).
peer_services() {
    local runtime="$1"
    peer_bus_start "$runtime"
    env -i PATH="$PATH" HOME="$runtime" XDG_RUNTIME_DIR="$runtime" PULSE_RUNTIME_PATH="$runtime" \
        pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --log-target=stderr \
        --load="module-native-protocol-unix socket=$runtime/pulse-native auth-anonymous=1" \
        --load="module-null-sink sink_name=peers" >"$runtime/pulse.log" 2>&1 &
    pids+=($!)
    peer_pulse="unix:$runtime/pulse-native"
    for _ in $(seq 100); do PULSE_SERVER="$peer_pulse" pactl info >/dev/null 2>&1 && break; sleep 0.1; done
    PULSE_SERVER="$peer_pulse" pactl set-default-sink peers
}

# The environment a peer runs in: peer_env <home> <runtime>; sets the array peer_run_env.
# Needs DISPLAY, peer_bus and peer_pulse.
peer_env() {
    peer_run_env=(env -i PATH="$PATH" HOME="$1" DISPLAY="$DISPLAY" XDG_RUNTIME_DIR="$2"
        DBUS_SESSION_BUS_ADDRESS="$peer_bus" PULSE_SERVER="$peer_pulse" LANG=C.UTF-8)
}

# Leaves a home from which the peer starts with its classic skinned interface and the skin:
# peer_prepare <name> <home> <runtime> <skin.wsz or empty>. Known peers only; others start as
# their command says.
peer_prepare() {
    local name="$1" home="$2" runtime="$3" skin="$4"
    mkdir -p "$home"
    peer_env "$home" "$runtime"
    case "$name" in
    audacious)
        # A first start writes the plugin registry; then the classic interface replaces the GTK one.
        peer_run_once "$name" audacious
        local registry="$home/.config/audacious/plugin-registry"
        [ -f "$registry" ] || { echo "peer: audacious wrote no plugin registry" >&2; return 1; }
        awk '/^iface / {iface = $2}
             /^enabled / { if (iface ~ /\/gtkui\.so$/) $0 = "enabled 0"; else if (iface ~ /\/skins\.so$/) $0 = "enabled 1"; iface = "" }
             { print }' "$registry" >"$registry.new" && mv "$registry.new" "$registry"
        if [ -n "$skin" ]; then
            mkdir -p "$home/skins"
            cp "$skin" "$home/skins/"
            printf '\n[skins]\nskin=%s\n' "$home/skins/$(basename "$skin")" >>"$home/.config/audacious/config"
        fi
        ;;
    qmmp)
        # Its skinned interface is the default; it reads a skin from a folder.
        peer_run_once "$name" qmmp
        local rc="$home/.qmmp/qmmprc"
        [ -f "$rc" ] || { echo "peer: qmmp wrote no qmmprc" >&2; return 1; }
        if [ -n "$skin" ]; then
            local folder="$home/.qmmp/skins/$(basename "$skin" .wsz)"
            mkdir -p "$folder"
            python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$skin" "$folder"
            sed -i "s|^skin_name=.*|skin_name=$(basename "$folder")|; s|^skin_path=.*|skin_path=$folder|" "$rc"
        fi
        ;;
    esac
}

# Starts a command in peer_run_env until it shows a window, then ends it (TERM, so that it writes
# its settings): peer_run_once <label> <command...>.
peer_run_once() {
    local label="$1"
    shift
    setsid "${peer_run_env[@]}" "$@" >/dev/null 2>&1 &
    local pid=$!
    for _ in $(seq 200); do
        xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1 && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    sleep 1
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

# The versions of the peers, for the report.
peer_versions() {
    local name words
    for name in "${peer_names[@]}"; do
        read -ra words <<<"${peer_commands[$name]}"
        local package
        package=$(dpkg -S "$(command -v "${words[0]}")" 2>/dev/null | cut -d: -f1 | head -1)
        echo "  peer $name: ${peer_commands[$name]}${package:+ ($package $(dpkg-query -W -f='${Version}' "$package" 2>/dev/null))}"
    done
}

# Median and range of the ratios a/b taken round by round: peer_ratio <file> (lines "a b").
peer_ratio() {
    python3 - "$1" <<'EOF'
import statistics, sys
pairs = [tuple(map(float, l.split())) for l in open(sys.argv[1]) if l.strip()]
ratios = [a / b for a, b in pairs if b > 0]
if not ratios:
    print("-")
else:
    print(f"{statistics.median(ratios):.2f}x ({min(ratios):.2f}-{max(ratios):.2f}, {len(ratios)} rounds)")
EOF
}
