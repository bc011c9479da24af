// The tool's console texts. Every text the tool prints goes through here so
// that the byte-exact code page 932 wording lives in one place.
#pragma once

#include "console_write.h"
#include "text_recode.h"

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

// Each text in two pieces, the bytes before its path and after it (all of a
// text without a path in the first).
const int TEXT_PIECE_COUNT = 2 * TEXT_COUNT;

// The pieces of every text, in the order of console_text_id, converted from
// their UTF-8 wording into a terminal's other set `charset` (EUC-JP,
// Latin-1), each character it lacks as '?'; into ASCII when that set cannot
// hold them, does not keep ASCII, or the terminal must not get what they
// become (text_recode.h). Returns 1 when either worked, which on Linux ASCII
// always does; 0 on Windows, which has no other set.
int recode_console_texts(const char *charset, char (*pieces_recoded)[RECODED_TEXT_SIZE]);

// Prints text `id` to standard output and flushes it, erasing the progress
// line first if one is showing. For texts that carry a
// path, `path` is inserted where the text has its placeholder, as
// console_write_path writes it (unchanged but for a terminal's control
// characters); pass nullptr for texts without one.
void print_text(int id, const char *path);

// Ends the current console line (a single line feed), flushed.
void print_line_end();

// Whether the last text printed left its line open, as the question does
// until its answer is typed. A conversion passes it to progress_start.
int console_line_open();
