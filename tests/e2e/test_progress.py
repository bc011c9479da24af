"""The progress line of a long conversion: on a terminal it appears once a
file has been converting for half a second, is rewritten in place a few times
a second, and is erased before the next text, so that the screen then reads
exactly as it would without it. Through a pipe no progress byte is written.

A conversion is made slow on purpose by a small preloaded library (built here
from HOOK_SOURCE) that sleeps before every large read, the reads of sample
data: fread for the Linux build; read and pread for Wine, which reads the
Windows build's files through them.

The screen is checked as a terminal shows it: the bytes go through pyte, a
VT100 emulator (Debian's python3-pyte), and the result is compared with the
screen of the same run's texts printed without progress.
"""

import fcntl
import os
import re
import resource
import signal
import subprocess
import termios
import time
import unittest

from wav16_harness import (RUN_TIMEOUT, ToolTestCase, Workdir, build_preload_library, command, expected_16bit,
                           needs_host, out, read_terminal, run_on_terminal, sample_data, tool_env, wav_bytes,
                           write_sparse_input)

HOOK_SOURCE = r"""
/* Sleeps WAV16_READ_DELAY_MS milliseconds before every read of at least
   64 KiB: the sample data, never a header field. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/types.h>
#include <time.h>

static void delay(size_t bytes) {
    const char *ms = getenv("WAV16_READ_DELAY_MS");
    if (ms != NULL && bytes >= 65536) {
        long value = atol(ms);
        struct timespec pause = {value / 1000, (value % 1000) * 1000000L};
        nanosleep(&pause, NULL);
    }
}

size_t fread(void *buffer, size_t size, size_t count, FILE *stream) {
    static size_t (*real)(void *, size_t, size_t, FILE *);
    if (real == NULL) {
        real = (size_t (*)(void *, size_t, size_t, FILE *))dlsym(RTLD_NEXT, "fread");
    }
    delay(size * count);
    return real(buffer, size, count, stream);
}

ssize_t read(int fd, void *buffer, size_t count) {
    static ssize_t (*real)(int, void *, size_t);
    if (real == NULL) {
        real = (ssize_t (*)(int, void *, size_t))dlsym(RTLD_NEXT, "read");
    }
    delay(count);
    return real(fd, buffer, count);
}

ssize_t pread64(int fd, void *buffer, size_t count, off_t offset) {
    static ssize_t (*real)(int, void *, size_t, off_t);
    if (real == NULL) {
        real = (ssize_t (*)(int, void *, size_t, off_t))dlsym(RTLD_NEXT, "pread64");
    }
    delay(count);
    return real(fd, buffer, count, offset);
}

ssize_t pread(int fd, void *buffer, size_t count, off_t offset) {
    return pread64(fd, buffer, count, offset);
}
"""

MIB = 1024 * 1024
# 48 MiB of sample data, whatever the converter's block size several dozen
# reads, each made to take READ_DELAY_MS: well over a second in all.
SLOW_DATA = 48 * MIB
READ_DELAY_MS = 25
# Samples read in one block (convert/sample_pack.h: BLOCK_SAMPLES, 384 KiB of
# input), as stereo frames; and a delay longer than UPDATE_S between reads.
BLOCK_FRAMES = 64 * 1024
PACED_READ_DELAY_MS = 300

# What the tool shows first, and how often it may rewrite the line.
FIRST_SHOW_S = 0.5
UPDATE_S = 0.25

# The progress line and its erase on a Linux terminal: the percentage exactly
# as written, no leading zero, no digit lost.
PROGRESS_LINE = re.compile(rb"\r(100|[1-9]?\d)%")
ERASE = b"\r\x1b[K"

UTF8_LOCALE = {"LC_ALL": "C.UTF-8"}
LOCALE_VARIABLES = ("LC_ALL", "LC_CTYPE", "LANG")

hook_library = None


def setUpModule():
    global hook_library
    hook_library = build_preload_library("slow_hook", HOOK_SOURCE)


def slow_env(delay_ms=READ_DELAY_MS):
    env = tool_env(UTF8_LOCALE, drop=LOCALE_VARIABLES)
    env.update(LD_PRELOAD=hook_library, WAV16_READ_DELAY_MS=str(delay_ms))
    return env


def write_slow_input(path):
    write_sparse_input(path, SLOW_DATA)


def file_size_limit(limit):
    """A preexec_fn: writes beyond `limit` bytes fail with EFBIG."""
    def apply():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return apply


def render(printed, columns=160, lines=24):
    """The screen a terminal shows after `printed` (UTF-8 bytes): its lines,
    trailing blanks dropped, and the cursor's (column, row)."""
    # Imported here: the pipe test needs no emulator, and runs where none is.
    import pyte
    screen = pyte.Screen(columns, lines)
    stream = pyte.Stream(screen)
    stream.feed(printed.decode("utf-8"))
    return [line.rstrip() for line in screen.display], (screen.cursor.x, screen.cursor.y)


@needs_host("a pseudo-terminal, preloading and the host's locales")
class ProgressOnTerminalTest(ToolTestCase):

    def setUp(self):
        self.work = Workdir(self)
        write_slow_input(self.work.join("slow.wav"))
        self.small = wav_bytes(sample_data(500))
        self.work.write("small.wav", self.small)

    def run_slowed_on_terminal(self, args, preexec_fn=None, stdin=b"\n", delay_ms=READ_DELAY_MS):
        """The slowed tool with standard output on a pseudo-terminal, input
        and error on pipes. Returns (status, printed bytes, seconds from the
        start to the first progress byte or None, seconds in all)."""
        started = time.monotonic()
        status, printed, errors, arrivals = run_on_terminal(args, self.work.path, stdin, slow_env(delay_ms),
                                                            preexec_fn)
        ended = time.monotonic()
        self.assertEqual(errors, b"")
        first = PROGRESS_LINE.search(printed)
        first_at = None
        if first is not None:
            first_at = next(t for t, offset, chunk in arrivals if offset + len(chunk) > first.start()) - started
        return status, printed, first_at, ended - started

    def test_progress_then_the_screen_reads_as_without_it(self):
        cases = [
            # name, inputs, size limit for files written, what is printed
            # before the slow file's conversion, then after it starts
            ("the next input converts", ["slow.wav", "small.wav"], None,
             [], [("converted", "slow.wav"), ("converted", "small.wav"), "all_done"]),
            ("the next input fails", ["slow.wav", "missing.wav"], None,
             [], [("converted", "slow.wav"), ("open_failed", "missing.wav"), "all_done"]),
            ("the slow file fails midway", ["slow.wav", "small.wav"], 24 * MIB,
             [], [("write_failed", "slow_16.wav"), ("converted", "small.wav"), "all_done"]),
            # A text printed before, its line ended: the line below is free.
            ("after a printed line", ["x.txt", "slow.wav"], None,
             [("bad_extension", "x.txt")], [("converted", "slow.wav"), "all_done"]),
        ]
        for name, args, limit, texts_before, texts in cases:
            with self.subTest(name):
                status, printed, first_at, elapsed = self.run_slowed_on_terminal(
                    args, file_size_limit(limit) if limit else None)
                self.assertEqual(status, 0)
                head = out(*texts_before, encoding="utf-8").replace(b"\n", b"\r\n")
                expected = head + out(*texts, encoding="utf-8").replace(b"\n", b"\r\n")

                # Without the progress lines and their erases, exactly the
                # texts; each erase follows a line, and comes before the
                # first text after it.
                self.assertEqual(PROGRESS_LINE.sub(b"", printed.replace(ERASE, b"")), expected)
                self.assertTrue(printed.startswith(head), printed)
                rest = printed[len(head):]
                before_first_text = rest[:rest.index(out(texts[0], encoding="utf-8").split(b"\n")[0])]
                self.assertTrue(before_first_text.endswith(ERASE), before_first_text)
                self.assertEqual(printed.count(ERASE), 1, printed)

                # A few updates, each a percentage higher than the last, and
                # no more than the clock allows: never one per block.
                lines = PROGRESS_LINE.findall(before_first_text)
                self.assertEqual(before_first_text, b"".join(b"\r" + p + b"%" for p in lines) + ERASE)
                percents = [int(p) for p in lines]
                self.assertGreaterEqual(len(percents), 2, printed)
                self.assertEqual(percents, sorted(set(percents)))
                self.assertLessEqual(percents[-1], 100)
                self.assertLessEqual(len(percents), (elapsed - FIRST_SHOW_S) / UPDATE_S + 1)
                self.assertGreaterEqual(first_at, FIRST_SHOW_S)

                # The screen, as the terminal renders it, with the cursor.
                self.assertEqual(render(printed), render(expected))

                # The files are those of a run without progress.
                made = sorted(os.listdir(self.work.path))
                self.assertEqual(made, sorted(["slow.wav", "small.wav"]
                                              + (["slow_16.wav"] if limit is None else [])
                                              + (["small_16.wav"] if "small.wav" in args else [])))
                if limit is None:
                    self.assertEqual(os.path.getsize(self.work.join("slow_16.wav")), 44 + SLOW_DATA // 3 * 2)
                    os.remove(self.work.join("slow_16.wav"))
                if "small.wav" in args:
                    self.assertEqual(self.work.read("small_16.wav"), expected_16bit(self.small))
                    os.remove(self.work.join("small_16.wav"))

    def test_last_figure_is_100_percent(self):
        # Three blocks of samples, each read made to take longer than the
        # time between two updates: whenever the line first shows, the
        # update after the last block is due, and it shows the whole file.
        data = wav_bytes(sample_data(3 * BLOCK_FRAMES))
        self.work.write("paced.wav", data)
        status, printed, _, _ = self.run_slowed_on_terminal(["paced.wav"], delay_ms=PACED_READ_DELAY_MS)
        self.assertEqual(status, 0)
        texts = out(("converted", "paced.wav"), "all_done", encoding="utf-8").replace(b"\n", b"\r\n")
        self.assertTrue(printed.endswith(texts), printed)
        progress = printed[:-len(texts)]
        figures = re.findall(rb"\r(\d+)%", progress)
        self.assertEqual(progress, b"".join(b"\r" + f + b"%" for f in figures) + ERASE)
        self.assertEqual(figures[-1], b"100")
        self.assertEqual(self.work.read("paced_16.wav"), expected_16bit(data))

    def start_on_own_terminal(self, args):
        """The slowed tool with the pseudo-terminal as its controlling
        terminal, its input and its output, as in a shell; error on a pipe.
        Returns (process, master)."""
        master, slave = os.openpty()

        def own_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        process = subprocess.Popen(command(args), cwd=self.work.path, env=slow_env(),
                                   stdin=slave, stdout=slave, stderr=subprocess.PIPE, preexec_fn=own_terminal)
        os.close(slave)
        return process, master

    def end(self, process, master):
        if process.poll() is None:
            process.kill()
            process.wait()
        process.stderr.close()
        os.close(master)

    def test_after_the_question(self):
        # Typed (or dropped) on the terminal, the answer's echo ends the
        # question's line: the progress line has a line of its own.
        process, master = self.start_on_own_terminal([])
        try:
            question = out("choose", encoding="utf-8")
            printed, _ = read_terminal(master, process, until=question)
            os.write(master, b"slow.wav\n")
            closing = out("all_done", encoding="utf-8").replace(b"\n", b"\r\n")
            rest, _ = read_terminal(master, process, until=closing)
            printed += rest
            os.write(master, b"\n")
            rest, _ = read_terminal(master, process)
            printed += rest
            self.assertEqual(process.wait(timeout=RUN_TIMEOUT), 0)
            self.assertEqual(process.stderr.read(), b"")
        finally:
            self.end(process, master)
        # The terminal echoes each typed line end as CR LF.
        expected = (question + b"slow.wav\r\n"
                    + out(("converted", "slow.wav"), "all_done", encoding="utf-8").replace(b"\n", b"\r\n")
                    + b"\r\n")
        self.assertRegex(printed, rb"\r\n\r(100|[1-9]?\d)%")
        self.assertEqual(PROGRESS_LINE.sub(b"", printed.replace(ERASE, b"")), expected)
        self.assertEqual(render(printed), render(expected))

        # Answered through a pipe, nothing ends the question's line, and the
        # file's text follows on it: no progress line, which would wipe it.
        os.remove(self.work.join("slow_16.wav"))
        status, printed, _, _ = self.run_slowed_on_terminal([], stdin=b"slow.wav\n\n")
        self.assertEqual(status, 0)
        self.assertEqual(printed, out("choose", ("converted", "slow.wav"), "all_done",
                                      encoding="utf-8").replace(b"\n", b"\r\n"))
        self.assertEqual(os.path.getsize(self.work.join("slow_16.wav")), 44 + SLOW_DATA // 3 * 2)

    def test_ctrl_c_leaves_a_clean_line(self):
        # Ctrl+C typed on the terminal sends SIGINT, and the terminal echoes
        # "^C" where the cursor is.
        process, master = self.start_on_own_terminal(["slow.wav", "small.wav"])
        try:
            printed, _ = read_terminal(master, process, until=b"%")
            self.assertIsNone(process.poll(), "the conversion ended before its progress showed")
            self.assertRegex(printed, rb"^\r(100|[1-9]?\d)%$")
            os.write(master, b"\x03")
            rest, _ = read_terminal(master, process)
            printed += rest
            self.assertEqual(process.wait(timeout=RUN_TIMEOUT), -signal.SIGINT)
            self.assertEqual(process.stderr.read(), b"")
        finally:
            self.end(process, master)
        self.assertTrue(printed.endswith(ERASE), printed)
        lines, (column, row) = render(printed)
        self.assertEqual(column, 0)
        self.assertEqual(lines[row], "")
        self.assertEqual(lines, [""] * len(lines))
        # The temporary file is gone, and the rest of the batch never ran.
        self.assertEqual(sorted(os.listdir(self.work.path)), ["slow.wav", "small.wav"])


class ProgressThroughPipeTest(ToolTestCase):
    """Runs under Wine too: the Windows build sees no console there."""

    def test_no_progress_bytes_through_a_pipe(self):
        work = Workdir(self)
        write_slow_input(work.join("slow.wav"))
        small = wav_bytes(sample_data(500))
        work.write("small.wav", small)
        cases = [
            # name, inputs, what is printed
            ("the next input converts", ["slow.wav", "small.wav"],
             [("converted", "slow.wav"), ("converted", "small.wav"), "all_done"]),
            ("the next input fails", ["slow.wav", "missing.wav"],
             [("converted", "slow.wav"), ("open_failed", "missing.wav"), "all_done"]),
        ]
        for name, args, texts in cases:
            with self.subTest(name):
                started = time.monotonic()
                result = subprocess.run(command(args), cwd=work.path, input=b"\n", stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, env=slow_env(), timeout=RUN_TIMEOUT)
                elapsed = time.monotonic() - started
                self.assert_run(result, out(*texts))
                # Slow enough that a terminal would have shown progress.
                self.assertGreater(elapsed, FIRST_SHOW_S + 2 * UPDATE_S)
                self.assertEqual(os.path.getsize(work.join("slow_16.wav")), 44 + SLOW_DATA // 3 * 2)
                os.remove(work.join("slow_16.wav"))
                if "small.wav" in args:
                    self.assertEqual(work.read("small_16.wav"), expected_16bit(small))
                    os.remove(work.join("small_16.wav"))


if __name__ == "__main__":
    unittest.main()
