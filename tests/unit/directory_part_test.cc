#include <gtest/gtest.h>

#include <cstring>

#include "front/directory_part.h"

namespace {

struct directory_case {
    const char *path;
    const char *folder;
};

void expect_folders(const directory_case *cases, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(cases[i].path);
        char buffer[256];
        std::strcpy(buffer, cases[i].path);
        keep_directory_part(buffer);
        EXPECT_STREQ(cases[i].folder, buffer);
    }
}

TEST(DirectoryPart, CutsAtTheLastSeparator) {
    const directory_case cases[] = {
        {"C:\\apps\\tool.exe", "C:\\apps"},
        {"C:\\tool.exe", "C:"},
        {"tool.exe", ""},
        {"", ""},
        {"/usr/local/bin/wav16", "/usr/local/bin"},
        {"C:/mixed\\dir/tool.exe", "C:/mixed\\dir"},
        {"\\tool.exe", ""},
        {"C:\\apps\\", "C:\\apps"},
    };
    expect_folders(cases, sizeof cases / sizeof cases[0]);
}

// Paths are UTF-8 on Windows now (and usually on Linux): no byte of a
// multibyte character is below 0x80, so none passes for a separator. The
// names that once needed care in code page 932, where ソ (0x83 0x5C) and
// 表 (0x95 0x5C) end in a backslash byte, are plain here; they stay as the
// cases a byte-wise cut must not get wrong.
TEST(DirectoryPart, MultibyteCharactersAreNeverCut) {
    const directory_case cases[] = {
        // 音声変換ソフト表 / wav16.exe
        {"C:\\\xe9\x9f\xb3\xe5\xa3\xb0\xe5\xa4\x89\xe6\x8f\x9b\xe3\x82\xbd\xe3\x83\x95\xe3\x83\x88\xe8\xa1\xa8\\wav16.exe",
         "C:\\\xe9\x9f\xb3\xe5\xa3\xb0\xe5\xa4\x89\xe6\x8f\x9b\xe3\x82\xbd\xe3\x83\x95\xe3\x83\x88\xe8\xa1\xa8"},
        // Ünï音源 / ソ表.exe
        {"Z:\\tmp\\\xc3\x9cn\xc3\xaf\xe9\x9f\xb3\xe6\xba\x90\\\xe3\x82\xbd\xe8\xa1\xa8.exe",
         "Z:\\tmp\\\xc3\x9cn\xc3\xaf\xe9\x9f\xb3\xe6\xba\x90"},
        // 한국어 / emoji_🎵 / café.exe
        {"C:\\\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4\\emoji_\xf0\x9f\x8e\xb5\\caf\xc3\xa9.exe",
         "C:\\\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4\\emoji_\xf0\x9f\x8e\xb5"},
        {"\xe8\xa1\xa8.exe", ""},
    };
    expect_folders(cases, sizeof cases / sizeof cases[0]);
}

}  // namespace
