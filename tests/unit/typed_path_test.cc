// What a line typed at the prompt names: the forms terminals type when a file
// is dropped onto them, and everything else taken as it is.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "front/typed_path.h"

namespace {

const char HOME[] = "/home/u";

struct Case {
    const char *line;  // as read, line end included
    const char *home;
    const char *path;  // what it names
};

const Case CASES[] = {
    // Plain, and one pair of quotes, as before.
    {"take.wav\n", HOME, "take.wav"},
    {"  \t/a/take.wav \r\n", HOME, "/a/take.wav"},
    {"'my take.wav' \n", HOME, "my take.wav"},
    {"\"my take.wav\"\n", HOME, "my take.wav"},
    {"''\n", HOME, ""},
    // Nothing but blanks, or nothing at all: trimmed without a byte read
    // before the line (the sanitizer build sees such a read).
    {"   \n", HOME, ""},
    {"\n", HOME, ""},
    {"", HOME, ""},
    {"\t\r\n", HOME, ""},
    {"'\n", HOME, "'"},
    {"\"\n", HOME, "\""},
    {"'take.wav\"\n", HOME, "'take.wav\""},
    {"'a'b'\n", HOME, "a'b"},
    // Backslash escapes outside quotes.
    {"my\\ take.wav\n", HOME, "my take.wav"},
    {"a\\(1\\).wav\n", HOME, "a(1).wav"},
    {"/x/it\\'s\\ \\&\\ more.wav \n", HOME, "/x/it's & more.wav"},
    {"a\\\\b.wav\n", HOME, "a\\b.wav"},
    {"end\\\n", HOME, "end\\"},
    {"\\\n", HOME, "\\"},
    {"blank.wav\\ \n", HOME, "blank.wav "},
    {"blank.wav\\  \t\n", HOME, "blank.wav "},
    {"two.wav\\\\ \n", HOME, "two.wav\\"},
    // Inside single quotes: as is, except a quote written '\''.
    {"'/x/it'\\''s.wav' \n", HOME, "/x/it's.wav"},
    {"'a\\ b.wav'\n", HOME, "a\\ b.wav"},
    // Inside double quotes: the backslashes a shell takes there.
    {"\"a\\\"b\\\\c\\$d\\`e\\ f.wav\"\n", HOME, "a\"b\\c$d`e\\ f.wav"},
    // file:// URIs on this machine.
    {"file:///home/u/my%20take.wav\n", HOME, "/home/u/my take.wav"},
    {"file://localhost/home/u/a%281%29.wav\n", HOME, "/home/u/a(1).wav"},
    {"FILE://LocalHost/x%2f%2Fy.wav\n", HOME, "/x//y.wav"},
    {"'file:///a%20b.wav'\n", HOME, "/a b.wav"},
    {"file:///%E3%81%82.wav\n", HOME, "/\xE3\x81\x82.wav"},
    {"file:///100%.wav\n", HOME, "/100%.wav"},
    {"file:///a%zz%2.wav%\n", HOME, "/a%zz%2.wav%"},
    {"file:///a%00b.wav\n", HOME, "/a%00b.wav"},
    {"file:///my\\ take.wav\n", HOME, "/my\\ take.wav"},
    {"file:///\n", HOME, "/"},
    {"file://\n", HOME, "file://"},
    {"file://host/x.wav\n", HOME, "file://host/x.wav"},
    {"file://localhost\n", HOME, "file://localhost"},
    {"file:/x.wav\n", HOME, "file:/x.wav"},
    // The home folder: an unquoted ~ at the start, alone or before a slash,
    // as in a shell. Quoted or escaped, ~ is a name like any other.
    {"~/my\\ take.wav\n", HOME, "/home/u/my take.wav"},
    {"~/x.wav\n", "/home/u/", "/home/u/x.wav"},
    {"~/x.wav\n", "/", "/x.wav"},
    {"~/x.wav\n", nullptr, "~/x.wav"},
    {"~/x.wav\n", "", "~/x.wav"},
    {"'~/my take.wav'\n", HOME, "~/my take.wav"},
    {"\"~/x.wav\"\n", HOME, "~/x.wav"},
    {"\\~/x.wav\n", HOME, "~/x.wav"},
    {"~\n", HOME, "/home/u"},
    {"  ~ \n", "/home/u/", "/home/u/"},
    {"~\n", "/", "/"},
    {"~\n", nullptr, "~"},
    {"~\n", "", "~"},
    {"'~'\n", HOME, "~"},
    {"\"~\"\n", HOME, "~"},
    {"\\~\n", HOME, "~"},
    {"~x.wav\n", HOME, "~x.wav"},
    {"~user/x.wav\n", HOME, "~user/x.wav"},
    {"a/~/x.wav\n", HOME, "a/~/x.wav"},
    {"file:///~/x.wav\n", HOME, "/~/x.wav"},
};

TEST(TypedPath, NamesTheFileOfEachTypedForm) {
    for (const Case &c : CASES) {
        char line[256];
        std::strcpy(line, c.line);
        char path[256];
        std::memset(path, 'x', sizeof path);
        EXPECT_EQ(1, typed_path(trim_answer(line), c.home, path, sizeof path)) << c.line;
        EXPECT_EQ(std::string(c.path), path) << c.line;
    }
}

TEST(TypedPath, RefusesAPathLongerThanItsBuffer) {
    char path[8];
    // Seven bytes fit with the NUL, after decoding.
    EXPECT_EQ(1, typed_path("a\\b\\c\\d\\e\\f\\g", HOME, path, sizeof path));
    EXPECT_STREQ("abcdefg", path);
    EXPECT_EQ(1, typed_path("file:///%41%42%43%44%45%46", HOME, path, sizeof path));
    EXPECT_STREQ("/ABCDEF", path);

    EXPECT_EQ(0, typed_path("abcdefgh", HOME, path, sizeof path));
    EXPECT_STREQ("", path);
    // The home folder alone is longer than the buffer.
    EXPECT_EQ(0, typed_path("~/a", "/home/someone", path, sizeof path));
    EXPECT_STREQ("", path);
    EXPECT_EQ(0, typed_path("~", "/home/someone", path, sizeof path));
    EXPECT_STREQ("", path);
    EXPECT_EQ(1, typed_path("~", "/home/u", path, sizeof path));
    EXPECT_STREQ("/home/u", path);
    EXPECT_EQ(0, typed_path("file:///%41%42%43%44%45%46%47", HOME, path, sizeof path));
    EXPECT_STREQ("", path);
    EXPECT_EQ(0, typed_path("x", HOME, path, 1));
    EXPECT_STREQ("", path);
    EXPECT_EQ(1, typed_path("", HOME, path, 1));
    EXPECT_STREQ("", path);
}

}  // namespace
