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
// are controls. The C library's sets are many and some are odd (letters on
// C0 bytes, characters held back for an accent, shift states), so what they
// say is not the last word: one rule on the bytes themselves
// (terminal_bytes_allowed) decides, after them, what may go out. Linux only:
// a Windows console window gets names as UTF-16 (console_write_win32.cpp).
#pragma once

#include <cstddef>
#include <iconv.h>
#include <locale.h>

// How a terminal's set is read, found by probing its converter once when the
// reader is opened.
enum terminal_set_kind {
    // Read as ASCII: each byte 0x20-0x7E as it is, every other byte '?'. For
    // a set the converter does not know, one that does not keep ASCII as it
    // is (UTF-16, EBCDIC), and a stateful one (ISO-2022-JP, UTF-7), where a
    // name's bytes could leave the terminal shifted.
    TERMINAL_SET_ASCII,
    // One byte a character (Latin-1, KOI8-R, CP1258).
    TERMINAL_SET_SINGLE_BYTE,
    // Characters of several bytes (UTF-8, Shift_JIS, EUC-JP, GB18030, Big5).
    TERMINAL_SET_MULTIBYTE,
};

// A terminal's character set, opened for reading names.
struct terminal_reader {
    // From the set to wchar_t, whose values in the C library are Unicode's
    // code points in every set; (iconv_t)-1 for TERMINAL_SET_ASCII.
    iconv_t converter;
    // The locale whose iswcntrl says which characters are controls: the
    // terminal's own when it is installed and is of the set, else C.UTF-8
    // (the classes are Unicode's in every locale but C), else C, which knows
    // only ASCII.
    locale_t classes;
    // Whether `classes` knows the characters beyond ASCII. Where it does not,
    // they all show as '?': the C library cannot say which are controls.
    int classes_beyond_ascii;
    // A terminal_set_kind.
    int kind;
    // Whether the set shifts between states with ESC, SO or SI (ISO-2022-JP,
    // ISO-2022-KR), as the texts converted into it do.
    int stateful;
};

// Opens `charset` (as the C library's converter names it: "UTF-8", "CP932",
// "EUC-JP", "ISO-8859-1"; nullptr or empty for none) for write_terminal_safe.
// A set the converter does not know is read as ASCII, the part every
// terminal's set shares; so is a name with '/' in it: the converter would
// take what follows ("//IGNORE") as its orders. What it allocates is the C
// library's own, freed by close_terminal_reader.
void open_terminal_reader(const char *charset, terminal_reader *reader);
void close_terminal_reader(terminal_reader *reader);

// The last word on what a terminal gets, whatever the converter and the
// classes said: whether the `length` bytes of one character (one byte for a
// TERMINAL_SET_ASCII reader) may go out. Never a byte 0x00-0x1F or 0x7F;
// 0x80-0x9F only inside a character of two bytes or more of a multibyte set,
// never alone and never in a set of one byte a character (there they are the
// C1 controls, CSI 0x9B among them); nothing beyond 0x7E when read as ASCII.
bool terminal_bytes_allowed(const terminal_reader &reader, const char *bytes, std::size_t length);

// Writes `name` through `write`: each character of the reader's set as it
// is, but one '?' for each control character (iswcntrl), for each character
// terminal_bytes_allowed refuses, and for each byte that begins no
// character, in as few calls as the replacements allow. Never more bytes than
// the name has.
void write_terminal_safe(const char *name, terminal_reader *reader, void (*write)(const char *bytes, std::size_t length));

// Whether `text`, one of the tool's own texts in the reader's set, may go to
// the terminal as it is: the same reading and the same last rule as a name,
// but that its line feeds and carriage returns, and in a stateful set the
// converter's own shifts (ESC, SO, SI among 7-bit bytes), are allowed.
bool terminal_text_allowed(terminal_reader *reader, const char *text);
