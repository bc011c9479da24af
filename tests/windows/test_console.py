"""What a person reads in a console window running the Windows build: every
text and every name as it is, whatever the console's code page, 65001 or
932. Read back from the console's screen buffer by console_capture.exe
(console_capture_win32.cc), which runs the tool in a console of its own.

Needs Wine with a display (a Wine console is a window): scripts/test_windows.sh
runs it under Xvfb with
    WAV16_EXE=build-win/wav16.exe
    WAV16_CONSOLE_CAPTURE=build-win/tests/console_capture.exe
    LC_ALL=ja_JP.UTF-8
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))

from wav16_harness import TEXTS, expected_16bit, sample_data, wav_bytes  # noqa: E402

EXE = os.environ.get("WAV16_EXE", "")
CAPTURE = os.environ.get("WAV16_CONSOLE_CAPTURE", "")
WINE = shutil.which("wine") or "wine"
NAMES = ["café.wav", "한국어.wav", "emoji_🎵.wav", "ソフト表.wav"]


def screen_line(kind, path=None):
    wording = TEXTS[kind].rstrip("\n")
    return wording.replace("%s", path) if path is not None else wording


@unittest.skipUnless(EXE and CAPTURE and os.environ.get("DISPLAY"),
                     "needs WAV16_EXE, WAV16_CONSOLE_CAPTURE and a display for Wine's console")
class ConsoleTest(unittest.TestCase):
    maxDiff = None

    def run_in_console(self, code_page, args):
        folder = tempfile.mkdtemp(prefix="wav16-console-")
        self.addCleanup(shutil.rmtree, folder, True)
        inputs = {}
        for seed, name in enumerate(NAMES + ["cafe.wav"], start=1):
            inputs[name] = wav_bytes(sample_data(11, 2, seed))
            with open(os.path.join(folder, name), "wb") as f:
                f.write(inputs[name])
        screen = os.path.join(folder, "screen.txt")
        result = subprocess.run(
            [WINE, CAPTURE, str(code_page), "Z:" + screen.replace("/", "\\"), EXE, *args],
            cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            timeout=180)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(screen, "rb") as f:
            shown = f.read().decode("utf-8").splitlines()
        made = {}
        for name in os.listdir(folder):
            if name.endswith("_16.wav"):
                with open(os.path.join(folder, name), "rb") as f:
                    made[name] = f.read()
        return shown, inputs, made

    def test_every_name_and_text_as_it_is(self):
        args = NAMES + ["Motörhead.wav", "x.txt"]
        expected = ([screen_line("converted", name) for name in NAMES]
                    + [screen_line("open_failed", "Motörhead.wav"),
                       screen_line("bad_extension", "x.txt"),
                       screen_line("all_done")])
        for code_page in (65001, 932):
            with self.subTest(code_page=code_page):
                shown, inputs, made = self.run_in_console(code_page, args)
                self.assertEqual(shown, expected)
                self.assertEqual(made, {name[:-4] + "_16.wav": expected_16bit(inputs[name])
                                        for name in NAMES})


if __name__ == "__main__":
    unittest.main()
