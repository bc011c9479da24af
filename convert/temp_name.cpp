/*
 * Derives the temporary name by pure computation, without looking at the disk, so the same path,
 * seed and attempt give the same name again.
 */
#include "temp_name.h"

#include <cstring>

void make_temp_name(const char *output_path, unsigned long seed, unsigned attempt,
                    char temp_path[TEMP_PATH_BUFFER_SIZE]) {
    static const char SYMBOLS[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    const unsigned long symbol_count = sizeof SYMBOLS - 1;

    std::size_t length = std::strlen(output_path);
    if (length >= PATH_BUFFER_SIZE) {
        length = PATH_BUFFER_SIZE - 1;
    }
    std::memcpy(temp_path, output_path, length);
    // The match is case-sensitive: a path ending in ".WAV" keeps its ending and grows by four
    // characters.
    if (length >= 4 && std::memcmp(temp_path + length - 4, ".wav", 4) == 0) {
        length -= 4;
    }
    // 7919 shares no factor with 36^3, so the first 36^3 attempts of one seed
    // all give different names.
    unsigned long mixed = (seed * 2654435761ul + attempt * 7919ul) % (symbol_count * symbol_count * symbol_count);
    temp_path[length++] = '~';
    // Base-36 digits, lowest first and zero-filled: 37 gives "110".
    for (int i = 0; i < 3; ++i) {
        temp_path[length++] = SYMBOLS[mixed % symbol_count];
        mixed /= symbol_count;
    }
    temp_path[length] = '\0';
}
