#!/usr/bin/env python3
"""How many of the software driver's rasteriser threads run, over the last SECONDS of a
`perf sched record` of one process; the share of wall time with at most one of them running
(the serial share), who runs then, and the parallel efficiency that share allows at most
(Amdahl). The driver's queue thread is taken to be the busiest other thread but the main one.

Usage: perf sched timehist -i perf.data | rasteriser_occupancy.py PID SECONDS [CORES]
"""
import collections
import re
import sys


def main():
    pid, seconds = sys.argv[1], float(sys.argv[2])
    cores = int(sys.argv[3]) if len(sys.argv) > 3 else 15
    line_re = re.compile(r"\s*([\d.]+)\s+\[\d+\]\s+(\S+?)\[(\d+)(?:/(\d+))?\]\s+(.*)")
    runs = collections.defaultdict(list)
    for line in sys.stdin:
        m = line_re.match(line)
        if not m or "awakened" in line:
            continue
        if (m.group(4) or m.group(3)) != pid:
            continue
        fields = m.group(5).split()
        try:
            ran = float(fields[2]) / 1000.0
        except (IndexError, ValueError):
            continue
        end = float(m.group(1))
        runs[(int(m.group(3)), m.group(2))].append((end - ran, end))
    if not runs:
        sys.exit("no scheduling records of process " + pid)
    last = max(e for v in runs.values() for _, e in v)
    first = last - seconds

    def busy(intervals):
        return sum(min(e, last) - max(s, first) for s, e in intervals if e > first)

    for (tid, name), v in sorted(runs.items(), key=lambda kv: -busy(kv[1])):
        if not name.startswith("llvmpipe") and busy(v) > 0.001 * seconds:
            print(f"thread {tid:<8} {name:<20} busy {100 * busy(v) / seconds:5.1f}% of wall")
    edges = []
    for (tid, name), v in runs.items():
        if name.startswith("llvmpipe"):
            for s, e in v:
                if e > first:
                    edges += [(max(s, first), 1), (e, -1)]
    edges.sort()
    running, at, share = 0, first, collections.Counter()
    for t, step in edges:
        share[running] += t - at
        running += step
        at = t
    share[running] += last - at
    print("rasteriser threads running: share of wall")
    for k in sorted(share):
        print(f"  {k:2d}: {100 * share[k] / seconds:5.1f}%")
    others = [(busy(v), tid) for (tid, name), v in runs.items() if not name.startswith("llvmpipe") and str(tid) != pid]
    queue = max(others)[1] if others else -1
    edges = []
    for (tid, name), v in runs.items():
        kind = "raster" if name.startswith("llvmpipe") else "queue" if tid == queue else "ours"
        for s, e in v:
            if e > first:
                edges += [(max(s, first), kind, 1), (e, kind, -1)]
    edges.sort()
    now = {"raster": 0, "queue": 0, "ours": 0}
    phase = collections.Counter()

    def what():
        if now["raster"] >= 2:
            return "parallel: two or more rasteriser threads"
        if now["queue"]:
            return f"serial: the driver's queue thread ({queue})"
        if now["raster"]:
            return "serial: one rasteriser thread"
        return "serial: our threads only" if now["ours"] else "nothing running"

    at = first
    for t, kind, step in edges:
        phase[what()] += t - at
        now[kind] += step
        at = t
    phase[what()] += last - at
    for k, v in phase.most_common():
        print(f"{k:<44} {100 * v / seconds:5.1f}% of wall")
    serial = sum(v for k, v in share.items() if k <= 1) / seconds
    mean = sum(k * v for k, v in share.items()) / seconds
    print(f"serial share (at most one running): {100 * serial:.1f}%")
    print(f"Amdahl bound on parallel efficiency: {100 * (serial + (1 - serial) * cores) / cores:.1f}%")
    print(f"mean rasteriser threads running: {mean:.2f} of {cores}")


if __name__ == "__main__":
    main()
