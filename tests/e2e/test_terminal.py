"""The texts on a terminal: in the character set of the terminal's locale,
UTF-8 unless it says another, each character a set lacks as '?' (all the
Japanese in Latin-1); code page 932 bytes whenever standard output is not a
terminal. Path bytes go out unchanged either way, but for what a terminal
must not get: each control character of its set, and each byte that is no
character there, shows as one '?'.

Needs the locales ja_JP (EUC-JP), en_US.ISO-8859-1 and zh_CN.GB18030, which
`bash scripts/install_deps.sh test` generates; a run without one fails,
naming it."""

import subprocess
import unicodedata
import unittest

from wav16_harness import (ToolTestCase, Workdir, as_bytes, build_preload_library, expected_16bit, needs_host, out, run,
                           run_on_terminal, sample_data, tool_env, wav_bytes)

# A UTF-8 name, and a name that is code page 932 bytes (not valid UTF-8).
UTF8_NAME = "録音.wav".encode("utf-8")
CP932_NAME = "テスト.wav".encode("cp932")
# Ends in .wav, so that its length is checked: its output name is 257 bytes.
LONG_NAME = b"sub/" + "長".encode("utf-8") * 82 + b".wav"
assert len(LONG_NAME) == 254

LOCALE_VARIABLES = ("LC_ALL", "LC_CTYPE", "LANG")

# The locales the tests run the tool in that a system may lack, as the tests
# name them, with the character set the C library gives each.
NEEDED_LOCALES = {
    "ja_JP": "EUC-JP",
    "ja_JP.eucJP": "EUC-JP",
    "ja_JP.EUC_JP": "EUC-JP",
    "en_US.ISO-8859-1": "ISO-8859-1",
    "zh_CN.GB18030": "GB18030",
}
_locale_installed = {}


def missing_locale(variables):
    """The locale of NEEDED_LOCALES that `variables` run the tool in (the
    first of LC_ALL, LC_CTYPE and LANG that is set and not empty, as the C
    library picks it), with its character set, when this system lacks it;
    None otherwise."""
    name = next((variables[v] for v in LOCALE_VARIABLES if variables.get(v)), None)
    charset = NEEDED_LOCALES.get(name)
    if charset is None:
        return None
    if name not in _locale_installed:
        result = subprocess.run(["locale", "charmap"], env=tool_env({"LC_ALL": name}, drop=LOCALE_VARIABLES),
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False)
        _locale_installed[name] = result.stdout.strip() == charset.encode()
    return None if _locale_installed[name] else (name, charset)


def terminal_shows(name, encoding):
    """A name as a terminal in `encoding` (a Python codec) gets it from the
    tool, read with Python's own decoder: each character as it is, but one
    '?' for each control character (Unicode's Cc, and the line and paragraph
    separators, which the C library counts among them) and for each byte that
    begins no character."""
    name = as_bytes(name)
    shown = b""
    at = 0
    while at < len(name):
        for length in range(1, 5):
            try:
                character = name[at:at + length].decode(encoding)
            except UnicodeDecodeError:
                continue
            break
        else:
            shown += b"?"
            at += 1
            continue
        assert len(character) == 1
        control = unicodedata.category(character) == "Cc" or character in "\u2028\u2029"
        shown += b"?" if control else name[at:at + length]
        at += length
    return shown


class LocaleTestCase(ToolTestCase):

    def assert_locale_installed(self, variables):
        missing = missing_locale(variables)
        if missing is not None:
            self.fail("this system has no locale %s (%s), which this test runs the tool in: "
                      "`bash scripts/install_deps.sh test` makes it" % missing)


@needs_host("the Linux build's choice of UTF-8 or code page 932 by terminal and locale; the Windows "
            "build prints code page 932 to a pipe, as every other test here checks, and UTF-16 to a "
            "console window (tests/windows/test_console.py), and takes an empty argument to the "
            "open-file dialog")
class TerminalEncodingTest(LocaleTestCase):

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
        # (locale variables set, the Python codec of the terminal's set). A
        # terminal shows UTF-8 unless its locale names another character set;
        # the names are read whether or not the locale is installed
        # (en_US.UTF-8 is not generated here, ja_JP.SJIS never is). Another
        # set gets the texts converted, each character it lacks as '?' (all
        # the Japanese in Latin-1); one the C library does not know gets them
        # in ASCII. The names show as terminal_shows says.
        cases = [
            ({}, "utf-8"),
            ({"LC_ALL": "C"}, "utf-8"),
            ({"LC_ALL": "POSIX"}, "utf-8"),
            ({"LC_ALL": "C.UTF-8"}, "utf-8"),
            ({"LC_ALL": "C.utf8"}, "utf-8"),
            ({"LC_CTYPE": "C.UTF-8"}, "utf-8"),
            ({"LANG": "C.UTF-8"}, "utf-8"),
            ({"LANG": "en_US.UTF-8"}, "utf-8"),
            ({"LANG": "ja_JP.UTF-8"}, "utf-8"),
            ({"LANG": "ja_JP.utf8"}, "utf-8"),
            # As the C library reads the name: the UTF-8 of ja_JP.UTF-8.
            ({"LANG": "ja_JP.UTF_8"}, "utf-8"),
            ({"LANG": "ja_JP.SJIS"}, "cp932"),
            ({"LANG": "ja_JP.sjis"}, "cp932"),
            ({"LANG": "ja_JP.CP932"}, "cp932"),
            ({"LANG": "ja_JP.Shift_JIS"}, "cp932"),
            # EUC-JP: installed (ja_JP.eucJP, and ja_JP.EUC_JP read as the C
            # library reads it), or only named (ja_JP.ujis).
            ({"LANG": "ja_JP.eucJP"}, "euc-jp"),
            ({"LANG": "ja_JP.EUC_JP"}, "euc-jp"),
            ({"LANG": "ja_JP.ujis"}, "euc-jp"),
            # A name without a set: the installed locale's (Debian's ja_JP is
            # EUC-JP); UTF-8 for one not installed.
            ({"LANG": "ja_JP"}, "euc-jp"),
            ({"LANG": "xx_XX"}, "utf-8"),
            # Sets without Japanese, installed or not, and one unknown.
            ({"LANG": "en_US.ISO-8859-1"}, "latin-1"),
            ({"LANG": "de_DE.ISO-8859-15"}, "iso-8859-15"),
            ({"LANG": "xx_XX.NO-SUCH-SET"}, "ascii"),
            # A set with all of Unicode, which spells CSI in four bytes.
            ({"LANG": "zh_CN.GB18030"}, "gb18030"),
            # LC_ALL over LC_CTYPE over LANG; an empty one counts as unset.
            ({"LC_ALL": "ja_JP.SJIS", "LANG": "C.UTF-8"}, "cp932"),
            ({"LC_ALL": "C.UTF-8", "LANG": "ja_JP.SJIS"}, "utf-8"),
            ({"LC_ALL": "C", "LANG": "ja_JP.SJIS"}, "utf-8"),
            ({"LC_CTYPE": "ja_JP.SJIS", "LANG": "C.UTF-8"}, "cp932"),
            ({"LC_ALL": "", "LC_CTYPE": "ja_JP.SJIS", "LANG": "C.UTF-8"}, "cp932"),
            ({"LC_ALL": "ja_JP", "LANG": "C.UTF-8"}, "euc-jp"),
            ({"LC_CTYPE": "C.UTF-8", "LANG": "ja_JP"}, "utf-8"),
        ]
        for variables, encoding in cases:
            with self.subTest(variables=variables):
                self.assert_locale_installed(variables)
                env = tool_env(variables, drop=LOCALE_VARIABLES)
                status, printed, errors, _ = run_on_terminal(self.args, self.w.path,
                                                          b"chosen.wav\n\n", env)
                texts = [(item[0], terminal_shows(item[1], encoding)) if isinstance(item, tuple) else item
                         for item in self.printed]
                expected = out(*texts, encoding=encoding, errors="replace").replace(b"\n", b"\r\n")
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
# 0x9B is CSI on the Linux console and an 8-bit xterm: printed as it is,
# this name would clear the screen and home the cursor.
CSI_NAME = b"\x9b2J\x9bH.txt"
# Code page 932 bytes with ESC among them: テ and ト lead with 0x83, 表 ends
# in 0x5C, and 0x81 0x40 (the ideographic space) follows 0xC2 (ﾂ), which a
# UTF-8 terminal would read as U+0081. Only ESC is a control there.
SJIS_CONTROL_NAME = "テ\x1b[2Jト表ﾂ\u3000.wav".encode("cp932")
assert SJIS_CONTROL_NAME.endswith(b"\x83g\x95\\\xc2\x81\x40.wav")
# OSC ... ST, which would set the window's title, in C1 controls.
C1_TEXT = "\x9d0;PWNED\x9c.txt"

# One terminal of each kind of set: (its name, the locale variables, the
# Python codec of its texts, a name of the set's own characters with ESC in
# it, the C1 name as the set spells it (Shift_JIS has no C1 controls), and
# how CONTROL_NAME and CSI_NAME show there). A byte from 0x80 to 0x9F is a
# control in Latin-1, and in EUC-JP but for 0x8E (half-width kana, ｱ) and
# 0x8F (JIS X 0212, 丂); in code page 932 and GB18030 it leads or ends a
# character.
TERMINAL_SETS = [
    ("UTF-8", {"LC_ALL": "C.UTF-8"}, "utf-8", "録音\x1b[2Jｱ\u3000.wav", C1_TEXT.encode("utf-8"),
     b"?]0;PWNED??[2J?x??2J.wav", b"?2J?H.txt"),
    ("Shift_JIS", {"LANG": "ja_JP.SJIS"}, "cp932", "テ\x1b[2Jト表ﾂ\u3000.wav", None,
     b"?]0;PWNED??[2J?x?\xc2?2J.wav", b"?2J\x9bH.txt"),
    ("EUC-JP", {"LANG": "ja_JP.eucJP"}, "euc-jp", "ｱ丂\x1b[2J録音.wav", C1_TEXT.encode("latin-1"),
     b"?]0;PWNED??[2J?x???2J.wav", b"?2J?H.txt"),
    ("Latin-1", {"LANG": "en_US.ISO-8859-1"}, "latin-1", "café\x1b[2J±.wav", C1_TEXT.encode("latin-1"),
     b"?]0;PWNED??[2J?x?\xc2?2J.wav", b"?2J?H.txt"),
    ("GB18030", {"LANG": "zh_CN.GB18030"}, "gb18030", "丂\x1b[2J录音ｱ.wav", C1_TEXT.encode("gb18030"),
     b"?]0;PWNED??[2J?x?\xc2\x9b2J.wav", b"?2J\x9bH.txt"),
]


# Preloaded into the tool: a system whose only locale is C.
C_LOCALE_ONLY = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <locale.h>
#include <string.h>

locale_t newlocale(int mask, const char *name, locale_t base) {
    static locale_t (*real)(int, const char *, locale_t);
    if (strcmp(name, "C") != 0 && strcmp(name, "POSIX") != 0) {
        errno = ENOENT;
        return (locale_t)0;
    }
    if (real == NULL) {
        real = (locale_t (*)(int, const char *, locale_t))dlsym(RTLD_NEXT, "newlocale");
    }
    return real(mask, name, base);
}
"""


@needs_host("names with control characters, which Windows names cannot hold, on a Linux terminal")
class TerminalControlCharacterTest(LocaleTestCase):
    """A name's control characters, and its bytes that are no character,
    reach a terminal as one '?' each, and a file or a pipe byte for byte."""

    def setUp(self):
        self.w = Workdir(self)
        self.data = wav_bytes(sample_data(5, 2, 7), 2, 48000)
        for name in [CONTROL_NAME, SJIS_CONTROL_NAME] + [own.encode(codec) for _, _, codec, own, *_ in TERMINAL_SETS]:
            self.w.write(name, self.data)
        self.args = [CONTROL_NAME, b"\x1b[2J\x9b.txt"]

    def assert_converted(self, name):
        self.assertEqual(self.w.read(name[:-4] + b"_16.wav"), expected_16bit(self.data))

    def test_each_set_shows_its_controls_as_question_marks(self):
        for label, variables, codec, own, c1_name, control_shown, csi_shown in TERMINAL_SETS:
            with self.subTest(set=label):
                self.assert_locale_installed(variables)
                own_name = own.encode(codec)
                args = [CONTROL_NAME, CSI_NAME, own_name]
                printed_names = [("converted", control_shown), ("bad_extension", csi_shown),
                                 ("converted", own.replace("\x1b", "?").encode(codec))]
                if c1_name is not None:
                    args.append(c1_name)
                    printed_names.append(("bad_extension", b"?0;PWNED?.txt"))
                env = tool_env(variables, drop=LOCALE_VARIABLES)
                status, printed, errors, _ = run_on_terminal(args, self.w.path, b"\n", env)
                expected = out(*printed_names, "all_done", encoding=codec, errors="replace")
                self.assertEqual(printed, expected.replace(b"\n", b"\r\n"))
                self.assertEqual((status, errors), (0, b""))
                self.assert_converted(CONTROL_NAME)
                self.assert_converted(own_name)
                if label == "Latin-1":
                    # Not one C1 control, in the texts or the names: the
                    # closing prompt is there to be read, "ENTER" and all.
                    self.assertEqual([byte for byte in printed if 0x80 <= byte <= 0x9F], [])
                    self.assertTrue(printed.endswith(b"?" * 20 + b"ENTER" + b"?" * 8 + b"\r\n"))

    def test_without_a_locale_that_knows_unicode_only_ascii_shows(self):
        # On a system with no locale but C, not even C.UTF-8 (a shim makes
        # every other fail to open), nothing says which characters beyond
        # ASCII are controls: each of them shows as '?'. The texts stay UTF-8.
        env = tool_env({"LC_ALL": "C.UTF-8", "LD_PRELOAD": build_preload_library("c_locale_only", C_LOCALE_ONLY)},
                       drop=LOCALE_VARIABLES)
        name = "録音\x1b[2Jｱ\u3000.wav".encode()
        status, printed, errors, _ = run_on_terminal([name, b"caf\xc3\xa9\xc2\x9b.txt"], self.w.path, b"\n", env)
        expected = out(("converted", b"???[2J??.wav"), ("bad_extension", b"caf??.txt"), "all_done",
                       encoding="utf-8")
        self.assertEqual(printed, expected.replace(b"\n", b"\r\n"))
        self.assertEqual((status, errors), (0, b""))
        self.assert_converted(name)

    def test_whatever_the_set_a_name_reaches_the_terminal_as_the_byte_rule_allows(self):
        # (locale, a name, what the terminal shows of it). None of these
        # locales need be installed: the set is read from the name. A
        # character of two code points (か゚) before a letter, which once
        # made the reader spin; a letter an accent may follow, kept at the
        # name's end; CSI as one byte, which single-byte sets call a letter,
        # and C0 bytes that VISCII calls letters; a shift of a stateful set;
        # the title and the screen of a set that moves ASCII; and a set name
        # with orders for the converter after it.
        cases = [
            ("ja_JP.EUC-JISX0213", b"\xa4\xf7A", b"\xa4\xf7A"),
            ("vi_VN.CP1258", b"A\x1bB", b"A?B"),
            ("vi_VN.TCVN5712-1", b"A\x1bB", b"A?B"),
            ("ru_RU.KOI8-R", b"\x9b2J\x9bHa", b"?2J?Ha"),
            ("en_US.CP1252", b"\x9b2J\x90q", b"?2J?q"),
            ("vi_VN.VISCII", b"\x02\x05\x14a", b"???a"),
            ("ja_JP.ISO-2022-JP", b"\x1b$B$\"", b"?$B$\""),
            ("ko_KR.ISO-2022-KR", b"\x0e!!\x0fa", b"?!!?a"),
            ("en_US.UTF-16", b"\x1b]0;PWNED!\x07\x1b[2J", b"?]0;PWNED!??[2J"),
            ("en_US.ISO-8859-1//IGNORE", b"caf\xe9\x9b", b"caf\xe9?"),
        ]
        for locale_name, name, shown in cases:
            with self.subTest(locale=locale_name):
                env = tool_env({"LC_ALL": locale_name}, drop=LOCALE_VARIABLES)
                status, printed, errors, _ = run_on_terminal([name], self.w.path, b"\n", env)
                self.assertEqual((status, errors), (0, b""))
                self.assertIn(b"(" + shown + b")\r\n", printed)
                # No control of its own: the texts' line ends, and a stateful
                # set's shifts (each line ending in ASCII), are all that is
                # not text.
                shifts = b"\x1b\x0e\x0f" if "2022" in locale_name else b""
                self.assertEqual([byte for byte in printed if (byte < 0x20 and byte not in b"\r\n" + shifts)
                                  or byte == 0x7F], [])
                for line in printed.split(b"\r\n"):
                    self.assertLessEqual(line.rfind(b"\x1b$"), line.rfind(b"\x1b(B"), line)

    def test_through_a_pipe_the_name_is_kept_byte_for_byte(self):
        for variables in ({"LC_ALL": "C.UTF-8"}, {"LANG": "ja_JP.SJIS"}, {"LANG": "ja_JP.eucJP"},
                          {"LANG": "en_US.ISO-8859-1"}, {"LANG": "zh_CN.GB18030"}):
            with self.subTest(variables=variables):
                env = tool_env(variables, drop=LOCALE_VARIABLES)
                result = run(self.args + [SJIS_CONTROL_NAME], self.w.path, env=env)
                self.assert_run(result, out(("converted", CONTROL_NAME), ("bad_extension", b"\x1b[2J\x9b.txt"),
                                            ("converted", SJIS_CONTROL_NAME), "all_done"))
                self.assert_converted(CONTROL_NAME)
                self.assert_converted(SJIS_CONTROL_NAME)


if __name__ == "__main__":
    unittest.main()
