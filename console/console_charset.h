// The kinds of character set the tool's output is written in: what matters
// about each is how its texts are spelled. Which of a name's bytes a terminal
// would take for controls, the C library says for each set, and one rule on
// the bytes has the last word (terminal_safe.h).
#pragma once

enum console_charset {
    // UTF-8: a Linux terminal's usual set, and what a Windows console window
    // gets (as UTF-16, converted from UTF-8). C1 controls are C2 80-C2 9F.
    CONSOLE_CHARSET_UTF8,
    // Shift_JIS, as code page 932: files and pipes on both platforms, and a
    // terminal whose locale says Shift_JIS. The bytes 0x80-0x9F lead
    // Japanese characters.
    CONSOLE_CHARSET_SHIFT_JIS,
    // Any other set of a terminal (EUC-JP, ISO-8859-1...): the texts are
    // converted into it, each character it lacks as '?' (text_recode.h).
    CONSOLE_CHARSET_OTHER,
};

// ASCII as the C library names it (iconv, and nl_langinfo in the C locale):
// the part of a terminal's set that the tool can count on when the C library
// does not know the set itself.
const char ASCII_CHARSET_NAME[] = "ANSI_X3.4-1968";
