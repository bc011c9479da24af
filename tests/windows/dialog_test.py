"""The open-file dialog of the Windows build, driven as a person would: under
Wine on a virtual X display, with the keyboard.

    python3 tests/windows/dialog_test.py path/to/wav16.exe

scripts/test_windows.sh runs it with everything it needs in place: DISPLAY on
an Xvfb server, LC_ALL=ja_JP.UTF-8 (so that Wine's ANSI code page is 932, the
one that once turned "café.wav" into "cafe.wav"), a private WINEPREFIX,
WINEDEBUG=-all, and WAV16_NEWLINE=crlf for the expected texts.

Each case copies wav16.exe, renamed in Japanese, into a fresh folder whose
name has characters outside code page 932, beside the WAV files it may
choose, and starts it from another folder. The only thing
retried is the desktop itself: a window that never shows up, or keys that
never reach it, make a fresh start of the case (a bounded number of times).
Whatever the tool prints or writes is checked exactly, with no retry.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))
from cp932_display import cp932_display  # noqa: E402
from wav16_harness import expected_16bit, out, sample_data, wav_bytes  # noqa: E402

TITLE = "ファイルを開く"
# A cold Wine start on a slow machine takes a few seconds; these are ceilings,
# not waits: every loop below ends as soon as its condition holds.
WINDOW_DEADLINE = 60
EXIT_DEADLINE = 30
ATTEMPTS = 3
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


class DesktopHiccup(Exception):
    """The desktop, not the tool, got in the way: start the case again."""


def xdotool(*args):
    return subprocess.run(["xdotool", *args], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          timeout=10).stdout.decode().split()


def find_dialog(deadline):
    """The id of the visible window titled exactly TITLE, or None once the
    deadline has passed."""
    while time.monotonic() < deadline:
        found = xdotool("search", "--onlyvisible", "--name", "^" + TITLE + "$")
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
    """Runs one case in a fresh folder; returns a list of problems."""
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

        for attempt in range(1, ATTEMPTS + 1):
            try:
                return check_run(case, app, elsewhere, before, root)
            except DesktopHiccup as hiccup:
                print("  attempt %d: %s" % (attempt, hiccup), flush=True)
                if {"app": snapshot(app), "elsewhere": snapshot(elsewhere)} != before:
                    return ["files changed in an attempt that did not finish: " + str(hiccup)]
        return ["the dialog could not be driven in %d attempts" % ATTEMPTS]
    finally:
        shutil.rmtree(root, ignore_errors=True)


def check_run(case, app, elsewhere, before, root):
    stdout_path = os.path.join(root, "stdout")
    stderr_path = os.path.join(root, "stderr")
    # One line feed waits on standard input for the closing prompt.
    stdin_path = os.path.join(root, "stdin")
    with open(stdin_path, "wb") as f:
        f.write(b"\n")
    with open(stdin_path, "rb") as stdin, open(stdout_path, "wb") as stdout, \
            open(stderr_path, "wb") as stderr:
        process = subprocess.Popen([WINE, os.path.join(app, APP_NAME), *case["args"]],
                                   cwd=elsewhere, stdin=stdin, stdout=stdout, stderr=stderr)
    try:
        window = find_dialog(time.monotonic() + WINDOW_DEADLINE)
        if window is None:
            raise DesktopHiccup("no window titled %s within %d s" % (TITLE, WINDOW_DEADLINE))
        # Without a window manager nothing gives the dialog the keyboard:
        # give it, and wait until the X server says it has it.
        xdotool("windowfocus", "--sync", window)
        for keys in given(case["keys"], app):
            xdotool(*keys)
        status = wait_for_exit(process, time.monotonic() + EXIT_DEADLINE)
        if status is None:
            raise DesktopHiccup("still running %d s after the keys" % EXIT_DEADLINE)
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
    if xdotool("search", "--onlyvisible", "--name", "^" + TITLE + "$"):
        problems.append("the dialog is still on the screen")
    return problems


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

    failed = 0
    for case in cases:
        print("dialog case: " + case["name"], flush=True)
        problems = run_case(exe, case)
        for problem in problems:
            print("  FAIL: " + problem, flush=True)
        if problems:
            failed += 1
        else:
            print("  ok", flush=True)
    # Wine's dialog never hands back a pick of 260 units or more (it stays
    # open), so the longest picks, which need the dialog's large buffer, are
    # left to the unit tests (DialogAnswer).
    print("dialog case: no argument: a pick of 260 units or more\n"
          "  skipped: Wine's dialog does not hand back such a pick", flush=True)
    print("dialog: %d passed, %d failed, 1 skipped" % (len(cases) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
