"""The open-file dialog of the Windows build, driven as a person would: under
Wine on a virtual X display, with the keyboard.

    python3 tests/windows/dialog_test.py path/to/wav16.exe

scripts/test_windows.sh runs it with everything it needs in place: DISPLAY on
an Xvfb server, LC_ALL=ja_JP.UTF-8 (so that Wine's ANSI code page is 932, the
one that once turned "café.wav" into "cafe.wav"), a private WINEPREFIX,
WINEDEBUG=-all, and WAV16_NEWLINE=crlf for the expected texts.

Each case copies wav16.exe, renamed in Japanese, into a fresh folder whose
name has characters outside code page 932, beside the WAV files it may
choose, and starts it from another folder. Each case runs once: the keys go
to the dialog only once it is on the screen and has the keyboard, and every
character typed has a key of its own in the display's keymap before Wine
starts (see bind_keys). Whatever the tool prints or writes is checked
exactly. A case that fails prints what is needed to understand it and keeps
its folder beside wav16.exe as dialog-failure-N/; the last case fails on
purpose to show that it does (see dialog_diagnostics.py).
"""

import ctypes
import ctypes.util
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))
sys.path.insert(0, HERE)
from cp932_display import cp932_display  # noqa: E402
from dialog_diagnostics import (STDERR_NAME, TRACE, check_failure_report, failure_report, keep,  # noqa: E402
                                missing_programs, remove_kept)
from wav16_harness import expected_16bit, out, sample_data, wav_bytes  # noqa: E402

TITLE = "ファイルを開く"
# A cold Wine start on a slow machine takes a few seconds; these are ceilings,
# not waits: every loop below ends as soon as its condition holds.
WINDOW_DEADLINE = 60
EXIT_DEADLINE = 30
POLL = 0.2
# A folder name with characters outside code page 932 (Ü, ï) and inside it
# (音源): through a code page 932 function, the folder would not exist and
# the dialog would open elsewhere. Printed to a pipe as "?n?音源".
APP_FOLDER = "Ünï音源"
# The program renamed the way a user might: ソ and 表 are 0x83 0x5C and
# 0x95 0x5C in code page 932, backslash bytes that are not separators. Cut at
# one of them, the folder would not exist and the bare name would not be found.
APP_NAME = "音声変換ソフト表.exe"

WINE = shutil.which("wine") or "wine"
# Where a failing case's folder is kept, with a picture of the screen: set by
# main() to the folder of wav16.exe (build-win/), where it stays until the
# next run.
KEEP_FOLDER = tempfile.gettempdir()
# Connections to the display kept open for the whole run (see bind_keys).
HELD_DISPLAYS = []


def keysym(char):
    """The X keysym of a character: its code for Latin-1, the Unicode range
    above it."""
    code = ord(char)
    return code if code < 0x100 else 0x01000000 + code


def bind_keys(text):
    """Gives every character of `text` that the display's keymap lacks a
    keycode of its own, on a connection to the display that stays open until
    this process ends: when its last client leaves, Xvfb resets, its keymap
    with it. Raises OSError when the display cannot be reached or has no
    spare keycode.

    Without this, xdotool types such a character (the "é" of "café.wav") by
    binding it to a spare keycode for the moment of the key press and
    unbinding it right after. A Wine process that reads the key event only
    after that, as a slow or busy machine makes it, finds a key with no
    symbol: the character is lost, "caf.wav" does not exist, and the dialog
    stays open, saying so. Bound here, before any Wine process starts,
    the character is on the keyboard Wine reads at its start, and xdotool
    presses that key instead."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDisplayKeycodes.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                     ctypes.POINTER(ctypes.c_int)]
    x11.XGetKeyboardMapping.restype = ctypes.POINTER(ctypes.c_ulong)
    x11.XGetKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int,
                                        ctypes.POINTER(ctypes.c_int)]
    x11.XChangeKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                           ctypes.POINTER(ctypes.c_ulong), ctypes.c_int]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    display = x11.XOpenDisplay(None)
    if not display:
        raise OSError("cannot open the display %r" % os.environ.get("DISPLAY"))
    low, high = ctypes.c_int(), ctypes.c_int()
    x11.XDisplayKeycodes(display, ctypes.byref(low), ctypes.byref(high))
    per_keycode = ctypes.c_int()
    count = high.value - low.value + 1
    table = x11.XGetKeyboardMapping(display, low.value, count, ctypes.byref(per_keycode))
    keys = [[table[i * per_keycode.value + j] for j in range(per_keycode.value)]
            for i in range(count)]
    x11.XFree(table)
    present = {sym for symbols in keys for sym in symbols}
    # Spare keycodes from the bottom, where xdotool takes its own: Wine
    # turns those into characters, but not the spare ones near the top of
    # the range (217 and 248 on Xvfb type nothing).
    spare = [low.value + i for i in range(count) if not any(keys[i])]
    for char in sorted(set(text)):
        if keysym(char) in present:
            continue
        if not spare:
            raise OSError("no spare keycode for %r" % char)
        # Lower and upper case, as a letter key has them.
        upper = char.upper() if len(char.upper()) == 1 else char
        symbols = (ctypes.c_ulong * 2)(keysym(char), keysym(upper))
        x11.XChangeKeyboardMapping(display, spare.pop(0), 2, symbols, 1)
        present.add(keysym(char))
    x11.XSync(display, 0)
    HELD_DISPLAYS.append(display)


def xdotool(*args):
    """What xdotool printed, split into words; nothing when it did not finish
    in time (the checks that follow then fail, saying what is missing).
    Above the 15 s that xdotool's own --sync waits last."""
    try:
        return subprocess.run(["xdotool", *args], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              timeout=30).stdout.decode().split()
    except subprocess.TimeoutExpired:
        return []


def find_dialog(title, deadline, process):
    """The id of the visible window titled exactly `title`, or None once the
    deadline has passed or the process has ended."""
    while time.monotonic() < deadline and process.poll() is None:
        found = xdotool("search", "--onlyvisible", "--name", "^" + title + "$")
        if found:
            return found[0]
        time.sleep(POLL)
    return None


def wait_for_exit(process, deadline):
    try:
        return process.wait(timeout=max(0.0, deadline - time.monotonic()))
    except subprocess.TimeoutExpired:
        return None


def snapshot(folder):
    found = {}
    for parent, _, files in os.walk(folder):
        for name in files:
            full = os.path.join(parent, name)
            with open(full, "rb") as f:
                found[os.path.relpath(full, folder)] = f.read()
    return found


def windows_path(path):
    """How the tool prints a path Wine gave it for the Unix path `path`."""
    return cp932_display("Z:" + path.replace("/", "\\"))


def given(value, app):
    """A case's field: as it is, or made for the folder `app` of this run."""
    return value(app) if callable(value) else value


def run_case(exe, case):
    """Runs one case in a fresh folder; returns a list of problems, then the
    lines that describe the failure (none when the case passed). A failed
    case's folder is kept (see keep)."""
    root = tempfile.mkdtemp(prefix="wav16-dialog-")
    try:
        app = os.path.join(root, APP_FOLDER)
        elsewhere = os.path.join(root, "elsewhere")
        os.mkdir(app)
        os.mkdir(elsewhere)
        shutil.copy(exe, os.path.join(app, APP_NAME))
        for name, data in given(case["app_files"], app).items():
            with open(os.path.join(app, name), "wb") as f:
                f.write(data)
        for name, data in case["elsewhere_files"].items():
            with open(os.path.join(elsewhere, name), "wb") as f:
                f.write(data)
        before = {"app": snapshot(app), "elsewhere": snapshot(elsewhere)}
        problems, report = check_run(case, app, elsewhere, before, root)
        if problems:
            report.append("the case's folder, kept: %s" % keep(root, KEEP_FOLDER, case["number"]))
        return problems, report
    finally:
        shutil.rmtree(root, ignore_errors=True)


def check_run(case, app, elsewhere, before, root):
    title = case.get("title", TITLE)
    window_deadline = case.get("window_deadline", WINDOW_DEADLINE)
    stdout_path = os.path.join(root, "stdout")
    stderr_path = os.path.join(root, STDERR_NAME)
    # One line feed waits on standard input for the closing prompt.
    stdin_path = os.path.join(root, "stdin")
    with open(stdin_path, "wb") as f:
        f.write(b"\n")
    with open(stdin_path, "rb") as stdin, open(stdout_path, "wb") as stdout, \
            open(stderr_path, "wb") as stderr:
        process = subprocess.Popen([WINE, os.path.join(app, APP_NAME), *case["args"]],
                                   cwd=elsewhere, stdin=stdin, stdout=stdout, stderr=stderr,
                                   env=dict(os.environ, WINEDEBUG=TRACE))
    try:
        # A case may first wait for another window, with the usual deadline.
        first = case.get("wait_first_for")
        if first and find_dialog(first, time.monotonic() + WINDOW_DEADLINE, process) is None:
            return (["no window titled %s %s" % (first, "within %d s" % WINDOW_DEADLINE
                                                  if process.poll() is None else "before the process ended")],
                    failure_report(process, root))
        window = find_dialog(title, time.monotonic() + window_deadline, process)
        if window is None:
            return (["no window titled %s %s" % (title, "within %d s" % window_deadline
                                                  if process.poll() is None else "before the process ended")],
                    failure_report(process, root))
        # Without a window manager nothing gives the dialog the keyboard:
        # give it, and wait until the X server says it has it.
        xdotool("windowfocus", "--sync", window)
        focused = xdotool("getwindowfocus")
        if focused != [window]:
            return (["the keyboard went to window %s, not to the dialog %s" % (focused, window)],
                    failure_report(process, root))
        for keys in given(case["keys"], app):
            xdotool(*keys)
        status = wait_for_exit(process, time.monotonic() + EXIT_DEADLINE)
        if status is None:
            return (["still running %d s after the keys" % EXIT_DEADLINE],
                    failure_report(process, root))
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()

    problems = []
    with open(stdout_path, "rb") as f:
        printed = f.read()
    expected = case["stdout"](app)
    if printed != expected:
        problems.append("stdout\n    got      %r\n    expected %r" % (printed, expected))
    if status != 0:
        problems.append("exit status %d" % status)
    after = {"app": snapshot(app), "elsewhere": snapshot(elsewhere)}
    for where in ("app", "elsewhere"):
        want = dict(before[where], **case["made"].get(where, {}))
        if after[where] != want:
            problems.append("files in %s: %s, expected %s"
                            % (where, sorted(after[where]), sorted(want)))
    if xdotool("search", "--onlyvisible", "--name", "^" + title + "$"):
        problems.append("the dialog is still on the screen")
    return problems, failure_report(process, root) if problems else []


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    exe = os.path.abspath(sys.argv[1])
    pick = wav_bytes(sample_data(100, 2, 7))
    other = wav_bytes(sample_data(30, 1, 8), channels=1, rate=96000)
    second = wav_bytes(sample_data(20, 2, 9))

    type_bare_name = [("type", "--delay", "40", "pick.wav"), ("key", "Return")]
    escape = [("key", "Escape")]
    cases = [
        # The bare name is found only if the dialog opened in the folder of
        # the executable, not in the working folder.
        {"name": "no argument: the bare name of a file beside the exe, then Enter",
         "args": [], "keys": type_bare_name,
         "app_files": {"pick.wav": pick, "other.wav": other},
         "elsewhere_files": {"pick.wav": other},
         "stdout": lambda app: out(("converted", windows_path(os.path.join(app, "pick.wav"))),
                                   "all_done"),
         "made": {"app": {"pick_16.wav": expected_16bit(pick)}}},
        {"name": "no argument: Escape",
         "args": [], "keys": escape,
         "app_files": {"pick.wav": pick}, "elsewhere_files": {},
         "stdout": lambda app: out("all_done"),
         "made": {}},
        # A cancelled dialog is no reason to stop the batch.
        {"name": "an empty argument then a named file: Escape",
         "args": ["", "second.wav"], "keys": escape,
         "app_files": {"pick.wav": pick}, "elsewhere_files": {"second.wav": second},
         "stdout": lambda app: out(("converted", "second.wav"), "all_done"),
         "made": {"elsewhere": {"second_16.wav": expected_16bit(second)}}},
        # The dialog looked in another folder; the next relative name still
        # means a file in the working folder.
        {"name": "an empty argument then a named file: a file chosen beside the exe",
         "args": ["", "second.wav"], "keys": type_bare_name,
         "app_files": {"pick.wav": pick, "second.wav": other},
         "elsewhere_files": {"second.wav": second},
         "stdout": lambda app: out(("converted", windows_path(os.path.join(app, "pick.wav"))),
                                   ("converted", "second.wav"), "all_done"),
         "made": {"app": {"pick_16.wav": expected_16bit(pick)},
                  "elsewhere": {"second_16.wav": expected_16bit(second)}}},
        # A name outside code page 932, with its best-fit look-alike beside
        # it: the file named is the file converted.
        {"name": "no argument: café.wav beside cafe.wav, typed, then Enter",
         "args": [], "keys": [("type", "--delay", "40", "café.wav"), ("key", "Return")],
         "app_files": {"café.wav": pick, "cafe.wav": other},
         "elsewhere_files": {},
         "stdout": lambda app: out(("converted", windows_path(os.path.join(app, "café.wav"))),
                                   "all_done"),
         "made": {"app": {"café_16.wav": expected_16bit(pick)}}},
    ]

    # A name that makes the chosen path exactly `units` UTF-16 units long, in
    # the folder `app` (all of it ASCII but the folder, whose characters take
    # one unit each).
    def name_for(app, units):
        folder_units = len(("Z:" + app + "\\").encode("utf-16-le")) // 2
        return "p" * (units - folder_units - len(".wav")) + ".wav"

    over_limit = 258
    cases.append(
        # Longer than the tool takes (its output name would have 261 units):
        # said so, nothing written.
        {"name": "no argument: a pick of %d units, over the limit" % over_limit,
         "args": [],
         "keys": lambda app: [("type", "--delay", "20", name_for(app, over_limit)), ("key", "Return")],
         "app_files": lambda app: {name_for(app, over_limit): pick},
         "elsewhere_files": {},
         "stdout": lambda app: out(("path_too_long", windows_path(os.path.join(app, name_for(app, over_limit)))),
                                   "all_done"),
         "made": {}})

    missing = missing_programs()
    for line in missing:
        print("dialog: FAIL: " + line, flush=True)
    if missing:
        return 1
    global KEEP_FOLDER
    KEEP_FOLDER = os.path.dirname(exe)
    remove_kept(KEEP_FOLDER)
    # What the cases type (the names made per folder are ASCII), on keys of
    # their own for the whole run.
    typed = "".join(keys[-1] for case in cases if not callable(case["keys"])
                    for keys in case["keys"] if keys[0] == "type")
    try:
        bind_keys(typed)
    except OSError as error:
        print("dialog: FAIL: the keyboard could not be prepared: %s" % error, flush=True)
        return 1

    failed = 0
    for number, case in enumerate(cases, 1):
        case["number"] = number
        print("dialog case: " + case["name"], flush=True)
        started = time.monotonic()
        problems, report = run_case(exe, case)
        for problem in problems:
            print("  FAIL: " + problem, flush=True)
        for line in report:
            print("    " + line, flush=True)
        if problems:
            failed += 1
        else:
            print("  ok (%.1f s)" % (time.monotonic() - started), flush=True)
    # Wine's dialog never hands back a pick of 260 units or more (it stays
    # open), so the longest picks, which need the dialog's large buffer, are
    # left to the unit tests (DialogAnswer).
    print("dialog case: no argument: a pick of 260 units or more\n"
          "  skipped: Wine's dialog does not hand back such a pick", flush=True)
    problems = check_failure_report(lambda case: run_case(exe, case), cases[1], KEEP_FOLDER, TITLE, APP_FOLDER)
    for problem in problems:
        print("  FAIL: " + problem, flush=True)
    passed = len(cases) - failed + (0 if problems else 1)
    failed += 1 if problems else 0
    print("dialog: %d passed, %d failed, 1 skipped" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
