"""DLLs planted beside wav16.exe and in the working folder, under the names of
the DLLs its process loads, never run inside it: not in a batch conversion,
not when the open-file dialog opens (and is cancelled).

Each planted DLL (planted_dll_win32.c, built here with mingw-w64) leaves
NAME.dll.loaded (NAME.drv.loaded) beside itself when a process loads it.
Windows looks for a DLL that is not one of its known DLLs in the
executable's folder first, and, unless told otherwise, in the working folder
too: a file of that name saved into Downloads beside the exe would run with
the user's rights.

    WAV16_EXE=build-win/wav16.exe python3 -m unittest -v test_planted_dll

scripts/test_windows.sh runs it under Wine with its private prefix, on the
Xvfb display it starts for the dialog (the dialog case needs DISPLAY), with
LC_ALL=ja_JP.UTF-8 and WAV16_NEWLINE=crlf for the expected texts.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))
sys.path.insert(0, HERE)
from dialog_test import TITLE, find_dialog, xdotool  # noqa: E402
from wav16_harness import expected_16bit, out, sample_data, wav_bytes  # noqa: E402

EXE = os.environ.get("WAV16_EXE", "")
WINE = shutil.which("wine") or "wine"
MINGW_GCC = "x86_64-w64-mingw32-gcc"

# Every DLL that a WINEDEBUG=+loaddll trace showed in the process of the
# exe as it was when it imported comdlg32 at start: the same set for a batch
# run (comdlg32 pulls in shlwapi, shcore, shell32...) and for a dialog run,
# which adds the dialog's (actxprxy, comctl32, msimg32, uxtheme...), printer
# drivers' and Wine's display driver (.drv) included. Under Wine the planted
# shcore.dll and compstui.dll then ran, in both runs. The exe's own imports
# (kernel32, msvcrt) are planted too, though Windows takes them from its
# known DLLs and Wine from its own.
PLANTED = ("actxprxy.dll", "advapi32.dll", "combase.dll", "comctl32.dll", "comdlg32.dll", "compstui.dll",
           "gdi32.dll", "imm32.dll", "kernel32.dll", "kernelbase.dll", "msimg32.dll", "msvcrt.dll", "ole32.dll",
           "oleaut32.dll", "rpcrt4.dll", "sechost.dll", "shcore.dll", "shell32.dll", "shlwapi.dll",
           "ucrtbase.dll", "user32.dll", "uxtheme.dll", "version.dll", "win32u.dll", "winex11.drv",
           "winspool.drv", "zlib1.dll")

WINDOW_DEADLINE = 60
RUN_TIMEOUT = 120
SOURCE = wav_bytes(sample_data(40, 2, 3))


def loaded_dll_names(trace):
    """The names (lower case) of the .dll and .drv files that a
    WINEDEBUG=+pid,+loaddll trace shows loaded into the process of wav16.exe,
    not into the other processes Wine starts meanwhile (its services, the
    desktop's)."""
    loads = re.findall(r'^([0-9a-f]+):[0-9a-f]+:trace:loaddll:\w+ Loaded L"([^"]*)"', trace, re.M | re.I)
    tool = {pid for pid, path in loads if path.lower().endswith("\\wav16.exe")}
    assert len(tool) == 1, "no single process of wav16.exe in the trace: %r" % loads
    return {path.rsplit("\\", 1)[-1].lower() for pid, path in loads
            if pid in tool and path.lower().endswith((".dll", ".drv"))}


@unittest.skipUnless(EXE, "WAV16_EXE names no wav16.exe")
class PlantedDllTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="wav16-planted-")
        cls.dll = os.path.join(cls.scratch, "planted.dll")
        subprocess.run([MINGW_GCC, "-Wall", "-Wextra", "-shared", "-O2", "-o", cls.dll,
                        os.path.join(HERE, "planted_dll_win32.c")], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, True)

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="case-", dir=self.scratch)
        self.app = os.path.join(self.root, "app")
        self.work = os.path.join(self.root, "work")
        for folder in (self.app, self.work):
            os.mkdir(folder)
            for name in PLANTED:
                shutil.copy(self.dll, os.path.join(folder, name))
        self.exe = os.path.join(self.app, "wav16.exe")
        shutil.copy(EXE, self.exe)

    def tearDown(self):
        shutil.rmtree(self.root, True)

    def assert_none_loaded(self):
        loaded = sorted(os.path.relpath(os.path.join(folder, name), self.root)
                        for folder, _, names in os.walk(self.root) for name in names if name.endswith(".loaded"))
        self.assertEqual(loaded, [], "planted DLLs ran inside wav16.exe")

    def test_batch_conversion_loads_no_planted_dll(self):
        with open(os.path.join(self.work, "rec.wav"), "wb") as f:
            f.write(SOURCE)
        env = dict(os.environ, WINEDEBUG="+pid,+loaddll")
        result = subprocess.run([WINE, self.exe, "rec.wav"], cwd=self.work, input=b"\n", stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=env, timeout=RUN_TIMEOUT)
        self.assertEqual(result.stdout, out(("converted", "rec.wav"), "all_done"))
        self.assertEqual(result.returncode, 0)
        with open(os.path.join(self.work, "rec_16.wav"), "rb") as f:
            self.assertEqual(f.read(), expected_16bit(SOURCE))
        self.assert_none_loaded()
        # A run with file names needs none of the dialog's DLLs.
        loaded = loaded_dll_names(result.stderr.decode(errors="replace"))
        self.assertEqual(loaded - {"kernel32.dll", "kernelbase.dll", "msvcrt.dll", "ntdll.dll"}, set())

    @unittest.skipUnless(os.environ.get("DISPLAY"), "the dialog needs an X display (DISPLAY)")
    def test_cancelled_dialog_loads_no_planted_dll(self):
        env = dict(os.environ, WINEDEBUG="+pid,+loaddll")
        trace_path = os.path.join(self.root, "trace")
        with open(trace_path, "wb") as trace, open(os.path.join(self.root, "stdout"), "wb") as stdout:
            process = subprocess.Popen([WINE, self.exe], cwd=self.work, stdin=subprocess.PIPE, stdout=stdout,
                                       stderr=trace, env=env)
        try:
            window = find_dialog(TITLE, time.monotonic() + WINDOW_DEADLINE, process)
            self.assertIsNotNone(window, "no window titled %s within %d s" % (TITLE, WINDOW_DEADLINE))
            xdotool("windowfocus", "--sync", window)
            xdotool("key", "Escape")
            process.stdin.write(b"\n")
            process.stdin.close()
            self.assertEqual(process.wait(timeout=RUN_TIMEOUT), 0)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        with open(os.path.join(self.root, "stdout"), "rb") as f:
            self.assertEqual(f.read(), out("all_done"))
        self.assert_none_loaded()
        # Every DLL the dialog loaded had a planted namesake: none was missed.
        with open(trace_path, "rb") as f:
            loaded = loaded_dll_names(f.read().decode(errors="replace"))
        self.assertIn("comdlg32.dll", loaded)
        self.assertEqual(loaded - set(PLANTED) - {"ntdll.dll"}, set())


if __name__ == "__main__":
    unittest.main()
