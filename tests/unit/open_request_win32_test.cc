// The open-file dialog's request, field by field: what the dialog shows and
// how it behaves depends on nothing else.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/path_buffer.h"
#include "front/open_request_win32.h"

namespace {

TEST(OpenRequest, Fields) {
    char name_buffer[PATH_BUFFER_SIZE] = {0};
    char folder[PATH_BUFFER_SIZE] = "C:\\apps";
    OPENFILENAMEA request;
    std::memset(&request, 0xAB, sizeof request);
    fill_open_request(&request, name_buffer, folder);

    // The size a 64-bit program must give; the 32-bit record is 88 bytes.
    EXPECT_EQ(sizeof(void *) == 8 ? 152u : 88u, request.lStructSize);
    EXPECT_EQ(sizeof(OPENFILENAMEA), request.lStructSize);
    EXPECT_EQ(nullptr, request.hwndOwner);
    EXPECT_EQ(0u, request.nFilterIndex);
    EXPECT_EQ(name_buffer, request.lpstrFile);
    EXPECT_EQ(256u, request.nMaxFile);
    EXPECT_EQ(folder, request.lpstrInitialDir);
    EXPECT_EQ(static_cast<DWORD>(0x1000), request.Flags);
    EXPECT_EQ(static_cast<DWORD>(OFN_FILEMUSTEXIST), request.Flags);
    EXPECT_STREQ("wav", request.lpstrDefExt);
    // ファイルを開く in code page 932.
    EXPECT_EQ(std::string("\x83t\x83@\x83" "C\x83\x8b\x82\xf0\x8aJ\x82\xad"), request.lpstrTitle);

    // Two pairs of NUL-terminated strings and one more NUL.
    const char expected_filters[] =
        "WAV\x83t\x83@\x83" "C\x83\x8b(*.wav)\0*.wav\0All files(*.*)\0*.*\0";
    EXPECT_EQ(std::string(expected_filters, sizeof expected_filters),
              std::string(request.lpstrFilter, sizeof expected_filters));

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
