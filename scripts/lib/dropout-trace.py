#!/usr/bin/env python3
"""What happened around each short read in a perf recording of scripts/measure-dropouts.sh.

    python3 scripts/lib/dropout-trace.py <perf.data> [milliseconds before, default 300]

A short read is a pull of libmpv's audio (vardle_ao_read) that returned fewer frames than it
asked for. For each one it prints, from that long before it to 20 ms after: our output's requests
and passes, every pull that came short, what libmpv's audio queue held when a frame was taken or
added, when its core thread ran (and what woke it), packets the decoder did not get, and libmpv's
restarts of its output.
"""
import re
import subprocess
import sys

data = sys.argv[1]
before = float(sys.argv[2]) / 1000 if len(sys.argv) > 2 else 0.3
text = subprocess.run(["perf", "script", "-i", data, "-F", "tid,comm,time,event,trace"],
                      capture_output=True, text=True).stdout
line_re = re.compile(r"^\s*(.*?)\s+(\d+)\s+([\d.]+):\s+(\S+):\s*(.*)$")
events = []
for line in text.splitlines():
    m = line_re.match(line)
    if m:
        comm, tid, t, event, rest = m.groups()
        events.append((float(t), int(tid), comm.strip(), event, rest))
events.sort(key=lambda e: e[0])

core = {tid for _, tid, comm, _, _ in events if comm.startswith("mpv/mpv core") or comm == "mpv/core"}
shorts = []
asked = {}
for i, (t, tid, comm, event, rest) in enumerate(events):
    if event.endswith("probe_libmpv:pull"):
        asked[tid] = int(re.search(r"frames=(-?\d+)", rest).group(1))
    elif event.endswith("pull_done__return"):
        got = int(re.search(r"got=(-?\d+)", rest).group(1))
        want = asked.pop(tid, None)
        if want is not None and got < want:
            shorts.append((t, want, got))

print(f"{data}: {len(shorts)} short pulls")
if not events:
    sys.exit(0)
start = events[0][0]
shown_until = -1.0
for t0, want, got in shorts:
    if t0 <= shown_until:
        continue
    shown_until = t0 + 0.02
    print(f"\n== short pull at {t0 - start:.3f} s: asked {want}, got {got}")
    last_core_run = None
    for t, tid, comm, event, rest in events:
        if t < t0 - before:
            if tid in core and event == "sched:sched_switch":
                last_core_run = t
            continue
        if t > t0 + 0.02:
            break
        rel = (t - t0) * 1000
        name = event.split(":")[-1]
        show = None
        if name in ("request", "pass", "next_pass", "ao_start", "queue_add", "queue_take"):
            show = rest.split(")", 1)[-1].strip()
        elif name == "pull_done__return":
            got = int(re.search(r"got=(-?\d+)", rest).group(1))
            if got < 512:
                show = f"got {got}"
        elif name == "dequeue_done__return" and "r=1" not in rest:
            show = rest.split(")", 1)[-1].strip()
        elif name == "sched_switch":
            m = re.search(r"prev_comm=(.*?) prev_pid=(\d+) .*prev_state=(\S+) ==> next_comm=(.*?) next_pid=(\d+)", rest)
            if m and (int(m.group(2)) in core or int(m.group(5)) in core):
                show = f"switch {m.group(1)}({m.group(3)}) -> {m.group(4)}"
        elif name == "sched_wakeup":
            m = re.search(r"comm=(.*?) pid=(\d+)", rest)
            if m and int(m.group(2)) in core:
                show = f"wakes {m.group(1)}"
        elif name == "core_wake" and tid not in core:
            show = "mp_wakeup_core"
        if show is not None:
            print(f"  {rel:9.3f} ms  {comm[:16]:<16} {name:<12} {show}")
    if last_core_run is not None:
        print(f"  (core thread's last switch before the window: {(last_core_run - t0) * 1000:.1f} ms)")
