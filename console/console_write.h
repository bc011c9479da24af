// The lowest layer of the console: the one writer everything the tool prints
// goes through, and what it decides from standard output. The texts
// (console_text.h) and the progress line (progress.h) both write through it;
// it knows neither.
#pragma once

#include <cstddef>

#include "console_charset.h"

// The character set standard output shows, a console_charset: on a Linux
// terminal the one its locale says (UTF-8 unless it says another), on a
// Windows console window UTF-8 (written as UTF-16, console_write), code page
// 932 for a file or a pipe. Platform-specific: see console_encoding_*.cpp.
int console_charset();

// The name of that character set as the C library's converter knows it, on
// Linux: "UTF-8", "CP932" for Shift_JIS, else as the locale gives it
// ("EUC-JP", "ISO-8859-1"; empty when it names none), never with a "//"
// suffix such as "//IGNORE" (the name ends before it). The texts are converted
// into it when console_charset() is CONSOLE_CHARSET_OTHER, and a terminal's
// names are read in it (terminal_safe.h). Decided together with
// console_charset(). Empty on Windows, which has no other set.
const char *console_charset_name();

// Writes `length` bytes to standard output, the one way out for everything
// the tool prints: bytes in the set of console_charset() (plain ASCII is the
// same in all of them). Not flushed. Linux writes the
// bytes as they are; on a Windows console window they go out through
// WriteConsoleW as UTF-16, each line feed as CR LF (console_write_*.cpp).
void console_write(const char *bytes, std::size_t length);

// Writes a path the tool was given or derived, not flushed. Linux writes its
// bytes as they are, but to a terminal with each control character of its
// character set, and each byte that is no character there, as '?'
// (terminal_safe.h). On Windows the path is UTF-8: a
// console window gets it as UTF-16, each control character as '?'; a file or
// a pipe gets it in code page 932, with one '?' for each character that has
// no form there (console_write_*.cpp).
void console_write_path(const char *path);

// Whether standard output is a terminal (Linux) or a console window (Windows)
// rather than a file or a pipe. Platform-specific: see console_encoding_*.cpp.
int stdout_is_console();
