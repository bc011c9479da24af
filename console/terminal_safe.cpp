/*
 * Writes a NUL-terminated name with one '?' for each control character: control_length measures
 * the control at a position, and write_terminal_safe passes the stretches between controls on
 * whole.
 */
#include "terminal_safe.h"

std::size_t control_length(const char *text, int charset) {
    const unsigned char first = static_cast<unsigned char>(text[0]);
    if ((first >= 0x01 && first <= 0x1F) || first == 0x7F) {
        return 1;
    }
    // In UTF-8 these bytes continue a character and in Shift_JIS they can lead one, so alone they
    // prove nothing there.
    if (charset == CONSOLE_CHARSET_OTHER && first >= 0x80 && first <= 0x9F) {
        return 1;
    }
    if (charset == CONSOLE_CHARSET_UTF8 && first == 0xC2) {
        // At worst this reads the terminating zero, which fails the range test.
        const unsigned char second = static_cast<unsigned char>(text[1]);
        if (second >= 0x80 && second <= 0x9F) {
            return 2;
        }
    }
    return 0;
}

void write_terminal_safe(const char *name, int charset, void (*write)(const char *bytes, std::size_t length)) {
    const char *run = name;
    const char *at = name;
    while (*at != '\0') {
        const std::size_t control = control_length(at, charset);
        if (control == 0) {
            ++at;
            continue;
        }
        if (at > run) {
            write(run, static_cast<std::size_t>(at - run));
        }
        write("?", 1);
        // Skips both bytes of C2 9B, so it shows as one '?'.
        at += control;
        run = at;
    }
    if (at > run) {
        write(run, static_cast<std::size_t>(at - run));
    }
}
