#include "wav_convert.h"

#include <cstdint>
#include <cstdio>

#include "../console/console_text.h"
#include "../console/progress.h"
#include "file_ops.h"
#include "sample_pack.h"
#include "wav_header.h"

namespace {

// Samples go through one fixed pair of buffers of BLOCK_SAMPLES values, so
// memory stays the same whatever the file size. Static rather than on the
// stack: together they can be larger than a default Windows thread stack.
unsigned char input_block[BLOCK_SAMPLES * 3];
unsigned char output_block[BLOCK_SAMPLES * 2];

enum copy_status { COPY_OK, COPY_READ_FAILED, COPY_WRITE_FAILED };

// Streams `sample_count` sample values from `input` (positioned at the first)
// to `output`, two bytes for every three.
int copy_samples(std::FILE *input, std::FILE *output, std::uint64_t sample_count) {
    const std::uint64_t total = sample_count;
    progress_start();
    while (sample_count > 0) {
        const std::size_t block = sample_count < BLOCK_SAMPLES ? static_cast<std::size_t>(sample_count)
                                                               : BLOCK_SAMPLES;
        // The samples were counted from the file's length; coming up short
        // means the file changed or could not be read.
        if (std::fread(input_block, 3, block, input) != block) {
            return COPY_READ_FAILED;
        }
        pack_24_to_16(input_block, output_block, block);
        if (std::fwrite(output_block, 2, block, output) != block) {
            return COPY_WRITE_FAILED;
        }
        sample_count -= block;
        progress_update(total - sample_count, total);
    }
    return COPY_OK;
}

// Writes the whole 16-bit file into the temporary file `output`, closing it.
int write_output(std::FILE *input, std::FILE *output, const wav_layout *layout, std::uint64_t sample_count) {
    unsigned char header[WAV_OUTPUT_HEADER_MAX];
    const std::size_t header_size = build_output_header(layout, sample_count, header);
    int status = COPY_OK;
    if (std::fwrite(header, 1, header_size, output) != header_size) {
        status = COPY_WRITE_FAILED;
    } else {
        status = copy_samples(input, output, sample_count);
    }
    // Closing flushes the last bytes; a failure there is a failed write too.
    if (std::fclose(output) != 0 && status == COPY_OK) {
        status = COPY_WRITE_FAILED;
    }
    return status;
}

}  // namespace

int convert_to_16bit(const char *input_path, const char *output_path) {
    std::FILE *input = open_input_file(input_path);
    if (input == nullptr) {
        print_text(TEXT_OPEN_FAILED, input_path);
        return 0;
    }
    std::uint64_t file_size = 0;
    wav_layout layout;
    int layout_status = WAV_LAYOUT_READ_ERROR;
    if (regular_file_size(input, &file_size) == 0) {
        layout_status = read_wav_layout(input, file_size, &layout);
    }
    if (layout_status != WAV_LAYOUT_OK) {
        std::fclose(input);
        if (layout_status == WAV_LAYOUT_NOT_24BIT) {
            print_text(TEXT_NOT_24BIT, nullptr);
        } else {
            print_text(TEXT_OPEN_FAILED, input_path);
        }
        return 0;
    }

    // The file at the output path is replaced only by a complete new file:
    // everything goes to a temporary file beside it first.
    char temp_path[TEMP_PATH_BUFFER_SIZE];
    std::FILE *output = create_temp_file(output_path, temp_path);
    if (output == nullptr) {
        std::fclose(input);
        print_text(TEXT_WRITE_FAILED, output_path);
        return 0;
    }

    int status = write_output(input, output, &layout, available_sample_count(&layout, file_size));
    std::fclose(input);
    if (status == COPY_OK && replace_file(temp_path, output_path) != 0) {
        status = COPY_WRITE_FAILED;
    }
    if (status != COPY_OK) {
        remove_file(temp_path);
    }
    guard_temp_file(nullptr);

    if (status == COPY_OK) {
        print_text(TEXT_CONVERTED, input_path);
    } else if (status == COPY_READ_FAILED) {
        print_text(TEXT_OPEN_FAILED, input_path);
    } else {
        print_text(TEXT_WRITE_FAILED, output_path);
    }
    return 0;
}
