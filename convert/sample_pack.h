// The sample conversion itself.
#pragma once

#include <cstddef>

// The converter streams sample values through one fixed pair of buffers, so
// its memory stays the same whatever the file size. It reads and packs this
// many values at a time: 384 KiB in, small enough that the kernel's copy into
// the buffer is still in the processor's cache when the packing loop reads it.
const std::size_t BLOCK_SAMPLES = 128 * 1024;

// It writes the output in pieces of this many bytes, each starting at a
// multiple of it in the file (the header travels at the front of the first).
// Writes that large and that aligned let Linux cache the new file in large
// pages of 1 MiB (171 for a 170 MiB output) where writes of any size starting
// 44 bytes in left it thousands of smaller ones (2737), each with its own
// bookkeeping. A multiple of 2 * BLOCK_SAMPLES.
const std::size_t OUTPUT_BLOCK_BYTES = 1024 * 1024;

// For each of `sample_count` 3-byte little-endian sample values in `input`,
// writes its two most significant bytes to `output`: the value shifted right
// by 8 with its sign kept, the low byte dropped (no rounding, no dither).
// `input` holds 3 * sample_count bytes, `output` 2 * sample_count; they must
// not overlap.
void pack_24_to_16(const unsigned char *input, unsigned char *output, std::size_t sample_count);

// The ways pack_24_to_16 can run, fastest first; it takes the fastest that
// the build and the processor running it have.
enum pack_path {
    PACK_PATH_VBMI,      // x86 AVX-512 VBMI byte permutes, 32 values a round
    PACK_PATH_SSSE3,     // x86 SSSE3 byte shuffles, 16 values a round
    PACK_PATH_PORTABLE,  // the plain byte loop below
    PACK_PATH_COUNT
};

// Whether this build and this processor have `path`.
bool pack_path_available(int path);

// The path pack_24_to_16 takes: the fastest one available.
int fastest_pack_path();

// pack_24_to_16 held to `path`, which must be available: each path leaves
// the values short of a whole round to the next one down. For the tests and
// the benchmark, which check and time each path.
void pack_24_to_16_using(int path, const unsigned char *input, unsigned char *output, std::size_t sample_count);

// The same with a plain byte loop that any compiler and processor can run.
// pack_24_to_16 uses it where no faster way is available, and for the last
// few values; it is declared here so that tests can check it on its own.
void pack_24_to_16_portable(const unsigned char *input, unsigned char *output, std::size_t sample_count);
