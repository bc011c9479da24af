// On Windows a file or a pipe gets the texts as code page 932 bytes; a
// console window gets them as UTF-16 (console_write_win32.cpp), converted from
// their UTF-8 twins.
#include "console_write.h"

#include <windows.h>

int console_charset() {
    // Decided once per run: standard output does not change while the tool
    // runs.
    static int decided = -1;
    if (decided < 0) {
        decided = stdout_is_console() ? CONSOLE_CHARSET_UTF8 : CONSOLE_CHARSET_SHIFT_JIS;
    }
    return decided;
}

const char *console_charset_name() {
    // Never another set: a console window reads UTF-16.
    return "";
}

int stdout_is_console() {
    // Only a console handle has a console mode; files and pipes fail here.
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0 ? 1 : 0;
}
