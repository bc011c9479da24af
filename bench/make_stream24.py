#!/usr/bin/env python3
"""Writes a 24-bit WAV file the way a writer streaming to a pipe leaves it:
data size 0, the samples running to the end of the file, a LIST tag after
them. The last 16 MiB are what a search for appended chunks reads; KIND
chooses what lies there:
    python3 bench/make_stream24.py OUT.wav KIND [DATA_BYTES]
  plain        seeded random samples, stereo
  far_jumps    a JUNK chunk header every 8 bytes, each jumping 400 KiB on,
               mono
  interleaved  headers every 8 bytes jumping a random number of grid steps
               on: many chains woven through each other, mono
  parities     headers every 9 bytes, at odd and even positions, each at a
               frame, jumping a random number of grid steps on, some sizes
               odd and followed by a pad byte, mono
  stereo       headers every 12 bytes (two frames), jumping about 400 KiB
               on, stereo
None of the crafted chains reaches the end of the file: each conversion must
judge them all and keep every byte before the tag as samples.
DATA_BYTES (16 MiB by default) is rounded down to whole frames."""
import random
import struct
import sys

RATE = 48000
TAG = b"LIST" + struct.pack("<I", 4) + b"INFO"
FAR = 400 * 1024


def header(channels):
    block_align = 3 * channels
    return (b"RIFF" + struct.pack("<I", 0) + b"WAVE"
            + b"fmt " + struct.pack("<IHHIIHH", 16, 1, channels, RATE, RATE * block_align, block_align, 24)
            + b"data" + struct.pack("<I", 0))


def grid(length, step, size_of):
    """Chunk headers every `step` bytes; `size_of(position)` gives each size.
    Headers whose chunk would reach the end exactly are left out."""
    body = bytearray(length)
    for at in range(0, length - 8, step):
        size = size_of(at)
        if at + 8 + size + (size & 1) >= length - 8:
            size = 0x00FFFFFF  # past the end of the file: the chain stops
        body[at:at + 8] = b"JUNK" + struct.pack("<I", size)
    return body


def main():
    path, kind = sys.argv[1], sys.argv[2]
    length = int(sys.argv[3]) if len(sys.argv) > 3 else 16 * 1024 * 1024
    generator = random.Random(24)
    channels = 2 if kind in ("plain", "stereo") else 1
    length -= length % (3 * channels)
    if kind == "plain":
        body = generator.randbytes(length)
    elif kind == "far_jumps":
        body = grid(length, 8, lambda at: FAR - 8)
    elif kind == "interleaved":
        body = grid(length, 8, lambda at: 8 * generator.randrange(1, 4096) - 8)
    elif kind == "parities":
        # A chunk with its pad byte is of even length, so a chain keeps the
        # parity of its first position: jumps of 18 bytes stay on the grid.
        # An odd size of 18m - 9 and its pad byte jump as far as 18m - 8.
        body = grid(length, 9, lambda at: 18 * generator.randrange(1, 2048) - 8 - generator.randrange(0, 2))
    elif kind == "stereo":
        body = grid(length, 12, lambda at: 12 * (FAR // 12 + generator.randrange(0, 2)) - 8)
    else:
        sys.exit(f"unknown kind {kind}")
    with open(path, "wb") as out:
        out.write(header(channels) + bytes(body) + TAG)


if __name__ == "__main__":
    main()
