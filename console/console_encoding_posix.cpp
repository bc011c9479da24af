// On Linux the texts go out as code page 932 bytes, like on Windows, to files
// and pipes. On a terminal they go out in the character set its locale says,
// and in UTF-8 unless it says another: a terminal today almost always shows
// UTF-8, also when the locale is unset, "C", or a UTF-8 locale that is not
// installed (for which the C library would fall back to ASCII), and code page
// 932 there would be mojibake.
#include "console_write.h"

#include <cstring>
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include "locale_charset.h"

namespace {

// Room for a character set's name, "ISO-8859-15" or "EUC-JP" and longer.
const std::size_t CHARSET_NAME_SIZE = 64;

// A set standard output shows: its kind, and its name as the C library's
// converter knows it.
struct console_set {
    int charset;
    char name[CHARSET_NAME_SIZE];
};

// The set of a kind, named `name` when it is another set. UTF-8 and Shift_JIS
// have fixed names: the texts are spelled in them, and Shift_JIS is read as
// code page 932, whose bytes the tool prints.
console_set set_of(int locale_charset, const char *name) {
    console_set set = {CONSOLE_CHARSET_UTF8, "UTF-8"};
    if (locale_charset == LOCALE_CHARSET_SHIFT_JIS) {
        set = {CONSOLE_CHARSET_SHIFT_JIS, "CP932"};
    } else if (locale_charset != LOCALE_CHARSET_UTF8) {
        set.charset = CONSOLE_CHARSET_OTHER;
        // A name too long for the room is no set the converter knows: it
        // then reads and writes ASCII. The name ends at a '/': the converter
        // would read "//IGNORE" or "//TRANSLIT" after it as orders for a
        // character the set lacks, and the tool has its own ('?').
        set.name[0] = '\0';
        // Copied whole, then cut: the fortified build checks this strcpy
        // against the room, and lintian counts such a checked call as the
        // sign of a fortified program (it counts no checked memcpy).
        if (std::strlen(name) < CHARSET_NAME_SIZE) {
            std::strcpy(set.name, name);
            set.name[std::strcspn(set.name, "/")] = '\0';
        }
    }
    return set;
}

// The set of the terminal, from its locale.
console_set terminal_set() {
    const char *name = ctype_locale_name();
    const int named = locale_name_charset(name);
    if (named == LOCALE_CHARSET_UTF8 || named == LOCALE_CHARSET_SHIFT_JIS) {
        return set_of(named, "");
    }
    // Another set, or none named: the installed locale spells the set's name
    // as the C library does, which its converter knows for certain. Read
    // through a locale object of its own, so that the run keeps the "C"
    // locale.
    const locale_t installed = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (installed != static_cast<locale_t>(0)) {
        const char *codeset = nl_langinfo_l(CODESET, installed);
        console_set set = set_of(LOCALE_CHARSET_UTF8, "");
        // ASCII is what the C library falls back to for a name that does
        // not say its set ("ja_JP"); the terminal then still most likely
        // shows UTF-8.
        const bool known = codeset != nullptr && codeset[0] != '\0';
        if (known && !(named == LOCALE_CHARSET_UNNAMED && std::strcmp(codeset, ASCII_CHARSET_NAME) == 0)) {
            set = set_of(codeset_charset(codeset), codeset);
        }
        freelocale(installed);
        return set;
    }
    if (named == LOCALE_CHARSET_UNNAMED) {
        // A name like "ja_JP" that is not installed: most likely UTF-8.
        return set_of(LOCALE_CHARSET_UTF8, "");
    }
    // A set named by a locale that is not installed ("ja_JP.eucJP" on a
    // system without it): the terminal still shows it, and the name is all
    // there is to go by.
    char codeset[CHARSET_NAME_SIZE] = "";
    locale_name_codeset(name, codeset, sizeof codeset);
    return set_of(LOCALE_CHARSET_OTHER, codeset);
}

// Decided once per run: neither the locale nor standard output changes while
// the tool runs. Kept at namespace scope with a flag of its own, not as a
// function-local static: the run has one thread, and such a static's
// thread-safe guard would pull the C++ runtime into a binary that otherwise
// needs the C library alone.
console_set decided = {CONSOLE_CHARSET_UTF8, ""};
bool is_decided = false;

const console_set &decided_set() {
    if (!is_decided) {
        decided = stdout_is_console() ? terminal_set() : set_of(LOCALE_CHARSET_SHIFT_JIS, "");
        is_decided = true;
    }
    return decided;
}

}  // namespace

int console_charset() {
    return decided_set().charset;
}

const char *console_charset_name() {
    return decided_set().name;
}

int stdout_is_console() {
    return isatty(STDOUT_FILENO) ? 1 : 0;
}
