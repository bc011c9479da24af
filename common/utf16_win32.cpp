#include "utf16_win32.h"

#include <windows.h>

int utf8_to_utf16(const char *utf8, wchar_t *wide, std::size_t wide_size) {
    if (wide_size == 0) {
        return -1;
    }
    wide[0] = L'\0';
    if (wide_size > static_cast<std::size_t>(INT_MAX)) {
        wide_size = static_cast<std::size_t>(INT_MAX);
    }
    // -1: the NUL is converted too. Fails, writing nothing useful, when a
    // byte is not UTF-8 or the result does not fit.
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, wide, static_cast<int>(wide_size)) == 0) {
        wide[0] = L'\0';
        return -1;
    }
    return 0;
}

namespace {

// UTF-16 to UTF-8 into a buffer of `utf8_size` bytes, the NUL included;
// `flags` says whether a lone surrogate fails (WC_ERR_INVALID_CHARS) or
// becomes U+FFFD (0).
int convert_to_utf8(const wchar_t *wide, char *utf8, std::size_t utf8_size, DWORD flags) {
    if (utf8_size == 0) {
        return -1;
    }
    utf8[0] = '\0';
    if (utf8_size > static_cast<std::size_t>(INT_MAX)) {
        utf8_size = static_cast<std::size_t>(INT_MAX);
    }
    if (WideCharToMultiByte(CP_UTF8, flags, wide, -1, utf8, static_cast<int>(utf8_size), nullptr, nullptr) == 0) {
        utf8[0] = '\0';
        return -1;
    }
    return 0;
}

}  // namespace

int utf16_to_utf8(const wchar_t *wide, char *utf8, std::size_t utf8_size) {
    return convert_to_utf8(wide, utf8, utf8_size, WC_ERR_INVALID_CHARS);
}

int utf16_to_utf8_for_display(const wchar_t *wide, char *utf8, std::size_t utf8_size) {
    return convert_to_utf8(wide, utf8, utf8_size, 0);
}
