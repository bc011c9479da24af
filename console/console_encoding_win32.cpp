// On Windows the console of a Japanese system uses code page 932, and the
// texts go out as those bytes unchanged.
#include "console_text.h"

#include <windows.h>

int console_wants_utf8() {
    return 0;
}

int stdout_is_console() {
    // Only a console handle has a console mode; files and pipes fail here.
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0 ? 1 : 0;
}
