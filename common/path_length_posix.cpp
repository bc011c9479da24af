/*
 * Measures a path in bytes, so a three-byte UTF-8 character counts 3.
 */
#include "path_buffer.h"

#include <cstring>

std::size_t path_length(const char *path) {
    return std::strlen(path);
}
