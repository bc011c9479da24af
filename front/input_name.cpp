#include "input_name.h"

#include <cstring>

#include "../common/path_buffer.h"
#include "../console/console_text.h"

namespace {

const char INPUT_EXTENSION[] = ".wav";
const std::size_t EXTENSION_LENGTH = sizeof INPUT_EXTENSION - 1;
// What the output name adds to the input name: "_16.wav" for ".wav".
const std::size_t OUTPUT_NAME_GROWTH = 3;

}  // namespace

bool ends_in_wav(const char *name) {
    const std::size_t length = std::strlen(name);
    return length >= EXTENSION_LENGTH &&
           std::memcmp(name + length - EXTENSION_LENGTH, INPUT_EXTENSION, EXTENSION_LENGTH) == 0;
}

int refuse_input_name(const char *name) {
    // The name alone decides; the file itself is the converter's business.
    const std::size_t length = std::strlen(name);
    if (!ends_in_wav(name)) {
        print_text(TEXT_BAD_EXTENSION, name);
        return 1;
    }
    // The byte count guards the buffers whatever the bytes: it adds nothing
    // on Linux, where both counts are the same, nor for any UTF-8 name within
    // the limit on Windows.
    if (path_length(name) > MAX_INPUT_NAME_LENGTH || length + OUTPUT_NAME_GROWTH + 1 > PATH_BUFFER_SIZE) {
        print_text(TEXT_PATH_TOO_LONG, name);
        return 1;
    }
    return 0;
}
