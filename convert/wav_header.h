// Finding the format and the sample data in a WAV file, and the header of the
// 16-bit file that replaces it.
#pragma once

#include <cstdint>
#include <cstdio>

const int WAV_FORMAT_BODY_SIZE = 16;
const int WAV_OUTPUT_HEADER_SIZE = 44;

enum wav_layout_status {
    WAV_LAYOUT_OK,          // a 24-bit PCM file; the layout is filled in
    WAV_LAYOUT_NOT_24BIT,   // not a WAV file, or not packed 24-bit samples
    WAV_LAYOUT_READ_ERROR,  // the file could not be read
};

struct wav_layout {
    // The first 16 bytes of the `fmt ` chunk's body, as they lie in the file.
    unsigned char format[WAV_FORMAT_BODY_SIZE];
    // Where the `data` chunk's body starts, and the size its header states.
    std::uint64_t data_offset;
    std::uint64_t data_size;
};

// Walks the RIFF chunks of `file`, whose real length is `file_size`, up to the
// first `data` chunk. Returns a wav_layout_status.
int read_wav_layout(std::FILE *file, std::uint64_t file_size, wav_layout *layout);

// How many 3-byte sample values of the data chunk exist in the file: the
// stated data size, limited to what the file holds after the data start.
std::uint64_t available_sample_count(const wav_layout *layout, std::uint64_t file_size);

// Fills the canonical 44-byte header of the 16-bit file holding
// `sample_count` sample values, from the input's format.
void build_output_header(const wav_layout *layout, std::uint64_t sample_count,
                         unsigned char header[WAV_OUTPUT_HEADER_SIZE]);
