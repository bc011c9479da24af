// The conversions behind the Windows console writer, apart from the writes
// so that their results can be checked unit by unit and byte by byte.
#pragma once

#include <cstddef>

// Converts `length` bytes of UTF-8 into `wide`, which must hold 2 * `length`
// units, for WriteConsoleW: each line feed becomes CR LF, as the C runtime's
// text mode writes it to files and pipes. A byte that is not UTF-8 shows as
// U+FFFD (this is for reading, never for naming a file). Returns the number
// of units written.
std::size_t utf8_to_console_units(const char *utf8, std::size_t length, wchar_t *wide);

// Converts `length` bytes of a path in UTF-8 into `wide`, which must hold
// `length` units, for WriteConsoleW: each control character, C0 (U+0001 to
// U+001F), DEL and C1 (U+0080 to U+009F), becomes '?', so that a name cannot
// drive a console that takes escape sequences. Returns the number of units
// written.
std::size_t path_to_console_units(const char *utf8, std::size_t length, wchar_t *wide);

// Converts `length` bytes of UTF-8 into code page 932 for a file or a pipe,
// into `cp932`, which must hold `length` bytes. A character without a form of
// its own in code page 932 becomes one '?', never a look-alike (é is '?',
// not 'e'); so does a byte that is not UTF-8. Returns the number of bytes
// written.
std::size_t utf8_to_cp932_display(const char *utf8, std::size_t length, char *cp932);
