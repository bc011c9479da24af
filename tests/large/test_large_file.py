"""Large recordings, end to end, each converted whole:

- a RIFF data chunk of about 2.4 GB, a size that only fits the header's
  field read as unsigned (read as a signed number it is negative, and a
  converter that does so writes an empty file while reporting success);
- a 4.5 GiB RF64 file, and a 4.5 GiB RIFF file whose data size is the
  placeholder 0xFFFFFFFF: both give a 3 GiB RIFF output;
- a 3 GiB recording behind a streaming writer's 0x7FFF0000 placeholder;
- a real data chunk of 0x80000010 bytes, followed by a chunk of an unknown
  id and stray bytes, whose RIFF size states the file's exact length;
- a 6.6 GB RF64 file, whose 4.4 GB output is an RF64 file too.

Inputs are sparse (only the headers and a few sample patterns take disk
space); outputs are real. Each test skips itself, saying so, when the
folder's disk has too little room for its input, output and 1 GB more, and
always removes its files. Samples are checked at marked frames (the start, across the offsets
where 32-bit arithmetic or a stated size would stop, the end), everything
else must be zeros from the input's holes.

  WAV16_EXE        the executable (default: build/wav16)
  WAV16_LARGE_DIR  where to put the files (default: the temporary folder)
  WAV16_RUNNER     optional command prefix ("wine" for the Windows build)
  WAV16_NEWLINE    "crlf": line ends expected as CR LF
"""

import json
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

GIB = 2 ** 30
# Room kept free beyond an output's size.
SPARE_ROOM = 1000 ** 3
CHANNELS, RATE = 2, 48000
FRAME = 3 * CHANNELS

CONVERTED = "%sファイルの変換が完了しました\n"
ALL_DONE = "全ての処理が終了しました、終了する場合はENTERを押してください\n"


def pattern(seed, count, top_bit=False):
    """`count` 3-byte sample values that use every byte position, none of
    whose bytes is zero. With `top_bit`, every most significant byte is 0x80
    or more, so that no four bytes of it read as a printable chunk id."""
    values = bytearray()
    x = seed
    for _ in range(count):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        values += struct.pack("<I", x | 0x010101 | (0x800000 if top_bit else 0))[:3]
    return bytes(values)


PATTERN_SAMPLES = 4096


def marks(*first_samples, top_bit_at=()):
    """Sample patterns by the index of their first sample value."""
    return {first: pattern(i + 1, PATTERN_SAMPLES, first in top_bit_at) for i, first in enumerate(first_samples)}


def format_chunk(bits):
    block_align = CHANNELS * bits // 8
    return b"fmt " + struct.pack("<IHHIIHH", 16, 1, CHANNELS, RATE, RATE * block_align, block_align, bits)


def riff_header(data_size_field):
    return b"RIFF" + struct.pack("<I", 0) + b"WAVE" + format_chunk(24) + b"data" + struct.pack("<I", data_size_field)


def rf64_header(data_size):
    ds64 = b"ds64" + struct.pack("<IQQQI", 28, data_size + 72, data_size, data_size // FRAME, 0)
    return b"RF64" + struct.pack("<I", 0xFFFFFFFF) + b"WAVE" + ds64 + format_chunk(24) + b"data" + b"\xff" * 4


def canonical_output_header(data_size):
    return (b"RIFF" + struct.pack("<I", 36 + data_size) + b"WAVE" + format_chunk(16)
            + b"data" + struct.pack("<I", data_size))


def rf64_output_header(data_size):
    ds64 = b"ds64" + struct.pack("<IQQQI", 28, 72 + data_size, data_size, data_size // (2 * CHANNELS), 0)
    return b"RF64" + b"\xff" * 4 + b"WAVE" + ds64 + format_chunk(16) + b"data" + b"\xff" * 4


def top_two_bytes(samples):
    return b"".join(samples[i + 1:i + 3] for i in range(0, len(samples), 3))


class LargeFileTest(unittest.TestCase):
    maxDiff = 2000

    def test_data_chunk_of_2_4_gb_converts_whole(self):
        # Not a multiple of 3: the last two bytes make no whole sample value
        # and are dropped.
        data_size = 2_400_000_002
        samples = data_size // 3
        header = b"RIFF" + struct.pack("<I", 36 + data_size) + riff_header(data_size)[8:]
        self.convert_and_check(
            header, data_size, samples, canonical_output_header(2 * samples),
            marks(0, (2 ** 31 - len(header)) // 3 - PATTERN_SAMPLES // 2, samples // 2, samples - PATTERN_SAMPLES),
            trailing=b"\xee\xee")

    def test_rf64_of_4_5_gib_converts_whole(self):
        # 4 bytes of a last frame cut short follow the whole frames.
        present = 9 * GIB // 2 + 4
        samples = present // FRAME * CHANNELS
        header = rf64_header(present)
        self.convert_and_check(
            header, present, samples, canonical_output_header(2 * samples),
            marks(0, (4 * GIB - len(header)) // 3 - PATTERN_SAMPLES // 2, samples // 2, samples - PATTERN_SAMPLES),
            trailing=b"\xee" * 4)

    def test_riff_placeholder_over_4_gib_converts_whole(self):
        present = 9 * GIB // 2
        samples = present // 3
        header = riff_header(0xFFFFFFFF)
        self.convert_and_check(
            header, present, samples, canonical_output_header(2 * samples),
            marks(0, (4 * GIB - len(header)) // 3 - PATTERN_SAMPLES // 2, samples - PATTERN_SAMPLES))

    def test_recording_behind_a_2_gib_placeholder_converts_whole(self):
        present = 3 * GIB
        samples = present // 3
        stated_end = 0x7FFF0000 // 3 - PATTERN_SAMPLES // 2
        self.convert_and_check(
            riff_header(0x7FFF0000), present, samples, canonical_output_header(2 * samples),
            marks(0, stated_end, samples - PATTERN_SAMPLES, top_bit_at=(stated_end,)))

    def test_real_data_chunk_past_2_gib_vouched_for_by_the_riff_size(self):
        # A data chunk of 2 GiB and a little more is real, not a streaming
        # writer's placeholder: the RIFF size states the file's exact length.
        # A chunk of an unknown id and three stray bytes follow it; neither
        # may reach the output as samples.
        data_size = 0x80000010
        after = b"abcd" + struct.pack("<I", 6) + b"\x7f" * 6 + b"\xee" * 3
        samples = data_size // 3
        header = b"RIFF" + struct.pack("<I", 36 + data_size + len(after)) + riff_header(data_size)[8:]
        # The last pattern also spans the 2 GiB offset, 20 values from the end.
        self.convert_and_check(
            header, data_size + len(after), samples, canonical_output_header(2 * samples),
            marks(0, samples - PATTERN_SAMPLES), trailing=after)

    def test_rf64_output_past_4_gib(self):
        present = 6_600_000_000 // FRAME * FRAME
        samples = present // 3
        header = rf64_header(present)
        output_header = rf64_output_header(2 * samples)
        output_4gib = (4 * GIB - len(output_header)) // 2 - PATTERN_SAMPLES // 2
        self.convert_and_check(
            header, present, samples, output_header,
            marks(0, (4 * GIB - len(header)) // 3 - PATTERN_SAMPLES // 2, output_4gib, samples - PATTERN_SAMPLES),
            clients_read=True)

    def convert_and_check(self, header, present, samples, output_header, patterns, trailing=b"",
                          clients_read=False):
        """Converts a file of `header` then `present` bytes of samples (zeros
        but for `patterns`, and `trailing` at the very end), and checks that
        the output is `output_header` then the 16-bit form of `samples`
        sample values."""
        output_size = len(output_header) + 2 * samples
        input_size = len(header) + present
        # The input is sparse where the file system allows, but may not be.
        needed = input_size + output_size + SPARE_ROOM
        free = shutil.disk_usage(FOLDER).free
        if free < needed:
            self.skipTest("needs %.1f GB free in %s for the %.1f GB input and %.1f GB output, has %.1f GB"
                          % (needed / 1e9, FOLDER, input_size / 1e9, output_size / 1e9, free / 1e9))
        folder = tempfile.mkdtemp(prefix="wav16-large-", dir=FOLDER)
        try:
            input_path = os.path.join(folder, "long.wav")
            output_path = os.path.join(folder, "long_16.wav")
            with open(input_path, "wb") as f:
                f.write(header)
                for first, values in patterns.items():
                    f.seek(len(header) + 3 * first)
                    f.write(values)
                f.truncate(len(header) + present)
                if trailing:
                    f.seek(len(header) + present - len(trailing))
                    f.write(trailing)
            self.assertEqual(os.path.getsize(input_path), input_size)

            # A generous bound that only stops a hang; nothing here is timed.
            result = subprocess.run(RUNNER + [EXE, "long.wav"], cwd=folder, input=b"\n", stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, timeout=1800)
            self.assertEqual(result.stderr, b"")
            self.assertEqual(result.stdout,
                             (CONVERTED % "long.wav" + ALL_DONE).encode("cp932").replace(b"\n", NEWLINE))
            self.assertEqual(result.returncode, 0)
            self.assertEqual(sorted(os.listdir(folder)), ["long.wav", "long_16.wav"])

            self.assertEqual(os.path.getsize(output_path), output_size)
            with open(output_path, "rb") as f:
                self.assertEqual(f.read(len(output_header)), output_header)
                for first, values in patterns.items():
                    with self.subTest(first_sample=first):
                        f.seek(len(output_header) + 2 * first)
                        self.assertEqual(f.read(2 * PATTERN_SAMPLES), top_two_bytes(values))
                # Everything else came from the input's holes: zeros, all of it.
                self.check_zeros_between_patterns(f, len(output_header), output_size, patterns)
            # Through a runner the output's bytes were checked against the
            # same header as on the host; the clients would read them alike.
            if clients_read and not RUNNER:
                self.check_clients_read(output_path, samples // CHANNELS)
        finally:
            shutil.rmtree(folder, True)

    def check_zeros_between_patterns(self, f, header_size, output_size, patterns):
        f.seek(header_size)
        spans = sorted((header_size + 2 * first, header_size + 2 * (first + PATTERN_SAMPLES)) for first in patterns)
        position = header_size
        block = 16 * 1024 * 1024
        while True:
            chunk = f.read(block)
            if not chunk:
                break
            # The patterns hold no zero byte, so every other byte is zero.
            expected_zeros = len(chunk)
            for start, end in spans:
                expected_zeros -= max(0, min(end, position + len(chunk)) - max(start, position))
            if chunk.count(0) != expected_zeros:
                self.fail("unexpected bytes in the output between %d and %d" % (position, position + len(chunk)))
            position += len(chunk)
        self.assertEqual(position, output_size)

    def check_clients_read(self, path, frames):
        """ffprobe and sox read the output's header as 16-bit PCM of
        `frames` frames. sox reads through the whole of a file this size
        for its summary, so it is asked once."""
        probe = json.loads(subprocess.run(
            ["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
             "stream=codec_name,channels,sample_rate,bits_per_sample,duration_ts", "-of", "json", path],
            check=True, stdout=subprocess.PIPE, timeout=300).stdout)["streams"][0]
        self.assertEqual(probe, {"codec_name": "pcm_s16le", "channels": CHANNELS, "sample_rate": str(RATE),
                                 "bits_per_sample": 16, "duration_ts": frames})
        summary = subprocess.run(["sox", "--i", path], check=True, stdout=subprocess.PIPE,
                                 timeout=900).stdout.decode()
        fields = dict(line.split(":", 1) for line in summary.splitlines() if ":" in line)
        fields = {name.strip(): value.strip() for name, value in fields.items()}
        self.assertEqual(fields["Channels"], str(CHANNELS))
        self.assertEqual(fields["Sample Rate"], str(RATE))
        self.assertEqual(fields["Sample Encoding"], "16-bit Signed Integer PCM")
        self.assertIn("= %d samples" % frames, fields["Duration"])

if __name__ == "__main__":
    unittest.main()
