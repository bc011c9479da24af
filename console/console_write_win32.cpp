// On Windows everything the tool prints leaves through here. A console window
// gets UTF-16 through WriteConsoleW, so that every name and the Japanese
// texts show as they are whatever the console's code page (932 or 65001),
// but for a name's control characters, each shown as '?'. A file or a pipe
// gets bytes, through the C runtime's text mode (line feeds become CR LF):
// the texts as code page 932, paths converted to it.
//
// Every write happens inside the main thread's section of
// common/interrupt_gate_win32.h, and leaves the program before the section
// ends (a file or a pipe gets it flushed): once an interrupted run's handler
// has cleaned up, nothing more is printed.
#include "console_write.h"
#include "console_write_win32.h"

#include <cstdio>
#include <cstring>
#include <windows.h>

#include "../common/interrupt_gate_win32.h"

namespace {

const UINT CP_SHIFT_JIS = 932;

// Long inputs (a path of any length in the too-long text) go out in pieces
// of at most this many bytes, each ending at a character boundary.
const std::size_t CHUNK_BYTES = 512;

// The number of leading bytes of `bytes` (`length` of them) to take next: at
// most CHUNK_BYTES, never ending in the middle of a UTF-8 character.
std::size_t next_chunk(const char *bytes, std::size_t length) {
    if (length <= CHUNK_BYTES) {
        return length;
    }
    std::size_t cut = CHUNK_BYTES;
    // A character has at most three continuation bytes.
    for (int backed = 0; backed < 3 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80; ++backed) {
        --cut;
    }
    return cut;
}

// The length of the UTF-8 sequence that `lead` starts, or 1 for a byte that
// starts none (it is then shown as one unknown character).
std::size_t sequence_length(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 1;
}

void write_console_units(const wchar_t *units, std::size_t count) {
    HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    while (count > 0) {
        DWORD written = 0;
        if (WriteConsoleW(console, units, static_cast<DWORD>(count), &written, nullptr) == 0 || written == 0) {
            return;
        }
        units += written;
        count -= written;
    }
}

}  // namespace

std::size_t utf8_to_console_units(const char *utf8, std::size_t length, wchar_t *wide) {
    std::size_t units = 0;
    std::size_t start = 0;
    for (std::size_t at = 0; at <= length; ++at) {
        if (at < length && utf8[at] != '\n') {
            continue;
        }
        if (at > start) {
            // One unit at most for each byte: the room is there.
            units += static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8 + start, static_cast<int>(at - start),
                                                                  wide + units, static_cast<int>(at - start)));
        }
        if (at < length) {
            wide[units++] = L'\r';
            wide[units++] = L'\n';
        }
        start = at + 1;
    }
    return units;
}

std::size_t path_to_console_units(const char *utf8, std::size_t length, wchar_t *wide) {
    // One unit at most for each byte: the room is there.
    const std::size_t units = length > 0 ? static_cast<std::size_t>(MultiByteToWideChar(
                                               CP_UTF8, 0, utf8, static_cast<int>(length), wide, static_cast<int>(length)))
                                         : 0;
    // NTFS names may hold U+0080-U+009F, and an argument may hold anything:
    // a console taking escape sequences would act on U+009B (CSI) as it
    // acts on ESC [.
    for (std::size_t i = 0; i < units; ++i) {
        if (wide[i] < 0x20 || (wide[i] >= 0x7F && wide[i] <= 0x9F)) {
            wide[i] = L'?';
        }
    }
    return units;
}

std::size_t utf8_to_cp932_display(const char *utf8, std::size_t length, char *cp932) {
    std::size_t written = 0;
    std::size_t at = 0;
    while (at < length) {
        const unsigned char lead = static_cast<unsigned char>(utf8[at]);
        if (lead < 0x80) {
            // ASCII is the same in code page 932.
            cp932[written++] = static_cast<char>(lead);
            ++at;
            continue;
        }
        // One character at a time, so that each one without a form (a pair
        // of surrogates included) becomes exactly one '?'.
        std::size_t size = sequence_length(lead);
        if (size > length - at) {
            size = 1;
        }
        wchar_t units[2];
        const int unit_count = size > 1 ? MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8 + at,
                                                              static_cast<int>(size), units, 2)
                                        : 0;
        int converted = 0;
        BOOL used_default = FALSE;
        if (unit_count > 0) {
            // No best fit: a character without an exact form takes the
            // default character, and used_default says so.
            converted = WideCharToMultiByte(CP_SHIFT_JIS, WC_NO_BEST_FIT_CHARS, units, unit_count,
                                            cp932 + written, 2, "?", &used_default);
        }
        if (converted <= 0 || used_default) {
            cp932[written] = '?';
            converted = 1;
        }
        written += static_cast<std::size_t>(converted);
        at += unit_count > 0 ? size : 1;
    }
    return written;
}

void console_write(const char *bytes, std::size_t length) {
    enter_main_section();
    if (console_charset() != CONSOLE_CHARSET_UTF8) {
        std::fwrite(bytes, 1, length, stdout);
        std::fflush(stdout);
        leave_main_section();
        return;
    }
    // Whatever the C runtime still holds goes first.
    std::fflush(stdout);
    while (length > 0) {
        const std::size_t take = next_chunk(bytes, length);
        wchar_t units[2 * CHUNK_BYTES];
        write_console_units(units, utf8_to_console_units(bytes, take, units));
        bytes += take;
        length -= take;
    }
    leave_main_section();
}

void console_write_path(const char *path) {
    std::size_t length = std::strlen(path);
    const int console = console_charset() == CONSOLE_CHARSET_UTF8;
    enter_main_section();
    // Whatever the C runtime still holds goes first.
    std::fflush(stdout);
    while (length > 0) {
        const std::size_t take = next_chunk(path, length);
        if (console) {
            wchar_t units[CHUNK_BYTES];
            write_console_units(units, path_to_console_units(path, take, units));
        } else {
            char converted[CHUNK_BYTES];
            std::fwrite(converted, 1, utf8_to_cp932_display(path, take, converted), stdout);
        }
        path += take;
        length -= take;
    }
    std::fflush(stdout);
    leave_main_section();
}
