#!/usr/bin/env python3
"""Reads what bench/compare.sh measured and prints the medians, the ratios,
a Markdown table and which goals hold:
    python3 bench/summarize.py RESULTS_DIR"""
import datetime
import glob
import json
import os
import statistics
import sys

COMMANDS = ["wav16", "dd", "cp", "ffmpeg", "sox"]
RSS_LIMIT_KIB = 8 * 1024
RSS_SPREAD_KIB = 1024
LOOP_GOAL = 4e9  # bytes of 24-bit input per second


def hyperfine_times(results):
    """Every run's wall time per command, pooled over all rounds."""
    times = {name: [] for name in COMMANDS}
    for path in sorted(glob.glob(os.path.join(results, "hyperfine_round*.json"))):
        with open(path) as f:
            for entry in json.load(f)["results"]:
                times[entry["command"]].extend(entry["times"])
    return times


def rss_kib(results, name):
    with open(os.path.join(results, name)) as f:
        return statistics.median(int(line) for line in f if line.strip())


def loop_rate(results, name):
    """Median bytes/s of one benchmark over its repetitions."""
    with open(os.path.join(results, "loop.json")) as f:
        data = json.load(f)
    rates = [b["bytes_per_second"] for b in data["benchmarks"]
             if b["run_name"] == name and b.get("run_type") == "iteration"]
    return statistics.median(rates), len(rates)


def verdict(ok):
    return "PASS" if ok else "FAIL"


def main():
    results = sys.argv[1]
    input_mib = int(os.environ.get("BENCH_INPUT_MIB", "256"))
    times = hyperfine_times(results)
    median = {name: statistics.median(t) for name, t in times.items()}
    runs = min(len(t) for t in times.values())
    rss_small = rss_kib(results, "rss_small.txt")
    rss_large = rss_kib(results, "rss_large.txt")
    rate, repetitions = loop_rate(results, "bm_pack_converter_block")
    portable_rate, _ = loop_rate(results, "bm_pack_portable_converter_block")
    faster_other = min(median["ffmpeg"], median["sox"])
    cores = os.cpu_count()

    print()
    print(f"Whole process on a {input_mib} MiB 24-bit input in the page cache, outputs removed and synced before")
    print(f"each run; median wall time over {runs} runs per command:")
    for name in COMMANDS:
        print(f"  {name:7s} {median[name]:8.3f} s   wav16/{name} = {median['wav16'] / median[name]:.3f}")
    print(f"Peak resident memory of wav16 (/usr/bin/time -v): {rss_small / 1024:.2f} MiB on the small input, "
          f"{rss_large / 1024:.2f} MiB on the {input_mib} MiB input")
    print(f"pack_24_to_16 alone (Google Benchmark, one thread, converter's block, median of {repetitions}): "
          f"{rate / 1e9:.2f} GB/s of input (the portable loop: {portable_rate / 1e9:.2f} GB/s)")

    goals = [
        (f"wav16 <= dd: {median['wav16']:.3f} s vs {median['dd']:.3f} s (ratio {median['wav16'] / median['dd']:.3f})",
         median["wav16"] <= median["dd"]),
        (f"wav16 <= 0.25 x min(ffmpeg, sox): {median['wav16']:.3f} s vs 0.25 x {faster_other:.3f} s "
         f"(ratio {median['wav16'] / faster_other:.3f})",
         median["wav16"] <= 0.25 * faster_other),
        (f"peak RSS < 8 MiB and within 1 MiB across inputs: {rss_small / 1024:.2f} MiB and {rss_large / 1024:.2f} MiB",
         max(rss_small, rss_large) < RSS_LIMIT_KIB and abs(rss_large - rss_small) <= RSS_SPREAD_KIB),
        (f"loop >= 4 GB/s of input on one core: {rate / 1e9:.2f} GB/s", rate >= LOOP_GOAL),
    ]

    print()
    print("Markdown:")
    print()
    print(f"Measured {datetime.date.today().isoformat()} on {cores} cores, {input_mib} MiB input, "
          f"median of {runs} runs each:")
    print()
    print("| command | median (s) | wav16 / command |")
    print("| --- | ---: | ---: |")
    for name in COMMANDS:
        print(f"| {name} | {median[name]:.3f} | {median['wav16'] / median[name]:.2f} |")
    print()
    print("| figure | value |")
    print("| --- | ---: |")
    print(f"| wav16 peak RSS, small input | {rss_small / 1024:.2f} MiB |")
    print(f"| wav16 peak RSS, {input_mib} MiB input | {rss_large / 1024:.2f} MiB |")
    print(f"| pack_24_to_16 loop, one core | {rate / 1e9:.2f} GB/s of input |")
    print(f"| portable byte loop, one core | {portable_rate / 1e9:.2f} GB/s of input |")

    print()
    print("Goals:")
    for text, ok in goals:
        print(f"  {verdict(ok)}  {text}")


if __name__ == "__main__":
    main()
