#include "process_input.h"

#include <cstring>

#include "../common/path_buffer.h"
#include "../console/console_text.h"
#include "../convert/wav_convert.h"
#include "file_choice.h"

namespace {

const char INPUT_EXTENSION[] = ".wav";
const char OUTPUT_SUFFIX[] = "_16.wav";
const std::size_t EXTENSION_LENGTH = sizeof INPUT_EXTENSION - 1;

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
    // Checked before anything else: the output name of a longer input would
    // be longer than the platform takes. The byte count guards the buffers
    // whatever the bytes: it adds nothing on Linux, where both counts are
    // the same, nor for any UTF-8 name within the limit on Windows.
    const std::size_t length = std::strlen(given);
    if (path_length(given) > MAX_INPUT_NAME_LENGTH || length + 4 > PATH_BUFFER_SIZE) {
        print_text(TEXT_PATH_TOO_LONG, given);
        return 0;
    }
    std::memmove(name_buffer, given, length + 1);
    std::memcpy(input_copy, name_buffer, length + 1);

    // Byte for byte and case-sensitive; the file itself is the converter's
    // business.
    if (length < EXTENSION_LENGTH ||
        std::memcmp(name_buffer + length - EXTENSION_LENGTH, INPUT_EXTENSION, EXTENSION_LENGTH) != 0) {
        print_text(TEXT_BAD_EXTENSION, name_buffer);
        return 0;
    }
    std::memcpy(name_buffer + length - EXTENSION_LENGTH, OUTPUT_SUFFIX, sizeof OUTPUT_SUFFIX);

    convert_to_16bit(input_copy, name_buffer);
    return 0;
}
