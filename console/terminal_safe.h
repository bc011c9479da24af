// Names shown on a terminal without letting them drive it. A file name on
// Linux may hold any byte but '/' and NUL, escape sequences included: printed
// as it is, "ESC ] 0 ; ... BEL" would set the window's title and "ESC [ 2 J"
// clear the screen. As GNU ls does on a terminal, each control character of
// the name shows as one '?' instead.
#pragma once

#include <cstddef>

// The length of the control character that starts `text` (NUL-terminated):
// 1 for a C0 control (0x01-0x1F) or DEL (0x7F); in UTF-8 text (`utf8`
// nonzero) also 2 for a C1 control, U+0080-U+009F (C2 80 to C2 9F); 0 when
// `text` starts with anything else or is empty. In code page 932 text the
// bytes 0x80-0x9F lead Japanese characters, and are never controls.
std::size_t control_length(const char *text, int utf8);

// Writes `name` through `write`, every control character (control_length)
// replaced by one '?' and every other byte as it is, in as few calls as the
// replacements allow.
void write_terminal_safe(const char *name, int utf8, void (*write)(const char *bytes, std::size_t length));
