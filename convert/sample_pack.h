// The sample conversion itself.
#pragma once

#include <cstddef>

// The converter streams sample values through one fixed pair of buffers of
// this many values (3 and 2 bytes each), so its memory stays the same whatever
// the file size.
const std::size_t BLOCK_SAMPLES = 256 * 1024;

// For each of `sample_count` 3-byte little-endian sample values in `input`,
// writes its two most significant bytes to `output`: the value shifted right
// by 8 with its sign kept, the low byte dropped (no rounding, no dither).
// `input` holds 3 * sample_count bytes, `output` 2 * sample_count; they must
// not overlap.
void pack_24_to_16(const unsigned char *input, unsigned char *output, std::size_t sample_count);

// The same with a plain byte loop that any compiler and processor can run.
// pack_24_to_16 uses it where no faster way is available, and for the last
// few values; it is declared here so that tests can check it on its own.
void pack_24_to_16_portable(const unsigned char *input, unsigned char *output, std::size_t sample_count);
