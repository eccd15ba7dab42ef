#!/usr/bin/env python3
"""Exec to the first non-silent sample at the sound server, for players given as command lines.

    first-audio.py --device SINK.monitor [--rounds 7] [--timeout 20] [--ratio A/B ...]
                   NAME=COMMAND ... [--running NAME=COMMAND --ready NAME=COMMAND --trigger NAME=COMMAND
                   [--between NAME=COMMAND] [--switch NAME=COMMAND] [--later N] [--settle SECONDS]
                   [--gap SECONDS]] ...

One recorder (parec, 48 kHz stereo float, 5 ms latency) reads the null sink's monitor for the whole
run. A round starts each player once, the order turned every round: after the monitor has been
silent for a while, CLOCK_MONOTONIC is read and the player is forked and executed at once; its time
is that reading to the first sample of the monitor at or above one 16-bit step (2^-15), dated by
its place in the chunk that held it. The recorder's own delay is the same for every player, so
the difference between players is theirs. "{run}" in a command becomes the start's number. The
player is then ended with SIGTERM (SIGKILL after 10 s). The first round of each player only warms the caches and is not counted.

A running player (--running) is started untimed each round; once its --ready command exits 0 (asked
every 0.1 s) and --settle seconds have passed, its --trigger is timed the same way, from the exec
of the trigger command (or, for "ipc:SOCKET:LINE", from writing LINE to the Unix socket SOCKET) to
the first sound: that is NAME. Then --later times over, the --between command runs untimed, the
monitor falls silent, and the trigger is timed again: NAME-later, the round's median of them.

With --switch, a running player is switched while it plays: its --trigger starts a station heard
only in the right channel, its --switch one heard only in the left; after the first trigger, the
later times alternate the switch and the trigger, --gap seconds apart (3), with no --between and no
silence, each timed to the first sample of its own side at or above SIDE_THRESHOLD: the old
station's tail, on the other side, does not count.

--ratio A/B prints A / B round by round, and the median of those ratios, beside the medians.

With --trace FILE, the first player is then started once more under strace (-f -ttt: opens and
connects), and the moments its path reaches are printed from its exec on: tracing slows the
process, so they are proportions, not times.
"""
import array
import os
import re
import shlex
import signal
import socket
import statistics
import subprocess
import sys
import threading
import time

RATE = 48000
CHANNELS = 2
THRESHOLD = 1.0 / 32768.0
# A side station's tone is at 0.5: well above what a codec lets through to the other side.
SIDE_THRESHOLD = 0.01


class Recorder:
    def __init__(self, device):
        self.process = subprocess.Popen(
            ["parec", "--device=" + device, "--raw", "--format=float32le", "--rate=%d" % RATE,
             "--channels=%d" % CHANNELS, "--latency-msec=5"], stdout=subprocess.PIPE, bufsize=0)
        self.lock = threading.Lock()
        self.armed = None  # the exec time a first sound is wanted after
        self.side = None  # the channel it is wanted on (0 left, 1 right), or None: any
        self.heard = None  # the date of that first sound
        self.last_sound = 0  # the date of the latest sound
        self.reads = 0
        self.wake = threading.Condition(self.lock)
        self.pending = b""
        threading.Thread(target=self.run, daemon=True).start()

    def run(self):
        fd = self.process.stdout.fileno()
        frame_bytes = 4 * CHANNELS
        while True:
            chunk = os.read(fd, 65536)
            now = time.monotonic_ns()
            if not chunk:
                return
            chunk = self.pending + chunk
            whole = len(chunk) - len(chunk) % 4
            self.pending = chunk[whole:]
            chunk = chunk[:whole]
            with self.lock:
                side = self.side
            first = self.first_sound(chunk) if side is None else self.first_on_side(chunk, side)
            with self.lock:
                self.reads += 1
                if first is not None:
                    frames_after = (len(chunk) - first) // frame_bytes
                    date = now - frames_after * 1_000_000_000 // RATE
                    if side is None:
                        self.last_sound = now
                    if self.armed is not None and self.heard is None and date >= self.armed:
                        self.heard = date
                self.wake.notify_all()

    @staticmethod
    def first_sound(chunk):
        """Byte offset of the first sample at or above the threshold, or None."""
        start = len(chunk) - len(chunk.lstrip(b"\0"))
        if start >= len(chunk):
            return None
        start -= start % 4
        samples = array.array("f")
        samples.frombytes(chunk[start:])
        for index, value in enumerate(samples):
            if value >= THRESHOLD or value <= -THRESHOLD:
                return start + index * 4
        return None

    @staticmethod
    def first_on_side(chunk, side):
        """Byte offset of the first frame whose `side` channel is at or above SIDE_THRESHOLD."""
        samples = array.array("f")
        samples.frombytes(chunk)
        for index in range(side, len(samples), CHANNELS):
            value = samples[index]
            if value >= SIDE_THRESHOLD or value <= -SIDE_THRESHOLD:
                return (index - side) * 4
        return None

    def wait_silence(self, seconds, limit=30.0):
        """Waits until the monitor has carried no sound for `seconds`."""
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            with self.lock:
                quiet = (time.monotonic_ns() - self.last_sound) / 1e9
                flowing = self.reads
            if quiet >= seconds and flowing > 0:
                return True
            time.sleep(0.05)
        return False

    def arm(self, nanos, side=None):
        with self.lock:
            self.armed = nanos
            self.side = side
            self.heard = None

    def wait_heard(self, timeout):
        deadline = time.monotonic() + timeout
        with self.lock:
            while self.heard is None:
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.wake.wait(left)
            return self.heard


RUNS = [0]
# Every switched round's first and later times, for the worst-round line.
PICKS = []


def spawn(argv, log_path):
    """Forks and executes argv at once, its output appended to log_path; its pid."""
    log = os.open(log_path, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644)
    null = os.open(os.devnull, os.O_RDONLY)
    pid = os.fork()
    if pid == 0:
        os.dup2(null, 0)
        os.dup2(log, 1)
        os.dup2(log, 2)
        try:
            os.execvp(argv[0], argv)
        finally:
            os._exit(127)
    os.close(log)
    os.close(null)
    return pid


def end(pid):
    """SIGTERM, then SIGKILL after 10 s."""
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    deadline = time.monotonic() + 10
    while True:
        done, _ = os.waitpid(pid, os.WNOHANG)
        if done:
            break
        if time.monotonic() > deadline:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            break
        time.sleep(0.02)


def with_run(argv):
    return [arg.replace("{run}", str(RUNS[0])) for arg in argv]


def run_once(recorder, argv, log_path, timeout):
    # "{run}" in an argument becomes the start's number: a fresh profile for each.
    RUNS[0] += 1
    argv = with_run(argv)
    if not recorder.wait_silence(0.5):
        sys.exit("first-audio: the monitor does not fall silent")
    start = time.monotonic_ns()
    recorder.arm(start)
    pid = spawn(argv, log_path)
    heard = recorder.wait_heard(timeout)
    end(pid)
    return None if heard is None else (heard - start) / 1e6


def wait_command(argv, log_path, timeout):
    """Runs argv to its end; its exit status (None after the timeout)."""
    pid = spawn(argv, log_path)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return os.waitstatus_to_exitcode(status)
        time.sleep(0.01)
    end(pid)
    return None


def send_ipc(text, recorder=None, side=None):
    """Writes the line of "ipc:SOCKET:LINE" to the socket; the moment it was written."""
    _, path, line = text.split(":", 2)
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.connect(path)
    start = time.monotonic_ns()
    if recorder is not None:
        recorder.arm(start, side)
    sock.sendall(line.encode() + b"\n")
    time.sleep(0.05)
    sock.close()
    return start


def trigger(recorder, argv, log_path, timeout, side=None, quiet=True):
    """Times argv (or an IPC line) from its start to the first sound after it (on `side`)."""
    if quiet and not recorder.wait_silence(0.5):
        sys.exit("first-audio: the monitor does not fall silent")
    if argv[0].startswith("ipc:"):
        start = send_ipc(argv[0], recorder, side)
    else:
        start = time.monotonic_ns()
        recorder.arm(start, side)
        wait_command(argv, log_path, timeout)
    heard = recorder.wait_heard(timeout)
    return None if heard is None else (heard - start) / 1e6


def run_running(recorder, spec, log_path, timeout):
    """One round of a running player: the first trigger's time and the later ones'."""
    RUNS[0] += 1
    pid = spawn(with_run(spec["start"]), log_path)
    try:
        deadline = time.monotonic() + 60
        while wait_command(with_run(spec["ready"]), log_path, 10) != 0:
            if time.monotonic() > deadline:
                return None, []
            time.sleep(0.1)
        time.sleep(spec["settle"])
        if spec["switch"]:
            # Right, then left, right, ... while it plays.
            first = trigger(recorder, with_run(spec["trigger"]), log_path, timeout, side=1)
            later = []
            for index in range(spec["later"]):
                time.sleep(spec["gap"])
                to_left = index % 2 == 0
                command = with_run(spec["switch"] if to_left else spec["trigger"])
                later.append(trigger(recorder, command, log_path, timeout, side=0 if to_left else 1, quiet=False))
            PICKS.append((first, later))
            return first, [ms for ms in later if ms is not None]
        first = trigger(recorder, with_run(spec["trigger"]), log_path, timeout)
        later = []
        for _ in range(spec["later"]):
            between = with_run(spec["between"] or [])
            if between and between[0].startswith("ipc:"):
                send_ipc(between[0])
            elif between:
                wait_command(between, log_path, timeout)
            later.append(trigger(recorder, with_run(spec["trigger"]), log_path, timeout))
        return first, [ms for ms in later if ms is not None]
    finally:
        end(pid)


# What the traced start's system calls say, first occurrence of each.
MILESTONES = [
    ("Qt platform plugin opened", re.compile(r'openat\(.*platforms/libq\w+\.so')),
    ("display connected", re.compile(r'connect\(.*X11-unix')),
    ("libmpv opened", re.compile(r'openat\(.*libmpv\.so.* = \d')),
    ("libmpv loaded (last FFmpeg library opened)", None),
    ("feed read", re.compile(r'openat\(.*feed\.json')),
    ("sound server connected", re.compile(r'connect\(.*pulse-native')),
    ("station requested", None),
]


def trace_phases(path, exec_wall, heard_wall, proxy_port):
    first = {}
    last_av = None
    station = re.compile(r'connect\(.*sin_port=htons\(%s\)' % proxy_port) if proxy_port else None
    with open(path, errors="replace") as lines:
        for line in lines:
            parts = line.split(None, 2)
            if len(parts) < 3:
                continue
            try:
                stamp = float(parts[1])
            except ValueError:
                continue
            call = parts[2]
            for name, pattern in MILESTONES:
                if pattern is not None and name not in first and pattern.search(call):
                    first[name] = stamp
            if re.search(r'openat\(.*lib(av|sw)\w+\.so.* = \d', call) and "libmpv opened" in first:
                last_av = stamp
            if station is not None and "station requested" not in first and station.search(call):
                first["station requested"] = stamp
    if last_av is not None:
        first["libmpv loaded (last FFmpeg library opened)"] = last_av
    rows = sorted(first.items(), key=lambda item: item[1])
    if heard_wall is not None:
        rows.append(("first sound at the server", heard_wall))
    for name, stamp in rows:
        print("    %7.1f ms  %s" % ((stamp - exec_wall) * 1000, name))


def traced_start(recorder, argv, path, timeout, logs):
    """Runs argv once under strace; prints its milestones."""
    traced = ["strace", "--seccomp-bpf", "-f", "-ttt", "-e", "trace=execve,openat,connect", "-o", path] + argv
    if not recorder.wait_silence(0.5):
        sys.exit("first-audio: the monitor does not fall silent")
    wall = time.time()
    ms = run_once(recorder, traced, os.path.join(logs, "traced.log"), timeout)
    exec_wall = None
    with open(path, errors="replace") as lines:
        for line in lines:
            if "execve(" in line and argv[0] in line and "= 0" in line:
                exec_wall = float(line.split()[1])
                break
    if exec_wall is None:
        print("  traced start: no exec of %s in the trace" % argv[0])
        return
    heard_wall = None if ms is None else wall + ms / 1000.0
    port = re.search(r':(\d+)/?$', os.environ.get("http_proxy", ""))
    print("  one start under strace, from its exec:")
    trace_phases(path, exec_wall, heard_wall, port.group(1) if port else None)


def main():
    args = sys.argv[1:]
    device, rounds, timeout, logs, players, trace = None, 7, 20.0, ".", [], None
    running, ratios = {}, []
    later, settle, gap = 2, 3.0, 3.0

    def spec(name):
        return running.setdefault(name, {"start": None, "ready": None, "trigger": None, "between": None,
                                         "switch": None})

    while args:
        arg = args.pop(0)
        if arg == "--device":
            device = args.pop(0)
        elif arg == "--rounds":
            rounds = int(args.pop(0))
        elif arg == "--timeout":
            timeout = float(args.pop(0))
        elif arg == "--trace":
            trace = args.pop(0)
        elif arg == "--logs":
            logs = args.pop(0)
        elif arg == "--later":
            later = int(args.pop(0))
        elif arg == "--settle":
            settle = float(args.pop(0))
        elif arg == "--gap":
            gap = float(args.pop(0))
        elif arg == "--ratio":
            ratios.append(tuple(args.pop(0).split("/", 1)))
        elif arg in ("--running", "--ready", "--trigger", "--between", "--switch"):
            name, command = args.pop(0).split("=", 1)
            key = {"--running": "start"}.get(arg, arg[2:])
            spec(name)[key] = shlex.split(command)
            if arg == "--running":
                players.append((name, None))
        elif "=" in arg:
            name, command = arg.split("=", 1)
            players.append((name, shlex.split(command)))
        else:
            sys.exit(__doc__)
    if not device or not players:
        sys.exit(__doc__)
    for name, entry in running.items():
        if not entry["start"] or not entry["ready"] or not entry["trigger"]:
            sys.exit("first-audio: %s needs --running, --ready and --trigger" % name)
        entry["later"] = later
        entry["settle"] = settle
        entry["gap"] = gap
    names = []
    for name, argv in players:
        names.append(name)
        if argv is None and later > 0:
            names.append(name + "-later")
    recorder = Recorder(device)
    times = {name: [] for name in names}
    worst = {}
    per_round = []
    for round_index in range(rounds + 1):
        order = players if round_index % 2 == 0 else list(reversed(players))
        line = []
        this_round = {}
        for name, argv in order:
            log_path = os.path.join(logs, name + ".log")
            if argv is None:
                first, after = run_running(recorder, running[name], log_path, timeout)
                if running[name]["switch"]:
                    line.append("%s picks [%s]" % (name, " ".join("%.0f" % ms for ms in ([first] if first else []) + after)))
                    if round_index > 0:
                        worst.setdefault(name, []).append(max(([first] if first else []) + after or [0]))
                results = [(name, first)]
                if later > 0:
                    results.append((name + "-later", statistics.median(after) if after else None))
            else:
                results = [(name, run_once(recorder, argv, log_path, timeout))]
            for label, ms in results:
                line.append("%s %s ms" % (label, "none" if ms is None else "%.1f" % ms))
                if ms is not None:
                    this_round[label] = ms
                    if round_index > 0:
                        times[label].append(ms)
        if round_index > 0:
            per_round.append(this_round)
        label = "warm-up" if round_index == 0 else "round %d" % round_index
        print("  %-8s %s" % (label, ", ".join(line)), flush=True)
    medians = {}
    for name in names:
        values = times[name]
        if not values:
            print("%-12s no first audio in %d rounds" % (name, rounds))
            continue
        medians[name] = statistics.median(values)
        print("%-12s median %.1f ms (%.1f to %.1f, %d of %d rounds)"
              % (name, medians[name], min(values), max(values), len(values), rounds))
    for name, values in worst.items():
        print("%-12s worst pick of each round %s ms; worst of all %.1f ms"
              % (name, " ".join("%.0f" % v for v in values), max(values)))
    if not ratios and len(players) > 1 and all(name in medians for name, _ in players):
        ratios = [(players[0][0], other) for other, _ in players[1:]]
    for a, b in ratios:
        if a not in medians or b not in medians:
            continue
        each = [r[a] / r[b] for r in per_round if a in r and b in r]
        print("%s / %s: %.2f of the medians; round by round %s, median %.2f"
              % (a, b, medians[a] / medians[b], " ".join("%.2f" % x for x in each), statistics.median(each)))
    if trace:
        traced_start(recorder, next(argv for _, argv in players if argv is not None), trace, timeout, logs)
    recorder.process.terminate()
    return 0 if len(medians) == len(names) else 1


if __name__ == "__main__":
    sys.exit(main())
