// Paths travel as NUL-terminated byte strings in fixed buffers: as the bytes
// the system gave on Linux, as UTF-8 on Windows (converted to UTF-16 only
// where a path meets the system, see common/utf16_win32.h).
#pragma once

#include <cstddef>

// The build sets both per platform (CMakeLists.txt). Linux: 256 bytes, and a
// name is as long as its bytes. Windows: a name may hold MAX_PATH - 1 = 259
// UTF-16 units, and one unit takes at most three UTF-8 bytes (a pair of
// units, four), so 780 bytes hold any such name.
const std::size_t PATH_BUFFER_SIZE = WAV16_PATH_BUFFER_SIZE;
const std::size_t MAX_OUTPUT_NAME_LENGTH = WAV16_MAX_OUTPUT_NAME_LENGTH;

// The output name is the input name with ".wav" replaced by "_16.wav", three
// characters (bytes or units) longer; an input name longer than this would
// give an output name longer than the platform takes.
const std::size_t MAX_INPUT_NAME_LENGTH = MAX_OUTPUT_NAME_LENGTH - 3;

// The length of `path` in the units the limits above count: bytes on Linux,
// UTF-16 units on Windows (path_length_*.cpp).
std::size_t path_length(const char *path);
