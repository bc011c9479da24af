#!/usr/bin/env python3
"""Two builds of wav16 and `dd bs=1M` timed in turn on one input, for a
before/after comparison on a shared machine:

    python3 bench/alternate.py OLD_WAV16 NEW_WAV16 FOLDER [TURNS]

FOLDER holds in.wav (bench/make_wav24.py; on tmpfs such as /dev/shm for the
page cache alone). Each turn runs the old build, the new build and dd once
each, the order reversed every other turn, so that a slow spell falls on all
three alike; the outputs are removed before every run and at the end. Two
warm-up turns are not counted. Prints the medians of wall-clock and CPU time
(user + system) of the TURNS runs (40 unless given), the ratios, the median
of the ratios of each new run to the old run beside it, the quartiles, and
the load average seen."""
import os
import resource
import statistics
import subprocess
import sys
import time


def main():
    if len(sys.argv) not in (4, 5):
        print(__doc__)
        return 2
    old, new, folder = (os.path.abspath(a) for a in sys.argv[1:4])
    turns = int(sys.argv[4]) if len(sys.argv) == 5 else 40
    commands = {"old": [old, "in.wav"], "new": [new, "in.wav"],
                "dd": ["dd", "if=in.wav", "of=copy", "bs=1M"]}
    outputs = [os.path.join(folder, name) for name in ("in_16.wav", "copy")]
    wall = {name: [] for name in commands}
    cpu = {name: [] for name in commands}
    loads = []
    for turn in range(turns + 2):
        order = ["old", "new", "dd"] if turn % 2 == 0 else ["dd", "new", "old"]
        for name in order:
            for output in outputs:
                if os.path.exists(output):
                    os.remove(output)
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            started = time.perf_counter()
            subprocess.run(commands[name], cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, check=True)
            elapsed = time.perf_counter() - started
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            if turn >= 2:
                wall[name].append(elapsed)
                cpu[name].append(after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
        loads.append(os.getloadavg()[0])
    for output in outputs:
        if os.path.exists(output):
            os.remove(output)
    for kind, times in (("wall", wall), ("cpu", cpu)):
        median = {name: statistics.median(values) * 1000 for name, values in times.items()}
        quartiles = {name: statistics.quantiles(values, n=4) for name, values in times.items()}
        paired = statistics.median(a / b for a, b in zip(times["new"], times["old"]))
        print(f"{kind}: medians ms old {median['old']:.1f} new {median['new']:.1f} dd {median['dd']:.1f}; "
              f"old/dd {median['old'] / median['dd']:.3f} new/dd {median['new'] / median['dd']:.3f} "
              f"new/old {median['new'] / median['old']:.3f}; paired new/old {paired:.3f}; quartiles ms "
              + ", ".join(f"{name} {q[0] * 1000:.1f}-{q[2] * 1000:.1f}" for name, q in quartiles.items()))
    print(f"{turns} runs per command; load average (1 min) {min(loads):.2f}-{max(loads):.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
