#!/usr/bin/env bash
# Builds and runs every test, installing what is missing first:
#   bash scripts/test.sh
# Every step says its name when it starts and how long it took when it ends;
# a step that has printed nothing for a minute gets a line saying what is
# still running. Everything the steps print (their error stream and the
# Python tests' output included) comes on standard output, in order. The run
# stops at the first step that fails and exits 1; either way its last line
# sums up every step with its time. The steps run with HOME set to an empty
# folder of the run's own, build-home/, so that the user's real home is never
# touched; a step fails too when it leaves anything there, or a temporary file
# (all of them go into build-tmp/, through TMPDIR).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# The locale is set here, not inherited: the steps make and read non-ASCII
# file names (Wine maps them to Unix names through the locale) and run Python
# on UTF-8 text. C.UTF-8 is on every Debian system; the tool's own tests set
# the locale of each run themselves.
export LC_ALL=C.UTF-8
unset LANGUAGE
# Python's output passes through a pipe here: unbuffered, it shows as it is
# printed and in order with what the rest of the step prints.
export PYTHONUNBUFFERED=1

# Seconds a step may stay quiet before a line says it is still running.
QUIET_SECONDS=60

# Every temporary file of the steps goes into build-tmp/ (TMPDIR), not /tmp:
# emptied here, it must be empty again after each step, or the step left
# something behind. Wine keeps its server's folder there too.
tmp_folder="$root/build-tmp"
rm -rf "$tmp_folder"
mkdir -p "$tmp_folder"
export TMPDIR="$tmp_folder"
# Caches that programs run by the tests keep for the user (GStreamer's
# plugin registry, fontconfig's) go into build-cache/, not HOME's .cache.
export XDG_CACHE_HOME="$root/build-cache"

# Each step: a short name for the summary, a full one, and its script in
# scripts/ with its argument.
STEPS=(
  "packages|packages the tests need|install_deps.sh|test"
  "Linux|Linux build: unit and end-to-end tests|test_native.sh|"
  "sanitizers|ASan+UBSan build: unit and end-to-end tests|test_sanitize.sh|"
  "fuzzer|Fuzzer, 60 s, ASan+UBSan|test_fuzz.sh|"
  "large files|Large files: 2.1 GB to 6.6 GB|test_large_file.sh|"
  "Windows|Windows build under Wine: unit, end-to-end and dialog tests|test_windows.sh|"
  "release packages|Release packages: reproducible, complete, installable|test_package.sh|"
)

# 75 -> 1m15s
duration() {
  printf '%dm%02ds' $(($1 / 60)) $(($1 % 60))
}

# Copies a step's output through. When nothing comes for QUIET_SECONDS, says
# what is running: the step, and the last heading it printed ("=== " or
# "--- ", as the scripts and their Python tests announce their parts).
pass_through() {
  local step_name="$1" started=$SECONDS part="" line status
  while :; do
    status=0
    IFS= read -r -t "$QUIET_SECONDS" line || status=$?
    if [ "$status" -eq 0 ]; then
      printf '%s\n' "$line"
      case "$line" in
        "=== "*) part="${line#=== }" ;;
        "--- "*) part="${line#--- }" ;;
      esac
    elif [ "$status" -gt 128 ]; then
      # A line still being written keeps what came of it.
      if [ -n "$line" ]; then printf '%s\n' "$line"; fi
      echo "... $(duration $((SECONDS - started))) into \"$step_name\", still running${part:+: $part}"
    else
      # The end of the output; a last line without a line feed too.
      if [ -n "$line" ]; then printf '%s\n' "$line"; fi
      return 0
    fi
  done
}

# HOME for every step: a folder of the run's own, emptied first, which must be
# empty again after each step. Whatever a program run by the tests keeps for
# its user (Wine's prefix and menu entries, CMake's package registry, a
# dotfile) would land there and fail the step, naming it; what other programs
# of the user do in the real home meanwhile is not the run's business.
home_folder="$root/build-home"
rm -rf "$home_folder"
mkdir -p "$home_folder"
export HOME="$home_folder"

# Says what a step left in HOME or in build-tmp/, one line each; nothing
# when it left nothing.
leftovers() {
  find "$home_folder" -mindepth 1 -maxdepth 1 -printf 'left in HOME (build-home): %p\n'
  find "$tmp_folder" -mindepth 1 -maxdepth 1 -printf 'left in build-tmp: %p\n'
}

summary_lines=()
short_times=()
run_started=$SECONDS
failed=""

for index in "${!STEPS[@]}"; do
  IFS='|' read -r short name script argument <<<"${STEPS[$index]}"
  if [ -n "$failed" ]; then
    summary_lines+=("  not run          $name")
    short_times+=("$short not run")
    continue
  fi
  echo
  echo "=== [$((index + 1))/${#STEPS[@]}] $name"
  started=$SECONDS
  status=0
  bash "$root/scripts/$script" ${argument:+"$argument"} 2>&1 | pass_through "$name" || status=$?
  took=$((SECONDS - started))
  if [ "$status" -eq 0 ]; then
    left="$(leftovers)"
    if [ -n "$left" ]; then
      printf '%s\n' "$left" | sed 's/^/FAIL: /'
      status=1
    fi
  fi
  if [ "$status" -eq 0 ]; then
    echo "=== passed in $(duration "$took"): $name"
    summary_lines+=("  passed  $(printf '%7s' "$(duration "$took")")  $name")
    short_times+=("$short $(duration "$took")")
  else
    echo "=== FAILED (exit status $status) after $(duration "$took"): $name"
    summary_lines+=("  FAILED  $(printf '%7s' "$(duration "$took")")  $name")
    short_times+=("$short FAILED after $(duration "$took")")
    failed="$name"
  fi
done

echo
echo "=== summary"
printf '%s\n' "${summary_lines[@]}"
total="$(duration $((SECONDS - run_started)))"
steps_line="$(printf '%s, ' "${short_times[@]}")"
steps_line="${steps_line%, }"
if [ -n "$failed" ]; then
  echo "tests FAILED in $total ($steps_line)"
  exit 1
fi
echo "all tests passed in $total ($steps_line)"
