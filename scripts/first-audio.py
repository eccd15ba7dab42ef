#!/usr/bin/env python3
"""Exec to the first non-silent sample at the sound server, for players given as command lines.

    first-audio.py --device SINK.monitor [--rounds 7] [--timeout 20] NAME=COMMAND [NAME=COMMAND ...]

One recorder (parec, 48 kHz stereo float, 5 ms latency) reads the null sink's monitor for the whole
run. A round starts each player once, the order turned every round: after the monitor has been
silent for a while, CLOCK_MONOTONIC is read and the player is forked and executed at once; its time
is that reading to the first sample of the monitor at or above one 16-bit step (2^-15), dated by
its place in the chunk that held it. The recorder's own delay is the same for every player, so
the difference between players is theirs. "{run}" in a command becomes the start's number. The
player is then ended with SIGTERM (SIGKILL after 10 s). The first round of each player only warms the caches and is not counted.

With --trace FILE, the first player is then started once more under strace (-f -ttt: opens and
connects), and the moments its path reaches are printed from its exec on: tracing slows the
process, so they are proportions, not times.
"""
import array
import os
import re
import shlex
import signal
import statistics
import subprocess
import sys
import threading
import time

RATE = 48000
CHANNELS = 2
THRESHOLD = 1.0 / 32768.0


class Recorder:
    def __init__(self, device):
        self.process = subprocess.Popen(
            ["parec", "--device=" + device, "--raw", "--format=float32le", "--rate=%d" % RATE,
             "--channels=%d" % CHANNELS, "--latency-msec=5"], stdout=subprocess.PIPE, bufsize=0)
        self.lock = threading.Lock()
        self.armed = None  # the exec time a first sound is wanted after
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
            first = self.first_sound(chunk)
            with self.lock:
                self.reads += 1
                if first is not None:
                    frames_after = (len(chunk) - first) // frame_bytes
                    date = now - frames_after * 1_000_000_000 // RATE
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

    def arm(self, nanos):
        with self.lock:
            self.armed = nanos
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


def run_once(recorder, argv, log_path, timeout):
    # "{run}" in an argument becomes the start's number: a fresh profile for each.
    RUNS[0] += 1
    argv = [arg.replace("{run}", str(RUNS[0])) for arg in argv]
    if not recorder.wait_silence(0.5):
        sys.exit("first-audio: the monitor does not fall silent")
    log = os.open(log_path, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644)
    null = os.open(os.devnull, os.O_RDONLY)
    start = time.monotonic_ns()
    recorder.arm(start)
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
    heard = recorder.wait_heard(timeout)
    os.kill(pid, signal.SIGTERM)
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
    return None if heard is None else (heard - start) / 1e6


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
        elif "=" in arg:
            name, command = arg.split("=", 1)
            players.append((name, shlex.split(command)))
        else:
            sys.exit(__doc__)
    if not device or not players:
        sys.exit(__doc__)
    recorder = Recorder(device)
    times = {name: [] for name, _ in players}
    for round_index in range(rounds + 1):
        order = players if round_index % 2 == 0 else list(reversed(players))
        line = []
        for name, argv in order:
            ms = run_once(recorder, argv, os.path.join(logs, name + ".log"), timeout)
            text = "none" if ms is None else "%.1f" % ms
            line.append("%s %s ms" % (name, text))
            if round_index > 0 and ms is not None:
                times[name].append(ms)
        label = "warm-up" if round_index == 0 else "round %d" % round_index
        print("  %-8s %s" % (label, ", ".join(line)), flush=True)
    medians = {}
    for name, _ in players:
        values = times[name]
        if not values:
            print("%-6s no first audio in %d rounds" % (name, rounds))
            continue
        medians[name] = statistics.median(values)
        print("%-6s median %.1f ms (%.1f to %.1f, %d of %d rounds)"
              % (name, medians[name], min(values), max(values), len(values), rounds))
    names = [name for name, _ in players]
    if len(names) > 1 and all(name in medians for name in names):
        for other in names[1:]:
            print("%s / %s: %.2f" % (names[0], other, medians[names[0]] / medians[other]))
    if trace:
        traced_start(recorder, players[0][1], trace, timeout, logs)
    recorder.process.terminate()
    return 0 if len(medians) == len(players) else 1


if __name__ == "__main__":
    sys.exit(main())
