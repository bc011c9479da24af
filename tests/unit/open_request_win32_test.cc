// The open-file dialog's request, field by field: what the dialog shows and
// how it behaves depends on nothing else.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "front/open_request_win32.h"

namespace {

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
    // In units: the longest path without long-path support, and its NUL.
    EXPECT_EQ(260u, request.nMaxFile);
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

}  // namespace
