#!/usr/bin/env python3
"""Reads what bench/compare.sh measured and prints the medians, the ratios
and which goals hold; exits 1 when a goal fails. With RESULTS_JSON it also
writes every figure there, with the commit measured and the machine, for
bench/render_results.py to render (bench/results.md and docs/benchmark.md):
    python3 bench/summarize.py RESULTS_DIR [RESULTS_JSON]"""
import glob
import json
import os
import platform
import statistics
import subprocess
import sys

COMMANDS = ["wav16", "dd_fdatasync", "cp_sync", "dd", "cp", "wav16_eatmydata", "dd_eatmydata", "ffmpeg", "sox"]
# What each command is, for the table.
SHOWN = {
    "wav16": "`wav16 in.wav`",
    "dd_fdatasync": "`dd if=in.wav of=copy bs=1M conv=fdatasync`",
    "cp_sync": "`cp in.wav copy && sync copy`",
    "dd": "`dd if=in.wav of=copy bs=1M`",
    "cp": "`cp in.wav copy`",
    "wav16_eatmydata": "`eatmydata wav16 in.wav`",
    "dd_eatmydata": "`eatmydata dd ... bs=1M conv=fdatasync`",
    "ffmpeg": "`ffmpeg -i in.wav -c:a pcm_s16le out.wav`",
    "sox": "`sox -D in.wav -b 16 out.wav`",
}
FLUSH_GOAL = 0.7     # wav16 at most this times dd conv=fdatasync (it writes two thirds of the bytes)
CACHE_GOAL = 0.9     # under eatmydata (page cache only), wav16 at most this times dd
TOOLS_GOAL = 0.25    # wav16 at most this times the faster of ffmpeg and sox
RSS_LIMIT_KIB = 8 * 1024
RSS_SPREAD_KIB = 1024
LOOP_GOAL = 4e9  # bytes of 24-bit input per second
STREAMS = ["plain", "far_jumps", "interleaved", "parities", "stereo"]
STREAM_GOAL = 3.0  # a crafted stream at most this times the plain one


def hyperfine_rounds(results):
    """Per round, every run's wall time per command."""
    rounds = []
    for path in sorted(glob.glob(os.path.join(results, "hyperfine_round*.json"))):
        times = {}
        with open(path) as f:
            for entry in json.load(f)["results"]:
                times[entry["command"]] = entry["times"]
        rounds.append(times)
    return rounds


def stream_times(results):
    """Each streamed file's wall times, by kind; empty when not measured."""
    path = os.path.join(results, "streams.json")
    if not os.path.exists(path):
        return {}
    with open(path) as f:
        return {entry["command"]: entry["times"] for entry in json.load(f)["results"]}


def rss_kib(results, name):
    path = os.path.join(results, name)
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return statistics.median(int(line) for line in f if line.strip())


def loop_rate(results, name):
    """Median bytes/s of one benchmark over its repetitions; None when it did
    not run (a path this processor does not have)."""
    with open(os.path.join(results, "loop.json")) as f:
        data = json.load(f)
    rates = [b["bytes_per_second"] for b in data["benchmarks"]
             if b["run_name"] == name and b.get("run_type") == "iteration" and "bytes_per_second" in b
             and not b.get("error_occurred")]
    if not rates:
        return None, 0
    return statistics.median(rates), len(rates)


def read_lines(results, name):
    path = os.path.join(results, name)
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [line.strip() for line in f if line.strip()]


def git_output(*args):
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    return subprocess.run(["git", "-C", root] + list(args), check=True, stdout=subprocess.PIPE).stdout.decode().strip()


def processor():
    """The processor's name as the kernel gives it (its model name)."""
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    return platform.machine()


def write_results(path, data):
    with open(path, "w", encoding="utf-8") as f:
        json.dump(data, f, indent=1, ensure_ascii=False)
        f.write("\n")


def verdict(ok):
    return "PASS" if ok else "FAIL"


def main():
    results = sys.argv[1]
    input_mib = int(os.environ.get("BENCH_INPUT_MIB", "256"))
    rounds = hyperfine_rounds(results)
    # Each round times the commands side by side: its own medians, and the
    # ratios between them, are the figures a slow spell affects least.
    round_median = [{name: statistics.median(r[name]) for name in COMMANDS} for r in rounds]
    ratio = {name: statistics.median(m["wav16"] / m[name] for m in round_median) for name in COMMANDS}
    # ffmpeg and sox leave their outputs in the page cache: they are compared
    # with wav16 under eatmydata, which does too.
    ratio_tools = statistics.median(m["wav16_eatmydata"] / min(m["ffmpeg"], m["sox"]) for m in round_median)
    ratio_cache = statistics.median(m["wav16_eatmydata"] / m["dd_eatmydata"] for m in round_median)
    median = {name: statistics.median(t for r in rounds for t in r[name]) for name in COMMANDS}
    runs = min(len(r[name]) for r in rounds for name in COMMANDS)
    rss = [(label, rss_kib(results, f"rss_{key}.txt"))
           for key, label in (("small", "8 MiB input"), ("large", f"{input_mib} MiB input"),
                              ("huge", "4 GiB sparse input"))]
    rss = [(label, value) for label, value in rss if value is not None]
    rate, repetitions = loop_rate(results, "bm_pack_converter_block")
    path_rates = [(label, loop_rate(results, name)[0]) for label, name in (
        ("AVX-512 VBMI path", "bm_pack_vbmi_converter_block"),
        ("SSSE3 path", "bm_pack_ssse3_converter_block"),
        ("portable byte loop", "bm_pack_portable_converter_block"))]
    streams = stream_times(results)
    stream_median = {kind: statistics.median(streams[kind]) for kind in STREAMS if kind in streams}
    stream_rss = rss_kib(results, "rss_stream.txt")
    loads = read_lines(results, "load.txt")
    huge_time = read_lines(results, "huge_time.txt")
    cores = os.cpu_count()

    print()
    print(f"Whole process on a {input_mib} MiB 24-bit input in the page cache, outputs removed and synced before")
    print(f"each run; {len(rounds)} rounds of {runs} runs per command. Median wall time over all runs, and the")
    print("median over rounds of wav16's ratio to each command within a round:")
    for name in COMMANDS:
        print(f"  {name:15s} {median[name]:8.3f} s   wav16/{name} = {ratio[name]:.3f}")
    print(f"  page cache only, under eatmydata: wav16/dd = {ratio_cache:.3f}")
    print("  wav16/dd_fdatasync round by round: "
          + ", ".join(f"{m['wav16'] / m['dd_fdatasync']:.3f}" for m in round_median))
    print("  eatmydata wav16/dd round by round: "
          + ", ".join(f"{m['wav16_eatmydata'] / m['dd_eatmydata']:.3f}" for m in round_median))
    print("Peak resident memory of wav16 (/usr/bin/time -v): "
          + ", ".join(f"{value / 1024:.2f} MiB on the {label}" for label, value in rss))
    for line in huge_time:
        print(line)
    if stream_median:
        print("Streamed 16 MiB files, data size 0, the last 16 MiB searched (eatmydata wav16, median wall time; "
              "ratio to the plain stream):")
        for kind, value in stream_median.items():
            print(f"  {kind:12s} {value:8.3f} s   {value / stream_median['plain']:.2f}")
    if stream_rss is not None:
        print(f"Peak resident memory of wav16 on a crafted stream: {stream_rss / 1024:.2f} MiB")
    print(f"pack_24_to_16 alone (Google Benchmark, one thread, converter's block, median of {repetitions}): "
          f"{rate / 1e9:.2f} GB/s of input; each path: "
          + ", ".join(f"{label} {value / 1e9:.2f} GB/s" if value else f"{label} not available"
                      for label, value in path_rates))
    print("Load average (1, 5, 15 min) while it ran:")
    for line in loads:
        print("  " + line)

    rss_values = [value for _, value in rss]
    goals = [
        (f"wav16 <= {FLUSH_GOAL} x dd conv=fdatasync: median ratio over rounds {ratio['dd_fdatasync']:.3f}",
         ratio["dd_fdatasync"] <= FLUSH_GOAL),
        (f"page cache only (both under eatmydata): wav16 <= {CACHE_GOAL} x dd: median ratio over rounds "
         f"{ratio_cache:.3f}", ratio_cache <= CACHE_GOAL),
        (f"page cache only: eatmydata wav16 <= {TOOLS_GOAL} x the faster of ffmpeg and sox (neither flushes): "
         f"median ratio over rounds {ratio_tools:.3f}",
         ratio_tools <= TOOLS_GOAL),
        (f"peak RSS < 8 MiB and within 1 MiB across inputs: "
         + ", ".join(f"{value / 1024:.2f}" for value in rss_values) + " MiB",
         max(rss_values) < RSS_LIMIT_KIB and max(rss_values) - min(rss_values) <= RSS_SPREAD_KIB),
        (f"loop >= 4 GB/s of input on one core: {rate / 1e9:.2f} GB/s", rate >= LOOP_GOAL),
    ]
    worst = None
    if stream_median:
        worst = max(value / stream_median["plain"] for value in stream_median.values())
        goals.append((f"crafted streams <= {STREAM_GOAL} x the plain stream: worst {worst:.2f}",
                      worst <= STREAM_GOAL))
    if stream_rss is not None:
        goals.append((f"peak RSS on a crafted stream < 8 MiB: {stream_rss / 1024:.2f} MiB",
                      stream_rss < RSS_LIMIT_KIB))

    print()
    print("Goals:")
    for text, ok in goals:
        print(f"  {verdict(ok)}  {text}")
    stretch = ratio["cp_sync"] < 1
    print(f"  (stretch, not judged: wav16 under cp + sync: {'yes' if stretch else 'no'}, "
          f"ratio {ratio['cp_sync']:.3f})")
    if len(sys.argv) > 2:
        # Each goal as the results file states it: what it asks, what was measured.
        stated = [
            (f"wav16 at most {FLUSH_GOAL} x `dd bs=1M conv=fdatasync`", f"{ratio['dd_fdatasync']:.2f} x"),
            (f"page cache only: `eatmydata wav16` at most {CACHE_GOAL} x `eatmydata dd`", f"{ratio_cache:.2f} x"),
            (f"page cache only: `eatmydata wav16` at most {TOOLS_GOAL} x the faster of ffmpeg and sox",
             f"{ratio_tools:.2f} x"),
            (f"peak memory under {RSS_LIMIT_KIB // 1024} MiB, and within {RSS_SPREAD_KIB // 1024} MiB across "
             f"the canonical inputs", ", ".join(f"{value / 1024:.2f} MiB" for value in rss_values)),
            (f"the sample loop at {LOOP_GOAL / 1e9:g} GB/s or more on one core", f"{rate / 1e9:.1f} GB/s"),
        ]
        if stream_median:
            stated.append((f"each crafted stream at most {STREAM_GOAL:g} x the plain stream", f"{worst:.2f} x"))
        if stream_rss is not None:
            stated.append((f"peak memory under {RSS_LIMIT_KIB // 1024} MiB on a crafted stream",
                           f"{stream_rss / 1024:.2f} MiB"))
        write_results(sys.argv[2], {
            "commit": git_output("rev-parse", "HEAD"),
            "changes_not_committed": git_output("status", "--porcelain", "--untracked-files=no") != "",
            "processor": processor(),
            "cores": cores,
            "kernel": f"{platform.system()} {platform.release()}",
            "file_system": read_lines(results, "file_system.txt")[0] if read_lines(results, "file_system.txt") else "?",
            "note": os.environ.get("BENCH_NOTE", ""),
            "loads": [line.split() for line in loads],
            "seconds": int(os.environ.get("BENCH_SECONDS", "0")),
            "disk_mib": int(os.environ.get("BENCH_DISK_MIB", "0")),
            "input_mib": input_mib,
            "rounds": len(rounds),
            "runs": runs,
            "commands": [{"name": name, "shown": SHOWN[name], "median_s": median[name], "ratio": ratio[name]}
                         for name in COMMANDS],
            "ratio_cache": ratio_cache,
            "ratio_tools": ratio_tools,
            "rounds_flush": [m["wav16"] / m["dd_fdatasync"] for m in round_median],
            "rounds_cache": [m["wav16_eatmydata"] / m["dd_eatmydata"] for m in round_median],
            "streams": [{"kind": kind, "median_s": value} for kind, value in stream_median.items()],
            "rss_mib": [{"what": label, "mib": value / 1024} for label, value in rss]
            + ([{"what": "16 MiB crafted stream", "mib": stream_rss / 1024}] if stream_rss is not None else []),
            "huge": huge_time[0] if huge_time else "",
            "loop_gbps": [{"path": label, "gbps": value / 1e9 if value else None} for label, value in path_rates],
            "loop_fastest_gbps": rate / 1e9,
            "cp_sync_ratio": ratio["cp_sync"],
            "goals": [{"goal": goal, "measured": measured, "held": ok}
                      for (goal, measured), (_, ok) in zip(stated, goals)],
        })
    failed = [text for text, ok in goals if not ok]
    if failed:
        print(f"{len(failed)} goal(s) failed.")
        return 1
    print("All goals hold.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
