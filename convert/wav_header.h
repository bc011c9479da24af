// Finding the format and the sample data in a WAV file, and the header of the
// 16-bit file that replaces it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "wav_trailer.h"

const int WAV_FORMAT_BODY_SIZE = 16;
// The canonical header, for outputs whose data size fits its 32-bit fields.
const int WAV_OUTPUT_HEADER_SIZE = 44;
// The RF64 header, for larger outputs: the canonical one with a 28-byte
// `ds64` chunk (and its 8-byte header) holding the 64-bit sizes.
const int WAV_RF64_HEADER_SIZE = 80;
const int WAV_OUTPUT_HEADER_MAX = WAV_RF64_HEADER_SIZE;

enum wav_layout_status {
    WAV_LAYOUT_OK,          // a 24-bit PCM file; the layout is filled in
    WAV_LAYOUT_NOT_24BIT,   // not a WAV file, or not packed 24-bit PCM samples
    WAV_LAYOUT_READ_ERROR,  // the file could not be read
};

struct wav_layout {
    // The first 16 bytes of the `fmt ` chunk's body, as they lie in the file.
    unsigned char format[WAV_FORMAT_BODY_SIZE];
    // Where the `data` chunk's body starts, and how many of the bytes from
    // there on are sample data: what the header states, or, when the stated
    // size cannot be the real one, everything up to the end of the file or
    // up to what a writer appended there (see find_appended_chunks).
    std::uint64_t data_offset;
    std::uint64_t data_size;
};

// Reads the RIFF, RF64 or BW64 file `file`, whose real length is
// `file_size`: walks its chunks up to the first `data` chunk and decides
// where the samples end, searching the end of the file through `scratch`
// when they run up to it. Leaves the stream at the first sample. Returns a
// wav_layout_status.
int read_wav_layout(std::FILE *file, std::uint64_t file_size, const wav_scratch *scratch, wav_layout *layout);

// How many 3-byte sample values of the data chunk are converted: those of
// the whole frames (one value per channel) that lie in the file.
std::uint64_t available_sample_count(const wav_layout *layout, std::uint64_t file_size);

// Fills the header of the 16-bit file holding `sample_count` sample values,
// from the input's format, and returns its size: the canonical 44 bytes, or
// the 80 bytes of an RF64 header when the data is too large for 32-bit sizes.
std::size_t build_output_header(const wav_layout *layout, std::uint64_t sample_count,
                                unsigned char header[WAV_OUTPUT_HEADER_MAX]);
