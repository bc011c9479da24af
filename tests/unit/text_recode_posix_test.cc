// The texts converted into a terminal's other character set: exactly, each
// character the set lacks as '?', or not at all.
#include "console/text_recode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// 全ての処理が終了しました、 and ファイルを開く: in UTF-8, and a path's
// brackets around nothing.
const char *const TEXTS[] = {
    // One text in two lines: the parentheses say so to the compiler.
    ("\xe5\x85\xa8\xe3\x81\xa6\xe3\x81\xae\xe5\x87\xa6\xe7\x90\x86\xe3\x81\x8c\xe7\xb5\x82\xe4\xba\x86"
     "\xe3\x81\x97\xe3\x81\xbe\xe3\x81\x97\xe3\x81\x9f\xe3\x80\x81"),
    "\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab\xe3\x82\x92\xe9\x96\x8b\xe3\x81\x8f: ",
    ")\n",
};
const int COUNT = 3;

TEST(TextRecode, EucJpHoldsTheTexts) {
    char recoded[COUNT][RECODED_TEXT_SIZE];
    for (const char *charset : {"EUC-JP", "eucJP", "EUCJP"}) {
        SCOPED_TRACE(charset);
        ASSERT_EQ(recode_texts(charset, TEXTS, COUNT, recoded), 1);
        EXPECT_EQ(std::string(recoded[0]),
                  "\xc1\xb4\xa4\xc6\xa4\xce\xbd\xe8\xcd\xfd\xa4\xac\xbd\xaa\xce\xbb\xa4\xb7\xa4\xde\xa4\xb7\xa4\xbf"
                  "\xa1\xa2");
        EXPECT_EQ(std::string(recoded[1]), "\xa5\xd5\xa5\xa1\xa5\xa4\xa5\xeb\xa4\xf2\xb3\xab\xa4\xaf: ");
        EXPECT_EQ(std::string(recoded[2]), ")\n");
    }
}

TEST(TextRecode, StatefulSetsEndEachTextInAscii) {
    // ISO-2022-JP: each text shifts into JIS X 0208 and back to ASCII.
    char recoded[COUNT][RECODED_TEXT_SIZE];
    ASSERT_EQ(recode_texts("ISO-2022-JP", TEXTS, COUNT, recoded), 1);
    EXPECT_EQ(std::string(recoded[1]), "\x1b$B%U%!%$%k$r3+$/\x1b(B: ");
}

TEST(TextRecode, ACharacterTheSetLacksIsOneQuestionMark) {
    // Latin-1 and ASCII have no Japanese: every character of it is one '?',
    // and nothing else remains but ASCII. Code page 932 bytes here would
    // hold C1 controls (0x90 DCS, 0x9D OSC) in Latin-1.
    char recoded[COUNT][RECODED_TEXT_SIZE];
    for (const char *charset : {"ISO-8859-1", "ANSI_X3.4-1968"}) {
        SCOPED_TRACE(charset);
        ASSERT_EQ(recode_texts(charset, TEXTS, COUNT, recoded), 1);
        EXPECT_EQ(std::string(recoded[0]), "?????????????");
        EXPECT_EQ(std::string(recoded[1]), "???????: ");
        EXPECT_EQ(std::string(recoded[2]), ")\n");
    }
    // Latin-1 keeps what it has: "é" and "±" of a text that has them.
    const char *const mixed[] = {"\xc3\xa9\xe5\x85\xa8\xc2\xb1"};
    ASSERT_EQ(recode_texts("ISO-8859-1", mixed, 1, recoded), 1);
    EXPECT_EQ(std::string(recoded[0]), "\xe9?\xb1");
    // A stateful set shifts back to ASCII before the '?': ア, then €, which
    // ISO-2022-JP lacks, then ア.
    const char *const shifted[] = {"\xe3\x82\xa2\xe2\x82\xac\xe3\x82\xa2"};
    ASSERT_EQ(recode_texts("ISO-2022-JP", shifted, 1, recoded), 1);
    EXPECT_EQ(std::string(recoded[0]), "\x1b$B%\"\x1b(B?\x1b$B%\"\x1b(B");
}

TEST(TextRecode, SetsThatCannotHoldThemFail) {
    const char *const charsets[] = {
        "UTF-16",         // zero bytes, no ASCII
        "EBCDIC-US",      // ASCII moved elsewhere (and no Japanese)
        "NO-SUCH-SET",    // unknown to the converter
        "",
        nullptr,
    };
    for (const char *charset : charsets) {
        SCOPED_TRACE(charset != nullptr ? charset : "(none)");
        char recoded[COUNT][RECODED_TEXT_SIZE];
        EXPECT_EQ(recode_texts(charset, TEXTS, COUNT, recoded), 0);
    }
}

TEST(TextRecode, AStatefulTextFitsWithItsClosingShiftOrNotAtAll) {
    // ISO-2022-JP: ESC $ B, two bytes for each あ, ESC ( B. 124 of them take
    // 254 bytes and fit with the terminating zero; 125 leave no room for
    // the closing shift, and a text that ends shifted must not go out.
    char recoded[1][RECODED_TEXT_SIZE];
    std::string fits;
    std::string fits_shifted = "\x1b$B";
    for (int i = 0; i < 124; ++i) {
        fits += "\xe3\x81\x82";
        fits_shifted += "$\"";
    }
    const std::string too_long = fits + "\xe3\x81\x82";
    const char *texts[] = {fits.c_str()};
    ASSERT_EQ(recode_texts("ISO-2022-JP", texts, 1, recoded), 1);
    EXPECT_EQ(std::string(recoded[0]), fits_shifted + "\x1b(B");
    texts[0] = too_long.c_str();
    EXPECT_EQ(recode_texts("ISO-2022-JP", texts, 1, recoded), 0);
}

TEST(TextRecode, ASetNameCarriesNoOrdersForTheConverter) {
    // With //IGNORE the converter reports a character it skipped after it
    // has read the whole text; such a name is no set here, whatever follows
    // the slashes.
    for (const char *charset : {"ISO-8859-1//IGNORE", "ISO-8859-1//TRANSLIT", "EUC-JP//IGNORE", "UTF-8/"}) {
        SCOPED_TRACE(charset);
        char recoded[COUNT][RECODED_TEXT_SIZE];
        EXPECT_EQ(recode_texts(charset, TEXTS, COUNT, recoded), 0);
    }
}

TEST(TextRecode, ATextThatDoesNotFitFails) {
    // RECODED_TEXT_SIZE - 1 bytes fit with the terminating zero; one more
    // does not.
    const std::string fits(RECODED_TEXT_SIZE - 1, 'a');
    const std::string too_long(RECODED_TEXT_SIZE, 'a');
    char recoded[1][RECODED_TEXT_SIZE];
    const char *texts[] = {fits.c_str()};
    EXPECT_EQ(recode_texts("EUC-JP", texts, 1, recoded), 1);
    EXPECT_EQ(std::string(recoded[0]), fits);
    texts[0] = too_long.c_str();
    EXPECT_EQ(recode_texts("EUC-JP", texts, 1, recoded), 0);
}

}  // namespace
