#include <gtest/gtest.h>

#include <cstring>

#include "front/directory_part.h"

namespace {

TEST(DirectoryPart, CutsAtTheLastSeparator) {
    const struct {
        const char *path;
        const char *folder;
    } cases[] = {
        {"C:\\apps\\tool.exe", "C:\\apps"},
        {"C:\\tool.exe", "C:"},
        {"tool.exe", ""},
        {"", ""},
        {"/usr/local/bin/wav16", "/usr/local/bin"},
        {"C:/mixed\\dir/tool.exe", "C:/mixed\\dir"},
        {"\\tool.exe", ""},
        // A double-byte character whose second byte is 0x5C (a backslash
        // byte) counts as a separator: the scan does not know characters.
        {"C:\\apps\\\x95\\\x83t.exe", "C:\\apps\\\x95"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        char buffer[256];
        std::strcpy(buffer, c.path);
        keep_directory_part(buffer);
        EXPECT_STREQ(c.folder, buffer);
    }
}

}  // namespace
