#!/usr/bin/env bash
# Fuzzes the header reader and the converter for a bounded time with
# AddressSanitizer and UndefinedBehaviorSanitizer, after replaying every input
# that ever made it fail (fuzz/regressions/) and the seed corpus. Fails on any
# finding; the input that caused it is kept under build-fuzz/findings/.
#   bash scripts/test_fuzz.sh            # about 60 seconds of fuzzing
#   FUZZ_SECONDS=600 bash scripts/test_fuzz.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# The locale is set here, not inherited: the steps make and read non-ASCII
# file names (Wine maps them to Unix names through the locale) and run Python
# on UTF-8 text. C.UTF-8 is on every Debian system; the tool's own tests set
# the locale of each run themselves.
export LC_ALL=C.UTF-8
unset LANGUAGE
build="$root/build-fuzz"
seconds="${FUZZ_SECONDS:-60}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DWAV16_FUZZ=ON -DWAV16_BUILD_TESTS=OFF >/dev/null
echo "--- build (build-fuzz/)"
cmake --build "$build" --target wav16_convert_fuzzer
fuzzer="$build/fuzz/wav16_convert_fuzzer"

# Inputs found during this run go to a scratch corpus, not into the sources.
work="$(mktemp -d "${TMPDIR:-/tmp}/wav16_fuzz_run.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$build/findings"
cp "$root/fuzz/corpus/"* "$work/corpus/"

export ASAN_OPTIONS="abort_on_error=0:detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

echo "--- replaying fuzz/regressions and fuzz/corpus"
shopt -s nullglob
replay=("$root"/fuzz/regressions/* "$root"/fuzz/corpus/*)
if ! "$fuzzer" -artifact_prefix="$build/findings/" "${replay[@]}" >"$work/replay.log" 2>&1; then
  tail -n 60 "$work/replay.log"
  echo "a regression or seed input fails" >&2
  exit 1
fi

echo "--- fuzzing for ${seconds} s"
if ! "$fuzzer" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=1024 \
     -dict="$root/fuzz/wav.dict" -artifact_prefix="$build/findings/" -print_final_stats=1 \
     "$work/corpus" >"$work/log" 2>&1; then
  tail -n 60 "$work/log"
  echo "the fuzzer found a failing input (in $build/findings/);" \
       "fix it and add that input to fuzz/regressions/" >&2
  exit 1
fi
grep -E '^(Done|stat::number_of_executed_units)' "$work/log" || true
