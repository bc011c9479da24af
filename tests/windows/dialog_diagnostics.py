"""What a failed case of the dialog test (dialog_test.py) leaves behind to
understand it, and the check that it does.

A dialog case that fails on a busy machine may never fail the same way again,
so each failure says at once whatever could explain it: whether the Wine
process still runs or how it ended, every window of the display with its map
state, the end of Wine's trace, and a picture of the screen; and it keeps
its folder, with the whole trace and the tool's output, as
dialog-failure-N/. check_failure_report makes a case fail on purpose and
checks all of that.
"""

import os
import shutil
import subprocess
import time

# What Wine traces for each case, on its error stream (kept in the case's
# folder; the tool itself prints nothing there): the processes started (the
# desktop's explorer.exe among them), the DLLs loaded, exceptions, Wine's
# errors and the windows created and shown. A few hundred kilobytes a case;
# it shows where a case that never shows its window stopped.
TRACE = "err+all,+process,+loaddll,+seh,+win"
# Lines of the trace a report leaves out: a dialog on the screen repaints
# without end, and these would fill the end of the trace shown.
REPAINT_TRACES = (":trace:win:NtUserGetDCEx ", ":trace:win:release_dc ")
# The name of the trace and standard error in a kept folder.
STDERR_NAME = "stderr"
# The programs the dialog test and its reports run on the display, and the
# Debian package of each (scripts/install_deps.sh test installs them).
X_PROGRAMS = {"xdotool": "xdotool", "xwininfo": "x11-utils", "ffmpeg": "ffmpeg"}
# The title the check waits for in vain.
NEVER_TITLE = "来ない窓"
NEVER_DEADLINE = 5


def not_installed(program):
    """Says that `program` is missing, naming it and its Debian package."""
    return "the program %s is not installed; it comes with the Debian package %s" % (program, X_PROGRAMS[program])


def missing_programs():
    """What the dialog test needs on the PATH and does not find: one line
    each, naming the program."""
    return [not_installed(program) for program in X_PROGRAMS if shutil.which(program) is None]


def screenshot(folder):
    """Saves what the display shows as screen.png in `folder`; its file name,
    or why there is none."""
    if shutil.which("ffmpeg") is None:
        return None, "no picture: " + not_installed("ffmpeg")
    path = os.path.join(folder, "screen.png")
    try:
        taken = subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab",
                                "-i", os.environ.get("DISPLAY", ""), "-frames:v", "1", path],
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, timeout=30).returncode == 0
    except (OSError, subprocess.TimeoutExpired) as error:
        return None, "no picture: ffmpeg failed: %s" % error
    return (os.path.basename(path), None) if taken else (None, "no picture: ffmpeg could not take it")


def top_level_windows():
    """One line per window of the display's root: its id, title and
    geometry (xwininfo), and whether it is mapped."""
    if shutil.which("xwininfo") is None:
        return ["no list of windows: " + not_installed("xwininfo")]
    try:
        listing = subprocess.run(["xwininfo", "-root", "-children"], stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, timeout=30).stdout.decode(errors="replace")
    except (OSError, subprocess.TimeoutExpired) as error:
        return ["(xwininfo failed: %s)" % error]
    lines = []
    for line in listing.splitlines():
        words = line.split()
        if not words or not words[0].startswith("0x"):
            continue
        try:
            details = subprocess.run(["xwininfo", "-id", words[0]], stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, timeout=30).stdout.decode(errors="replace")
            state = [d.split(":", 1)[1].strip() for d in details.splitlines()
                     if d.strip().startswith("Map State:")]
        except (OSError, subprocess.TimeoutExpired):
            state = []
        lines.append("%s  [%s]" % (line.strip(), state[0] if state else "map state unknown"))
    return lines or ["(none)"]


def failure_report(process, root):
    """What a failed case leaves to understand it, as lines to print: the
    Wine process's state, the windows on the display, a picture of the
    screen, and the end of the process's error stream (Wine's trace).
    Called while the process is still as the failure found it."""
    status = process.poll()
    lines = ["the Wine process (pid %d): %s" % (
        process.pid, "still running" if status is None else "ended with exit status %d" % status)]
    lines.append("windows on the display %s:" % os.environ.get("DISPLAY", "?"))
    lines += ["  " + line for line in top_level_windows()]
    shot, why_not = screenshot(root)
    lines.append("the screen: %s" % shot if shot else why_not)
    with open(os.path.join(root, STDERR_NAME), "rb") as f:
        trace = f.read().decode(errors="replace").splitlines()
    shown = [line for line in trace if not any(noise in line for noise in REPAINT_TRACES)][-40:]
    lines.append("its error stream (WINEDEBUG=%s, all of it in %s): %d lines%s" % (
        TRACE, STDERR_NAME, len(trace), ", the last %d but repaints:" % len(shown) if shown else ""))
    lines += ["  | " + line for line in shown]
    return lines


def kept_folder(keep_folder, number):
    return os.path.join(keep_folder, "dialog-failure-%d" % number)


def keep(root, keep_folder, number):
    """Moves a failed case's folder to `keep_folder` as dialog-failure-N;
    returns where it is."""
    kept = kept_folder(keep_folder, number)
    shutil.rmtree(kept, ignore_errors=True)
    shutil.move(root, kept)
    return kept


def remove_kept(keep_folder):
    """Removes what an earlier run kept: its failures would only mislead."""
    for name in os.listdir(keep_folder):
        if name.startswith("dialog-failure-"):
            path = os.path.join(keep_folder, name)
            if os.path.isdir(path):
                shutil.rmtree(path)
            else:
                os.remove(path)


def check_failure_report(run_case, escape_case, keep_folder, title, app_folder):
    """A case that fails on purpose: once the real dialog (`title`) is on the
    screen, it waits a few seconds for a title that never comes. What it
    prints must say that the process still runs, list the dialog among the
    windows, show Wine's trace, and name the folder it kept. run_case runs a
    case as dialog_test.py does. Returns the problems; the kept folder is
    removed once checked."""
    # The dialog is waited for first, with the deadline of every case: a
    # busy machine may take longer than the few seconds that the title that
    # never comes is waited for, and the report must find it on the screen.
    case = dict(escape_case, number=0, wait_first_for=title, title=NEVER_TITLE, window_deadline=NEVER_DEADLINE)
    print("dialog case: a window that never comes: what a failure prints", flush=True)
    started = time.monotonic()
    problems, report = run_case(case)
    for line in problems + report:
        print("    (expected) " + line, flush=True)
    kept = kept_folder(keep_folder, 0)
    wrong = []
    if problems != ["no window titled %s within %d s" % (NEVER_TITLE, NEVER_DEADLINE)]:
        wrong.append("it failed with %r" % problems)
    if not any(line.startswith("the Wine process (pid ") and line.endswith("): still running")
               for line in report):
        wrong.append("the report does not say the Wine process still runs")
    if not any(line.startswith("  0x") and ('"%s"' % title) in line and line.endswith("[IsViewable]")
               for line in report):
        wrong.append("the report does not list the dialog among the windows")
    if "the screen: screen.png" not in report:
        wrong.append("the report shows no picture of the screen")
    if not any(line.startswith("  | ") and "trace:" in line for line in report):
        wrong.append("the report shows no trace of Wine")
    if report[-1:] != ["the case's folder, kept: %s" % kept]:
        wrong.append("the report does not end with the kept folder")
    if not os.path.isfile(os.path.join(kept, STDERR_NAME)) or \
            not os.path.isdir(os.path.join(kept, app_folder)) or \
            not os.path.isfile(os.path.join(kept, "screen.png")):
        wrong.append("the folder %s was not kept whole" % kept)
    shutil.rmtree(kept, ignore_errors=True)
    if not wrong:
        print("  ok (%.1f s)" % (time.monotonic() - started), flush=True)
    return wrong
