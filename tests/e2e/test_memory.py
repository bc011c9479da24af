"""The peak resident memory of a run, as GNU time reports it (the `%M` of
/usr/bin/time, Debian's time package): a small conversion stays within
PEAK_RSS_BOUND_KIB. What a run holds is the C library and the loader, the
executable, one fixed pair of buffers and a stack; a C++ runtime pulled in
by some construct of the code (a function-local static's guard, an
exception, a stream) maps libstdc++, libgcc_s and libm into every run as
well, about 1.4 MiB more (4.1 MiB against 2.7 MiB).

The run is measured through /usr/bin/time, which starts the tool itself: a
process forked from this Python counts Python's own pages (some 14 MiB) in
its peak until it execs the tool, and so would any figure read back here.
"""

import os
import subprocess
import unittest

from wav16_harness import (EXE, RUN_TIMEOUT, ToolTestCase, Workdir, command, expected_16bit, needs_host, out,
                           sample_data, tool_env, wav_bytes)

GNU_TIME = "/usr/bin/time"
# Kibibytes. A Release build converting a small file peaks at about
# 2,700 KiB here; with the C++ runtime linked too, at about 4,150 KiB.
PEAK_RSS_BOUND_KIB = 3400
RUNS = 3
SANITIZED = ("the sanitizers keep shadow memory and a quarantine of their own: "
             "the bound is for a build without them")


def is_sanitized(path):
    """Whether the executable at `path` was built with AddressSanitizer."""
    with open(path, "rb") as f:
        return b"__asan_init" in f.read()


class PeakMemoryTest(ToolTestCase):

    @needs_host("the peak memory measured would be Wine's own")
    def test_a_small_conversion_stays_within_the_bound(self):
        """Converting a tenth of a second of stereo: exit status 0, the
        texts and the output exact, and the smallest peak resident memory
        of three runs within PEAK_RSS_BOUND_KIB."""
        if is_sanitized(EXE):
            self.skipTest(SANITIZED)
        self.assertTrue(os.access(GNU_TIME, os.X_OK), f"{GNU_TIME} is missing: install Debian's time package")
        work = Workdir(self)
        source = wav_bytes(sample_data(4800, 2), 2, 48000)
        work.write("rec.wav", source)
        report = work.join("peak.txt")
        peaks = []
        for _ in range(RUNS):
            result = subprocess.run([GNU_TIME, "-f", "%M", "-o", report] + command(["rec.wav"]), cwd=work.path,
                                    input=b"\n", stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=tool_env(),
                                    timeout=RUN_TIMEOUT)
            self.assert_run(result, out(("converted", "rec.wav"), "all_done"))
            self.assertEqual(work.read("rec_16.wav"), expected_16bit(source))
            with open(report, "rb") as f:
                peaks.append(int(f.read().split()[-1]))
            os.remove(work.join("rec_16.wav"))
            os.remove(report)
        self.assertLessEqual(min(peaks), PEAK_RSS_BOUND_KIB,
                             f"peak resident memory of {RUNS} runs: {peaks} KiB; the bound is {PEAK_RSS_BOUND_KIB}")
        self.assert_files(work, {"rec.wav": source})


if __name__ == "__main__":
    unittest.main()
