// The open-file dialog's request, field by field: what the dialog shows and
// how it behaves depends on nothing else.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/path_buffer.h"
#include "front/open_request_win32.h"

namespace {

const char OPEN_FAILED_SUFFIX[] = "\x83t\x83@\x83" "C\x83\x8b\x82\xf0\x8aJ\x82\xaf\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\n";
const char PATH_TOO_LONG_PREFIX[] = "\x83p\x83X\x82\xaa\x92\xb7\x82\xb7\x82\xac\x82\xdc\x82\xb7(";
const char BAD_EXTENSION_PREFIX[] = "\x95s\x90\xb3\x82\xc8\x8ag\x92\xa3\x8eq\x82\xc5\x82\xb7(";

TEST(OpenRequest, Fields) {
    wchar_t name_buffer[DIALOG_NAME_UNITS] = {0};
    wchar_t folder[] = L"C:\\\u00dcn\u00ef\u97f3\u6e90";
    OPENFILENAMEW request;
    std::memset(&request, 0xAB, sizeof request);
    fill_open_request(&request, name_buffer, folder);

    // The size a 64-bit program must give; the 32-bit record is 88 bytes.
    EXPECT_EQ(sizeof(void *) == 8 ? 152u : 88u, request.lStructSize);
    EXPECT_EQ(sizeof(OPENFILENAMEW), request.lStructSize);
    EXPECT_EQ(nullptr, request.hwndOwner);
    EXPECT_EQ(0u, request.nFilterIndex);
    EXPECT_EQ(name_buffer, request.lpstrFile);
    // In units: the longest path Windows can hand back, and its NUL.
    EXPECT_EQ(32768u, request.nMaxFile);
    EXPECT_EQ(folder, request.lpstrInitialDir);
    EXPECT_EQ(static_cast<DWORD>(0x1000), request.Flags);
    EXPECT_EQ(static_cast<DWORD>(OFN_FILEMUSTEXIST), request.Flags);
    EXPECT_EQ(std::wstring(L"wav"), request.lpstrDefExt);
    // ファイルを開く, unit by unit.
    const wchar_t expected_title[] = {0x30D5, 0x30A1, 0x30A4, 0x30EB, 0x3092, 0x958B, 0x304F, 0};
    EXPECT_EQ(std::wstring(expected_title), request.lpstrTitle);

    // Two pairs of NUL-terminated strings and one more NUL; the first
    // description is WAVファイル(*.wav).
    const wchar_t expected_filters[] = {'W', 'A', 'V', 0x30D5, 0x30A1, 0x30A4, 0x30EB, '(', '*', '.', 'w', 'a',
                                        'v', ')', 0, '*', '.', 'w', 'a', 'v', 0, 'A', 'l', 'l', ' ', 'f',
                                        'i', 'l', 'e', 's', '(', '*', '.', '*', ')', 0, '*', '.', '*', 0, 0};
    const std::size_t filter_units = sizeof expected_filters / sizeof expected_filters[0];
    EXPECT_EQ(std::wstring(expected_filters, filter_units), std::wstring(request.lpstrFilter, filter_units));

    // Everything else stays zero.
    EXPECT_EQ(nullptr, request.hInstance);
    EXPECT_EQ(nullptr, request.lpstrCustomFilter);
    EXPECT_EQ(0u, request.nMaxCustFilter);
    EXPECT_EQ(nullptr, request.lpstrFileTitle);
    EXPECT_EQ(0u, request.nMaxFileTitle);
    EXPECT_EQ(0u, request.nFileOffset);
    EXPECT_EQ(0u, request.nFileExtension);
    EXPECT_EQ(0, request.lCustData);
    EXPECT_EQ(nullptr, request.lpfnHook);
    EXPECT_EQ(nullptr, request.lpTemplateName);
    EXPECT_EQ(nullptr, request.pvReserved);
    EXPECT_EQ(0u, request.dwReserved);
    EXPECT_EQ(0u, request.FlagsEx);
}

// What the dialog's answer comes to, for every way it can end. Only a pick
// within the tool's limit goes on; everything else is said, except a cancel.
TEST(DialogAnswer, Outcomes) {
    const std::wstring folder = L"C:\\rec\\";
    // Input names of 256 units, the longest taken (its output name has
    // 259), one more, and the longest Windows has.
    const std::wstring longest = folder + std::wstring(256 - folder.size() - 4, L'a') + L".wav";
    const std::wstring one_more = folder + std::wstring(257 - folder.size() - 4, L'a') + L".wav";
    const std::wstring huge = folder + std::wstring(32767 - folder.size() - 4, L'a') + L".wav";
    ASSERT_EQ(256u, longest.size());
    ASSERT_EQ(256u, MAX_INPUT_NAME_LENGTH);
    const std::string one_more_utf8 = "C:\\rec\\" + std::string(257 - 7 - 4, 'a') + ".wav";
    const std::string huge_utf8 = "C:\\rec\\" + std::string(32767 - 7 - 4, 'a') + ".wav";
    const std::wstring lone = folder + L"a\xD800.wav";
    const std::wstring lone_and_long = folder + std::wstring(300, L'b') + L"\xDC00.wav";
    // Picked under "All files": refused for the extension whatever the
    // length, never as too long.
    const std::wstring long_text = folder + std::wstring(300, L'c') + L".txt";
    const std::wstring huge_text = folder + std::wstring(32767 - folder.size() - 4, L'c') + L".WAV";
    const std::string huge_text_utf8 = "C:\\rec\\" + std::string(32767 - 7 - 4, 'c') + ".WAV";

    struct {
        const char *what;
        int shown;
        DWORD error;
        std::wstring chosen;
        int result;
        std::string name;
        std::string printed;
    } cases[] = {
        {"a pick", 1, 0, L"C:\\rec\\\u00e9t\u00e9.wav", 1, "C:\\rec\\\xc3\xa9t\xc3\xa9.wav", ""},
        {"the longest pick taken", 1, 0, longest, 1, "C:\\rec\\" + std::string(256 - 7 - 4, 'a') + ".wav", ""},
        {"one unit more", 1, 0, one_more, 0, "", PATH_TOO_LONG_PREFIX + one_more_utf8 + ")\n"},
        {"the longest path", 1, 0, huge, 0, "", PATH_TOO_LONG_PREFIX + huge_utf8 + ")\n"},
        {"a lone surrogate", 1, 0, lone, 0, "", "C:\\rec\\a?.wav" + std::string(OPEN_FAILED_SUFFIX)},
        {"a lone surrogate, too long", 1, 0, lone_and_long, 0, "",
         PATH_TOO_LONG_PREFIX + ("C:\\rec\\" + std::string(300, 'b') + "?.wav)\n")},
        {"a text file", 1, 0, L"C:\\rec\\a.txt", 0, "", BAD_EXTENSION_PREFIX + std::string("C:\\rec\\a.txt)\n")},
        {"a long text file", 1, 0, long_text, 0, "",
         BAD_EXTENSION_PREFIX + ("C:\\rec\\" + std::string(300, 'c') + ".txt)\n")},
        {"the longest path, upper case", 1, 0, huge_text, 0, "", BAD_EXTENSION_PREFIX + huge_text_utf8 + ")\n"},
        {"a lone surrogate, not .wav", 1, 0, folder + std::wstring(300, L'd') + L"\xD800.txt", 0, "",
         BAD_EXTENSION_PREFIX + ("C:\\rec\\" + std::string(300, 'd') + "?.txt)\n")},
        {"cancelled", 0, 0, L"", 0, "", ""},
        {"could not be shown", 0, CDERR_INITIALIZATION, L"", 0, "", ""},
        // The size the dialog wanted stands in the buffer: no name to show.
        {"a pick longer than the buffer", 0, FNERR_BUFFERTOOSMALL, std::wstring(1, L'\x9000'), 0, "",
         PATH_TOO_LONG_PREFIX + std::string(")\n")},
    };
    for (const auto &c : cases) {
        char name_buffer[PATH_BUFFER_SIZE];
        std::memset(name_buffer, 0, sizeof name_buffer);
        ::testing::internal::CaptureStdout();
        const int result = take_dialog_answer(c.shown, c.error, c.chosen.c_str(), name_buffer);
        const std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(c.result, result) << c.what;
        EXPECT_EQ(c.printed, printed) << c.what;
        if (c.result) {
            EXPECT_EQ(c.name, std::string(name_buffer)) << c.what;
        }
    }
}

}  // namespace
