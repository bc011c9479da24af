// Converts one 24-bit PCM WAV file into a 16-bit one.
#pragma once

// Reads `input_path` and writes the 16-bit file at `output_path`, replacing a
// file already there only once the new one is complete. Prints the outcome on
// the console itself; always returns 0.
int convert_to_16bit(const char *input_path, const char *output_path);
