#include "locale_charset.h"

#include <cstdlib>
#include <cstring>

namespace {

// Whether `codeset` (its `length` bytes) spells UTF-8 as the C library reads
// a locale name's character set: only its letters and digits count, in any
// case, so "UTF-8", "utf8", "Utf-8" and "UTF_8" all name UTF-8 (glibc gives
// ja_JP.UTF_8 the UTF-8 character set when ja_JP.UTF-8 is installed).
bool is_utf8_codeset(const char *codeset, std::size_t length) {
    const char letters[] = "utf8";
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
        if (matched >= sizeof letters - 1 || c != letters[matched]) {
            return false;
        }
        ++matched;
    }
    return matched == sizeof letters - 1;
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
    // language[_territory][.codeset][@modifier]
    const char *dot = std::strchr(name, '.');
    if (dot == nullptr) {
        return LOCALE_CHARSET_UNNAMED;
    }
    const char *codeset = dot + 1;
    const char *at = std::strchr(codeset, '@');
    const std::size_t length = at != nullptr ? static_cast<std::size_t>(at - codeset) : std::strlen(codeset);
    return is_utf8_codeset(codeset, length) ? LOCALE_CHARSET_UTF8 : LOCALE_CHARSET_OTHER;
}

int codeset_is_utf8(const char *codeset) {
    return codeset != nullptr && is_utf8_codeset(codeset, std::strlen(codeset)) ? 1 : 0;
}
