#!/usr/bin/env bash
# The Windows build, tested under Wine:
#   bash scripts/test_windows.sh
# 1. cross-compiles build-win/wav16.exe and the unit tests (mingw-w64),
#    checks that the .exe needs no DLL beyond those of Windows itself, and
#    reads its resources back (tests/windows/test_resources.py);
# 2. runs the unit tests under Wine through CTest;
# 3. runs the end-to-end suite (tests/e2e) against `wine wav16.exe`, with
#    Z:\ paths and CR LF line ends expected, listing every test, and every
#    skip with its reason; then file names beyond code page 932
#    (tests/windows/test_names.py) in a Japanese locale, so that Wine's ANSI
#    code page is 932; then an output held open by another process, a
#    relative name whose full path passes MAX_PATH, and Ctrl+C (SIGINT,
#    which Wine turns into the console's CTRL_C_EVENT) at 50 random moments
#    of a batch (tests/windows/test_system_edge.py);
# 4. converts the large recordings under Wine (scripts/test_large_file.sh);
# 5. on a virtual X display: drives the open-file dialog with the keyboard
#    (tests/windows/dialog_test.py), checks that DLLs planted beside the exe
#    and in the working folder never run in a batch or a dialog run
#    (tests/windows/test_planted_dll.py), and reads what a console window
#    shows (tests/windows/test_console.py), in the Japanese locale.
# Wine runs in a private prefix under build-win/, made on first use. Each
# part says its name first ("=== Windows: ..."); the Python tests' output
# comes on standard output. Exits non-zero on the first failure.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# The locale is set here, not inherited: the steps make and read non-ASCII
# file names (Wine maps them to Unix names through the locale) and run Python
# on UTF-8 text. C.UTF-8 is on every Debian system; the tool's own tests set
# the locale of each run themselves.
export LC_ALL=C.UTF-8
unset LANGUAGE
build="$root/build-win"

bash "$root/scripts/install_deps.sh" test

step() {
  echo
  echo "=== Windows: $1"
}

# --- 1. Build -------------------------------------------------------------
step "build"
bash "$root/scripts/build_windows.sh"
# Every DLL the .exe imports must come with Windows.
SYSTEM_DLLS='^(kernel32|msvcrt|comdlg32|user32|advapi32|ntdll)\.dll$'
for exe in "$build/wav16.exe" "$build/tests/wav16_tests.exe" "$build/tests/console_capture.exe" \
  "$build/tests/hold_file.exe"; do
  dlls="$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')"
  echo "$(basename "$exe") imports: $(echo $dlls)"
  while read -r dll; do
    if ! echo "$dll" | tr 'A-Z' 'a-z' | grep -Eq "$SYSTEM_DLLS"; then
      echo "FAIL: $(basename "$exe") needs $dll, which Windows does not ship" >&2
      exit 1
    fi
  done <<<"$dlls"
done

# The version information, manifest and icon linked into wav16.exe; that it
# imports KERNEL32 and msvcrt alone (the dialog's DLL is loaded when a dialog
# opens, from the system folder only), and its ASLR and NX flags.
step "resources of wav16.exe (Python unittest: tests/windows/test_resources.py)"
(cd "$root/tests/windows" && WAV16_BUILD="$build" /usr/bin/python3 -m unittest -v test_resources 2>&1)

# --- Wine ------------------------------------------------------------------
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and their installers would ask.
# No menu builder: it would add menu entries and file associations for this
# prefix, a test fixture, under the user's ~/.local and ~/.config.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEARCH=win64
unset DISPLAY
xvfb_pid=""
cleanup() {
  timeout 60 wineserver -k >/dev/null 2>&1 || true
  # Debian's Wine keeps its server's socket in a folder of the temporary
  # folder, named in the prefix's file "wineserver": removed once the server
  # is gone, so that the run leaves nothing there.
  local server_folder=""
  if [ -f "$WINEPREFIX/wineserver" ]; then server_folder="$(cat "$WINEPREFIX/wineserver")"; fi
  if [[ "$server_folder" =~ ^wine-[A-Za-z0-9]+$ ]] && timeout 60 wineserver -w >/dev/null 2>&1; then
    rm -rf "${TMPDIR:-/tmp}/$server_folder"
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT

# Ends the server of this prefix, if any (one left by an interrupted run
# included), and waits until it is gone.
stop_wineserver() {
  timeout 60 wineserver -k >/dev/null 2>&1 || true
  timeout 60 wineserver -w >/dev/null 2>&1 || true
}

# Starts this prefix's server (-p with a number of seconds to linger once the
# last program ends, or with none to stay up until killed) and its
# background services, with nothing to inherit: started by the first test
# program instead, they would hold its output pipes open after it ended.
start_wineserver() {
  wineserver "-p$1"
  timeout 120 wine cmd /c exit </dev/null >/dev/null 2>&1 ||
    { echo "FAIL: wine could not run cmd.exe in $WINEPREFIX${DISPLAY:+ on $DISPLAY}" >&2; exit 1; }
}

step "Wine prefix"
mkdir -p "$WINEPREFIX"
stop_wineserver
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  # The first start builds the prefix; bounded, it never asks anything.
  echo "making the Wine prefix (the first time only: a minute or two)"
  timeout 300 wineboot -i </dev/null >/dev/null 2>&1 || { echo "FAIL: wineboot -i did not finish" >&2; exit 1; }
  stop_wineserver
fi
# A new prefix links the user's Desktop, Documents, Music and the like to
# folders of HOME (to HOME itself when it has none). The prefix must not
# depend on the HOME it was made under, which may change or go (CI's, an
# empty one for a check): with those links broken, the open-file dialog
# cannot open its folder ("could not browse to folder") and shows nothing;
# and what Wine put there would land in HOME. Real folders in the prefix
# instead, in a new prefix and in one made before this was done.
for link in "$WINEPREFIX"/drive_c/users/*/*; do
  if [ -L "$link" ]; then
    rm -f "$link"
    mkdir -p "$link"
  fi
done
echo "prefix $WINEPREFIX ready"
# One server for the unit and end-to-end runs, so that each of the many
# short-lived processes does not start its own. Wine's background services
# start with the first program: start them here, with nothing to inherit, or
# they would hold the first test's output pipes open after it ended.
start_wineserver 60

# --- 2. Unit tests ----------------------------------------------------------
step "unit tests under Wine"
# Verbose, so that the run lists each unit test, and each skip with its reason.
ctest --test-dir "$build" --output-on-failure --timeout 300 --verbose

# --- 3. End-to-end tests ----------------------------------------------------
step "end-to-end tests under Wine (Python unittest: tests/e2e)"
(
  cd "$root/tests/e2e"
  WAV16_EXE="$build/wav16.exe" WAV16_RUNNER=wine WAV16_PATH_STYLE=windows WAV16_NEWLINE=crlf \
    timeout 600 python3 -m unittest discover -v -s . -t . -p "test_*.py" 2>&1
)

step "file names beyond code page 932 under Wine (Python unittest: tests/windows/test_names.py)"
(
  cd "$root/tests/windows"
  LC_ALL=ja_JP.UTF-8 WAV16_EXE="$build/wav16.exe" WAV16_RUNNER=wine WAV16_PATH_STYLE=windows \
    WAV16_NEWLINE=crlf timeout 600 python3 -m unittest -v test_names 2>&1
)

step "held outputs, long full paths and interrupts under Wine (Python unittest: tests/windows/test_system_edge.py)"
(
  cd "$root/tests/windows"
  WAV16_EXE="$build/wav16.exe" WAV16_RUNNER=wine WAV16_PATH_STYLE=windows WAV16_NEWLINE=crlf \
    WAV16_HOLD_FILE="$build/tests/hold_file.exe" timeout 600 python3 -m unittest -v test_system_edge 2>&1
)

# --- 4. Large files ---------------------------------------------------------
# Sizes and offsets past 2 GiB go through _fstati64 and _fseeki64 there; the
# test skips itself when the disk has no room for it.
step "large recordings under Wine"
WAV16_EXE="$build/wav16.exe" WAV16_RUNNER=wine WAV16_NEWLINE=crlf \
  timeout 900 bash "$root/scripts/test_large_file.sh"

# --- 5. The dialog and a console window -------------------------------------
step "the open-file dialog under Xvfb (tests/windows/dialog_test.py)"
# The server started above, and its desktop, know no display; the dialog's
# processes need one that does.
stop_wineserver

display_file="$(mktemp)"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" 2>"$build/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 1 100); do
  [ -s "$display_file" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$display_file" ]; then
  echo "FAIL: Xvfb did not start (see $build/xvfb.log)" >&2
  exit 1
fi
export DISPLAY=":$(head -n 1 "$display_file")"
rm -f "$display_file"
echo "Xvfb on $DISPLAY"
# One server for every case, kept running (-p) until the end. A server that
# Wine starts by itself begins to shut down the moment its last program ends
# (Debian's wineserver runs with -p0): it tells the desktop (explorer.exe)
# and the services to exit and closes its socket a few seconds later. Each
# case would then start while the previous case's server, desktop and
# services are ending, and its dialog waits on them for as long as a busy
# machine leaves them without the CPU. Kept up, every case finds them running.
start_wineserver ""

LC_ALL=ja_JP.UTF-8 WAV16_NEWLINE=crlf timeout 900 python3 "$root/tests/windows/dialog_test.py" "$build/wav16.exe" 2>&1

step "DLLs planted beside the exe and in the working folder (Python unittest: tests/windows/test_planted_dll.py)"
# The dialog case needs the display.
(
  cd "$root/tests/windows"
  LC_ALL=ja_JP.UTF-8 WAV16_EXE="$build/wav16.exe" WAV16_NEWLINE=crlf \
    timeout 600 python3 -m unittest -v test_planted_dll 2>&1
)

step "a console window under Xvfb (Python unittest: tests/windows/test_console.py)"
# A Wine console is a window: it needs the display too.
(
  cd "$root/tests/windows"
  LC_ALL=ja_JP.UTF-8 WAV16_EXE="$build/wav16.exe" WAV16_CONSOLE_CAPTURE="$build/tests/console_capture.exe" \
    timeout 600 python3 -m unittest -v test_console 2>&1
)

echo
echo "Windows build: all tests passed"
