#!/usr/bin/env python3
"""Writes tone24.wav, the sample a newcomer converts first: a quarter of a
second of 48 kHz stereo, 24-bit PCM in a canonical 44-byte-header WAV file,
a 440 Hz sine on the left and a 660 Hz one on the right at half of full
scale, faded in and out over 10 ms so that it starts and ends without a
click. Run from anywhere, it rewrites the file beside this script byte for
byte:

    python3 samples/make_tone24.py
"""
import math
import os
import struct

RATE = 48000
FRAMES = RATE // 4
FADE_FRAMES = RATE // 100
FREQUENCIES = (440.0, 660.0)
AMPLITUDE = 0.5 * (2 ** 23 - 1)


def sample(frame, frequency):
    fade = min(1.0, frame / FADE_FRAMES, (FRAMES - 1 - frame) / FADE_FRAMES)
    return round(AMPLITUDE * fade * math.sin(2 * math.pi * frequency * frame / RATE))


def main():
    data = bytearray()
    for frame in range(FRAMES):
        for frequency in FREQUENCIES:
            # Little-endian two's complement, three bytes.
            data += struct.pack("<i", sample(frame, frequency))[:3]
    channels = len(FREQUENCIES)
    block_align = channels * 3
    header = (b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE"
              + b"fmt " + struct.pack("<IHHIIHH", 16, 1, channels, RATE, RATE * block_align, block_align, 24)
              + b"data" + struct.pack("<I", len(data)))
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "tone24.wav"), "wb") as f:
        f.write(header + data)


if __name__ == "__main__":
    main()
