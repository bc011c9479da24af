// The tool's console texts. Every text the tool prints goes through here so
// that the byte-exact code page 932 wording lives in one place.
#pragma once

#include <cstddef>

enum console_text_id {
    TEXT_BAD_EXTENSION,   // "不正な拡張子です(%s)\n"
    TEXT_ALL_DONE,        // closing prompt, asks for ENTER
    TEXT_NOT_24BIT,       // "24bit WAVではありません\n"
    TEXT_CONVERTED,       // "%sファイルの変換が完了しました\n"
    TEXT_OPEN_FAILED,     // "%sファイルを開けませんでした\n"
    TEXT_WRITE_FAILED,    // "%sファイルを書き込めませんでした\n"
    TEXT_PATH_TOO_LONG,   // "パスが長すぎます(%s)\n"
    TEXT_CHOOSE_PROMPT,   // "ファイルを開く: " (line-based file choice)
    TEXT_COUNT
};

// Prints text `id` to standard output and flushes it, erasing the progress
// line first if one is showing. For texts that carry a
// path, `path` is inserted unchanged where the text has its placeholder; pass
// nullptr for texts without one. The path goes out through
// console_write_path.
void print_text(int id, const char *path);

// Ends the current console line (a single line feed), flushed.
void print_line_end();

// Writes `bytes` as they are, flushed, through the same writer as the texts:
// the progress line (progress.h), ASCII only.
void print_console_bytes(const char *bytes);

// Whether the last text printed left its line open, as the question does
// until its answer is typed.
int console_line_open();

// Whether the console texts should go out as UTF-8 rather than code page 932:
// on a UTF-8 Linux terminal, and on a Windows console window, which gets
// them as UTF-16 (console_write). Platform-specific: see
// console_encoding_*.cpp.
int console_wants_utf8();

// Writes `length` bytes to standard output, the one way out for everything
// the tool prints: bytes of the texts' encoding as console_wants_utf8()
// chose it (plain ASCII is the same in both). Not flushed. Linux writes the
// bytes as they are; on a Windows console window they go out through
// WriteConsoleW as UTF-16, each line feed as CR LF (console_write_*.cpp).
void console_write(const char *bytes, std::size_t length);

// Writes a path the tool was given or derived, not flushed. Linux writes its
// bytes as they are. On Windows the path is UTF-8: a console window gets it
// as UTF-16; a file or a pipe gets it in code page 932, with one '?' for each
// character that has no form there (console_write_*.cpp).
void console_write_path(const char *path);

// Whether standard output is a terminal (Linux) or a console window (Windows)
// rather than a file or a pipe. Platform-specific: see console_encoding_*.cpp.
int stdout_is_console();
