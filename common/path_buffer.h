// Paths travel as NUL-terminated byte strings in fixed buffers, in the
// platform's multibyte code page, never converted or normalised.
#pragma once

#include <cstddef>

const std::size_t PATH_BUFFER_SIZE = 256;

// The output name is the input name with ".wav" replaced by "_16.wav", three
// bytes longer; an input name longer than this would not fit a path buffer
// once renamed.
const std::size_t MAX_INPUT_NAME_LENGTH = PATH_BUFFER_SIZE - 1 - 3;
