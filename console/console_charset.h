// The kinds of character set the tool's output is written in. What matters
// about each is how its texts are spelled and which of a name's bytes a
// terminal would take for controls.
#pragma once

enum console_charset {
    // UTF-8: a Linux terminal's usual set, and what a Windows console window
    // gets (as UTF-16, converted from UTF-8). C1 controls are C2 80-C2 9F.
    CONSOLE_CHARSET_UTF8,
    // Shift_JIS, as code page 932: files and pipes on both platforms, and a
    // terminal whose locale says Shift_JIS. The bytes 0x80-0x9F lead
    // Japanese characters.
    CONSOLE_CHARSET_SHIFT_JIS,
    // Any other set of a terminal (EUC-JP, ISO-8859-1...): the bytes
    // 0x80-0x9F are the C1 controls, 0x9B the one-byte CSI.
    CONSOLE_CHARSET_OTHER,
};
