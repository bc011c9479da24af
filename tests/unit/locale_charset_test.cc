// The character set read from a locale's name, installed or not.
#include "console/locale_charset.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "test_files.h"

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
    {"ja_JP.SJIS", LOCALE_CHARSET_SHIFT_JIS},
    {"ja_JP.sjis", LOCALE_CHARSET_SHIFT_JIS},
    {"ja_JP.CP932", LOCALE_CHARSET_SHIFT_JIS},
    {"ja_JP.eucJP", LOCALE_CHARSET_OTHER},
    {"en_US.ISO-8859-1", LOCALE_CHARSET_OTHER},
    {"en_US.utf16", LOCALE_CHARSET_OTHER},
    {"en_US.utf", LOCALE_CHARSET_OTHER},
    {"xx.", LOCALE_CHARSET_OTHER},
    {"ja_JP.Shift_JIS", LOCALE_CHARSET_SHIFT_JIS},
    {"ja_JP.shift-jis@x", LOCALE_CHARSET_SHIFT_JIS},
    {"ja_JP.SHIFT_JISX0213", LOCALE_CHARSET_SHIFT_JIS},
    {"ja_JP.MS932", LOCALE_CHARSET_SHIFT_JIS},
    {"ja_JP.windows-31j", LOCALE_CHARSET_SHIFT_JIS},
    {"ja_JP.MSKANJI", LOCALE_CHARSET_SHIFT_JIS},
    {"ja_JP.SJIS2", LOCALE_CHARSET_OTHER},
    {"ja_JP.CP9320", LOCALE_CHARSET_OTHER},
    // Each end of each range of letters and digits counts: one more of
    // them after a UTF-8 name makes another name.
    {"en_US.utf8a", LOCALE_CHARSET_OTHER},
    {"en_US.utf8z", LOCALE_CHARSET_OTHER},
    {"en_US.utf8A", LOCALE_CHARSET_OTHER},
    {"en_US.utf8Z", LOCALE_CHARSET_OTHER},
    {"en_US.utf80", LOCALE_CHARSET_OTHER},
    {"en_US.utf89", LOCALE_CHARSET_OTHER},
    {"en_US.utf8`{@", LOCALE_CHARSET_UTF8},
    {"en_US.utf8/:[", LOCALE_CHARSET_UTF8},
    {"ja_JP", LOCALE_CHARSET_UNNAMED},
    {"c", LOCALE_CHARSET_UNNAMED},
};

TEST(LocaleCharsetTest, ReadFromTheName) {
    for (const name_case &c : NAME_CASES) {
        EXPECT_EQ(locale_name_charset(c.name), c.charset) << (c.name != nullptr ? c.name : "(unset)");
    }
}

// The variables that name the locale, in the order the C library reads them.
const char *const LOCALE_VARIABLES[] = {"LC_ALL", "LC_CTYPE", "LANG"};

struct variables_case {
    const char *values[3];  // LC_ALL, LC_CTYPE, LANG; nullptr: not set
    const char *name;       // the name ctype_locale_name gives
};

const variables_case VARIABLES_CASES[] = {
    {{nullptr, nullptr, nullptr}, nullptr},
    {{"", "", ""}, nullptr},
    {{nullptr, nullptr, "ja_JP.SJIS"}, "ja_JP.SJIS"},
    {{nullptr, "ja_JP.eucJP", "ja_JP.SJIS"}, "ja_JP.eucJP"},
    {{"C.UTF-8", "ja_JP.eucJP", "ja_JP.SJIS"}, "C.UTF-8"},
    {{"", "", "ja_JP.SJIS"}, "ja_JP.SJIS"},
    // Any byte begins a name, one above 0x7F too (a plain char may be
    // signed): the C library looks for such a locale as for any other.
    {{"\xC3\xA9t\xC3\xA9.UTF-8", nullptr, "ja_JP.SJIS"}, "\xC3\xA9t\xC3\xA9.UTF-8"},
    {{nullptr, "\x80", "ja_JP.SJIS"}, "\x80"},
};

TEST(LocaleCharsetTest, NameFromTheVariables) {
    std::string saved[3];
    bool was_set[3];
    for (int i = 0; i < 3; ++i) {
        const char *value = std::getenv(LOCALE_VARIABLES[i]);
        was_set[i] = value != nullptr;
        saved[i] = value != nullptr ? value : "";
    }
    for (const variables_case &c : VARIABLES_CASES) {
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(set_environment(LOCALE_VARIABLES[i], c.values[i]), 0) << LOCALE_VARIABLES[i];
        }
        const char *name = ctype_locale_name();
        EXPECT_STREQ(name, c.name) << (c.values[0] != nullptr ? c.values[0] : "(unset)") << ", "
                                   << (c.values[1] != nullptr ? c.values[1] : "(unset)") << ", "
                                   << (c.values[2] != nullptr ? c.values[2] : "(unset)");
    }
    for (int i = 0; i < 3; ++i) {
        set_environment(LOCALE_VARIABLES[i], was_set[i] ? saved[i].c_str() : nullptr);
    }
}

TEST(LocaleCharsetTest, CodesetNames) {
    // As nl_langinfo(CODESET) spells them.
    EXPECT_EQ(codeset_charset("UTF-8"), LOCALE_CHARSET_UTF8);
    EXPECT_EQ(codeset_charset("utf8"), LOCALE_CHARSET_UTF8);
    EXPECT_EQ(codeset_charset("UTF_8"), LOCALE_CHARSET_UTF8);
    EXPECT_EQ(codeset_charset("SHIFT_JIS"), LOCALE_CHARSET_SHIFT_JIS);
    EXPECT_EQ(codeset_charset("SHIFT_JISX0213"), LOCALE_CHARSET_SHIFT_JIS);
    EXPECT_EQ(codeset_charset("EUC-JP"), LOCALE_CHARSET_OTHER);
    EXPECT_EQ(codeset_charset("ISO-8859-1"), LOCALE_CHARSET_OTHER);
    EXPECT_EQ(codeset_charset("ANSI_X3.4-1968"), LOCALE_CHARSET_OTHER);
    EXPECT_EQ(codeset_charset(""), LOCALE_CHARSET_OTHER);
    EXPECT_EQ(codeset_charset(nullptr), LOCALE_CHARSET_OTHER);
}

TEST(LocaleCharsetTest, CodesetOfAName) {
    char codeset[8];
    EXPECT_EQ(locale_name_codeset("ja_JP.eucJP", codeset, sizeof codeset), 1);
    EXPECT_STREQ(codeset, "eucJP");
    EXPECT_EQ(locale_name_codeset("ja_JP.EUC-JP@cjk", codeset, sizeof codeset), 1);
    EXPECT_STREQ(codeset, "EUC-JP");
    // Seven bytes fit with the zero; eight do not.
    EXPECT_EQ(locale_name_codeset("x.ISO8859", codeset, sizeof codeset), 1);
    EXPECT_STREQ(codeset, "ISO8859");
    const char *const none[] = {"x.ISO-8859", "ja_JP", "ja_JP.", "ja_JP.@cjk", nullptr};
    for (const char *name : none) {
        SCOPED_TRACE(name != nullptr ? name : "(unset)");
        EXPECT_EQ(locale_name_codeset(name, codeset, sizeof codeset), 0);
    }
}

}  // namespace
