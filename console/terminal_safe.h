// Names shown on a terminal without letting them drive it. A file name on
// Linux may hold any byte but '/' and NUL, escape sequences included: printed
// as it is, "ESC ] 0 ; ... BEL" would set the window's title and "ESC [ 2 J"
// clear the screen. As GNU ls does on a terminal, each control character of
// the name shows as one '?' instead, and so does each byte that is no
// character of the terminal's set.
//
// What a character is, and which are controls, depends on the set: 0x9B is
// CSI on a Latin-1 terminal, a lead byte in Shift_JIS and GBK, nothing in
// UTF-8; 0x8E begins a half-width kana in EUC-JP. Rather than tables of its
// own, the tool asks the C library: its converter (iconv) reads the name in
// the terminal's set, character by character, and iswcntrl says which of them
// are controls. Linux only: a Windows console window gets names as UTF-16
// (console_write_win32.cpp).
#pragma once

#include <cstddef>
#include <iconv.h>
#include <locale.h>

// A terminal's character set, opened for reading names.
struct terminal_reader {
    // From the set to wchar_t, whose values in the C library are Unicode's
    // code points in every set. (iconv_t)-1 when not even ASCII can be
    // opened: then no byte reads as a character.
    iconv_t converter;
    // The locale whose iswcntrl says which characters are controls: the
    // terminal's own when it is installed and is of the set, else C.UTF-8
    // (the classes are Unicode's in every locale but C), else C, which knows
    // only ASCII.
    locale_t classes;
    // Whether `classes` knows the characters beyond ASCII. Where it does not,
    // they all show as '?': the C library cannot say which are controls.
    int classes_beyond_ascii;
};

// Opens `charset` (as the C library's converter names it: "UTF-8", "CP932",
// "EUC-JP", "ISO-8859-1"; nullptr or empty for none) for write_terminal_safe.
// A set the converter does not know is read as ASCII, the part every
// terminal's set shares. What it allocates is the C library's own, freed by
// close_terminal_reader.
void open_terminal_reader(const char *charset, terminal_reader *reader);
void close_terminal_reader(terminal_reader *reader);

// Writes `name` through `write`: each character of the reader's set as it
// is, but one '?' for each control character (iswcntrl) and one for each
// byte that begins no character, in as few calls as the replacements allow.
void write_terminal_safe(const char *name, terminal_reader *reader, void (*write)(const char *bytes, std::size_t length));
