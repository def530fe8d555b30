"""Whole-process timing shared by the bench scripts: every command is a separate process (start-up
included), commands of one case run interleaved (A B C A B C ...), and each figure is the median of the
runs; peak memory is the resident maximum that /usr/bin/time reports for the process.

WHOLEPROC_CLOCK=cpu makes the figures the processes' CPU time (user + system, from the kernel's accounting)
instead of wall time: on a machine busy with other work the wall time mostly measures the wait for a core."""
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

CPU = os.environ.get("WHOLEPROC_CLOCK") == "cpu"


def run(command, ok=(0,)):
    """Milliseconds (wall, or CPU under WHOLEPROC_CLOCK=cpu) and peak resident megabytes of one process;
    None when it failed."""
    with tempfile.TemporaryFile() as err:
        start = time.perf_counter()
        child = subprocess.Popen(["/usr/bin/time", "-f", "%M"] + command, stdout=subprocess.DEVNULL, stderr=err)
        _, status, usage = os.wait4(child.pid, 0)
        wall = (time.perf_counter() - start) * 1000
        child.returncode = os.waitstatus_to_exitcode(status)
        err.seek(0)
        text = err.read().decode(errors="replace")
    if child.returncode not in ok:
        print(f"failed ({child.returncode}): {' '.join(command)}: {text.strip()[:200]}", file=sys.stderr)
        return None
    peaks = re.findall(r"^(\d+)$", text, re.M)
    spent = (usage.ru_utime + usage.ru_stime) * 1000 if CPU else wall
    return spent, int(peaks[-1]) / 1024 if peaks else 0.0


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
