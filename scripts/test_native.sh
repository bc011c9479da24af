#!/usr/bin/env bash
# The Linux build: unit tests (again on emulated older processors) and
# end-to-end tests on the built executable, then tests/scripts: run.sh and
# install.sh on a copy of the tree (a temporary prefix, never /usr/local),
# the documents against the code, the changelog and the hardening flags. Each part says its name first; the Python tests' output comes
# on standard output.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# The locale is set here, not inherited: the steps make and read non-ASCII
# file names (Wine maps them to Unix names through the locale) and run Python
# on UTF-8 text. C.UTF-8 is on every Debian system; the tool's own tests set
# the locale of each run themselves.
export LC_ALL=C.UTF-8
unset LANGUAGE
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
echo "--- build (build/)"
cmake --build "$root/build"
echo "--- unit tests (GoogleTest, through CTest)"
ctest --test-dir "$root/build" --output-on-failure -E '^e2e$'
# The tests above run the packing path this machine's processor takes, and
# only that one. These run the packing and converter tests once more on
# older processors that QEMU's user mode emulates, each with the path
# pack_24_to_16 must take on it (WAV16_EXPECT_PACK_PATH, checked by
# SamplePack.TakesTheFastestPathAvailable): a path chosen for a processor
# that lacks its instructions dies there with SIGILL. QEMU emulates no
# AVX-512, so the VBMI path is only tested on a processor that has it.
# Haswell (its model without TSX) is given without the system features QEMU
# does not emulate: each would print a warning.
echo "--- unit tests of the packing and the converter on emulated processors (qemu-x86_64)"
qemu_runs=(
  "Haswell-v2,-pcid,-x2apic,-tsc-deadline,-invpcid=ssse3"             # AVX2, no AVX-512
  "Nehalem-v1=ssse3"                                                  # SSSE3, no AVX2
  "Opteron_G2=portable"                                               # SSE3, no SSSE3
)
for run in "${qemu_runs[@]}"; do
  model="${run%=*}"
  path="${run##*=}"
  # The tests of the faster paths, which the processor lacks, are left out.
  case "$path" in
    ssse3) lacking="SamplePack.VbmiPath*" ;;
    portable) lacking="SamplePack.VbmiPath*:SamplePack.Ssse3Path*" ;;
  esac
  echo "qemu-x86_64 -cpu $model, expected path: $path"
  WAV16_EXPECT_PACK_PATH="$path" timeout 300 qemu-x86_64 -cpu "$model" "$root/build/tests/wav16_tests" \
    --gtest_filter="SamplePack.*:ConvertTest.*:OutputHeader.*-$lacking" --gtest_brief=1
done
# The end-to-end suite as CTest's e2e test runs it (tests/CMakeLists.txt),
# but directly: its output, each test listed as it runs, shows as it comes.
echo "--- Python tests (unittest): end-to-end, tests/e2e"
WAV16_EXE="$root/build/wav16" timeout 900 /usr/bin/python3 -m unittest discover -v \
  -s "$root/tests/e2e" -t "$root/tests/e2e" -p "test_*.py" 2>&1
echo "--- Python tests (unittest): run.sh and install.sh, tests/scripts"
timeout 900 /usr/bin/python3 -m unittest discover -v -s "$root/tests/scripts" -t "$root/tests/scripts" \
  -p "test_*.py" 2>&1
