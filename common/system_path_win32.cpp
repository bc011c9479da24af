#include "system_path_win32.h"

#include <cstring>
#include <cwchar>
#include <windows.h>

#include "utf16_win32.h"

namespace {

const wchar_t VERBATIM_PREFIX[] = L"\\\\?\\";
const wchar_t NT_PREFIX[] = L"\\??\\";
const wchar_t DEVICE_PREFIX[] = L"\\\\.\\";
const wchar_t UNC_PREFIX[] = L"\\\\?\\UNC\\";
// The longest prefix put in front of a full path.
const std::size_t PREFIX_ROOM = sizeof UNC_PREFIX / sizeof UNC_PREFIX[0] - 1;

bool starts_with(const wchar_t *path, const wchar_t *prefix) {
    return std::wcsncmp(path, prefix, std::wcslen(prefix)) == 0;
}

bool is_separator(wchar_t unit) {
    return unit == L'\\' || unit == L'/';
}

// A path that means the same file whatever the current folder and drive:
// "C:\..." (or "C:/..."), or one that starts with two separators (a share,
// or a device). "C:x" and "\x" lean on the current folder of a drive or on
// the current drive.
bool is_absolute(const wchar_t *path) {
    if (is_separator(path[0])) {
        return is_separator(path[1]);
    }
    return path[0] != L'\0' && path[1] == L':' && is_separator(path[2]);
}

}  // namespace

int to_system_path(const char *path, wchar_t system_path[SYSTEM_PATH_UNITS]) {
    system_path[0] = L'\0';
    wchar_t given[SYSTEM_PATH_UNITS];
    if (utf8_to_utf16(path, given, SYSTEM_PATH_UNITS) != 0) {
        return -1;
    }
    const std::size_t given_length = std::wcslen(given);
    if (starts_with(given, VERBATIM_PREFIX) || starts_with(given, NT_PREFIX) ||
        (given_length < MAX_PATH && is_absolute(given))) {
        std::memcpy(system_path, given, (given_length + 1) * sizeof given[0]);
        return 0;
    }
    // The full path lands after room for the prefix, then moves to the front
    // behind whatever prefix it takes. It has only backslashes, which the
    // `\\?\` form needs: that form is handed to the file system as it is.
    wchar_t *full = system_path + PREFIX_ROOM;
    const DWORD room = static_cast<DWORD>(SYSTEM_PATH_UNITS - PREFIX_ROOM);
    const DWORD full_length = GetFullPathNameW(given, room, full, nullptr);
    if (full_length == 0 || full_length >= room) {
        system_path[0] = L'\0';
        return -1;
    }
    const wchar_t *prefix = L"";
    std::size_t dropped = 0;
    if (full_length >= MAX_PATH) {
        if (full[0] != L'\0' && full[1] == L':' && full[2] == L'\\') {
            prefix = VERBATIM_PREFIX;
        } else if (starts_with(full, DEVICE_PREFIX)) {
            prefix = VERBATIM_PREFIX;
            dropped = std::wcslen(DEVICE_PREFIX);
        } else if (starts_with(full, L"\\\\") && !starts_with(full, VERBATIM_PREFIX)) {
            prefix = UNC_PREFIX;
            dropped = 2;
        }
    }
    const std::size_t prefix_length = std::wcslen(prefix);
    std::memmove(system_path + prefix_length, full + dropped, (full_length - dropped + 1) * sizeof full[0]);
    std::memcpy(system_path, prefix, prefix_length * sizeof prefix[0]);
    return 0;
}
