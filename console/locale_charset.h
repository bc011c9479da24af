// What a locale's name says about the character set a terminal shows.
#pragma once

enum locale_charset {
    LOCALE_CHARSET_UTF8,     // UTF-8, or a C/POSIX/unset locale on a terminal
    LOCALE_CHARSET_OTHER,    // a character set other than UTF-8 (SJIS, CP932, EUC-JP...)
    LOCALE_CHARSET_UNNAMED,  // a locale whose name does not say (ja_JP): ask the C library
};

// The locale name that decides the character set, as the C library picks
// it: LC_ALL, else LC_CTYPE, else LANG, the first one set and not empty.
// nullptr when none is.
const char *ctype_locale_name();

// Reads the character set from a locale name such as "ja_JP.UTF-8",
// "en_US.utf8@euro" or "ja_JP.SJIS", whether or not that locale is installed.
// As in the C library, only the letters and digits of the character set's
// name count, in any case: "ja_JP.UTF_8" names UTF-8.
// A missing or empty name, "C" and "POSIX" count as UTF-8: a terminal run in
// the C locale almost certainly shows UTF-8 today. Returns a locale_charset.
int locale_name_charset(const char *name);

// Whether a character set's name, as nl_langinfo(CODESET) gives it, is UTF-8
// ("UTF-8", "utf8", any case, read as locale_name_charset reads one).
int codeset_is_utf8(const char *codeset);
