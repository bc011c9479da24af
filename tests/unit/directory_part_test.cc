#include <gtest/gtest.h>

#include <cstring>

#include "front/directory_part.h"

namespace {

// Lead bytes of code page 932, whatever the code page of the machine running
// the tests.
int cp932_lead_byte(unsigned char byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

struct directory_case {
    const char *path;
    const char *folder;
};

void expect_folders(const directory_case *cases, std::size_t count, lead_byte_test is_lead_byte) {
    for (std::size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(cases[i].path);
        char buffer[256];
        std::strcpy(buffer, cases[i].path);
        keep_directory_part(buffer, is_lead_byte);
        EXPECT_STREQ(cases[i].folder, buffer);
    }
}

// What holds in any code page.
const directory_case PLAIN_CASES[] = {
    {"C:\\apps\\tool.exe", "C:\\apps"},
    {"C:\\tool.exe", "C:"},
    {"tool.exe", ""},
    {"", ""},
    {"/usr/local/bin/wav16", "/usr/local/bin"},
    {"C:/mixed\\dir/tool.exe", "C:/mixed\\dir"},
    {"\\tool.exe", ""},
    {"C:\\apps\\", "C:\\apps"},
};

TEST(DirectoryPart, CutsAtTheLastSeparator) {
    expect_folders(PLAIN_CASES, sizeof PLAIN_CASES / sizeof PLAIN_CASES[0], nullptr);
    expect_folders(PLAIN_CASES, sizeof PLAIN_CASES / sizeof PLAIN_CASES[0], cp932_lead_byte);
}

TEST(DirectoryPart, DoubleByteCharacterEndingInABackslashByte) {
    // ソ is 0x83 0x5C and 表 is 0x95 0x5C in code page 932: their second byte
    // is not a separator.
    const directory_case cases[] = {
        {"C:\\\x83\\\x83t\\\x83g\\wav16.exe", "C:\\\x83\\\x83t\\\x83g"},
        {"C:\\apps\\\x95\\\\tool.exe", "C:\\apps\\\x95\\"},
        {"C:\\\x95\\.exe", "C:"},
        {"\x83\\", ""},
        // A lead byte cut off at the very end stands alone.
        {"C:\\apps\\\x83", "C:\\apps"},
    };
    expect_folders(cases, sizeof cases / sizeof cases[0], cp932_lead_byte);
}

TEST(DirectoryPart, WithoutLeadBytesEveryBackslashByteSeparates) {
    const directory_case cases[] = {
        {"C:\\apps\\\x95\\\x83t.exe", "C:\\apps\\\x95"},
    };
    expect_folders(cases, sizeof cases / sizeof cases[0], nullptr);
}

}  // namespace
