#include "locale_charset.h"

#include <cstdlib>
#include <cstring>

namespace {

// The names of Shift_JIS and of its Windows form, code page 932, as
// codeset_spells reads them: the C library's "SHIFT_JIS", the locale names
// "ja_JP.SJIS" and "ja_JP.CP932", and the other names the sets go by.
const char *const SHIFT_JIS_NAMES[] = {"sjis", "shiftjis", "shiftjisx0213", "cp932", "ms932", "windows31j", "mskanji"};

// Whether `codeset` (its `length` bytes) spells `letters` (lower case letters
// and digits) as the C library reads a locale name's character set: only its
// letters and digits count, in any case, so "UTF-8", "utf8", "Utf-8" and
// "UTF_8" all spell "utf8" (glibc gives ja_JP.UTF_8 the UTF-8 character set
// when ja_JP.UTF-8 is installed).
bool codeset_spells(const char *codeset, std::size_t length, const char *letters) {
    const std::size_t letter_count = std::strlen(letters);
    std::size_t matched = 0;
    for (std::size_t i = 0; i < length; ++i) {
        char c = codeset[i];
        const bool letter_or_digit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letter_or_digit) {
            continue;
        }
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (matched >= letter_count || c != letters[matched]) {
            return false;
        }
        ++matched;
    }
    return matched == letter_count;
}

int charset_of(const char *codeset, std::size_t length) {
    if (codeset_spells(codeset, length, "utf8")) {
        return LOCALE_CHARSET_UTF8;
    }
    for (const char *name : SHIFT_JIS_NAMES) {
        if (codeset_spells(codeset, length, name)) {
            return LOCALE_CHARSET_SHIFT_JIS;
        }
    }
    return LOCALE_CHARSET_OTHER;
}

// The character set's part of a locale name,
// language[_territory][.codeset][@modifier]: its start, or nullptr when the
// name has none, and its length.
const char *codeset_part(const char *name, std::size_t *length) {
    const char *dot = std::strchr(name, '.');
    if (dot == nullptr) {
        return nullptr;
    }
    const char *codeset = dot + 1;
    const char *at = std::strchr(codeset, '@');
    *length = at != nullptr ? static_cast<std::size_t>(at - codeset) : std::strlen(codeset);
    return codeset;
}

}  // namespace

const char *ctype_locale_name() {
    const char *const VARIABLES[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (const char *variable : VARIABLES) {
        const char *value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0') {
            return value;
        }
    }
    return nullptr;
}

int locale_name_charset(const char *name) {
    if (name == nullptr || name[0] == '\0' || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0) {
        return LOCALE_CHARSET_UTF8;
    }
    std::size_t length = 0;
    const char *codeset = codeset_part(name, &length);
    return codeset != nullptr ? charset_of(codeset, length) : LOCALE_CHARSET_UNNAMED;
}

int locale_name_codeset(const char *name, char *codeset, std::size_t size) {
    std::size_t length = 0;
    const char *part = name != nullptr ? codeset_part(name, &length) : nullptr;
    if (part == nullptr || length == 0 || length >= size) {
        return 0;
    }
    std::memcpy(codeset, part, length);
    codeset[length] = '\0';
    return 1;
}

int codeset_charset(const char *codeset) {
    return codeset != nullptr ? charset_of(codeset, std::strlen(codeset)) : LOCALE_CHARSET_OTHER;
}
