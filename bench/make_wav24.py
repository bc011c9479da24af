#!/usr/bin/env python3
"""Writes a canonical 24-bit stereo 96 kHz WAV file (44-byte header) whose
sample bytes come from a seeded generator, so every run gets the same file:
    python3 bench/make_wav24.py OUT.wav DATA_BYTES
DATA_BYTES is rounded down to whole stereo frames (6 bytes)."""
import random
import struct
import sys

CHANNELS = 2
RATE = 96000
BITS = 24
CHUNK = 1 << 22


def main():
    path, data_bytes = sys.argv[1], int(sys.argv[2])
    block_align = CHANNELS * BITS // 8
    data_bytes -= data_bytes % block_align
    header = (b"RIFF" + struct.pack("<I", 36 + data_bytes) + b"WAVE"
              + b"fmt " + struct.pack("<IHHIIHH", 16, 1, CHANNELS, RATE, RATE * block_align, block_align, BITS)
              + b"data" + struct.pack("<I", data_bytes))
    generator = random.Random(24)
    with open(path, "wb") as out:
        out.write(header)
        left = data_bytes
        while left > 0:
            n = min(CHUNK, left)
            out.write(generator.randbytes(n))
            left -= n


if __name__ == "__main__":
    main()
