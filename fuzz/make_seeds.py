#!/usr/bin/env python3
"""Writes the fuzzer's seed corpus (fuzz/corpus/): one small file for each
way WAV files are laid out in the wild and each way they go wrong. The files
are committed; run this again only to change the set."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = bytes([0x12, 0x34, 0x56, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xAB, 0xCD, 0x7F])


def chunk(cid, body, size=None):
    out = cid + struct.pack("<I", len(body) if size is None else size) + body
    return out + (b"\0" if len(body) % 2 else b"")


def fmt(tag=1, channels=1, rate=44100, bits=24, align=None):
    align = channels * 3 if align is None else align
    return struct.pack("<HHIIHH", tag, channels, rate, rate * align, align, bits)


def riff(chunks, size=None):
    return b"RIFF" + struct.pack("<I", len(chunks) + 4 if size is None else size) + b"WAVE" + chunks


def rf64(chunks, cid=b"RF64"):
    return cid + struct.pack("<I", 0xFFFFFFFF) + b"WAVE" + chunks


def ds64(data_size, table=b""):
    """A ds64 body: RIFF size, data size, sample count, table length, table."""
    return struct.pack("<QQQI", data_size + 100, data_size, data_size // 3, len(table) // 12) + table


PLACEHOLDER = struct.pack("<I", 0xFFFFFFFF)
EXT = fmt(0xFFFE, 2, 48000, 24, 6) + struct.pack("<HHI", 22, 24, 3) + bytes.fromhex("0100000000001000800000aa00389b71")
CANONICAL = riff(chunk(b"fmt ", fmt()) + chunk(b"data", SAMPLES[:12]))

SEEDS = {
    "canonical": CANONICAL,
    "canonical_stereo": riff(chunk(b"fmt ", fmt(1, 2, 96000)) + chunk(b"data", SAMPLES[:12])),
    "extensible_fact_list": riff(chunk(b"fmt ", EXT) + chunk(b"fact", struct.pack("<I", 2))
                                 + chunk(b"LIST", b"INFOISFT" + struct.pack("<I", 5) + b"Lavf\0\0")
                                 + chunk(b"data", SAMPLES[:12])),
    "chunks_before_fmt_and_data": riff(chunk(b"bext", b" " * 40) + chunk(b"JUNK", bytes(28)) + chunk(b"fmt ", fmt())
                                       + chunk(b"iXML", b"<BWFXML/>") + chunk(b"data", SAMPLES)),
    "odd_chunk_pad_byte": riff(chunk(b"fmt ", fmt()) + chunk(b"odd ", b"abc") + chunk(b"data", SAMPLES)),
    "odd_data_size": riff(chunk(b"fmt ", fmt()) + chunk(b"data", SAMPLES[:13])),
    "fmt_18_bytes": riff(chunk(b"fmt ", fmt() + b"\0\0") + chunk(b"data", SAMPLES)),
    "second_fmt": riff(chunk(b"fmt ", fmt()) + chunk(b"fmt ", fmt(1, 1, 8000, 16, 2)) + chunk(b"data", SAMPLES)),
    "truncated_data": riff(chunk(b"fmt ", fmt()) + chunk(b"data", b"", size=300) + SAMPLES[:10], size=0),
    "truncated_header": CANONICAL[:30],
    "huge_data_size": riff(chunk(b"fmt ", fmt()) + chunk(b"data", b"", size=0xFFFFFFFF) + SAMPLES, size=0xFFFFFFFF),
    "streaming_placeholder": riff(chunk(b"fmt ", fmt()) + chunk(b"data", b"", size=0x7FFFF000) + SAMPLES, size=0),
    "huge_chunk_before_data": riff(chunk(b"fmt ", fmt()) + chunk(b"LIST", b"", size=0xFFFFFFF1) + chunk(b"data", SAMPLES)),
    "data_size_zero": riff(chunk(b"fmt ", fmt()) + chunk(b"data", b"")),
    "sixteen_bit": riff(chunk(b"fmt ", fmt(1, 2, 44100, 16, 4)) + chunk(b"data", SAMPLES[:12])),
    "24_in_32": riff(chunk(b"fmt ", fmt(1, 2, 44100, 24, 8)) + chunk(b"data", SAMPLES[:12])),
    "short_fmt": riff(chunk(b"fmt ", fmt()[:14]) + chunk(b"data", SAMPLES)),
    "data_before_fmt": riff(chunk(b"data", SAMPLES) + chunk(b"fmt ", fmt())),
    "no_data": riff(chunk(b"fmt ", fmt()) + chunk(b"LIST", bytes(4))),
    "many_channels": riff(chunk(b"fmt ", fmt(1, 0x4001, 48000, 24, 3)) + chunk(b"data", SAMPLES)),
    "zero_channels": riff(chunk(b"fmt ", fmt(1, 0, 48000, 24, 3)) + chunk(b"data", SAMPLES)),
    "stereo_last_frame_cut": riff(chunk(b"fmt ", fmt(1, 2, 48000)) + chunk(b"data", SAMPLES[:10])),
    "pipe_size_zero": riff(chunk(b"fmt ", fmt(1, 2, 48000)) + chunk(b"data", b"", size=0) + SAMPLES, size=0),
    "placeholder_7fff0000_then_list": riff(chunk(b"fmt ", fmt()) + chunk(b"data", b"", size=0x7FFF0000) + SAMPLES[:12]
                                           + chunk(b"LIST", b"INFO"), size=0),
    "rf64_placeholder": rf64(chunk(b"ds64", ds64(12)) + chunk(b"fmt ", fmt()) + b"data" + PLACEHOLDER + SAMPLES),
    "bw64_placeholder": rf64(chunk(b"ds64", ds64(12)) + chunk(b"fmt ", fmt(1, 2, 48000)) + b"data" + PLACEHOLDER
                             + SAMPLES, b"BW64"),
    "rf64_ds64_table": rf64(chunk(b"ds64", ds64(9, b"JUNK" + struct.pack("<Q", 1 << 32))) + chunk(b"fmt ", EXT)
                            + b"data" + PLACEHOLDER + SAMPLES),
    "rf64_real_data_size": rf64(chunk(b"ds64", ds64(3)) + chunk(b"fmt ", fmt()) + chunk(b"data", SAMPLES[:6])
                                + SAMPLES[6:]),
    "rf64_ds64_size_zero": rf64(chunk(b"ds64", ds64(0)) + chunk(b"fmt ", fmt()) + b"data" + PLACEHOLDER + SAMPLES),
    "rf64_no_ds64": rf64(chunk(b"fmt ", fmt()) + chunk(b"data", SAMPLES)),
    "rf64_short_ds64": rf64(chunk(b"ds64", ds64(12)[:20]) + chunk(b"fmt ", fmt()) + chunk(b"data", SAMPLES)),
    "rf64_ds64_after_data": rf64(chunk(b"fmt ", fmt()) + chunk(b"data", SAMPLES) + chunk(b"ds64", ds64(12))),
    # Streams written to a pipe, with what their writers append at the end.
    "gstreamer_pipe_list": riff(chunk(b"fmt ", fmt(1, 2, 48000)) + chunk(b"data", b"", size=0x7FFF0000) + SAMPLES[:12]
                                + chunk(b"LIST", b"INFO"), size=0x7FFF0024),
    "soundstretch_header_copy": riff(chunk(b"fmt ", fmt(1, 2, 48000)) + chunk(b"fact", bytes(4))
                                     + chunk(b"data", b"", size=0) + SAMPLES[:12]
                                     + riff(chunk(b"fmt ", fmt(1, 2, 48000)) + chunk(b"fact", struct.pack("<I", 2))
                                            + b"data" + struct.pack("<I", 12), size=48), size=0),
    "size_zero_pad_then_list": riff(chunk(b"fmt ", fmt()) + chunk(b"data", b"", size=0) + SAMPLES + b"\0"
                                    + chunk(b"LIST", b"INFO") + b"id3 " + struct.pack("<I", 3) + b"ID3", size=0),
    "samples_spell_list": riff(chunk(b"fmt ", fmt()) + chunk(b"data", b"", size=0) + b"LIST" + struct.pack("<I", 4)
                               + SAMPLES, size=0),
    "spelled_list_then_header_copy": riff(chunk(b"fmt ", fmt(1, 2, 48000)) + chunk(b"data", b"", size=0) + b"JUNK"
                                          + struct.pack("<I", 0xFFFF) + SAMPLES[:4]
                                          + riff(chunk(b"fmt ", fmt(1, 2, 48000)) + b"data" + struct.pack("<I", 12),
                                                 size=36), size=0),
    "float_tag": riff(chunk(b"fmt ", fmt(3)) + chunk(b"data", SAMPLES)),
    "extensible_float": riff(chunk(b"fmt ", EXT[:24] + bytes.fromhex("0300000000001000800000aa00389b71"))
                             + chunk(b"data", SAMPLES[:12])),
}

if __name__ == "__main__":
    folder = os.path.join(HERE, "corpus")
    os.makedirs(folder, exist_ok=True)
    for name, content in SEEDS.items():
        with open(os.path.join(folder, name + ".wav"), "wb") as f:
            f.write(content)
