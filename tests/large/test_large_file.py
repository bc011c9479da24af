"""The 2-4 GiB path, end to end: a recording whose data chunk is about
2.4 GB, a size that only fits the header's field read as unsigned, converts
whole. Read as a signed number that size is negative, and a converter that
does so writes an empty file while reporting success.

The input is sparse (only the header and a few sample patterns take disk
space); the 1.6 GB output is real. The test skips itself, saying so, when
the folder's disk has less than 5 GB free, and always removes both files.

  WAV16_EXE        the executable (default: build/wav16)
  WAV16_LARGE_DIR  where to put the files (default: the temporary folder)
  WAV16_RUNNER     optional command prefix ("wine" for the Windows build)
  WAV16_NEWLINE    "crlf": line ends expected as CR LF
"""

import os
import shlex
import shutil
import struct
import subprocess
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
EXE = os.environ.get("WAV16_EXE") or os.path.join(ROOT, "build", "wav16")
# The Windows build runs under Wine, whose C runtime writes CR LF: the same
# variables as the end-to-end suite (tests/e2e/wav16_harness.py).
RUNNER = shlex.split(os.environ.get("WAV16_RUNNER", ""))
NEWLINE = b"\r\n" if os.environ.get("WAV16_NEWLINE", "") == "crlf" else b"\n"
FOLDER = os.environ.get("WAV16_LARGE_DIR") or tempfile.gettempdir()

NEEDED_FREE = 5 * 1000 ** 3
# Not a multiple of 3: the last two bytes make no whole sample value and are
# dropped.
DATA_SIZE = 2_400_000_002
SAMPLE_COUNT = DATA_SIZE // 3
OUTPUT_SIZE = 44 + 2 * SAMPLE_COUNT
CHANNELS, RATE = 2, 48000
HEADER_SIZE = 44

CONVERTED = "%sファイルの変換が完了しました\n"
ALL_DONE = "全ての処理が終了しました、終了する場合はENTERを押してください\n"


def pattern(seed, count):
    """`count` 3-byte sample values that use every byte position, none of
    whose bytes is zero."""
    values = bytearray()
    x = seed
    for _ in range(count):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        values += struct.pack("<I", x | 0x010101)[:3]
    return bytes(values)


# Sample patterns by the index of their first sample value: the start, the
# samples across the input's 2 GiB offset (where a signed 32-bit offset would
# turn negative), the middle, and the very end.
PATTERN_SAMPLES = 4096
TWO_GIB_SAMPLE = (2 ** 31 - HEADER_SIZE) // 3 - PATTERN_SAMPLES // 2
PATTERNS = {
    0: pattern(1, PATTERN_SAMPLES),
    TWO_GIB_SAMPLE: pattern(2, PATTERN_SAMPLES),
    SAMPLE_COUNT // 2: pattern(3, PATTERN_SAMPLES),
    SAMPLE_COUNT - PATTERN_SAMPLES: pattern(4, PATTERN_SAMPLES),
}
TRAILING_BYTES = b"\xee\xee"  # the incomplete last sample value


def input_header():
    block_align = CHANNELS * 3
    return (b"RIFF" + struct.pack("<I", 36 + DATA_SIZE) + b"WAVE"
            + b"fmt " + struct.pack("<IHHIIHH", 16, 1, CHANNELS, RATE, RATE * block_align, block_align, 24)
            + b"data" + struct.pack("<I", DATA_SIZE))


def expected_header():
    data_size = 2 * SAMPLE_COUNT
    return (b"RIFF" + struct.pack("<I", 36 + data_size) + b"WAVE"
            + b"fmt " + struct.pack("<IHHIIHH", 16, 1, CHANNELS, RATE, RATE * CHANNELS * 2, CHANNELS * 2, 16)
            + b"data" + struct.pack("<I", data_size))


def top_two_bytes(samples):
    return b"".join(samples[i + 1:i + 3] for i in range(0, len(samples), 3))


class LargeFileTest(unittest.TestCase):
    maxDiff = 2000

    def test_data_chunk_of_2_4_gb_converts_whole(self):
        free = shutil.disk_usage(FOLDER).free
        if free < NEEDED_FREE:
            self.skipTest("needs 5 GB free in %s for the 2.4 GB input and 1.6 GB output, has %.1f GB"
                          % (FOLDER, free / 1e9))
        folder = tempfile.mkdtemp(prefix="wav16-large-", dir=FOLDER)
        try:
            self.convert_and_check(folder)
        finally:
            shutil.rmtree(folder, True)

    def convert_and_check(self, folder):
        input_path = os.path.join(folder, "long.wav")
        output_path = os.path.join(folder, "long_16.wav")
        with open(input_path, "wb") as f:
            f.write(input_header())
            for first, samples in PATTERNS.items():
                f.seek(HEADER_SIZE + 3 * first)
                f.write(samples)
            f.seek(HEADER_SIZE + 3 * SAMPLE_COUNT)
            f.write(TRAILING_BYTES)
        self.assertEqual(os.path.getsize(input_path), HEADER_SIZE + DATA_SIZE)

        # A generous bound that only stops a hang; nothing here is timed.
        result = subprocess.run(RUNNER + [EXE, "long.wav"], cwd=folder, input=b"\n", stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=1800)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.stdout, (CONVERTED % "long.wav" + ALL_DONE).encode("cp932").replace(b"\n", NEWLINE))
        self.assertEqual(result.returncode, 0)
        self.assertEqual(sorted(os.listdir(folder)), ["long.wav", "long_16.wav"])

        self.assertEqual(os.path.getsize(output_path), OUTPUT_SIZE)
        with open(output_path, "rb") as f:
            self.assertEqual(f.read(HEADER_SIZE), expected_header())
            for first, samples in PATTERNS.items():
                with self.subTest(first_sample=first):
                    f.seek(HEADER_SIZE + 2 * first)
                    self.assertEqual(f.read(2 * PATTERN_SAMPLES), top_two_bytes(samples))
            # Everything else came from the input's holes: zeros, all of it.
            self.check_zeros_between_patterns(f)

    def check_zeros_between_patterns(self, f):
        f.seek(HEADER_SIZE)
        patterns = sorted((HEADER_SIZE + 2 * first, HEADER_SIZE + 2 * (first + PATTERN_SAMPLES))
                          for first in PATTERNS)
        position = HEADER_SIZE
        block = 16 * 1024 * 1024
        while True:
            chunk = f.read(block)
            if not chunk:
                break
            # The patterns hold no zero byte, so every other byte is zero.
            expected_zeros = len(chunk)
            for start, end in patterns:
                expected_zeros -= max(0, min(end, position + len(chunk)) - max(start, position))
            if chunk.count(0) != expected_zeros:
                self.fail("unexpected bytes in the output between %d and %d" % (position, position + len(chunk)))
            position += len(chunk)
        self.assertEqual(position, OUTPUT_SIZE)


if __name__ == "__main__":
    unittest.main()
