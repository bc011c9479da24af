// On Linux the texts go out as code page 932 bytes, like on Windows, to files
// and pipes. On a terminal they go out in the character set its locale says,
// and in UTF-8 unless it says another: a terminal today almost always shows
// UTF-8, also when the locale is unset, "C", or a UTF-8 locale that is not
// installed (for which the C library would fall back to ASCII), and code page
// 932 there would be mojibake.
#include "console_write.h"

#include <clocale>
#include <cstring>
#include <langinfo.h>
#include <unistd.h>

#include "locale_charset.h"

namespace {

// Room for a character set's name, "ISO-8859-15" or "EUC-JP" and longer.
const std::size_t CHARSET_NAME_SIZE = 64;

// Decided once per run: neither the locale nor standard output changes
// while the tool runs.
int decided = -1;
char decided_name[CHARSET_NAME_SIZE] = "";

int console_charset_of(int locale_charset) {
    switch (locale_charset) {
    case LOCALE_CHARSET_UTF8:
        return CONSOLE_CHARSET_UTF8;
    case LOCALE_CHARSET_SHIFT_JIS:
        return CONSOLE_CHARSET_SHIFT_JIS;
    default:
        return CONSOLE_CHARSET_OTHER;
    }
}

// The character set of the installed locale that the environment names, a
// console_charset, its name copied into decided_name; -1 when that locale is
// not installed. `unnamed`: the name did not say its set ("ja_JP").
int installed_charset(int unnamed) {
    int charset = -1;
    if (std::setlocale(LC_CTYPE, "") != nullptr) {
        const char *codeset = nl_langinfo(CODESET);
        if (codeset == nullptr || codeset[0] == '\0') {
            charset = CONSOLE_CHARSET_UTF8;
        } else if (unnamed && std::strcmp(codeset, "ANSI_X3.4-1968") == 0) {
            // ASCII is what the C library falls back to; the terminal still
            // most likely shows UTF-8.
            charset = CONSOLE_CHARSET_UTF8;
        } else {
            charset = console_charset_of(codeset_charset(codeset));
            if (std::strlen(codeset) < CHARSET_NAME_SIZE) {
                std::strcpy(decided_name, codeset);
            }
        }
    }
    // The rest of the run keeps the "C" locale.
    std::setlocale(LC_CTYPE, "C");
    return charset;
}

int terminal_charset() {
    const char *name = ctype_locale_name();
    const int named = locale_name_charset(name);
    if (named == LOCALE_CHARSET_UTF8 || named == LOCALE_CHARSET_SHIFT_JIS) {
        return console_charset_of(named);
    }
    // Another set, or none named: the installed locale spells the set's name
    // as the C library does, which its converter knows for certain.
    const int installed = installed_charset(named == LOCALE_CHARSET_UNNAMED);
    if (installed >= 0) {
        return installed;
    }
    if (named == LOCALE_CHARSET_UNNAMED) {
        // A name like "ja_JP" that is not installed: most likely UTF-8.
        return CONSOLE_CHARSET_UTF8;
    }
    // A set named by a locale that is not installed ("ja_JP.eucJP" on a
    // system without it): the terminal still shows it, and the name is all
    // there is to go by.
    locale_name_codeset(name, decided_name, sizeof decided_name);
    return CONSOLE_CHARSET_OTHER;
}

}  // namespace

int console_charset() {
    if (decided < 0) {
        decided = stdout_is_console() ? terminal_charset() : CONSOLE_CHARSET_SHIFT_JIS;
        if (decided != CONSOLE_CHARSET_OTHER) {
            decided_name[0] = '\0';
        }
    }
    return decided;
}

const char *console_charset_name() {
    console_charset();
    return decided_name;
}

int stdout_is_console() {
    return isatty(STDOUT_FILENO) ? 1 : 0;
}
