// A name as a terminal gets it: each control character one '?', every other
// byte as it is, in UTF-8, in code page 932 and in another 8-bit set.
#include "console/terminal_safe.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string written;
int write_calls = 0;

void collect(const char *bytes, std::size_t length) {
    written.append(bytes, length);
    ++write_calls;
}

std::string shown(const char *name, int charset) {
    written.clear();
    write_calls = 0;
    write_terminal_safe(name, charset, collect);
    return written;
}

struct name_case {
    const char *name;
    const char *utf8_shown;   // on a UTF-8 terminal
    const char *cp932_shown;  // on a Shift_JIS (code page 932) terminal
    const char *other_shown;  // on another 8-bit terminal (EUC-JP, Latin-1)
};

const name_case NAME_CASES[] = {
    {"", "", "", ""},
    {"plain.wav", "plain.wav", "plain.wav", "plain.wav"},
    // The title-setting and screen-clearing name: ESC, BEL, ESC.
    {"\x1b]0;PWNED\a\x1b[2J.wav", "?]0;PWNED??[2J.wav", "?]0;PWNED??[2J.wav", "?]0;PWNED??[2J.wav"},
    // Every C0 control, each of them alone, and DEL; space and '~' stay.
    {"\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f", "???????????????", "???????????????",
     "???????????????"},
    {"\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f", "????????????????",
     "????????????????", "????????????????"},
    {"a\rb\x7f" "c .~", "a?b?c .~", "a?b?c .~", "a?b?c .~"},
    // C1 controls in UTF-8: U+0080, U+009B (the one-byte CSI), U+009F, each
    // one '?'. U+00A0 and U+00E9 are characters; so is C2 alone at the end.
    // In another 8-bit set each of 0x80, 0x9B, 0x9F is a C1 control of its
    // own, and C2 a character.
    {"\xc2\x80x\xc2\x9b" "2J\xc2\x9f", "?x?2J?", "\xc2\x80x\xc2\x9b" "2J\xc2\x9f", "\xc2?x\xc2?2J\xc2?"},
    {"\xc2\xa0\xc3\xa9.wav\xc2", "\xc2\xa0\xc3\xa9.wav\xc2", "\xc2\xa0\xc3\xa9.wav\xc2", "\xc2\xa0\xc3\xa9.wav\xc2"},
    // A bare 0x80-0x9F byte is no UTF-8 character, and no C1 control of a
    // UTF-8 terminal: it stays. An 8-bit terminal takes 0x9B for CSI.
    {"\x9b" "2J\x9bH", "\x9b" "2J\x9bH", "\x9b" "2J\x9bH", "?2J?H"},
    // Each end of the range: 0x80 and 0x9F go, 0x7E and 0xA0 stay.
    {"\x7e\x80\x9f\xa0", "\x7e\x80\x9f\xa0", "\x7e\x80\x9f\xa0", "\x7e??\xa0"},
    // Japanese in UTF-8 (録音) and in code page 932 (テスト, 表: lead bytes
    // 0x83 and 0x95, a trail byte 0x5C): every byte stays where they are
    // characters. An 8-bit terminal gets their 0x80-0x9F bytes as '?'.
    {"\xe9\x8c\xb2\xe9\x9f\xb3.wav", "\xe9\x8c\xb2\xe9\x9f\xb3.wav", "\xe9\x8c\xb2\xe9\x9f\xb3.wav",
     "\xe9?\xb2\xe9?\xb3.wav"},
    {"\x83" "e\x83X\x83g\x95\\.wav", "\x83" "e\x83X\x83g\x95\\.wav", "\x83" "e\x83X\x83g\x95\\.wav",
     "?e?X?g?\\.wav"},
    // EUC-JP (録音): no byte in 0x80-0x9F, every byte stays.
    {"\xcf\xbf\xb2\xbb.wav", "\xcf\xbf\xb2\xbb.wav", "\xcf\xbf\xb2\xbb.wav", "\xcf\xbf\xb2\xbb.wav"},
    // A code page 932 name with ESC in it: only ESC goes.
    {"\x83" "e\x1b[2J\x83g.wav", "\x83" "e?[2J\x83g.wav", "\x83" "e?[2J\x83g.wav", "?e?[2J?g.wav"},
    // Code page 932 bytes that read as a UTF-8 C1 control: half-width ﾂ
    // (0xC2) then the ideographic space (0x81 0x40). A '?' only on a UTF-8
    // terminal, which shows U+0081 and '@'.
    {"\xc2\x81\x40", "?\x40", "\xc2\x81\x40", "\xc2?\x40"},
};

TEST(TerminalSafe, EachControlCharacterShowsAsOneQuestionMark) {
    for (const name_case &c : NAME_CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown(c.name, CONSOLE_CHARSET_UTF8), c.utf8_shown);
        EXPECT_EQ(shown(c.name, CONSOLE_CHARSET_SHIFT_JIS), c.cp932_shown);
        EXPECT_EQ(shown(c.name, CONSOLE_CHARSET_OTHER), c.other_shown);
    }
}

TEST(TerminalSafe, ControlLength) {
    const int UTF8 = CONSOLE_CHARSET_UTF8;
    const int SJIS = CONSOLE_CHARSET_SHIFT_JIS;
    const int OTHER = CONSOLE_CHARSET_OTHER;
    EXPECT_EQ(control_length("", UTF8), 0u);
    EXPECT_EQ(control_length("", OTHER), 0u);
    EXPECT_EQ(control_length("\x1b[", SJIS), 1u);
    EXPECT_EQ(control_length("\x7f", SJIS), 1u);
    EXPECT_EQ(control_length(" ", UTF8), 0u);
    EXPECT_EQ(control_length("\xc2\x9f", UTF8), 2u);
    EXPECT_EQ(control_length("\xc2\x9f", SJIS), 0u);
    EXPECT_EQ(control_length("\xc2\x9f", OTHER), 0u);
    EXPECT_EQ(control_length("\x9f", OTHER), 1u);
    EXPECT_EQ(control_length("\x9b", SJIS), 0u);
    EXPECT_EQ(control_length("\xc2\xa0", UTF8), 0u);
    EXPECT_EQ(control_length("\xc2", UTF8), 0u);
    EXPECT_EQ(control_length("\xc1\x9f", UTF8), 0u);
}

TEST(TerminalSafe, NameWithoutControlsIsWrittenInOneCall) {
    EXPECT_EQ(shown("\xe9\x8c\xb2\xe9\x9f\xb3.wav", CONSOLE_CHARSET_UTF8), "\xe9\x8c\xb2\xe9\x9f\xb3.wav");
    EXPECT_EQ(write_calls, 1);
    // Runs between controls go out whole: "a", "?", "bc", "?", "?".
    EXPECT_EQ(shown("a\x1b" "bc\x07\x7f", CONSOLE_CHARSET_UTF8), "a?bc??");
    EXPECT_EQ(write_calls, 5);
    EXPECT_EQ(shown("a\x9b" "bc", CONSOLE_CHARSET_OTHER), "a?bc");
    EXPECT_EQ(write_calls, 3);
    EXPECT_EQ(shown("", CONSOLE_CHARSET_UTF8), "");
    EXPECT_EQ(write_calls, 0);
}

}  // namespace
