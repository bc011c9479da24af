// The character set read from a locale's name, installed or not.
#include "console/locale_charset.h"

#include <gtest/gtest.h>

namespace {

struct name_case {
    const char *name;
    int charset;
};

const name_case NAME_CASES[] = {
    {nullptr, LOCALE_CHARSET_UTF8},
    {"", LOCALE_CHARSET_UTF8},
    {"C", LOCALE_CHARSET_UTF8},
    {"POSIX", LOCALE_CHARSET_UTF8},
    {"C.UTF-8", LOCALE_CHARSET_UTF8},
    {"C.utf8", LOCALE_CHARSET_UTF8},
    {"en_US.UTF-8", LOCALE_CHARSET_UTF8},
    {"ja_JP.utf-8", LOCALE_CHARSET_UTF8},
    {"de_DE.UTF8@euro", LOCALE_CHARSET_UTF8},
    // Only letters and digits count, as the C library reads the name:
    // setlocale gives ja_JP.UTF_8 the UTF-8 character set of ja_JP.UTF-8.
    {"ja_JP.UTF_8", LOCALE_CHARSET_UTF8},
    {"ja_JP.UTF_8@cjknarrow", LOCALE_CHARSET_UTF8},
    {"C.UTF_8", LOCALE_CHARSET_UTF8},
    {"ja_JP.utf+8", LOCALE_CHARSET_UTF8},
    {"ja_JP.EUC_JP", LOCALE_CHARSET_OTHER},
    {"ja_JP.UTF_16", LOCALE_CHARSET_OTHER},
    {"ja_JP.UTF_8_", LOCALE_CHARSET_UTF8},
    {"ja_JP.UTF_8X", LOCALE_CHARSET_OTHER},
    {"ja_JP.SJIS", LOCALE_CHARSET_OTHER},
    {"ja_JP.sjis", LOCALE_CHARSET_OTHER},
    {"ja_JP.CP932", LOCALE_CHARSET_OTHER},
    {"ja_JP.eucJP", LOCALE_CHARSET_OTHER},
    {"en_US.ISO-8859-1", LOCALE_CHARSET_OTHER},
    {"en_US.utf16", LOCALE_CHARSET_OTHER},
    {"en_US.utf", LOCALE_CHARSET_OTHER},
    {"xx.", LOCALE_CHARSET_OTHER},
    {"ja_JP", LOCALE_CHARSET_UNNAMED},
    {"c", LOCALE_CHARSET_UNNAMED},
};

TEST(LocaleCharsetTest, ReadFromTheName) {
    for (const name_case &c : NAME_CASES) {
        EXPECT_EQ(locale_name_charset(c.name), c.charset) << (c.name != nullptr ? c.name : "(unset)");
    }
}

TEST(LocaleCharsetTest, CodesetNames) {
    EXPECT_EQ(codeset_is_utf8("UTF-8"), 1);
    EXPECT_EQ(codeset_is_utf8("utf8"), 1);
    EXPECT_EQ(codeset_is_utf8("UTF_8"), 1);
    EXPECT_EQ(codeset_is_utf8("EUC-JP"), 0);
    EXPECT_EQ(codeset_is_utf8("ANSI_X3.4-1968"), 0);
    EXPECT_EQ(codeset_is_utf8(nullptr), 0);
}

}  // namespace
