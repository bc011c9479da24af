"""The batch driver and the interactive choice, end to end: what the tool
prints, in order, and what lies on disk afterwards."""

import os
import select
import subprocess
import time
import unittest

from wav16_harness import (DIR, RUN_TIMEOUT, WINDOWS_PATHS, ToolTestCase, Workdir, command, deny_writes,
                           expected_16bit, needs_host, out, output_name, run, sample_data,
                           tool_env, tool_path, wav_bytes)

# The longest input name whose output name (three characters longer) the
# tool still takes: 255 bytes on Linux (a 256-byte path buffer), 259 UTF-16
# units on Windows (MAX_PATH). Built under a subfolder so that every file name
# stays within the host file system's 255 bytes.
if WINDOWS_PATHS:
    LONGEST_NAME = "sub/" + "m" * 248 + ".wav"
    TOO_LONG_NAME = "sub/" + "l" * 249 + ".wav"
    assert len(LONGEST_NAME) + 3 == 259 and len(TOO_LONG_NAME) + 3 == 260
else:
    LONGEST_NAME = "sub/" + "m" * 244 + ".wav"
    TOO_LONG_NAME = "sub/" + "l" * 245 + ".wav"
    assert len(LONGEST_NAME) == 252 and len(TOO_LONG_NAME) == 253
# Blanks that, with "c.wav" after them, fill the 4095 bytes of a prompt line.
LONG_LINE_BLANKS = b" " * 4090
# Longer than any path buffer, and than the file system allows.
FAR_TOO_LONG_NAME = "sub/" + "f" * 1000 + ".wav"
# Names that are not converted whatever their length: the extension text,
# never the too-long one, which speaks of an output name never to be made.
LONG_TEXT_NAMES = ["sub/" + "x" * 256 + ".txt", "sub/" + "x" * 1000 + ".txt", "sub/" + "x" * 300 + ".WAV"]


def wav24(seed, frames=7, channels=2):
    return wav_bytes(sample_data(frames, channels, seed), channels, 44100 + seed)


class BatchTest(ToolTestCase):

    def test_mixed_batch_in_order(self):
        w = Workdir(self)
        before = {
            "a.wav.txt": wav24(1),
            "take.WAV": wav24(2),
            "abc": wav24(3),
            ".wav": wav24(4),
            "x_16.wav": wav24(5, channels=1),
            "same.wav": wav24(6),
            "d.wav": DIR,
            "blocked.wav": wav24(7),
            "blocked_16.wav": DIR,
            "blocked_16.wav/kept.txt": b"left alone",
            "s16.wav": wav_bytes(sample_data(8, 2, 8)[:32], 2, 44100, 16),
            "pre.wav": wav24(9, frames=3),
            "pre_16.wav": b"an older output, replaced whole" * 10,
            "sub": DIR,
            TOO_LONG_NAME: wav24(10),
            LONGEST_NAME: wav24(11),
            "abs.wav": wav24(12, channels=1),
        }
        for name, content in before.items():
            if content == DIR:
                w.mkdir(name)
            else:
                w.write(name, content)
        absolute = w.join("abs.wav")

        # (argument, what the tool prints for it)
        batch = [
            ("a.wav.txt", ("bad_extension", "a.wav.txt")),
            ("take.WAV", ("bad_extension", "take.WAV")),
            ("abc", ("bad_extension", "abc")),
            (".wav", ("converted", ".wav")),
            ("x_16.wav", ("converted", "x_16.wav")),
            ("same.wav", ("converted", "same.wav")),
            ("missing.wav", ("open_failed", "missing.wav")),
            ("d.wav", ("open_failed", "d.wav")),
            ("blocked.wav", ("write_failed", tool_path("blocked_16.wav"))),
            ("s16.wav", "not_24bit"),
            ("same.wav", ("converted", "same.wav")),
            (TOO_LONG_NAME, ("path_too_long", tool_path(TOO_LONG_NAME))),
            (FAR_TOO_LONG_NAME, ("path_too_long", tool_path(FAR_TOO_LONG_NAME))),
        ] + [(name, ("bad_extension", tool_path(name))) for name in LONG_TEXT_NAMES] + [
            (LONGEST_NAME, ("converted", tool_path(LONGEST_NAME))),
            ("pre.wav", ("converted", "pre.wav")),
            (absolute, ("converted", tool_path(absolute))),
        ]
        result = run([arg for arg, _ in batch], w.path)
        self.assert_run(result, out(*[printed for _, printed in batch], "all_done"))

        after = dict(before)
        for name in [".wav", "x_16.wav", "same.wav", "pre.wav", LONGEST_NAME, "abs.wav"]:
            after[output_name(name)] = expected_16bit(before[name])
        self.assertEqual(output_name(".wav"), b"_16.wav")
        self.assertEqual(output_name("x_16.wav"), b"x_16_16.wav")
        self.assert_files(w, after)

    def test_output_name_linked_to_the_input(self):
        # The new file replaces the link; the input it pointed to stays whole.
        # (Under Wine the link is the host's; the Windows build replaces it
        # through MoveFileEx.)
        w = Workdir(self)
        original = wav24(20, frames=50)
        w.write("rec.wav", original)
        os.symlink("rec.wav", w.join("rec_16.wav"))
        self.assert_run(run(["rec.wav"], w.path), out(("converted", "rec.wav"), "all_done"))
        self.assert_files(w, {"rec.wav": original, "rec_16.wav": expected_16bit(original)})

    def test_read_only_output_folder(self):
        # No temporary file can be made beside the output: the earlier output
        # stays as it was, nothing is added, and the batch goes on.
        w = Workdir(self)
        before = {
            "ro": DIR,
            "ro/a.wav": wav24(60),
            "ro/a_16.wav": b"an earlier output, kept as it is",
            "b.wav": wav24(61),
        }
        for name, content in before.items():
            if content == DIR:
                w.mkdir(name)
            else:
                w.write(name, content)
        deny_writes(self, w.join("ro"))
        result = run(["ro/a.wav", "b.wav"], w.path)
        self.assert_run(result, out(("write_failed", tool_path("ro/a_16.wav")), ("converted", "b.wav"),
                                    "all_done"))
        self.assert_files(w, dict(before, **{"b_16.wav": expected_16bit(before["b.wav"])}))


@needs_host("the Windows build chooses in the open-file dialog, not on standard input "
            "(scripts/test_windows.sh drives that dialog)")
class InteractiveChoiceTest(ToolTestCase):
    """An empty argument, or none at all, asks for one file on stdin."""

    def test_answers_on_standard_input(self):
        chosen = wav24(30)
        spaced = wav24(31, channels=1)
        upper = wav24(32)
        second = wav24(33)
        made_chosen = {"c_16.wav": expected_16bit(chosen)}
        made_spaced = {"sp ace_16.wav": expected_16bit(spaced)}
        # (arguments, standard input, what the tool prints, files it makes);
        # the standard input holds the answer, then ENTER for the end.
        cases = [
            ([""], b"c.wav\n\n",
             ["choose", ("converted", "c.wav"), "all_done"], made_chosen),
            ([], b"c.wav\n",
             ["choose", ("converted", "c.wav"), "all_done"], made_chosen),
            ([], b"  'c.wav'  \n\n",
             ["choose", ("converted", "c.wav"), "all_done"], made_chosen),
            ([], b"\t\"sp ace.wav\" \r\n\n",
             ["choose", ("converted", "sp ace.wav"), "all_done"], made_spaced),
            ([], b"'c.wav\"\n\n",
             ["choose", ("bad_extension", "'c.wav\""), "all_done"], {}),
            # A lone quote is a name, not an empty pair.
            ([], b"'\n\n", ["choose", ("bad_extension", "'"), "all_done"], {}),
            ([], b" \" \n\n", ["choose", ("bad_extension", "\""), "all_done"], {}),
            ([], b"C.WAV\n\n",
             ["choose", ("bad_extension", "C.WAV"), "all_done"], {}),
            ([], b"missing.wav\n\n",
             ["choose", ("open_failed", "missing.wav"), "all_done"], {}),
            ([], tool_path(TOO_LONG_NAME) + b"\n\n",
             ["choose", ("path_too_long", tool_path(TOO_LONG_NAME)), "all_done"], {}),
            ([], tool_path(FAR_TOO_LONG_NAME) + b"\n\n",
             ["choose", ("path_too_long", tool_path(FAR_TOO_LONG_NAME)), "all_done"], {}),
        ] + [
            ([], tool_path(name) + b"\n\n", ["choose", ("bad_extension", tool_path(name)), "all_done"], {})
            for name in LONG_TEXT_NAMES
        ] + [
            # A line longer than the tool reads (4095 bytes) is refused with
            # the part that was read, never cut into a name it does not hold;
            # one of exactly 4095 bytes is read whole.
            ([], LONG_LINE_BLANKS + b"c.wav.wav\n\n",
             ["choose", ("path_too_long", LONG_LINE_BLANKS + b"c.wav"), "all_done"], {}),
            ([], LONG_LINE_BLANKS + b"c.wav\n\n",
             ["choose", ("converted", "c.wav"), "all_done"], made_chosen),
            # A NUL byte ends the name.
            ([], b"c.wav\0.txt\n\n", ["choose", ("converted", "c.wav"), "all_done"], made_chosen),
            ([], b"\n\n", ["choose", b"\n", "all_done"], {}),
            ([], b" '' \n\n", ["choose", b"\n", "all_done"], {}),
            ([], b"   \n", ["choose", b"\n", "all_done"], {}),
            ([], b"", ["choose", b"\n", "all_done"], {}),
            ([""], b"", ["choose", b"\n", "all_done"], {}),
            (["", "second.wav"], b"c.wav\n\n",
             ["choose", ("converted", "c.wav"), ("converted", "second.wav"), "all_done"],
             dict(made_chosen, **{"second_16.wav": expected_16bit(second)})),
            (["abc", "", ""], b"c.wav\n\n",
             [("bad_extension", "abc"), "choose", ("converted", "c.wav"), "choose", b"\n",
              "all_done"], made_chosen),
        ]
        for args, stdin, printed, made in cases:
            with self.subTest(args=args, stdin=stdin):
                w = Workdir(self)
                before = {"c.wav": chosen, "sp ace.wav": spaced, "C.WAV": upper,
                          "second.wav": second, "sub": DIR}
                for name, content in before.items():
                    if content == DIR:
                        w.mkdir(name)
                    else:
                        w.write(name, content)
                self.assert_run(run(args, w.path, stdin=stdin), out(*printed))
                self.assert_files(w, dict(before, **made))

    def test_nul_byte_leaves_the_next_line(self):
        # The rest of the answer's line after a NUL byte is dropped, however
        # long, but the next line is not: it is the ENTER the closing prompt
        # waits for, so the tool ends without standard input being closed.
        cases = [
            # name, the answer's line
            ("a short rest", b"c.wav\0 and the rest of the line"),
            # More than the 4095 bytes the tool reads of a line: still only
            # the rest of the answer, neither a name too long nor a second
            # line.
            ("a rest longer than a line", b"c.wav\0" + b"x" * 5000),
            ("the NUL right after 4095 bytes", LONG_LINE_BLANKS + b"c.wav\0" + b"x" * 5000),
        ]
        for name, line in cases:
            with self.subTest(name):
                w = Workdir(self)
                data = wav24(34)
                w.write("c.wav", data)
                process = subprocess.Popen(command([]), cwd=w.path, env=tool_env(), stdin=subprocess.PIPE,
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                self.addCleanup(WaitTest._reap, process)
                process.stdin.write(line + b"\n\n")
                process.stdin.flush()
                try:
                    status = process.wait(timeout=RUN_TIMEOUT)
                except subprocess.TimeoutExpired:
                    self.fail("still waiting for ENTER: the line after the answer was swallowed")
                self.assertEqual(status, 0)
                self.assertEqual(process.stdout.read(), out("choose", ("converted", "c.wav"), "all_done"))
                self.assertEqual(process.stderr.read(), b"")
                self.assert_files(w, {"c.wav": data, "c_16.wav": expected_16bit(data)})

    def test_dropped_path_forms(self):
        """The forms terminals type when a file is dropped onto them, and ~/:
        each names the file it converts, printed as decoded."""
        names = {"my take.wav": wav24(60), "a(1).wav": wav24(61, channels=1),
                 "it's.wav": wav24(62), "100%zz.wav": wav24(63), "~/t.wav": wav24(64)}
        # (answer, HOME, what the tool prints, the input it converts); "{dir}"
        # stands for the work folder; HOME is the work folder followed by
        # the slashes given, or unset for None.
        cases = [
            (rb"my\ take.wav", "", ("converted", "my take.wav"), "my take.wav"),
            (rb"a\(1\).wav ", "", ("converted", "a(1).wav"), "a(1).wav"),
            (rb"{dir}/it\'s.wav", "", ("converted", "{dir}/it's.wav"), "it's.wav"),
            (rb"'{dir}/it'\''s.wav' ", "", ("converted", "{dir}/it's.wav"), "it's.wav"),
            (rb"file://{dir}/my%20take.wav", "",
             ("converted", "{dir}/my take.wav"), "my take.wav"),
            (rb"file://localhost{dir}/a%281%29.wav", "",
             ("converted", "{dir}/a(1).wav"), "a(1).wav"),
            (rb"file://{dir}/100%zz.wav", "", ("converted", "{dir}/100%zz.wav"), "100%zz.wav"),
            (rb"~/my\ take.wav", "", ("converted", "{dir}/my take.wav"), "my take.wav"),
            (rb"~/it\'s.wav", "/", ("converted", "{dir}/it's.wav"), "it's.wav"),
            # ~ alone is the home folder, not a .wav name.
            (rb"~", "", ("bad_extension", "{dir}"), None),
            # Quoted or escaped, as in a shell, ~ is a folder like any other;
            # so it is without HOME.
            (rb"'~/t.wav'", "", ("converted", "~/t.wav"), "~/t.wav"),
            (rb'"~/t.wav"', "", ("converted", "~/t.wav"), "~/t.wav"),
            (rb"\~/t.wav", "", ("converted", "~/t.wav"), "~/t.wav"),
            (rb"'~/it'\''s.wav'", "/", ("open_failed", "~/it's.wav"), None),
            (rb"~/t.wav", None, ("converted", "~/t.wav"), "~/t.wav"),
            (rb"~/my\ take.wav", None, ("open_failed", "~/my take.wav"), None),
            (rb"~", None, ("bad_extension", "~"), None),
            # Names that still do not open.
            (rb"my\ missing.wav", "", ("open_failed", "my missing.wav"), None),
            (rb"file://{dir}/my%20missing.wav", "",
             ("open_failed", "{dir}/my missing.wav"), None),
            (rb"file://elsewhere{dir}/my%20take.wav", "",
             ("open_failed", "file://elsewhere{dir}/my%20take.wav"), None),
            (b"~/" + b"n" * 300 + b".wav", "",
             ("path_too_long", "{dir}/" + "n" * 300 + ".wav"), None),
            (b"~/" + b"n" * 300 + b".txt", "",
             ("bad_extension", "{dir}/" + "n" * 300 + ".txt"), None),
            # A home folder of 3000 bytes makes this longer than any path the
            # tool holds (4095 bytes): refused as typed.
            (b"~/" + b"n" * 1500 + b".wav", "/" + ("h" * 199 + "/") * 15,
             ("path_too_long", b"~/" + b"n" * 1500 + b".wav"), None),
            # The extension still comes first: a name that would never be
            # converted gets the extension text, as typed; one whose escapes
            # spell .wav is a .wav name.
            (b"~/" + b"n" * 1500 + b".txt", "/" + ("h" * 199 + "/") * 15,
             ("bad_extension", b"~/" + b"n" * 1500 + b".txt"), None),
            (b"~/" + b"n" * 1500 + rb".wa\v", "/" + ("h" * 199 + "/") * 15,
             ("path_too_long", b"~/" + b"n" * 1500 + rb".wa\v"), None),
        ]
        for answer, home, (kind, printed), converted in cases:
            with self.subTest(answer=answer, home=home):
                w = Workdir(self)
                for name, content in names.items():
                    w.write(name, content)
                folder = os.fsencode(os.path.realpath(w.path))

                def fill(text):
                    return os.fsencode(text).replace(b"{dir}", folder) \
                        if isinstance(text, str) else text.replace(b"{dir}", folder)

                env = tool_env(drop=["HOME"])
                if home is not None:
                    env["HOME"] = os.fsdecode(folder) + home
                result = run([], w.path, stdin=fill(answer) + b"\n\n", env=env)
                self.assert_run(result, out("choose", (kind, fill(printed)), "all_done"))
                after = dict(names, **{"~": DIR})
                if converted is not None:
                    after[output_name(converted)] = expected_16bit(names[converted])
                self.assert_files(w, after)

    def test_absolute_answer(self):
        w = Workdir(self)
        data = wav24(40)
        w.write("rec.wav", data)
        answer = tool_path(w.join("rec.wav"))
        result = run([], w.path, stdin=b'"' + answer + b'"\n\n')
        self.assert_run(result, out("choose", ("converted", answer), "all_done"))
        self.assert_files(w, {"rec.wav": data, "rec_16.wav": expected_16bit(data)})


class WaitTest(ToolTestCase):

    def test_waits_for_one_character_after_the_closing_prompt(self):
        w = Workdir(self)
        data = wav24(50)
        w.write("rec.wav", data)
        expected = out(("converted", "rec.wav"), "all_done")
        process = subprocess.Popen(command(["rec.wav"]), cwd=w.path, env=tool_env(),
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        self.addCleanup(self._reap, process)

        printed = b""
        deadline = time.monotonic() + RUN_TIMEOUT
        while len(printed) < len(expected) and time.monotonic() < deadline:
            ready, _, _ = select.select([process.stdout], [], [], 0.1)
            if ready:
                chunk = os.read(process.stdout.fileno(), 4096)
                if not chunk:
                    break
                printed += chunk
        self.assertEqual(printed, expected)

        time.sleep(0.3)
        self.assertIsNone(process.poll(), "ended before a character arrived")

        process.stdin.write(b"\n")
        process.stdin.close()
        self.assertEqual(process.wait(timeout=RUN_TIMEOUT), 0)
        self.assertEqual(process.stdout.read(), b"")
        self.assertEqual(process.stderr.read(), b"")
        self.assert_files(w, {"rec.wav": data, "rec_16.wav": expected_16bit(data)})

    @staticmethod
    def _reap(process):
        if process.poll() is None:
            process.kill()
        process.wait()
        for stream in (process.stdin, process.stdout, process.stderr):
            if not stream.closed:
                stream.close()


if __name__ == "__main__":
    unittest.main()
