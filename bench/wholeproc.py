"""Whole-process timing shared by the bench scripts: every command is a separate process (start-up
included), commands of one case run interleaved (A B C A B C ...), and each figure is the median of the
runs; peak memory is the resident maximum that /usr/bin/time reports for the process."""
import re
import statistics
import subprocess
import sys
import time


def run(command, ok=(0,)):
    """Wall milliseconds and peak resident megabytes of one process; None when it failed."""
    start = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True, errors="replace")
    wall = (time.perf_counter() - start) * 1000
    if done.returncode not in ok:
        return None
    peaks = re.findall(r"^(\d+)$", done.stderr, re.M)
    return wall, int(peaks[-1]) / 1024 if peaks else 0.0


def interleaved(commands, runs, ok=(0,)):
    """Median wall ms and median peak MB of each command, or None for a command that failed once."""
    walls = [[] for _ in commands]
    peaks = [[] for _ in commands]
    failed = [False] * len(commands)
    for _ in range(runs):
        for i, command in enumerate(commands):
            if failed[i]:
                continue
            result = run(command, ok)
            if result is None:
                failed[i] = True
                continue
            walls[i].append(result[0])
            peaks[i].append(result[1])
    return [None if failed[i] else (statistics.median(walls[i]), statistics.median(peaks[i]))
            for i in range(len(commands))]


def ratio(a, b):
    return a / b if b > 0 else float("nan")


def summary(values):
    """median, min and max of a list of ratios as text."""
    values = [v for v in values if v == v]
    if not values:
        return "-"
    values.sort()
    p90 = values[min(len(values) - 1, int(round(0.9 * (len(values) - 1))))]
    return (f"median {statistics.median(values):.2f}  p90 {p90:.2f}  min {values[0]:.2f}  max {values[-1]:.2f}"
            f"  (n={len(values)})")


def log(text):
    print(text, flush=True)
    sys.stdout.flush()
