#!/usr/bin/env bash
# The whole test suite (unit and end-to-end) once more on a build with
# AddressSanitizer and UndefinedBehaviorSanitizer, in its own build folder.
# Any sanitizer finding ends the process that hit it with an error and a
# report on standard error, so the test that ran it fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# The locale is set here, not inherited: the steps make and read non-ASCII
# file names (Wine maps them to Unix names through the locale) and run Python
# on UTF-8 text. C.UTF-8 is on every Debian system; the tool's own tests set
# the locale of each run themselves.
export LC_ALL=C.UTF-8
unset LANGUAGE
build="$root/build-asan"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DWAV16_SANITIZE=ON >/dev/null
echo "--- build (build-asan/)"
cmake --build "$build"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The sanitizers see only the packing path this processor takes. The unit
# tests are told which one its flags call for (WAV16_EXPECT_PACK_PATH,
# checked by SamplePack.TakesTheFastestPathAvailable), so that a build that
# took a slower one, and left the faster one's code unchecked, fails; a
# processor without AVX-512 VBMI cannot run that path at all, and the
# line below says so.
cpu_flags=" $(grep -m1 '^flags' /proc/cpuinfo | cut -d: -f2) "
has_flag() { [[ "$cpu_flags" == *" $1 "* ]]; }
if has_flag avx512f && has_flag avx512bw && has_flag avx512vbmi; then
  export WAV16_EXPECT_PACK_PATH=vbmi
elif has_flag ssse3; then
  export WAV16_EXPECT_PACK_PATH=ssse3
else
  export WAV16_EXPECT_PACK_PATH=portable
fi
echo "--- unit tests (GoogleTest, through CTest), packing path $WAV16_EXPECT_PACK_PATH"
if [[ "$WAV16_EXPECT_PACK_PATH" != vbmi ]]; then
  echo "this processor has no AVX-512 VBMI: its packing path is not run under the sanitizers here"
fi
ctest --test-dir "$build" --output-on-failure -E '^e2e$'
# The end-to-end suite as CTest's e2e test runs it (tests/CMakeLists.txt),
# but directly: its output, each test listed as it runs, shows as it comes.
echo "--- Python tests (unittest): end-to-end, tests/e2e"
WAV16_EXE="$build/wav16" timeout 900 /usr/bin/python3 -m unittest discover -v \
  -s "$root/tests/e2e" -t "$root/tests/e2e" -p "test_*.py" 2>&1
