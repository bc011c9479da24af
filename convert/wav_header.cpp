#include "wav_header.h"

#include <cstring>

#include "file_ops.h"
#include "little_endian.h"
#include "wav_trailer.h"

namespace {

const std::uint32_t FORMAT_TAG_PCM = 1;
const std::uint32_t FORMAT_TAG_EXTENSIBLE = 0xFFFE;

// Offsets within the `fmt ` chunk's body.
const int FORMAT_TAG_AT = 0;
const int CHANNELS_AT = 2;
const int SAMPLE_RATE_AT = 4;
const int BLOCK_ALIGN_AT = 12;
const int BITS_AT = 14;
// The extensible format names its real format by a GUID at the end of a
// `fmt ` body of 40 bytes; PCM's is this one.
const int EXTENSIBLE_FORMAT_BODY_SIZE = 40;
const int SUBFORMAT_AT = 24;
const unsigned char PCM_SUBFORMAT[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                         0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The `ds64` body starts with three 64-bit sizes: the RIFF size, the data
// size and the sample count. A table of other chunks' sizes may follow; it
// is not needed here.
const std::uint64_t DS64_MIN_BODY_SIZE = 24;
const int DS64_DATA_SIZE_AT = 8;

// A 32-bit size field holding this says "see ds64" in RF64/BW64, and is what
// writers that cannot go back leave in a RIFF file.
const std::uint32_t SIZE_PLACEHOLDER = 0xFFFFFFFF;
// Streaming writers that cannot go back also leave sizes near 2 GiB (sox
// 0x7FFFEFFC, GStreamer 0x7FFF0000, arecord 0x80000000). A stated size from
// here up is believed only when a chunk really follows where it ends.
const std::uint64_t NEAR_2GIB_PLACEHOLDER = 0x7FFF0000;

const std::uint64_t MAX_32BIT = 0xFFFFFFFF;
// Bytes of the canonical header counted by its RIFF size: all but the first 8.
const std::uint64_t CANONICAL_RIFF_OVERHEAD = WAV_OUTPUT_HEADER_SIZE - 8;

// Only packed 24-bit samples are converted: three bytes per sample value.
// 24 valid bits in 4-byte containers state 24 bits too, but would come out as
// noise if read three bytes at a time. Without a channel there is no frame
// to convert.
bool is_packed_24bit(const unsigned char *format) {
    const std::uint32_t bits = read_u16le(format + BITS_AT);
    const std::uint32_t channels = read_u16le(format + CHANNELS_AT);
    const std::uint32_t block_align = read_u16le(format + BLOCK_ALIGN_AT);
    return bits == 24 && channels != 0 && block_align != 4 * channels;
}

// Only PCM samples are converted: other formats (float, compressed) would
// come out as noise under a PCM header. The extensible format says which
// one it is by its sub-format GUID.
bool is_pcm(const unsigned char *format, std::uint64_t format_size) {
    const std::uint32_t tag = read_u16le(format + FORMAT_TAG_AT);
    if (tag == FORMAT_TAG_PCM) {
        return true;
    }
    return tag == FORMAT_TAG_EXTENSIBLE && format_size >= static_cast<std::uint64_t>(EXTENSIBLE_FORMAT_BODY_SIZE) &&
           std::memcmp(format + SUBFORMAT_AT, PCM_SUBFORMAT, sizeof PCM_SUBFORMAT) == 0;
}

// Whether a RIFF size states the file's exact length: all but its first 8
// bytes, or one byte less where the final pad byte is missing. A writer that
// left a placeholder for the data size could not have known that length.
bool riff_size_states_length(std::uint64_t riff_size, std::uint64_t file_size) {
    return riff_size + 8 == file_size || riff_size + 8 == file_size + 1;
}

// Decides how many bytes from the data's start hold samples. `size_field`
// is the data chunk's own 32-bit size; `stated` the size it stands for (the
// `ds64` one behind a placeholder in RF64/BW64); `riff_size` the RIFF
// header's own.
int find_sample_end(std::FILE *file, std::uint64_t file_size, bool is_riff, std::uint64_t riff_size,
                    std::uint32_t size_field, std::uint64_t stated, const wav_scratch *scratch,
                    wav_layout *layout) {
    const std::uint64_t present = file_size - layout->data_offset;
    layout->data_size = stated;
    // A size never filled in, or one the file does not reach: the samples
    // run to the end of the file.
    bool to_the_end = stated == 0 || stated > present || (is_riff && size_field == SIZE_PLACEHOLDER);
    if (!to_the_end && is_riff && stated >= NEAR_2GIB_PLACEHOLDER && stated < present &&
        !riff_size_states_length(riff_size, file_size)) {
        // A size near 2 GiB on a longer file: a real data chunk of that size
        // is followed by other chunks, a placeholder by more samples. As
        // `stated` is below `present`, its end and pad byte lie within the
        // file. With too little room after it for a chunk, the size holds.
        const std::uint64_t end = layout->data_offset + stated + (stated & 1);
        if (file_size - end >= CHUNK_HEADER_SIZE) {
            bool follows = false;
            if (chunks_follow(file, file_size, end, &follows) != 0) {
                return WAV_LAYOUT_READ_ERROR;
            }
            to_the_end = !follows;
        }
    }
    if (!to_the_end) {
        return WAV_LAYOUT_OK;
    }
    // Whatever the writer appended after the samples is not samples. Only
    // these files pay for reading the end of the file; a file whose size is
    // filled in never does.
    const std::uint64_t frame_size = 3 * static_cast<std::uint64_t>(read_u16le(layout->format + CHANNELS_AT));
    if (find_appended_chunks(file, file_size, layout->data_offset, frame_size, scratch, &layout->data_size) != WAV_TRAILER_OK) {
        return WAV_LAYOUT_READ_ERROR;
    }
    return WAV_LAYOUT_OK;
}

// The 24 bytes of the output's `fmt ` chunk, header included: 16-bit PCM with
// the input's channels and rate.
void build_format_chunk(const unsigned char *format, unsigned char *chunk) {
    const std::uint32_t channels = read_u16le(format + CHANNELS_AT);
    const std::uint32_t sample_rate = read_u32le(format + SAMPLE_RATE_AT);
    const std::uint32_t block_align = (channels * 2) & 0xFFFF;
    // The byte rate takes the block align as a signed 16-bit value, so that a
    // header with an absurd channel count comes out as it always has.
    const std::uint32_t signed_align = block_align >= 0x8000 ? block_align + 0xFFFF0000u : block_align;
    const std::uint32_t byte_rate = sample_rate * signed_align;

    std::memcpy(chunk, "fmt ", 4);
    write_u32le(chunk + 4, WAV_FORMAT_BODY_SIZE);
    // Only PCM is read; an extensible input's extension is not written out,
    // so the plain tag stands in its place.
    write_u16le(chunk + 8, FORMAT_TAG_PCM);
    write_u16le(chunk + 10, channels);
    write_u32le(chunk + 12, sample_rate);
    write_u32le(chunk + 16, byte_rate);
    write_u16le(chunk + 20, block_align);
    write_u16le(chunk + 22, 16);
}

}  // namespace

int read_wav_layout(std::FILE *file, std::uint64_t file_size, const wav_scratch *scratch, wav_layout *layout) {
    // Every field has a value before anything is read, so that no check
    // ever looks at bytes the file did not fill in.
    std::memset(layout, 0, sizeof *layout);
    unsigned char riff[RIFF_HEADER_SIZE];
    if (file_size < RIFF_HEADER_SIZE) {
        return WAV_LAYOUT_NOT_24BIT;
    }
    if (read_bytes_at(file, 0, riff, sizeof riff) != 0) {
        return WAV_LAYOUT_READ_ERROR;
    }
    // The RIFF size (bytes 4..7) does not bound the chunk walk, the real
    // length does: streaming writers leave placeholders there. It only
    // vouches for a data size near 2 GiB when it states the exact length.
    // BW64 is RF64 under another name.
    const bool is_riff = std::memcmp(riff, "RIFF", 4) == 0;
    const bool is_rf64 = std::memcmp(riff, "RF64", 4) == 0 || std::memcmp(riff, "BW64", 4) == 0;
    if ((!is_riff && !is_rf64) || std::memcmp(riff + 8, "WAVE", 4) != 0) {
        return WAV_LAYOUT_NOT_24BIT;
    }

    bool have_format = false;
    bool format_is_pcm = false;
    bool have_ds64 = false;
    std::uint64_t ds64_data_size = 0;
    std::uint64_t position = RIFF_HEADER_SIZE;
    while (position <= file_size && file_size - position >= CHUNK_HEADER_SIZE) {
        unsigned char chunk[CHUNK_HEADER_SIZE];
        if (read_bytes_at(file, position, chunk, sizeof chunk) != 0) {
            return WAV_LAYOUT_READ_ERROR;
        }
        const std::uint64_t body_at = position + CHUNK_HEADER_SIZE;
        const std::uint32_t size_field = read_u32le(chunk + 4);
        const std::uint64_t body_size = size_field;

        if (std::memcmp(chunk, "data", 4) == 0) {
            // In RF64 the real sizes are in `ds64`; without it the file
            // cannot be read.
            if (!have_format || !format_is_pcm || !is_packed_24bit(layout->format) || (is_rf64 && !have_ds64)) {
                return WAV_LAYOUT_NOT_24BIT;
            }
            layout->data_offset = body_at;
            const std::uint64_t stated =
                is_rf64 && size_field == SIZE_PLACEHOLDER ? ds64_data_size : body_size;
            const int status =
                find_sample_end(file, file_size, is_riff, read_u32le(riff + 4), size_field, stated, scratch, layout);
            if (status != WAV_LAYOUT_OK) {
                return status;
            }
            // Leave the stream at the first sample.
            return seek_to(file, body_at) == 0 ? WAV_LAYOUT_OK : WAV_LAYOUT_READ_ERROR;
        }
        if (std::memcmp(chunk, "fmt ", 4) == 0 && !have_format) {
            if (body_size < static_cast<std::uint64_t>(WAV_FORMAT_BODY_SIZE) ||
                file_size - body_at < static_cast<std::uint64_t>(WAV_FORMAT_BODY_SIZE)) {
                return WAV_LAYOUT_NOT_24BIT;
            }
            // The extensible format's GUID comes in the same read, when the
            // body holds one.
            unsigned char format[EXTENSIBLE_FORMAT_BODY_SIZE];
            const std::uint64_t wanted =
                body_size >= static_cast<std::uint64_t>(EXTENSIBLE_FORMAT_BODY_SIZE) &&
                        file_size - body_at >= static_cast<std::uint64_t>(EXTENSIBLE_FORMAT_BODY_SIZE)
                    ? EXTENSIBLE_FORMAT_BODY_SIZE
                    : WAV_FORMAT_BODY_SIZE;
            if (read_bytes_at(file, body_at, format, static_cast<std::size_t>(wanted)) != 0) {
                return WAV_LAYOUT_READ_ERROR;
            }
            std::memcpy(layout->format, format, WAV_FORMAT_BODY_SIZE);
            format_is_pcm = is_pcm(format, wanted);
            have_format = true;
        }
        // Only the first `ds64` counts, like the first `fmt `; in a RIFF file
        // the chunk means nothing and is passed over.
        if (is_rf64 && std::memcmp(chunk, "ds64", 4) == 0 && !have_ds64) {
            unsigned char sizes[DS64_MIN_BODY_SIZE];
            if (body_size < DS64_MIN_BODY_SIZE || file_size - body_at < DS64_MIN_BODY_SIZE) {
                return WAV_LAYOUT_NOT_24BIT;
            }
            if (read_bytes_at(file, body_at, sizes, sizeof sizes) != 0) {
                return WAV_LAYOUT_READ_ERROR;
            }
            ds64_data_size = read_u64le(sizes + DS64_DATA_SIZE_AT);
            have_ds64 = true;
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
    const std::uint64_t channels = read_u16le(layout->format + CHANNELS_AT);
    if (channels == 0) {
        return 0;
    }
    // A frame cut short at the end (a recording stopped mid-write) is left
    // out: a reader expects whole frames.
    return usable / (3 * channels) * channels;
}

std::size_t build_output_header(const wav_layout *layout, std::uint64_t sample_count,
                                unsigned char header[WAV_OUTPUT_HEADER_MAX]) {
    const std::uint64_t data_size = sample_count * 2;
    if (data_size <= MAX_32BIT - CANONICAL_RIFF_OVERHEAD) {
        std::memcpy(header, "RIFF", 4);
        write_u32le(header + 4, static_cast<std::uint32_t>(data_size + CANONICAL_RIFF_OVERHEAD));
        std::memcpy(header + 8, "WAVE", 4);
        build_format_chunk(layout->format, header + 12);
        std::memcpy(header + 36, "data", 4);
        write_u32le(header + 40, static_cast<std::uint32_t>(data_size));
        return WAV_OUTPUT_HEADER_SIZE;
    }

    // Too large for the 32-bit fields: they hold the placeholder, and the
    // `ds64` chunk right after "WAVE" holds the real sizes.
    const std::uint64_t channels = read_u16le(layout->format + CHANNELS_AT);
    const std::uint64_t frames = channels == 0 ? 0 : sample_count / channels;
    std::memcpy(header, "RF64", 4);
    write_u32le(header + 4, SIZE_PLACEHOLDER);
    std::memcpy(header + 8, "WAVE", 4);
    std::memcpy(header + 12, "ds64", 4);
    write_u32le(header + 16, 28);
    write_u64le(header + 20, WAV_RF64_HEADER_SIZE - 8 + data_size);
    write_u64le(header + 28, data_size);
    write_u64le(header + 36, frames);
    write_u32le(header + 44, 0);  // no table of other chunks' sizes
    build_format_chunk(layout->format, header + 48);
    std::memcpy(header + 72, "data", 4);
    write_u32le(header + 76, SIZE_PLACEHOLDER);
    return WAV_RF64_HEADER_SIZE;
}
