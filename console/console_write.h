// The lowest layer of the console: the one writer everything the tool prints
// goes through, and what it decides from standard output. The texts
// (console_text.h) and the progress line (progress.h) both write through it;
// it knows neither.
#pragma once

#include <cstddef>

// Whether the console texts should go out as UTF-8 rather than code page 932:
// on a Linux terminal unless its locale names another character set, and on
// a Windows console window, which gets them as UTF-16 (console_write).
// Platform-specific: see console_encoding_*.cpp.
int console_wants_utf8();

// Writes `length` bytes to standard output, the one way out for everything
// the tool prints: bytes of the texts' encoding as console_wants_utf8()
// chose it (plain ASCII is the same in both). Not flushed. Linux writes the
// bytes as they are; on a Windows console window they go out through
// WriteConsoleW as UTF-16, each line feed as CR LF (console_write_*.cpp).
void console_write(const char *bytes, std::size_t length);

// Writes a path the tool was given or derived, not flushed. Linux writes its
// bytes as they are, but to a terminal with each control character as '?'
// (terminal_safe.h). On Windows the path is UTF-8: a console window gets it
// as UTF-16; a file or a pipe gets it in code page 932, with one '?' for each
// character that has no form there (console_write_*.cpp).
void console_write_path(const char *path);

// Whether standard output is a terminal (Linux) or a console window (Windows)
// rather than a file or a pipe. Platform-specific: see console_encoding_*.cpp.
int stdout_is_console();
