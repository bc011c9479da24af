#include "wav_convert.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "../console/console_text.h"
#include "../console/progress.h"
#include "file_ops.h"
#include "sample_pack.h"
#include "wav_header.h"

namespace {

// Memory pages are filled in ahead in one step (prefault_buffer), which wants
// whole pages.
const std::size_t BUFFER_ALIGNMENT = 4096;

// Samples go through one fixed pair of buffers (see BLOCK_SAMPLES and
// OUTPUT_BLOCK_BYTES), so memory stays the same whatever the file size.
// Static rather than on the stack: together they can be larger than a
// default Windows thread stack.
alignas(BUFFER_ALIGNMENT) unsigned char input_block[BLOCK_SAMPLES * 3];
alignas(BUFFER_ALIGNMENT) unsigned char output_block[OUTPUT_BLOCK_BYTES];
// What the search of a file's end knows of every position of its window.
// Its pages are touched only by files whose samples run to the end of the
// file; the block it reads through is borrowed from the samples' buffer.
alignas(BUFFER_ALIGNMENT) unsigned char trailer_chain_bits[WAV_TRAILER_CHAIN_BITS_SIZE];
static_assert(BLOCK_SAMPLES * 3 >= WAV_TRAILER_BLOCK_MIN, "the trailer search's block fits the input block");

enum copy_status { COPY_OK, COPY_READ_FAILED, COPY_WRITE_FAILED };

// The disk is asked to start on the output while the conversion goes on, in
// runs of WRITE_BACK_RUN bytes that end WRITE_BACK_LAG bytes behind the last
// write: the flush at the end then waits only for the tail, and the pieces
// just written are left to the page cache a moment longer.
const std::uint64_t WRITE_BACK_RUN = 4ull * 1024 * 1024;
const std::uint64_t WRITE_BACK_LAG = 4ull * 1024 * 1024;

// Streams `sample_count` sample values from `input` (positioned at the first)
// to `output`, two bytes for every three, after the `filled` bytes already at
// the front of output_block. Every write but the last is a whole
// OUTPUT_BLOCK_BYTES, so all of them start at multiples of it in the file.
int copy_samples(std::FILE *input, std::FILE *output, std::size_t filled, std::uint64_t sample_count) {
    const std::uint64_t total = sample_count;
    std::uint64_t written = 0;
    std::uint64_t written_back = 0;
    progress_start(console_line_open());
    for (;;) {
        while (sample_count > 0 && OUTPUT_BLOCK_BYTES - filled >= 2) {
            std::size_t block = (OUTPUT_BLOCK_BYTES - filled) / 2;
            if (block > BLOCK_SAMPLES) {
                block = BLOCK_SAMPLES;
            }
            if (sample_count < block) {
                block = static_cast<std::size_t>(sample_count);
            }
            // The samples were counted from the file's length; coming up
            // short means the file changed or could not be read.
            if (std::fread(input_block, 3, block, input) != block) {
                return COPY_READ_FAILED;
            }
            pack_24_to_16(input_block, output_block + filled, block);
            filled += 2 * block;
            sample_count -= block;
            progress_update(total - sample_count, total);
        }
        if (std::fwrite(output_block, 1, filled, output) != filled) {
            return COPY_WRITE_FAILED;
        }
        written += filled;
        if (written >= written_back + WRITE_BACK_LAG + WRITE_BACK_RUN) {
            start_write_back(output, written_back, written - WRITE_BACK_LAG - written_back);
            written_back = written - WRITE_BACK_LAG;
        }
        if (sample_count == 0) {
            return COPY_OK;
        }
        filled = 0;
    }
}

// Writes the whole 16-bit file into the temporary file `output` and waits
// until it is on the disk, closing it.
int write_output(std::FILE *input, std::FILE *output, const wav_layout *layout, std::uint64_t sample_count) {
    unsigned char header[WAV_OUTPUT_HEADER_MAX];
    const std::size_t header_size = build_output_header(layout, sample_count, header);
    std::memcpy(output_block, header, header_size);
    // An output of several pieces goes unbuffered, each piece in one write
    // from output_block: a buffered stream sends the first 4 KiB of every
    // piece after the first through its own buffer in a write of its own,
    // which also breaks the alignment. An output of one piece keeps the
    // stream's buffer, as there is nothing to gain: its last bytes then go
    // out only when it is closed, which fclose's status below catches.
    if (header_size + 2 * sample_count > OUTPUT_BLOCK_BYTES) {
        std::setvbuf(output, nullptr, _IONBF, 0);
    }
    // Both are hints: where the system cannot reserve the space, the writes
    // still find out whether it is there.
    reserve_file_space(output, header_size + 2 * sample_count);
    prefault_buffer(input_block, sizeof input_block);
    prefault_buffer(output_block, sizeof output_block);
    int status = copy_samples(input, output, header_size, sample_count);
    // Closing flushes the last bytes; a failure there is a failed write too.
    // The flush is asked for on its own first: not every C runtime passes a
    // failed final flush on through fclose (Wine's msvcrt does not). Then the
    // data goes to the disk before the file is renamed into place, so that
    // after a crash the output's name holds either the earlier file or the
    // whole new one, never an empty or partial one.
    int flushed = std::fflush(output);
    if (flushed == 0 && status == COPY_OK) {
        flushed = flush_file_data(output);
    }
    if ((std::fclose(output) != 0 || flushed != 0) && status == COPY_OK) {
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
    // Unbuffered: each block of samples then comes in one read straight into
    // input_block. A buffered stream splits it, reading the part past its
    // last whole 4 KiB through its own buffer, a second system call per block.
    std::setvbuf(input, nullptr, _IONBF, 0);
    std::uint64_t file_size = 0;
    wav_layout layout;
    int layout_status = WAV_LAYOUT_READ_ERROR;
    if (regular_file_size(input, &file_size) == 0) {
        const wav_scratch scratch = {input_block, sizeof input_block, trailer_chain_bits, sizeof trailer_chain_bits};
        layout_status = read_wav_layout(input, file_size, &scratch, &layout);
        // The search of a stream's end is over: its 4 MiB go back before the
        // conversion fills its own buffers, so that a stream's peak memory is
        // the search's or the conversion's, not the two together. A file
        // whose stated size holds never touched them.
        release_buffer(trailer_chain_bits, sizeof trailer_chain_bits);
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

    // A read-only file at the output path is not replaced, nor is the input
    // itself under its output name: the conversion would destroy it. A
    // folder there is refused now too, before the temporary file exists: the
    // rename over it would fail only once the whole output had been written.
    unsigned mode = NO_FILE_MODE;
    if (check_output_target(output_path, input, &mode) != 0) {
        std::fclose(input);
        print_text(TEXT_WRITE_FAILED, output_path);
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

    // A replaced output keeps its permission bits.
    int status = COPY_WRITE_FAILED;
    if (set_file_mode(output, mode) == 0) {
        status = write_output(input, output, &layout, available_sample_count(&layout, file_size));
    } else {
        std::fclose(output);
    }
    std::fclose(input);
    if (status == COPY_OK && replace_file(temp_path, output_path) != 0) {
        status = COPY_WRITE_FAILED;
    }
    if (status != COPY_OK) {
        remove_file(temp_path);
    }
    guard_temp_file(nullptr);
    // The new name is on the disk too only once its folder is: until then a
    // crash could bring back the earlier file, or none. The output is in
    // place either way, but without this it is not yet safe.
    if (status == COPY_OK && flush_folder_of(output_path) != 0) {
        status = COPY_WRITE_FAILED;
    }

    if (status == COPY_OK) {
        print_text(TEXT_CONVERTED, input_path);
    } else if (status == COPY_READ_FAILED) {
        print_text(TEXT_OPEN_FAILED, input_path);
    } else {
        print_text(TEXT_WRITE_FAILED, output_path);
    }
    return 0;
}
