"""File names beyond code page 932, end to end under Wine: every name names
its own file, never a look-alike, and the piped output shows each name in code
page 932 with '?' where a character has no form there.

Run by scripts/test_windows.sh with the end-to-end harness's variables
(WAV16_EXE, WAV16_RUNNER=wine, WAV16_PATH_STYLE=windows, WAV16_NEWLINE=crlf)
and LC_ALL=ja_JP.UTF-8, so that Wine's ANSI code page is 932: the code page
that once turned "café.wav" into "cafe.wav" on its way to the program.
"""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))

from cp932_display import cp932_display  # noqa: E402
from wav16_harness import (DIR, RUNNER, WINDOWS_PATHS, ToolTestCase, Workdir, expected_16bit,  # noqa: E402
                           out, output_name, run, sample_data, tool_path, wav_bytes)

# Each with samples of its own; the look-alikes are what a best fit makes of
# café.wav and Motörhead.wav.
NAMES = ["café.wav", "Motörhead.wav", "한국어.wav", "emoji_🎵.wav", "日本語_テスト.wav",
         "ソフト表.wav", "with space.wav", "Ärger – ½.wav"]
LOOK_ALIKES = ["cafe.wav", "Motorhead.wav"]


def wav24(seed, channels=2):
    return wav_bytes(sample_data(9 + seed, channels, seed), channels, 44100 + seed)


def shown(kind, path):
    """The expected text for `path` as handed to the tool."""
    return (kind, cp932_display(tool_path(path)))


@unittest.skipUnless(RUNNER and WINDOWS_PATHS, "the Windows build under Wine")
class NamesTest(ToolTestCase):

    def make_folder(self):
        w = Workdir(self)
        before = {}
        for seed, name in enumerate(NAMES + LOOK_ALIKES, start=1):
            before[name] = wav24(seed, channels=1 + seed % 2)
            w.write(name, before[name])
        return w, before

    def check_batch(self, w, before, args):
        result = run(args, w.path)
        self.assert_run(result, out(*[shown("converted", a) for a in args], "all_done"))
        after = dict(before)
        for name in NAMES:
            after[output_name(name)] = expected_16bit(before[name])
        # Nothing for the look-alikes, and every input as it was.
        self.assert_files(w, after)

    def test_relative_names(self):
        w, before = self.make_folder()
        self.check_batch(w, before, NAMES)

    def test_absolute_names(self):
        w, before = self.make_folder()
        self.check_batch(w, before, [w.join(name) for name in NAMES])

    def test_the_look_alike_alone_is_converted_as_itself(self):
        w, before = self.make_folder()
        result = run(["cafe.wav"], w.path)
        self.assert_run(result, out(("converted", "cafe.wav"), "all_done"))
        self.assert_files(w, dict(before, **{"cafe_16.wav": expected_16bit(before["cafe.wav"])}))

    def test_missing_name_is_not_replaced_by_a_look_alike(self):
        # Only cafe.wav lies there: "café.wav" names no file.
        w = Workdir(self)
        data = wav24(1)
        w.write("cafe.wav", data)
        result = run(["café.wav", "한국어.wav"], w.path)
        self.assert_run(result, out(shown("open_failed", "café.wav"), shown("open_failed", "한국어.wav"),
                                    "all_done"))
        self.assert_files(w, {"cafe.wav": data})


# Folders of at most 80 characters keep every name within the host file
# system's 255 bytes.
def long_name(parts, last, extension=".wav"):
    return "/".join(parts) + "/" + last + extension


@unittest.skipUnless(RUNNER and WINDOWS_PATHS, "the Windows build under Wine")
class LengthTest(ToolTestCase):
    """Windows counts UTF-16 units: the output name may hold 259 of them."""

    def test_lengths(self):
        # (input name, whether it converts)
        cases = [
            # 252 bytes in code page 932, the longest the code page 932 build
            # took: still taken (126 units).
            (long_name(["音" * 43, "音" * 40], "音" * 40), True),
            # Output names of exactly 259 units, the longest taken: three-byte
            # characters, and characters of two units each.
            (long_name(["長" * 60] * 3, "長" * 69), True),
            (long_name(["🎵" * 60] * 2, "a" * 10), True),
            # One unit more.
            (long_name(["長" * 60] * 3, "長" * 70), False),
            (long_name(["🎵" * 60] * 2, "a" * 11), False),
            (long_name(["🎵" * 60] * 2, "a" * 9 + "🎵"), False),
        ]
        self.assertEqual(len(cases[0][0].encode("cp932")), 252)
        for name, converts in cases:
            units = len(name.encode("utf-16-le")) // 2 + 3
            self.assertEqual(units <= 259, converts, name)

        w = Workdir(self)
        before = {}
        for seed, (name, _) in enumerate(cases, start=1):
            w.mkdir(os.path.dirname(name))
            before[name] = wav24(seed)
            w.write(name, before[name])
        result = run([name for name, _ in cases], w.path)
        printed = [shown("converted" if converts else "path_too_long", name) for name, converts in cases]
        self.assert_run(result, out(*printed, "all_done"))
        after = w.snapshot()
        for name, converts in cases:
            made = output_name(name.encode("utf-8"))
            if converts:
                self.assertEqual(after.get(made), expected_16bit(before[name]), name)
            else:
                self.assertNotIn(made, after, name)


if __name__ == "__main__":
    unittest.main()
