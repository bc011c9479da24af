#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, once: when all
# are present it does nothing (no network needed).
# Usage: scripts/install_deps.sh [build|man|windows|package|test]
#   build:   what the Linux build needs
#   man:     man-db alone, for `man wav16` after scripts/install.sh
#   windows: what build needs, plus the mingw-w64 cross compiler and
#            GoogleTest's sources
#   package: what scripts/package.sh needs (both builds, dpkg-dev), and lintian,
#            which checks the .deb (scripts/test_package.sh)
#   test:    everything the tests and the benchmark use, and the locales
#            ja_JP.UTF-8, ja_JP (EUC-JP), en_US.ISO-8859-1 and zh_CN.GB18030
# While it installs, one line on standard error says so; nothing when all is
# there.
set -euo pipefail

BUILD_PACKAGES=(g++ cmake ninja-build)
MAN_PACKAGES=(man-db)
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64 googletest)
PACKAGE_PACKAGES=(g++-mingw-w64-x86-64 dpkg-dev python3 git lintian)
TEST_PACKAGES=(
  libgtest-dev googletest libbenchmark-dev python3
  ffmpeg sox flac sndfile-programs
  clang libclang-rt-14-dev llvm
  g++-mingw-w64-x86-64 wine wine64 xvfb xdotool x11-utils locales
  hyperfine time python3-pyte strace eatmydata qemu-user
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good soundstretch
  dpkg-dev git python3-pefile man-db lintian devscripts
)

packages=("${BUILD_PACKAGES[@]}")
case "${1:-build}" in
  build) ;;
  man) packages=("${MAN_PACKAGES[@]}") ;;
  windows) packages+=("${WINDOWS_PACKAGES[@]}") ;;
  package) packages+=("${PACKAGE_PACKAGES[@]}") ;;
  test) packages+=("${TEST_PACKAGES[@]}") ;;
  *) echo "usage: $0 [build|man|windows|package|test]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  # One line on standard error says what the wait is for; apt's own output
  # shows only when it fails.
  case "${1:-build}" in
    build) echo "installing the compiler and CMake (about a minute)..." >&2 ;;
    man) echo "installing man-db, which \`man wav16\` needs (under a minute)..." >&2 ;;
    windows) echo "installing the compiler and the mingw-w64 cross compiler (a few minutes)..." >&2 ;;
    package) echo "installing the compilers and the packaging tools (a few minutes)..." >&2 ;;
    test) echo "installing what the tests need, ${#missing[@]} packages (several minutes): ${missing[*]}" >&2 ;;
  esac
  export DEBIAN_FRONTEND=noninteractive
  sudo_cmd=()
  if [ "$(id -u)" != 0 ]; then sudo_cmd=(sudo); fi
  log="$(mktemp)"
  if ! { "${sudo_cmd[@]}" apt-get update -qq && "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"; } >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "installing ${missing[*]} failed (above)" >&2
    exit 1
  fi
  rm -f "$log"
fi

# The locales the tests run in, which a minimal system does not have: Wine
# takes its ANSI code page from the locale, and the Windows tests run in
# ja_JP.UTF-8 for code page 932; the terminal tests run the Linux build in
# EUC-JP (Debian's ja_JP, which localedef also lists as ja_JP.eucjp, the
# locale of ja_JP.eucJP and ja_JP.EUC-JP), in Latin-1, and in GB18030, whose
# characters take the bytes that are C1 controls in Latin-1.
# Each: the name `locale -a` lists, the locale.gen line, the source and the
# character set for localedef, the name made.
TEST_LOCALES=(
  "ja_JP.utf8|ja_JP.UTF-8 UTF-8|ja_JP|UTF-8|ja_JP.UTF-8"
  "ja_JP|ja_JP EUC-JP|ja_JP|EUC-JP|ja_JP"
  "en_US.iso88591|en_US.ISO-8859-1 ISO-8859-1|en_US|ISO-8859-1|en_US.ISO-8859-1"
  "zh_CN.gb18030|zh_CN.GB18030 GB18030|zh_CN|GB18030|zh_CN.GB18030"
)
if [ "${1:-build}" = test ]; then
  sudo_cmd=()
  if [ "$(id -u)" != 0 ]; then sudo_cmd=(sudo); fi
  for entry in "${TEST_LOCALES[@]}"; do
    IFS='|' read -r listed line source charset name <<<"$entry"
    if locale -a 2>/dev/null | grep -qx "$listed"; then
      continue
    fi
    # Listed in locale.gen too, so that a later locale-gen keeps it.
    if [ -f /etc/locale.gen ]; then
      "${sudo_cmd[@]}" sed -i "s/^# *\($line\)\$/\1/" /etc/locale.gen
      if ! grep -qx "$line" /etc/locale.gen; then
        echo "$line" | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
      fi
    fi
    "${sudo_cmd[@]}" localedef -i "$source" -f "$charset" "$name"
  done
fi
