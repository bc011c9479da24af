#!/usr/bin/env bash
# Measures wav16 against a plain copy and general audio tools, its peak memory,
# and its sample loop alone, then says which goals hold:
#   bash bench/compare.sh
# Exits 0 when every goal holds, 1 when one fails (2 when it cannot measure),
# so it can serve as a check. Prints how long it took and how much disk it used.
#
# Takes about two and a half minutes on a quiet 2-core machine (a first run also builds
# and may install packages) and at most about 3.5 GB of free disk under
# bench/out/: 0.3 GB for the inputs and one output at a time, and 2.9 GB while
# a sparse 4 GiB input is converted once for the memory check. All of it but
# the build is removed at the end. Settings, all optional:
#   BENCH_INPUT_MIB (256)  size of the timed input
#   BENCH_RUNS (5)         runs per command in each round
#   BENCH_ROUNDS (4)       rounds; the order of the commands is reversed in
#                          every other one, so that a slow spell of a shared
#                          machine does not fall on one command alone
#   BENCH_HUGE (1)         0 skips the 4 GiB memory check
#   BENCH_NOTE ("")        a sentence for the results on how the machine was
#                          (other work running on it, say)
# Its figures, with the commit measured, the processor and the kernel, go to
# bench/results.json, and from there (bench/render_results.py) into
# bench/results.md and the results section of docs/benchmark.md.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
input_mib="${BENCH_INPUT_MIB:-256}"
runs="${BENCH_RUNS:-5}"
rounds="${BENCH_ROUNDS:-4}"
huge="${BENCH_HUGE:-1}"
export BENCH_INPUT_MIB="$input_mib"
started=$(date +%s)

bash "$root/scripts/install_deps.sh" test

out="$root/bench/out"
build="$out/build"
results="$out/results"
work="$out/work"
mkdir -p "$out"
rm -rf "$results" "$work"
mkdir -p "$results" "$work"
trap 'rm -rf "$work"' EXIT

# The most disk the run took under bench/out/, build excluded, in KiB.
disk_peak=0
note_disk() {
  local used
  used=$(du -sk "$work" | cut -f1)
  if [ "$used" -gt "$disk_peak" ]; then disk_peak=$used; fi
}
note_load() {
  echo "$1 $(date -u '+%Y-%m-%d %H:%M:%S') $(cut -d' ' -f1-3 /proc/loadavg)" >>"$results/load.txt"
}

echo "=== Release build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DWAV16_BUILD_TESTS=OFF -DWAV16_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target wav16 sample_pack_bench
wav16="$build/wav16"
note_load start

echo "=== Inputs: ${input_mib} MiB and 8 MiB of 24-bit samples"
cd "$work"
df --output=fstype . | tail -n 1 >"$results/file_system.txt"
python3 "$root/bench/make_wav24.py" in.wav $((input_mib * 1024 * 1024))
python3 "$root/bench/make_wav24.py" small.wav $((8 * 1024 * 1024))

# A conversion that fails would be timed as a fast one: check the output once,
# against ffmpeg's own conversion (which drops the low byte too).
"$wav16" in.wav </dev/null >/dev/null
ffmpeg -nostdin -loglevel error -y -i in.wav -f s16le -c:a pcm_s16le check.raw
expected=$(( 44 + ($(stat -c %s in.wav) - 44) / 3 * 2 ))
if [ "$(stat -c %s in_16.wav)" != "$expected" ] || ! tail -c +45 in_16.wav | cmp -s - check.raw; then
  echo "wav16 did not write the expected $expected bytes" >&2
  exit 2
fi
note_disk
rm -f in_16.wav check.raw

# Into the page cache, so every command reads from memory.
cat in.wav small.wav >/dev/null
cat in.wav small.wav >/dev/null

echo "=== Whole process: ${rounds} rounds of ${runs} runs per command"
# wav16 waits until its output is on the disk before it says so: its peers
# are the copies that wait too (dd conv=fdatasync, cp then sync of the copy).
# The plain copies, which leave their data in the page cache, stand beside
# them; and the page cache alone is measured with wav16 and dd both under
# eatmydata, which turns every flush into nothing at the same start-up cost.
names=(wav16 dd_fdatasync cp_sync dd cp wav16_eatmydata dd_eatmydata ffmpeg sox)
declare -A cmds=(
  [wav16]="'$wav16' in.wav </dev/null"
  [dd_fdatasync]="dd if=in.wav of=out_dds.wav bs=1M conv=fdatasync status=none"
  [cp_sync]="cp in.wav out_cps.wav && sync out_cps.wav"
  [dd]="dd if=in.wav of=out_dd.wav bs=1M status=none"
  [cp]="cp in.wav out_cp.wav"
  [wav16_eatmydata]="eatmydata '$wav16' in.wav </dev/null"
  [dd_eatmydata]="eatmydata dd if=in.wav of=out_dde.wav bs=1M conv=fdatasync status=none"
  [ffmpeg]="ffmpeg -nostdin -loglevel error -y -i in.wav -c:a pcm_s16le out_ffmpeg.wav"
  [sox]="sox -D in.wav -b 16 out_sox.wav"
)
outputs="in_16.wav out_dds.wav out_cps.wav out_dd.wav out_cp.wav out_dde.wav out_ffmpeg.wav out_sox.wav"
for round in $(seq 1 "$rounds"); do
  order=("${names[@]}")
  if [ $((round % 2)) = 0 ]; then
    order=()
    for ((i = ${#names[@]} - 1; i >= 0; i--)); do order+=("${names[i]}"); done
  fi
  args=()
  for name in "${order[@]}"; do args+=(-n "$name" "${cmds[$name]}"); done
  hyperfine --style basic --warmup 1 --runs "$runs" \
    --prepare "rm -f $outputs; sync" \
    --export-json "$results/hyperfine_round$round.json" "${args[@]}"
  note_load "round$round"
done
note_disk
rm -f $outputs

echo "=== Streamed files: the search of their last 16 MiB, plain and crafted"
# A writer streaming to a pipe leaves the data size at 0; wav16 then reads
# the last 16 MiB once to find what the writer appended after the samples.
# The crafted files fill them with chunk headers that chain in every way but
# to the end; each must cost little more than the plain stream. All under
# eatmydata: the flush would only add the same wait to each.
streams=(plain far_jumps interleaved parities stereo)
for kind in "${streams[@]}"; do
  python3 "$root/bench/make_stream24.py" "stream_$kind.wav" "$kind"
  # Every byte before the 12-byte tag at the end is samples, in whole frames.
  channels=1
  case "$kind" in plain | stereo) channels=2 ;; esac
  frame=$((3 * channels))
  expected=$(( 44 + ($(stat -c %s "stream_$kind.wav") - 44 - 12) / frame * frame / 3 * 2 ))
  "$wav16" "stream_$kind.wav" </dev/null >/dev/null
  if [ "$(stat -c %s "stream_${kind}_16.wav")" != "$expected" ]; then
    echo "wav16 did not write the expected $expected bytes from the $kind stream" >&2
    exit 2
  fi
  rm -f "stream_${kind}_16.wav"
done
cat stream_*.wav >/dev/null
args=()
for kind in "${streams[@]}"; do args+=(-n "$kind" "eatmydata '$wav16' stream_$kind.wav </dev/null"); done
hyperfine --style basic --warmup 1 --runs $((runs * rounds)) \
  --prepare "rm -f stream_*_16.wav" --export-json "$results/streams.json" "${args[@]}"
note_load streams
note_disk

echo "=== Peak resident memory (/usr/bin/time -v)"
peak_rss() {  # FILE LABEL
  /usr/bin/time -v -o "$results/time_$2.txt" "$wav16" "$1" </dev/null >/dev/null
  sed -n 's/.*Maximum resident set size (kbytes): *//p' "$results/time_$2.txt" >>"$results/rss_$2.txt"
}
for _ in 1 2 3; do
  peak_rss small.wav small
  peak_rss in.wav large
done
# A stream's end is searched with two bits for each of its last 16 MiB.
for _ in 1 2 3; do
  peak_rss stream_far_jumps.wav stream
done
rm -f in_16.wav small_16.wav stream_*.wav
if [ "$huge" = 1 ]; then
  # A 4 GiB input whose samples are a hole: no disk for the input, but the
  # 2.9 GB output is real. Converted once; its time is printed, not judged.
  free_kib=$(df -Pk . | awk 'NR == 2 { print $4 }')
  if [ "$free_kib" -lt $((3500 * 1024)) ]; then
    echo "only $((free_kib / 1024)) MiB free here: the 4 GiB check needs 3500; skipped (BENCH_HUGE=0 skips it on purpose)"
  else
    python3 "$root/bench/make_wav24.py" huge.wav $((4 * 1024 * 1024 * 1024)) --sparse
    huge_started=$(date +%s%N)
    peak_rss huge.wav huge
    huge_ms=$(( ($(date +%s%N) - huge_started) / 1000000 ))
    expected=$(( 44 + ($(stat -c %s huge.wav) - 44) / 3 * 2 ))
    if [ "$(stat -c %s huge_16.wav 2>/dev/null || echo 0)" != "$expected" ]; then
      echo "wav16 did not write the expected $expected bytes from the 4 GiB input" >&2
      exit 2
    fi
    echo "4 GiB sparse input converted in $((huge_ms / 1000)).$(printf %03d $((huge_ms % 1000))) s (output $(( $(stat -c %s huge_16.wav) / 1048576 )) MiB)" | tee "$results/huge_time.txt"
    note_disk
    rm -f huge.wav huge_16.wav
  fi
fi

echo "=== The sample loop alone (Google Benchmark)"
"$build/bench/sample_pack_bench" --benchmark_repetitions=5 \
  --benchmark_out="$results/loop.json" --benchmark_out_format=json
note_load end

# The figures, the commit and the machine go to bench/results.json (committed),
# and from there into bench/results.md and docs/benchmark.md, whatever the
# goals say: a failed goal is a result too.
status=0
BENCH_SECONDS=$(( $(date +%s) - started )) BENCH_DISK_MIB=$(( disk_peak / 1024 )) \
  python3 "$root/bench/summarize.py" "$results" "$root/bench/results.json" || status=$?
python3 "$root/bench/render_results.py"
echo
echo "The benchmark took $(( $(date +%s) - started )) s and at most $(( disk_peak / 1024 )) MiB of disk under bench/out/work (the build aside)."
echo "Its figures: bench/results.json, rendered into bench/results.md and docs/benchmark.md; commit those three."
exit "$status"
