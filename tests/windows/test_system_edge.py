"""What Windows itself does to the tool, end to end under Wine: an output held
open by another process (as virus scanners and the search indexer do for a
moment), a relative name whose full path is longer than MAX_PATH, and Ctrl+C
at any moment of a batch.

Run by scripts/test_windows.sh with the end-to-end harness's variables
(WAV16_EXE, WAV16_RUNNER=wine, WAV16_PATH_STYLE=windows, WAV16_NEWLINE=crlf)
and WAV16_HOLD_FILE, the helper that holds a file open (hold_file_win32.cc).
"""

import os
import random
import signal
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))

from wav16_harness import (DIR, RUN_TIMEOUT, RUNNER, WINDOWS_PATHS, ToolTestCase, Workdir,  # noqa: E402
                           command, expected_16bit, out, run, sample_data, tool_env, wav_bytes)

HOLD_FILE = os.environ.get("WAV16_HOLD_FILE", "")
WINDOWS_UNDER_WINE = RUNNER and WINDOWS_PATHS

# MAX_PATH: the longest path the file functions take without long-path
# support is one unit shorter.
MAX_PATH = 260


def wav24(seed, frames=50):
    return wav_bytes(sample_data(frames, 2, seed))


def poll(condition, seconds, step=0.001):
    """Waits until condition() holds, or `seconds` have passed. Returns its
    last value."""
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(step)


def folder_levels(length):
    """Relative folders, each inside the one before, the last `length`
    characters long, of names of 99 characters or fewer."""
    levels = []
    path = ""
    for letter in "fghjklmn":
        remaining = length - len(path) - (1 if path else 0)
        if remaining <= 0:
            break
        take = min(99, remaining)
        if remaining - take == 1:
            # One character left would be taken by the separator alone.
            take -= 1
        path = os.path.join(path, letter * take) if path else letter * take
        levels.append(path)
    assert len(path) == length, (length, path)
    return levels


def temp_files(folder):
    return sorted(name for name in os.listdir(folder) if "~" in name)


@unittest.skipUnless(WINDOWS_UNDER_WINE and HOLD_FILE, "the Windows build under Wine, with WAV16_HOLD_FILE")
class HeldOutputTest(ToolTestCase):
    """The rename over the output is tried again for about a second while
    another process has the output open."""

    def hold(self, w, name):
        """Starts holding `name` in `w`, sharing nothing; returns the holder,
        which lets go once its standard input is closed."""
        holder = subprocess.Popen(RUNNER + [HOLD_FILE, name], cwd=w.path, stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, env=tool_env())
        self.addCleanup(holder.wait, RUN_TIMEOUT)
        self.addCleanup(holder.stdout.close)
        self.addCleanup(holder.stdin.close)
        self.assertEqual(holder.stdout.readline(), b"held\r\n")
        return holder

    def start_tool(self, w, args):
        tool = subprocess.Popen(command(args), cwd=w.path, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=tool_env())
        self.addCleanup(lambda: tool.poll() is None and tool.kill())
        return tool

    def finish(self, tool):
        stdout, stderr = tool.communicate(b"\n", timeout=RUN_TIMEOUT)
        return subprocess.CompletedProcess(tool.args, tool.returncode, stdout, stderr)

    def test_released_after_a_moment(self):
        w = Workdir(self)
        data = wav24(1)
        w.write("a.wav", data)
        w.write("a_16.wav", b"earlier output")
        holder = self.hold(w, "a_16.wav")
        tool = self.start_tool(w, ["a.wav"])
        # The temporary file is complete a moment after it appears; the tool
        # is then trying to put it in the output's place.
        self.assertTrue(poll(lambda: temp_files(w.path), RUN_TIMEOUT))
        time.sleep(0.2)
        # Still waiting: neither given up (the temporary file would be gone)
        # nor done.
        self.assertEqual(len(temp_files(w.path)), 1)
        self.assertEqual(w.read("a_16.wav"), b"earlier output")
        holder.stdin.close()
        self.assert_run(self.finish(tool), out(("converted", "a.wav"), "all_done"))
        self.assert_files(w, {"a.wav": data, "a_16.wav": expected_16bit(data)})

    def test_held_for_longer(self):
        w = Workdir(self)
        data = wav24(2)
        second = wav24(3)
        w.write("a.wav", data)
        w.write("b.wav", second)
        w.write("a_16.wav", b"earlier output")
        holder = self.hold(w, "a_16.wav")
        started = time.monotonic()
        # Held until the tool has ended: the output is not written, the
        # temporary file is removed, and the batch goes on.
        result = self.finish(self.start_tool(w, ["a.wav", "b.wav"]))
        took = time.monotonic() - started
        holder.stdin.close()
        self.assert_run(result, out(("write_failed", "a_16.wav"), ("converted", "b.wav"), "all_done"))
        self.assert_files(w, {"a.wav": data, "b.wav": second, "a_16.wav": b"earlier output",
                              "b_16.wav": expected_16bit(second)})
        # It did wait, about a second, before it gave up.
        self.assertGreaterEqual(took, 1.0)


@unittest.skipUnless(WINDOWS_UNDER_WINE, "the Windows build under Wine")
class LongFullPathTest(ToolTestCase):
    """A relative name within the tool's limit, from a folder deep enough
    that the full path is longer than MAX_PATH: Windows takes it only in its
    `\\\\?\\` form. (Wine takes it in either form; the form itself is checked
    by the unit tests.)"""

    # The length of the working folder's full path, "Z:" included: as long
    # as Windows lets it be (shorter than MAX_PATH - 12, which leaves room
    # for a name of 8.3 form), so that the checkout may lie deep.
    WORKING_FOLDER = MAX_PATH - 13

    def test_relative_name_from_a_deep_folder(self):
        w = Workdir(self)
        # The working folder stays within MAX_PATH, as Windows requires of
        # it, whatever the folder the test runs in: the temporary folder lies
        # in the checkout, whose path may be long. The folders made in it are
        # sized from that path, to a working folder of WORKING_FOLDER units.
        base = len("Z:" + w.path + "\\")
        self.assertLess(base, self.WORKING_FOLDER,
                        "the temporary folder %s is too deep for this test; run it from a shorter path" % w.path)
        levels = folder_levels(self.WORKING_FOLDER - base)
        deep = levels[-1]
        name = os.path.join("h" * 100, "i" * 100, "take.wav")
        cwd = os.path.join(w.path, deep)
        full = "Z:" + os.path.join(cwd, name)
        self.assertEqual(len("Z:" + cwd), self.WORKING_FOLDER)
        self.assertGreater(len(full), MAX_PATH + 20)
        data = wav24(4)
        w.write(os.path.join(deep, name), data)
        w.write(os.path.join(deep, "h" * 100, "i" * 100, "take_16.wav"), b"earlier output")

        result = run([name], cwd)
        self.assert_run(result, out(("converted", name.replace("/", "\\")), "all_done"))
        self.assert_files(w, dict({level: DIR for level in levels}, **{
            os.path.join(deep, "h" * 100): DIR,
            os.path.join(deep, "h" * 100, "i" * 100): DIR,
            os.path.join(deep, name): data,
            os.path.join(deep, "h" * 100, "i" * 100, "take_16.wav"): expected_16bit(data),
        }))


@unittest.skipUnless(WINDOWS_UNDER_WINE, "the Windows build under Wine")
class InterruptTest(ToolTestCase):
    """Ctrl+C at random moments of a batch of small files never leaves a
    temporary file, nor a partial output. Wine turns a SIGINT into the console
    event that Ctrl+C makes on Windows: CTRL_C_EVENT, on a thread of its own
    beside the main one."""

    FILES = 40
    RUNS = 50

    def outputs(self, w):
        return [name for name in os.listdir(w.path) if name.endswith("_16.wav")]

    def run_batch(self, w, inputs, delay=None):
        """Runs the tool over `inputs`; with `delay`, sends SIGINT that long
        after the first output appears. Returns the finished process, and the
        time from the first output to the last (or to the interrupt)."""
        for name in os.listdir(w.path):
            if name not in inputs:
                os.remove(w.join(name))
        tool = subprocess.Popen(command(sorted(inputs)), cwd=w.path, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=tool_env())
        try:
            poll(lambda: tool.poll() is not None or self.outputs(w), RUN_TIMEOUT)
            first_output = time.monotonic()
            if delay is None:
                poll(lambda: tool.poll() is not None or len(self.outputs(w)) == len(inputs), RUN_TIMEOUT)
            else:
                time.sleep(delay)
                tool.send_signal(signal.SIGINT)
            span = time.monotonic() - first_output
            stdout, stderr = tool.communicate(b"\n", timeout=RUN_TIMEOUT)
        finally:
            if tool.poll() is None:
                tool.kill()
                tool.wait()
        return subprocess.CompletedProcess(tool.args, tool.returncode, stdout, stderr), span

    def test_interrupts_leave_no_temporary_file(self):
        w = Workdir(self)
        inputs = {}
        for i in range(self.FILES):
            inputs["f%02d.wav" % i] = wav24(i + 1, frames=2000)
            w.write("f%02d.wav" % i, inputs["f%02d.wav" % i])
        expected_outputs = {name[:-4] + "_16.wav": expected_16bit(data) for name, data in inputs.items()}
        whole = out(*[("converted", name) for name in sorted(inputs)], "all_done")

        # How long the batch runs once it has begun to write, uninterrupted:
        # the interrupts fall anywhere in that time.
        result, span = self.run_batch(w, inputs)
        self.assert_run(result, whole)

        rng = random.Random(17)
        interrupted_midway = 0
        started = time.monotonic()
        for attempt in range(self.RUNS):
            # Two minutes or so on a busy machine: say how far it is.
            if attempt and attempt % 10 == 0:
                print("interrupts: %d of %d done, %.0f s" % (attempt, self.RUNS, time.monotonic() - started),
                      flush=True)
            delay = rng.uniform(0, span)
            result, _ = self.run_batch(w, inputs, delay)
            context = "run %d, SIGINT %.3f s after the first output" % (attempt, delay)
            # Wine's default handler ends the process with status 0.
            self.assertEqual(result.returncode, 0, context)
            # Nothing from the tool. Wine itself may say something about a
            # thread it was still starting as the process ended ("wine client
            # error:...").
            tool_stderr = [line for line in result.stderr.splitlines() if not line.startswith(b"wine")]
            self.assertEqual(tool_stderr, [], context)
            # Whatever was printed came in order.
            self.assertTrue(whole.startswith(result.stdout), context)
            names = set(os.listdir(w.path))
            self.assertEqual(temp_files(w.path), [], context)
            # Only inputs and complete outputs.
            for name in names - set(inputs):
                self.assertIn(name, expected_outputs, context)
                self.assertEqual(w.read(name), expected_outputs[name], context)
            if len(names) < 2 * self.FILES:
                interrupted_midway += 1
        # Enough of the interrupts fell inside the batch to mean something.
        self.assertGreaterEqual(interrupted_midway, self.RUNS // 4)


if __name__ == "__main__":
    unittest.main()
