// Exact conversions between the program's UTF-8 paths and the UTF-16 of the
// Windows wide ("W") API. Never a best fit: a character that cannot be
// carried over exactly (a lone surrogate, a byte that is not UTF-8) fails the
// conversion, so a path can only ever name the file it named.
#pragma once

#include <cstddef>

// Converts the NUL-terminated `utf8` into `wide`, which holds `wide_size`
// units, NUL included. Returns 0 on success; -1 when `utf8` is not valid
// UTF-8 or does not fit (then `wide` holds the empty string).
int utf8_to_utf16(const char *utf8, wchar_t *wide, std::size_t wide_size);

// Converts the NUL-terminated `wide` into `utf8`, which holds `utf8_size`
// bytes, NUL included. Returns 0 on success; -1 when `wide` holds a lone
// surrogate or does not fit (then `utf8` holds the empty string).
int utf16_to_utf8(const wchar_t *wide, char *utf8, std::size_t utf8_size);

// Converts `wide` into `utf8` for showing it, never for naming a file: each
// lone surrogate becomes U+FFFD. Returns 0 on success; -1 when it does not
// fit (then `utf8` holds the empty string).
int utf16_to_utf8_for_display(const wchar_t *wide, char *utf8, std::size_t utf8_size);
