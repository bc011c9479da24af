// What a locale's name says about the character set a terminal shows.
#pragma once

#include <cstddef>

enum locale_charset {
    LOCALE_CHARSET_UTF8,       // UTF-8, or a C/POSIX/unset locale on a terminal
    LOCALE_CHARSET_SHIFT_JIS,  // Shift_JIS or code page 932 (SJIS, CP932...)
    LOCALE_CHARSET_OTHER,      // any other character set (EUC-JP, ISO-8859-1...)
    LOCALE_CHARSET_UNNAMED,    // a locale whose name does not say (ja_JP): ask the C library
};

// The locale name that decides the character set, as the C library picks
// it: LC_ALL, else LC_CTYPE, else LANG, the first one set and not empty.
// nullptr when none is.
const char *ctype_locale_name();

// Reads the character set from a locale name such as "ja_JP.UTF-8",
// "en_US.utf8@euro" or "ja_JP.SJIS", whether or not that locale is installed.
// As in the C library, only the letters and digits of the character set's
// name count, in any case: "ja_JP.UTF_8" names UTF-8, "ja_JP.Shift-JIS"
// Shift_JIS. A missing or empty name, "C" and "POSIX" count as UTF-8: a
// terminal run in the C locale almost certainly shows UTF-8 today. Returns a
// locale_charset.
int locale_name_charset(const char *name);

// Copies the character set's part of a locale name ("EUC-JP" of
// "ja_JP.EUC-JP@cjk") into `codeset`, `size` bytes with the terminating zero.
// Returns 1; 0 when the name names none or it does not fit.
int locale_name_codeset(const char *name, char *codeset, std::size_t size);

// The kind of a character set's name as nl_langinfo(CODESET) gives it
// ("UTF-8", "SHIFT_JIS", "EUC-JP"), read as locale_name_charset reads one:
// LOCALE_CHARSET_UTF8, LOCALE_CHARSET_SHIFT_JIS or LOCALE_CHARSET_OTHER
// (also for nullptr).
int codeset_charset(const char *codeset);
