#!/usr/bin/env python3
"""Writes a canonical 24-bit stereo 96 kHz WAV file (44-byte header) whose
sample bytes come from a seeded generator, so every run gets the same file:
    python3 bench/make_wav24.py OUT.wav DATA_BYTES [--sparse]
DATA_BYTES is rounded down to whole stereo frames (6 bytes) and to what a
32-bit data size can state. With --sparse the samples are a hole of zeros
that takes no disk space (for a memory check on a file of several GiB)."""
import random
import struct
import sys

CHANNELS = 2
RATE = 96000
BITS = 24
CHUNK = 1 << 22
MAX_CHUNK_SIZE = 0xFFFFFFFF


def main():
    path, data_bytes = sys.argv[1], int(sys.argv[2])
    sparse = "--sparse" in sys.argv[3:]
    block_align = CHANNELS * BITS // 8
    data_bytes = min(data_bytes, MAX_CHUNK_SIZE)
    data_bytes -= data_bytes % block_align
    riff_size = min(36 + data_bytes, MAX_CHUNK_SIZE)
    header = (b"RIFF" + struct.pack("<I", riff_size) + b"WAVE"
              + b"fmt " + struct.pack("<IHHIIHH", 16, 1, CHANNELS, RATE, RATE * block_align, block_align, BITS)
              + b"data" + struct.pack("<I", data_bytes))
    with open(path, "wb") as out:
        out.write(header)
        if sparse:
            out.truncate(len(header) + data_bytes)
            return
        generator = random.Random(24)
        left = data_bytes
        while left > 0:
            n = min(CHUNK, left)
            out.write(generator.randbytes(n))
            left -= n


if __name__ == "__main__":
    main()
