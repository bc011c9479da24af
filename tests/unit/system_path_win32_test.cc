// The form in which a path meets the Windows file functions: as it is while
// short and absolute, otherwise its full path, with the `\\?\` prefix once
// that is MAX_PATH units or longer.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "common/system_path_win32.h"
#include "common/utf16_win32.h"
#include "test_files.h"

namespace {

std::wstring wide(const std::string &utf8) {
    static wchar_t buffer[SYSTEM_PATH_UNITS];
    EXPECT_EQ(0, utf8_to_utf16(utf8.c_str(), buffer, SYSTEM_PATH_UNITS)) << utf8;
    return buffer;
}

// The result, or "(fails)".
std::wstring system_form(const std::string &path) {
    static wchar_t result[SYSTEM_PATH_UNITS];
    result[0] = L'x';
    if (to_system_path(path.c_str(), result) != 0) {
        EXPECT_EQ(L'\0', result[0]);
        return L"(fails)";
    }
    return result;
}

const std::string LONG_NAME(300, 'x');
// 音, three UTF-8 bytes and one unit.
const std::string SOUND = "\xe9\x9f\xb3";

std::string repeat(const std::string &piece, std::size_t count) {
    std::string result;
    for (std::size_t i = 0; i < count; ++i) {
        result += piece;
    }
    return result;
}

TEST(SystemPath, AbsolutePaths) {
    struct {
        std::string given;
        std::wstring expected;
    } cases[] = {
        // Short: as they are, slashes included.
        {"C:\\rec\\take.wav", L"C:\\rec\\take.wav"},
        {"C:/rec/take.wav", L"C:/rec/take.wav"},
        {"\\\\server\\share\\take.wav", L"\\\\server\\share\\take.wav"},
        // 259 units, the longest the functions take as it is; 260 take the
        // prefix.
        {"C:\\" + std::string(256, 'a'), wide("C:\\" + std::string(256, 'a'))},
        {"C:\\" + std::string(257, 'a'), wide("\\\\?\\C:\\" + std::string(257, 'a'))},
        // Long: the full path, slashes turned into backslashes, behind the
        // prefix that fits its kind.
        {"C:\\" + LONG_NAME + "\\take.wav", wide("\\\\?\\C:\\" + LONG_NAME + "\\take.wav")},
        {"C:/" + LONG_NAME + "/take.wav", wide("\\\\?\\C:\\" + LONG_NAME + "\\take.wav")},
        {"\\\\server\\share\\" + LONG_NAME, wide("\\\\?\\UNC\\server\\share\\" + LONG_NAME)},
        {"\\\\.\\C:\\" + LONG_NAME, wide("\\\\?\\C:\\" + LONG_NAME)},
        // Counted in units, not bytes: 300 units, 900 bytes.
        {"C:\\" + repeat(SOUND, 297), wide("\\\\?\\C:\\" + repeat(SOUND, 297))},
        // Long as given, short once "." and ".." are resolved: no prefix.
        {"C:\\" + LONG_NAME + "\\..\\.\\take.wav", L"C:\\take.wav"},
        // Already in the long form: as it is.
        {"\\\\?\\C:\\" + LONG_NAME, wide("\\\\?\\C:\\" + LONG_NAME)},
        {"\\\\?\\C:\\short", L"\\\\?\\C:\\short"},
        // Not UTF-8: no file at all, rather than another one.
        {"C:\\in\xff.wav", L"(fails)"},
        // Longer than any path the system takes.
        {"C:\\" + std::string(SYSTEM_PATH_UNITS, 'a'), L"(fails)"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.expected, system_form(c.given)) << c.given.substr(0, 80);
    }
}

// Relative names count with the current folder in front of them.
TEST(SystemPath, RelativePaths) {
    const std::string scratch = make_scratch();
    ASSERT_FALSE(scratch.empty());
    wchar_t previous[MAX_PATH];
    ASSERT_NE(0u, GetCurrentDirectoryW(MAX_PATH, previous));

    // A current folder within MAX_PATH, as Windows keeps it.
    const std::string deep = scratch + "\\" + std::string(150, 'd');
    ASSERT_TRUE(CreateDirectoryW(wide(deep).c_str(), nullptr));
    ASSERT_TRUE(SetCurrentDirectoryW(wide(deep).c_str()));
    wchar_t current[MAX_PATH];
    const DWORD current_length = GetCurrentDirectoryW(MAX_PATH, current);
    ASSERT_GT(current_length, 150u);
    ASSERT_LT(current_length, 200u);
    const std::wstring here(current);

    const std::string within = std::string(40, 'e') + "/take.wav";
    const std::string beyond = std::string(100, 'e') + "/take.wav";
    EXPECT_EQ(here + L"\\take.wav", system_form("take.wav"));
    EXPECT_EQ(here + L"\\" + std::wstring(40, L'e') + L"\\take.wav", system_form(within));
    // Within the tool's limit, but past MAX_PATH from here.
    EXPECT_EQ(L"\\\\?\\" + here + L"\\" + std::wstring(100, L'e') + L"\\take.wav", system_form(beyond));
    EXPECT_EQ(L"\\\\?\\" + here + L"\\" + std::wstring(100, L'e') + L"\\take.wav",
              system_form(std::string(100, 'e') + "\\..\\" + std::string(100, 'e') + "\\.\\take.wav"));

    ASSERT_TRUE(SetCurrentDirectoryW(previous));
    remove_scratch(scratch);
}

}  // namespace
