// On Linux the texts go out as code page 932 bytes, like on Windows, to files
// and pipes. On a terminal they go out in UTF-8 unless the locale names
// another character set: a terminal today almost always shows UTF-8, also
// when the locale is unset, "C", or a UTF-8 locale that is not installed
// (for which the C library would fall back to ASCII), and code page 932
// there would be mojibake.
#include "console_write.h"

#include <clocale>
#include <cstring>
#include <langinfo.h>
#include <unistd.h>

#include "locale_charset.h"

namespace {

// For a locale name that does not say its character set ("ja_JP"): the one
// the C library gives it when it is installed; UTF-8 when it is not.
int unnamed_charset_is_utf8() {
    int utf8 = 1;
    if (std::setlocale(LC_CTYPE, "") != nullptr) {
        const char *codeset = nl_langinfo(CODESET);
        // ASCII is what the C library falls back to; the terminal still
        // most likely shows UTF-8.
        utf8 = codeset == nullptr || codeset_is_utf8(codeset) || std::strcmp(codeset, "ANSI_X3.4-1968") == 0;
    }
    // The rest of the run keeps the "C" locale.
    std::setlocale(LC_CTYPE, "C");
    return utf8;
}

}  // namespace

int console_wants_utf8() {
    // Decided once per run: neither the locale nor standard output changes
    // while the tool runs.
    static int decided = -1;
    if (decided < 0) {
        decided = 0;
        if (stdout_is_console()) {
            const int charset = locale_name_charset(ctype_locale_name());
            decided = charset == LOCALE_CHARSET_UTF8 || (charset == LOCALE_CHARSET_UNNAMED && unnamed_charset_is_utf8());
        }
    }
    return decided;
}

int stdout_is_console() {
    return isatty(STDOUT_FILENO) ? 1 : 0;
}
