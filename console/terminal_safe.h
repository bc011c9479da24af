// Names shown on a terminal without letting them drive it. A file name on
// Linux may hold any byte but '/' and NUL, escape sequences included: printed
// as it is, "ESC ] 0 ; ... BEL" would set the window's title and "ESC [ 2 J"
// clear the screen. As GNU ls does on a terminal, each control character of
// the name shows as one '?' instead.
#pragma once

#include <cstddef>

#include "console_charset.h"

// The length of the control character that starts `text` (NUL-terminated)
// in the character set `charset` (a console_charset): 1 for a C0 control
// (0x01-0x1F) or DEL (0x7F) in every set; for a C1 control, 2 in UTF-8
// (U+0080-U+009F, C2 80 to C2 9F) and 1 in another 8-bit set (the bytes
// 0x80-0x9F, 0x9B the one-byte CSI of the Linux console and of xterm); 0 when
// `text` starts with anything else or is empty. In Shift_JIS (code page 932)
// the bytes 0x80-0x9F lead Japanese characters, and are never controls.
std::size_t control_length(const char *text, int charset);

// Writes `name` through `write`, every control character (control_length)
// replaced by one '?' and every other byte as it is, in as few calls as the
// replacements allow.
void write_terminal_safe(const char *name, int charset, void (*write)(const char *bytes, std::size_t length));
