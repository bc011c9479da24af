// Windows measures a path in UTF-16 units; the program holds it in UTF-8.
#include "path_buffer.h"

std::size_t path_length(const char *path) {
    // Every character starts with one byte that is not a continuation byte
    // (10xxxxxx) and takes one unit, except those of four bytes (lead byte
    // 11110xxx), which take a pair of units.
    std::size_t units = 0;
    for (const unsigned char *at = reinterpret_cast<const unsigned char *>(path); *at != 0; ++at) {
        if ((*at & 0xC0) != 0x80) {
            units += (*at & 0xF8) == 0xF0 ? 2 : 1;
        }
    }
    return units;
}
