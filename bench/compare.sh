#!/usr/bin/env bash
# Measures wav16 against a plain copy and general audio tools, its peak memory,
# and its sample loop alone, then says which speed goals hold:
#   bash bench/compare.sh
# Takes a few minutes and about 1 GB of free disk under bench/out/ (removed
# at the end). Settings, all optional: BENCH_INPUT_MIB (256), BENCH_RUNS (5
# runs per command in each round), BENCH_ROUNDS (4 rounds, the order of the
# commands reversed in every other one, so a slow spell of a shared machine
# does not fall on one command alone).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
input_mib="${BENCH_INPUT_MIB:-256}"
runs="${BENCH_RUNS:-5}"
rounds="${BENCH_ROUNDS:-4}"
export BENCH_INPUT_MIB="$input_mib"

bash "$root/scripts/install_deps.sh" test

out="$root/bench/out"
build="$out/build"
results="$out/results"
work="$out/work"
mkdir -p "$out"
rm -rf "$results" "$work"
mkdir -p "$results" "$work"
trap 'rm -rf "$work"' EXIT

echo "=== Release build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DWAV16_BUILD_TESTS=OFF -DWAV16_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target wav16 sample_pack_bench
wav16="$build/wav16"

echo "=== Inputs: ${input_mib} MiB and 8 MiB of 24-bit samples"
cd "$work"
python3 "$root/bench/make_wav24.py" in.wav $((input_mib * 1024 * 1024))
python3 "$root/bench/make_wav24.py" small.wav $((8 * 1024 * 1024))

# A conversion that fails would be timed as a fast one: check the output once.
"$wav16" in.wav </dev/null >/dev/null
expected=$(( 44 + ($(stat -c %s in.wav) - 44) / 3 * 2 ))
if [ "$(stat -c %s in_16.wav)" != "$expected" ]; then
  echo "wav16 wrote $(stat -c %s in_16.wav) bytes, not $expected" >&2
  exit 1
fi
rm -f in_16.wav

# Into the page cache, so every command reads from memory.
cat in.wav small.wav >/dev/null
cat in.wav small.wav >/dev/null

echo "=== Whole process: ${rounds} rounds of ${runs} runs per command"
names=(wav16 dd cp ffmpeg sox)
declare -A cmds=(
  [wav16]="'$wav16' in.wav </dev/null"
  [dd]="dd if=in.wav of=out_dd.wav bs=1M status=none"
  [cp]="cp in.wav out_cp.wav"
  [ffmpeg]="ffmpeg -nostdin -loglevel error -y -i in.wav -c:a pcm_s16le out_ffmpeg.wav"
  [sox]="sox -D in.wav -b 16 out_sox.wav"
)
for round in $(seq 1 "$rounds"); do
  order=("${names[@]}")
  if [ $((round % 2)) = 0 ]; then
    order=()
    for ((i = ${#names[@]} - 1; i >= 0; i--)); do order+=("${names[i]}"); done
  fi
  args=()
  for name in "${order[@]}"; do args+=(-n "$name" "${cmds[$name]}"); done
  hyperfine --style basic --warmup 1 --runs "$runs" \
    --prepare 'rm -f in_16.wav out_dd.wav out_cp.wav out_ffmpeg.wav out_sox.wav; sync' \
    --export-json "$results/hyperfine_round$round.json" "${args[@]}"
done
rm -f in_16.wav out_dd.wav out_cp.wav out_ffmpeg.wav out_sox.wav

echo "=== Peak resident memory (/usr/bin/time -v), 3 runs on each input"
for size in small large; do
  file=in.wav
  if [ "$size" = small ]; then file=small.wav; fi
  for _ in 1 2 3; do
    /usr/bin/time -v -o "$results/time_$size.txt" "$wav16" "$file" </dev/null >/dev/null
    sed -n 's/.*Maximum resident set size (kbytes): *//p' "$results/time_$size.txt" >>"$results/rss_$size.txt"
  done
done
rm -f in_16.wav small_16.wav

echo "=== The sample loop alone (Google Benchmark)"
"$build/bench/sample_pack_bench" --benchmark_repetitions=5 \
  --benchmark_out="$results/loop.json" --benchmark_out_format=json

python3 "$root/bench/summarize.py" "$results"
