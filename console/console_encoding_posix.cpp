// On Linux the texts go out as code page 932 bytes, like on Windows, unless
// standard output is a terminal whose locale is UTF-8: a Linux terminal would
// show code page 932 as mojibake, while files and pipes get the exact bytes.
#include "console_text.h"

#include <clocale>
#include <cstring>
#include <langinfo.h>
#include <unistd.h>

int console_wants_utf8() {
    // Decided once per run: neither the locale nor standard output changes
    // while the tool runs.
    static int decided = -1;
    if (decided < 0) {
        decided = 0;
        if (stdout_is_console()) {
            // Reads LC_ALL, LC_CTYPE and LANG the way the C library does,
            // then puts the "C" locale back for the rest of the run.
            if (std::setlocale(LC_CTYPE, "") != nullptr) {
                const char *codeset = nl_langinfo(CODESET);
                decided = (codeset != nullptr &&
                           (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0))
                              ? 1
                              : 0;
            }
            std::setlocale(LC_CTYPE, "C");
        }
    }
    return decided;
}

int stdout_is_console() {
    return isatty(STDOUT_FILENO) ? 1 : 0;
}
