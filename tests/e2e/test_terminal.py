"""The texts on a terminal: in the character set of the terminal's locale,
UTF-8 unless it says another; code page 932 bytes in a set that cannot hold
them, and whenever standard output is not a terminal.
Path bytes go out unchanged either way, but for a name's control characters,
which a terminal gets as one '?' each: in a set other than UTF-8 and
Shift_JIS the bytes 0x80-0x9F are controls too.

Needs the locales ja_JP (EUC-JP) and en_US.ISO-8859-1, which
scripts/install_deps.sh generates."""

import unittest

from wav16_harness import (ToolTestCase, Workdir, as_bytes, expected_16bit, needs_host, out, run, run_on_terminal,
                           sample_data, tool_env, wav_bytes)

# A UTF-8 name, and a name that is code page 932 bytes (not valid UTF-8).
UTF8_NAME = "録音.wav".encode("utf-8")
CP932_NAME = "テスト.wav".encode("cp932")
# Ends in .wav, so that its length is checked: its output name is 257 bytes.
LONG_NAME = b"sub/" + "長".encode("utf-8") * 82 + b".wav"
assert len(LONG_NAME) == 254

LOCALE_VARIABLES = ("LC_ALL", "LC_CTYPE", "LANG")


def c1_as_question_marks(name):
    """A name as a terminal in an 8-bit set other than Shift_JIS shows it:
    each of the bytes 0x80-0x9F, C1 controls there, as '?'."""
    return bytes(b"?"[0] if 0x80 <= byte <= 0x9F else byte for byte in as_bytes(name))


@needs_host("the Linux build's choice of UTF-8 or code page 932 by terminal and locale; the Windows "
            "build prints code page 932 to a pipe, as every other test here checks, and UTF-16 to a "
            "console window (tests/windows/test_console.py), and takes an empty argument to the "
            "open-file dialog")
class TerminalEncodingTest(ToolTestCase):

    def setUp(self):
        self.w = Workdir(self)
        self.data = wav_bytes(sample_data(5, 2, 7), 2, 48000)
        for name in (UTF8_NAME, CP932_NAME, b"chosen.wav"):
            self.w.write(name, self.data)
        self.w.write("s16.wav", wav_bytes(b"\0" * 8, 2, 48000, 16))
        self.w.mkdir("sub")
        self.w.mkdir("blocked_16.wav")
        self.w.write("blocked.wav", self.data)
        # Every text the tool has, with a path of either kind where it takes one.
        self.args = ["abc", "", UTF8_NAME, CP932_NAME, b"x" + UTF8_NAME + b".txt", "s16.wav",
                     "missing.wav", "blocked.wav", LONG_NAME]
        self.printed = [
            ("bad_extension", "abc"),
            "choose", ("converted", "chosen.wav"),
            ("converted", UTF8_NAME),
            ("converted", CP932_NAME),
            ("bad_extension", b"x" + UTF8_NAME + b".txt"),
            "not_24bit",
            ("open_failed", "missing.wav"),
            ("write_failed", "blocked_16.wav"),
            ("path_too_long", LONG_NAME),
            "all_done",
        ]

    def test_texts_follow_the_terminal_locale(self):
        # (locale variables set, encoding of the texts, whether the bytes
        # 0x80-0x9F of a name show as '?'). A terminal shows UTF-8 unless its
        # locale names another character set; the names are read whether or
        # not the locale is installed (en_US.UTF-8 is not generated here,
        # ja_JP.SJIS never is). Another set gets the texts converted when it
        # can hold them (EUC-JP), else code page 932 bytes (Latin-1).
        cases = [
            ({}, "utf-8", False),
            ({"LC_ALL": "C"}, "utf-8", False),
            ({"LC_ALL": "POSIX"}, "utf-8", False),
            ({"LC_ALL": "C.UTF-8"}, "utf-8", False),
            ({"LC_ALL": "C.utf8"}, "utf-8", False),
            ({"LC_CTYPE": "C.UTF-8"}, "utf-8", False),
            ({"LANG": "C.UTF-8"}, "utf-8", False),
            ({"LANG": "en_US.UTF-8"}, "utf-8", False),
            ({"LANG": "ja_JP.UTF-8"}, "utf-8", False),
            ({"LANG": "ja_JP.utf8"}, "utf-8", False),
            # As the C library reads the name: the UTF-8 of ja_JP.UTF-8.
            ({"LANG": "ja_JP.UTF_8"}, "utf-8", False),
            ({"LANG": "ja_JP.SJIS"}, "cp932", False),
            ({"LANG": "ja_JP.sjis"}, "cp932", False),
            ({"LANG": "ja_JP.CP932"}, "cp932", False),
            ({"LANG": "ja_JP.Shift_JIS"}, "cp932", False),
            # EUC-JP: installed (ja_JP.eucJP, and ja_JP.EUC_JP read as the C
            # library reads it), or only named (ja_JP.ujis).
            ({"LANG": "ja_JP.eucJP"}, "euc-jp", True),
            ({"LANG": "ja_JP.EUC_JP"}, "euc-jp", True),
            ({"LANG": "ja_JP.ujis"}, "euc-jp", True),
            # A name without a set: the installed locale's (Debian's ja_JP is
            # EUC-JP); UTF-8 for one not installed.
            ({"LANG": "ja_JP"}, "euc-jp", True),
            ({"LANG": "xx_XX"}, "utf-8", False),
            # Sets without Japanese, installed or not.
            ({"LANG": "en_US.ISO-8859-1"}, "cp932", True),
            ({"LANG": "de_DE.ISO-8859-15"}, "cp932", True),
            # LC_ALL over LC_CTYPE over LANG; an empty one counts as unset.
            ({"LC_ALL": "ja_JP.SJIS", "LANG": "C.UTF-8"}, "cp932", False),
            ({"LC_ALL": "C.UTF-8", "LANG": "ja_JP.SJIS"}, "utf-8", False),
            ({"LC_ALL": "C", "LANG": "ja_JP.SJIS"}, "utf-8", False),
            ({"LC_CTYPE": "ja_JP.SJIS", "LANG": "C.UTF-8"}, "cp932", False),
            ({"LC_ALL": "", "LC_CTYPE": "ja_JP.SJIS", "LANG": "C.UTF-8"}, "cp932", False),
            ({"LC_ALL": "ja_JP", "LANG": "C.UTF-8"}, "euc-jp", True),
            ({"LC_CTYPE": "C.UTF-8", "LANG": "ja_JP"}, "utf-8", False),
        ]
        for variables, encoding, c1_controls in cases:
            with self.subTest(variables=variables):
                env = tool_env(variables, drop=LOCALE_VARIABLES)
                status, printed, errors, _ = run_on_terminal(self.args, self.w.path,
                                                          b"chosen.wav\n\n", env)
                texts = self.printed
                if c1_controls:
                    texts = [(item[0], c1_as_question_marks(item[1])) if isinstance(item, tuple) else item
                             for item in texts]
                expected = out(*texts, encoding=encoding).replace(b"\n", b"\r\n")
                self.assertEqual(printed, expected)
                self.assertEqual(errors, b"")
                self.assertEqual(status, 0)

    def test_away_from_a_terminal_the_texts_stay_code_page_932(self):
        for variables in ({"LC_ALL": "C.UTF-8"}, {}, {"LANG": "en_US.UTF-8"}, {"LANG": "ja_JP"},
                          {"LANG": "en_US.ISO-8859-1"}):
            with self.subTest(variables=variables):
                env = tool_env(variables, drop=LOCALE_VARIABLES)
                result = run(self.args, self.w.path, stdin=b"chosen.wav\n\n", env=env)
                self.assert_run(result, out(*self.printed, encoding="cp932"))

    def test_utf8_wording_spot_check(self):
        # The wording as a user reads it, independently of the table above.
        env = tool_env({"LC_ALL": "C.UTF-8"}, drop=LOCALE_VARIABLES)
        status, printed, _, _ = run_on_terminal(["abc"], self.w.path, b"\n", env)
        self.assertEqual(status, 0)
        self.assertEqual(printed,
                         "不正な拡張子です(abc)\r\n"
                         "全ての処理が終了しました、終了する場合はENTERを押してください\r\n"
                         .encode("utf-8"))


# A name that would drive the terminal: set the window's title (ESC ] 0 ; ...
# BEL), clear the screen (ESC [ 2 J), go back to the line's start (CR), DEL,
# and the one-character CSI of a UTF-8 terminal (U+009B, C2 9B).
CONTROL_NAME = b"\x1b]0;PWNED\x07\x1b[2J\rx\x7f\xc2\x9b2J.wav"
CONTROL_NAME_SHOWN = b"?]0;PWNED??[2J?x??2J.wav"
# Code page 932 bytes with ESC among them: テ and ト lead with 0x83, 表 ends
# in 0x5C, and 0x81 0x40 (the ideographic space) follows 0xC2 (ﾂ), which a
# UTF-8 terminal would read as U+0081. Only ESC is a control there.
SJIS_CONTROL_NAME = "テ".encode("cp932") + b"\x1b[2J" + "ト表ﾂ\u3000.wav".encode("cp932")
SJIS_CONTROL_NAME_SHOWN = "テ".encode("cp932") + b"?[2J" + "ト表ﾂ\u3000.wav".encode("cp932")
assert SJIS_CONTROL_NAME.endswith(b"\x83g\x95\\\xc2\x81\x40.wav")


@needs_host("names with control characters, which Windows names cannot hold, on a Linux terminal")
class TerminalControlCharacterTest(ToolTestCase):
    """A name's control characters reach a terminal as one '?' each, and a
    file or a pipe byte for byte."""

    def setUp(self):
        self.w = Workdir(self)
        self.data = wav_bytes(sample_data(5, 2, 7), 2, 48000)
        for name in (CONTROL_NAME, SJIS_CONTROL_NAME):
            self.w.write(name, self.data)
        self.args = [CONTROL_NAME, b"\x1b[2J\x9b.txt"]

    def assert_converted(self, name):
        self.assertEqual(self.w.read(name[:-4] + b"_16.wav"), expected_16bit(self.data))

    def test_on_a_utf8_terminal_each_control_is_one_question_mark(self):
        env = tool_env({"LC_ALL": "C.UTF-8"}, drop=LOCALE_VARIABLES)
        status, printed, errors, _ = run_on_terminal(self.args, self.w.path, b"\n", env)
        self.assertEqual(printed,
                         CONTROL_NAME_SHOWN + "ファイルの変換が完了しました\r\n".encode() +
                         "不正な拡張子です(".encode() + b"?[2J\x9b.txt" + ")\r\n".encode() +
                         "全ての処理が終了しました、終了する場合はENTERを押してください\r\n".encode())
        self.assertEqual((status, errors), (0, b""))
        self.assert_converted(CONTROL_NAME)

    def test_on_a_shift_jis_terminal_only_controls_change(self):
        env = tool_env({"LANG": "ja_JP.SJIS"}, drop=LOCALE_VARIABLES)
        status, printed, errors, _ = run_on_terminal([SJIS_CONTROL_NAME, b"\x1b[2J\x9b.txt"], self.w.path,
                                                     b"\n", env)
        expected = out(("converted", SJIS_CONTROL_NAME_SHOWN), ("bad_extension", b"?[2J\x9b.txt"), "all_done",
                       encoding="cp932").replace(b"\n", b"\r\n")
        self.assertEqual(printed, expected)
        self.assertEqual((status, errors), (0, b""))
        self.assert_converted(SJIS_CONTROL_NAME)

    def test_on_another_8_bit_terminal_c1_bytes_are_controls_too(self):
        # 0x9B is CSI on the Linux console and an 8-bit xterm: printed as it
        # is, this name would clear the screen and home the cursor.
        name = b"\x9b2J\x9bH.txt"
        for variables, encoding in (({"LANG": "en_US.ISO-8859-1"}, "cp932"), ({"LANG": "ja_JP.eucJP"}, "euc-jp"),
                                    ({"LANG": "de_DE.ISO-8859-15"}, "cp932")):
            with self.subTest(variables=variables):
                env = tool_env(variables, drop=LOCALE_VARIABLES)
                status, printed, errors, _ = run_on_terminal([name, CONTROL_NAME], self.w.path, b"\n", env)
                expected = out(("bad_extension", b"?2J?H.txt"),
                               ("converted", b"?]0;PWNED??[2J?x?\xc2?2J.wav"),
                               "all_done", encoding=encoding).replace(b"\n", b"\r\n")
                self.assertEqual(printed, expected)
                self.assertEqual((status, errors), (0, b""))
                self.assert_converted(CONTROL_NAME)

    def test_through_a_pipe_the_name_is_kept_byte_for_byte(self):
        for variables in ({"LC_ALL": "C.UTF-8"}, {"LANG": "ja_JP.SJIS"}, {"LANG": "ja_JP.eucJP"},
                          {"LANG": "en_US.ISO-8859-1"}):
            with self.subTest(variables=variables):
                env = tool_env(variables, drop=LOCALE_VARIABLES)
                result = run(self.args + [SJIS_CONTROL_NAME], self.w.path, env=env)
                self.assert_run(result, out(("converted", CONTROL_NAME), ("bad_extension", b"\x1b[2J\x9b.txt"),
                                            ("converted", SJIS_CONTROL_NAME), "all_done"))
                self.assert_converted(CONTROL_NAME)
                self.assert_converted(SJIS_CONTROL_NAME)


if __name__ == "__main__":
    unittest.main()
