#include "wav_header.h"

#include <cstring>

#include "file_ops.h"
#include "little_endian.h"

namespace {

const std::uint32_t FORMAT_TAG_PCM = 1;
const std::uint32_t FORMAT_TAG_EXTENSIBLE = 0xFFFE;

// Offsets within the `fmt ` chunk's body.
const int FORMAT_TAG_AT = 0;
const int CHANNELS_AT = 2;
const int SAMPLE_RATE_AT = 4;
const int BLOCK_ALIGN_AT = 12;
const int BITS_AT = 14;

const std::uint64_t RIFF_HEADER_SIZE = 12;  // "RIFF", size, "WAVE"
const std::uint64_t CHUNK_HEADER_SIZE = 8;  // id, size

enum read_status { READ_OK, READ_SHORT, READ_FAILED };

// Reads exactly `count` bytes at `offset`. A file that ends sooner, because it
// changed since its length was taken, counts as a read failure.
int read_at(std::FILE *file, std::uint64_t offset, unsigned char *bytes, std::size_t count) {
    if (seek_to(file, offset) != 0) {
        return READ_FAILED;
    }
    return std::fread(bytes, 1, count, file) == count ? READ_OK : READ_FAILED;
}

// Only packed 24-bit samples are converted: three bytes per sample value.
// 24 valid bits in 4-byte containers state 24 bits too, but would come out as
// noise if read three bytes at a time.
bool is_packed_24bit(const unsigned char *format) {
    const std::uint32_t bits = read_u16le(format + BITS_AT);
    const std::uint32_t channels = read_u16le(format + CHANNELS_AT);
    const std::uint32_t block_align = read_u16le(format + BLOCK_ALIGN_AT);
    return bits == 24 && block_align != 4 * channels;
}

}  // namespace

int read_wav_layout(std::FILE *file, std::uint64_t file_size, wav_layout *layout) {
    unsigned char riff[RIFF_HEADER_SIZE];
    if (file_size < RIFF_HEADER_SIZE) {
        return WAV_LAYOUT_NOT_24BIT;
    }
    if (read_at(file, 0, riff, sizeof riff) != READ_OK) {
        return WAV_LAYOUT_READ_ERROR;
    }
    // The RIFF size (bytes 4..7) is not trusted: streaming writers leave
    // placeholders there, and the chunk walk is bounded by the real length.
    if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) {
        return WAV_LAYOUT_NOT_24BIT;
    }

    bool have_format = false;
    std::uint64_t position = RIFF_HEADER_SIZE;
    while (position <= file_size && file_size - position >= CHUNK_HEADER_SIZE) {
        unsigned char chunk[CHUNK_HEADER_SIZE];
        if (read_at(file, position, chunk, sizeof chunk) != READ_OK) {
            return WAV_LAYOUT_READ_ERROR;
        }
        const std::uint64_t body_at = position + CHUNK_HEADER_SIZE;
        const std::uint64_t body_size = read_u32le(chunk + 4);

        if (std::memcmp(chunk, "data", 4) == 0) {
            if (!have_format || !is_packed_24bit(layout->format)) {
                return WAV_LAYOUT_NOT_24BIT;
            }
            layout->data_offset = body_at;
            layout->data_size = body_size;
            // Leave the stream at the first sample.
            return seek_to(file, body_at) == 0 ? WAV_LAYOUT_OK : WAV_LAYOUT_READ_ERROR;
        }
        if (std::memcmp(chunk, "fmt ", 4) == 0 && !have_format) {
            if (body_size < static_cast<std::uint64_t>(WAV_FORMAT_BODY_SIZE) ||
                file_size - body_at < static_cast<std::uint64_t>(WAV_FORMAT_BODY_SIZE)) {
                return WAV_LAYOUT_NOT_24BIT;
            }
            if (read_at(file, body_at, layout->format, WAV_FORMAT_BODY_SIZE) != READ_OK) {
                return WAV_LAYOUT_READ_ERROR;
            }
            have_format = true;
        }
        // Bodies of odd size are followed by one pad byte.
        position = body_at + body_size + (body_size & 1);
    }
    // No `data` chunk header in the file.
    return WAV_LAYOUT_NOT_24BIT;
}

std::uint64_t available_sample_count(const wav_layout *layout, std::uint64_t file_size) {
    const std::uint64_t present = file_size > layout->data_offset ? file_size - layout->data_offset : 0;
    const std::uint64_t usable = layout->data_size < present ? layout->data_size : present;
    return usable / 3;
}

void build_output_header(const wav_layout *layout, std::uint64_t sample_count,
                         unsigned char header[WAV_OUTPUT_HEADER_SIZE]) {
    const unsigned char *format = layout->format;
    // The data size field is 32 bits: a data chunk of at most 0xFFFFFFFF bytes
    // holds at most 0x55555555 sample values, whose 16-bit form still fits,
    // with the 36 header bytes on top.
    const std::uint32_t data_size = static_cast<std::uint32_t>(sample_count * 2);

    std::uint32_t format_tag = read_u16le(format + FORMAT_TAG_AT);
    if (format_tag == FORMAT_TAG_EXTENSIBLE) {
        // The extension that qualifies the format is not written out, so the
        // plain tag stands in its place.
        format_tag = FORMAT_TAG_PCM;
    }
    const std::uint32_t channels = read_u16le(format + CHANNELS_AT);
    const std::uint32_t sample_rate = read_u32le(format + SAMPLE_RATE_AT);
    const std::uint32_t block_align = (channels * 2) & 0xFFFF;
    // The byte rate takes the block align as a signed 16-bit value, so that a
    // header with an absurd channel count comes out as it always has.
    const std::uint32_t signed_align = block_align >= 0x8000 ? block_align + 0xFFFF0000u : block_align;
    const std::uint32_t byte_rate = sample_rate * signed_align;

    std::memcpy(header, "RIFF", 4);
    write_u32le(header + 4, data_size + 36);
    std::memcpy(header + 8, "WAVE", 4);
    std::memcpy(header + 12, "fmt ", 4);
    write_u32le(header + 16, WAV_FORMAT_BODY_SIZE);
    write_u16le(header + 20, format_tag);
    write_u16le(header + 22, channels);
    write_u32le(header + 24, sample_rate);
    write_u32le(header + 28, byte_rate);
    write_u16le(header + 32, block_align);
    write_u16le(header + 34, 16);
    std::memcpy(header + 36, "data", 4);
    write_u32le(header + 40, data_size);
}
