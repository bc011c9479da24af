#include "process_input.h"

#include <cstring>

#include "../common/path_buffer.h"
#include "../convert/wav_convert.h"
#include "file_choice.h"
#include "input_name.h"

namespace {

// The ".wav" that refuse_input_name found at the end of the input name gives
// way to this.
const char OUTPUT_SUFFIX[] = "_16.wav";
const std::size_t EXTENSION_LENGTH = sizeof ".wav" - 1;

}  // namespace

int process_input(const char *name) {
    char name_buffer[PATH_BUFFER_SIZE] = {0};
    char input_copy[PATH_BUFFER_SIZE];

    const char *given = name;
    if (given == nullptr || given[0] == '\0') {
        if (!choose_input_file(name_buffer)) {
            return 1;
        }
        given = name_buffer;
    }
    // Checked before anything is opened. A name that passes ends in ".wav",
    // and its output name fits the buffers.
    if (refuse_input_name(given)) {
        return 0;
    }
    const std::size_t length = std::strlen(given);
    std::memmove(name_buffer, given, length + 1);
    std::memcpy(input_copy, name_buffer, length + 1);
    std::memcpy(name_buffer + length - EXTENSION_LENGTH, OUTPUT_SUFFIX, sizeof OUTPUT_SUFFIX);

    convert_to_16bit(input_copy, name_buffer);
    return 0;
}
