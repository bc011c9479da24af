// A name as a terminal gets it, in each kind of character set: each character
// of the set as it is, one '?' for each control character and for each byte
// that begins no character. Which is which, the C library says for each set,
// and the byte rule has the last word over it.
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

// The sets of the table's columns, as the C library's converter names them.
// Shift_JIS is read as code page 932, whose bytes the tool prints; a set the
// converter does not know is read as ASCII.
const char *const SETS[] = {"UTF-8", "CP932", "EUC-JP", "ISO-8859-1", "GB18030", "NO-SUCH-SET"};
const int SET_COUNT = 6;

std::string shown(const char *name, const char *charset) {
    terminal_reader reader;
    open_terminal_reader(charset, &reader);
    written.clear();
    write_calls = 0;
    write_terminal_safe(name, &reader, collect);
    close_terminal_reader(&reader);
    return written;
}

struct name_case {
    const char *name;
    const char *shown[SET_COUNT];  // in the order of SETS
};

const name_case NAME_CASES[] = {
    {"", {"", "", "", "", "", ""}},
    {"plain.wav", {"plain.wav", "plain.wav", "plain.wav", "plain.wav", "plain.wav", "plain.wav"}},
    // The title-setting and screen-clearing name: ESC, BEL, ESC, in every set.
    {"\x1b]0;PWNED\a\x1b[2J.wav",
     {"?]0;PWNED??[2J.wav", "?]0;PWNED??[2J.wav", "?]0;PWNED??[2J.wav", "?]0;PWNED??[2J.wav",
      "?]0;PWNED??[2J.wav", "?]0;PWNED??[2J.wav"}},
    // Every C0 control, each of them alone, and DEL; space and '~' stay.
    {"\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f",
     {"???????????????", "???????????????", "???????????????", "???????????????", "???????????????",
      "???????????????"}},
    {"\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f",
     {"????????????????", "????????????????", "????????????????", "????????????????", "????????????????",
      "????????????????"}},
    {"a\rb\x7f" "c .~", {"a?b?c .~", "a?b?c .~", "a?b?c .~", "a?b?c .~", "a?b?c .~", "a?b?c .~"}},
    // CSI and other C1 controls as UTF-8 spells them: U+0080, U+009B,
    // U+009F, each one '?' there. In code page 932 and Latin-1, C2 is a
    // character of its own (half-width ﾂ, Â) and 0x80-0x9F are no character
    // (a lead byte without its second) or controls; in EUC-JP C2 needs a
    // second byte from 0xA1; in GB18030 C2 80, C2 9B and C2 9F are hanzi.
    {"\xc2\x80x\xc2\x9b" "2J\xc2\x9f",
     {"?x?2J?", "\xc2?x\xc2?2J\xc2?", "??x??2J??", "\xc2?x\xc2?2J\xc2?", "\xc2\x80x\xc2\x9b" "2J\xc2\x9f",
      "??x??2J??"}},
    // CSI as one byte, 0x9B, the C1 control of the Linux console and of an
    // 8-bit xterm: a '?' where it is a control or no character; in code page
    // 932 and GB18030, 9B 48 is a kanji.
    {"\x9b" "2J\x9bH", {"?2J?H", "?2J\x9bH", "?2J?H", "?2J?H", "?2J\x9bH", "?2J?H"}},
    // CSI as GB18030 spells it, four bytes: one '?' there.
    {"\x81\x30\x83\x37" "2J", {"?0?72J", "?0?72J", "?0?72J", "?0?72J", "?2J", "?0?72J"}},
    // The line separator U+2028, which the C library counts among the
    // controls: one '?' in UTF-8. In code page 932 and GB18030 the bytes
    // are a kanji and a kana, in Latin-1 two letters around a C1 control.
    {"a\xe2\x80\xa8" "b", {"a?b", "a\xe2\x80\xa8" "b", "a???b", "a\xe2?\xa8" "b", "a\xe2\x80\xa8" "b", "a???b"}},
    // Characters beyond ASCII stay, a sequence cut short by the name's end
    // does not: NBSP and é in UTF-8, C2 at the end.
    {"\xc2\xa0\xc3\xa9.wav\xc2",
     {"\xc2\xa0\xc3\xa9.wav?", "\xc2?\xc3\xa9.wav\xc2", "??\xc3\xa9.wav?", "\xc2\xa0\xc3\xa9.wav\xc2",
      "\xc2\xa0\xc3\xa9.wav?", "????.wav?"}},
    // EUC-JP's half-width kana (0x8E, ｱ) and JIS X 0212 (0x8F, 丂): as they
    // are there. In UTF-8 and Latin-1 0x8E and 0x8F are no character or C1.
    {"\x8e\xb1.wav", {"??.wav", "\x8e\xb1.wav", "\x8e\xb1.wav", "?\xb1.wav", "\x8e\xb1.wav", "??.wav"}},
    {"\x8f\xb0\xa1.wav", {"???.wav", "\x8f\xb0\xa1.wav", "\x8f\xb0\xa1.wav", "?\xb0\xa1.wav", "\x8f\xb0?.wav",
                          "???.wav"}},
    // 録音 in UTF-8, in EUC-JP, and テスト表 in code page 932 (lead bytes
    // 0x83 and 0x95, a trail byte 0x5C): as they are where they are
    // characters.
    {"\xe9\x8c\xb2\xe9\x9f\xb3.wav",
     {"\xe9\x8c\xb2\xe9\x9f\xb3.wav", "\xe9\x8c\xb2\xe9\x9f\xb3.wav", "??\xb2\xe9??.wav", "\xe9?\xb2\xe9?\xb3.wav",
      "\xe9\x8c\xb2\xe9\x9f\xb3.wav", "??????.wav"}},
    {"\xcf\xbf\xb2\xbb.wav",
     {"\xcf\xbf??.wav", "\xcf\xbf\xb2\xbb.wav", "\xcf\xbf\xb2\xbb.wav", "\xcf\xbf\xb2\xbb.wav", "\xcf\xbf\xb2\xbb.wav",
      "????.wav"}},
    {"\x83" "e\x83X\x83g\x95\\.wav",
     {"?e?X?g?\\.wav", "\x83" "e\x83X\x83g\x95\\.wav", "?e?X?g?\\.wav", "?e?X?g?\\.wav",
      "\x83" "e\x83X\x83g\x95\\.wav", "?e?X?g?\\.wav"}},
    // A code page 932 name with ESC in it: only ESC goes there.
    {"\x83" "e\x1b[2J\x83g.wav",
     {"?e?[2J?g.wav", "\x83" "e?[2J\x83g.wav", "?e?[2J?g.wav", "?e?[2J?g.wav", "\x83" "e?[2J\x83g.wav",
      "?e?[2J?g.wav"}},
    // Code page 932 bytes that read as a UTF-8 C1 control: half-width ﾂ
    // (C2) then the ideographic space (81 40).
    {"\xc2\x81\x40", {"?\x40", "\xc2\x81\x40", "??\x40", "\xc2?\x40", "\xc2\x81\x40", "??\x40"}},
};

TEST(TerminalSafe, EachControlAndEachByteOfNoCharacterShowsAsOneQuestionMark) {
    for (const name_case &c : NAME_CASES) {
        for (int set = 0; set < SET_COUNT; ++set) {
            SCOPED_TRACE(std::string(SETS[set]) + ": " + c.name);
            EXPECT_EQ(shown(c.name, SETS[set]), c.shown[set]);
        }
    }
}

// Sets beyond the table's columns, where the converter and the classes
// alone let a name through: (set, name, what the terminal gets).
struct set_case {
    const char *set;
    const char *name;
    const char *shown;
};

const set_case SET_CASES[] = {
    // か゚, one character of two code points, then A: read whole, once.
    {"EUC-JISX0213", "\xa4\xf7" "A.wav", "\xa4\xf7" "A.wav"},
    // A letter an accent may follow, at the name's end: kept.
    {"CP1258", "A\x1b" "B", "A?B"},
    {"TCVN5712-1", "A\x1b" "B", "A?B"},
    // CSI as one byte, which these sets call a letter or a sign.
    {"KOI8-R", "\x9b" "2J\x9bHa.wav", "?2J?Ha.wav"},
    {"CP1252", "\x9b" "2J\x90", "?2J?"},
    {"VISCII", "\x9b" "2J", "?2J"},
    // C0 bytes that these sets call letters.
    {"TCVN5712-1", "\x02\x05\x14" "a", "???a"},
    {"VISCII", "\x02\x05\x14" "a", "???a"},
    // Stateful sets read names as ASCII: no shift reaches the terminal.
    {"ISO-2022-JP", "\x1b$B$\".wav", "?$B$\".wav"},
    {"ISO-2022-KR", "\x0e!!\x0f" "a", "?!!?a"},
    {"ISO-2022-CN", "\x1b$)A\x0e" "2;", "?$)A?2;"},
    // Sets that move ASCII: the title and the screen stay as they were.
    {"UTF-16", "\x1b]0;PWNED!\x07\x1b[2J", "?]0;PWNED!??[2J"},
    {"EBCDIC-US", "\x1b[2J\xc1", "?[2J?"},
    // EUC-JP's half-width kana and JIS X 0212 keep showing; 0x8E alone
    // does not.
    {"EUC-JP", "\x8e\xb1\x8f\xb0\xa1\x8e", "\x8e\xb1\x8f\xb0\xa1?"},
    // The converter's orders after "//" are no set of its own: ASCII.
    {"ISO-8859-1//IGNORE", "caf\xe9\x9b", "caf??"},
};

TEST(TerminalSafe, TheByteRuleHoldsWhateverTheConverterSays) {
    for (const set_case &c : SET_CASES) {
        SCOPED_TRACE(std::string(c.set) + ": " + c.name);
        EXPECT_EQ(shown(c.name, c.set), c.shown);
    }
}

TEST(TerminalSafe, NameWithoutControlsIsWrittenInOneCall) {
    EXPECT_EQ(shown("\xe9\x8c\xb2\xe9\x9f\xb3.wav", "UTF-8"), "\xe9\x8c\xb2\xe9\x9f\xb3.wav");
    EXPECT_EQ(write_calls, 1);
    // Runs between controls go out whole: "a", "?", "bc", "?", "?".
    EXPECT_EQ(shown("a\x1b" "bc\x07\x7f", "UTF-8"), "a?bc??");
    EXPECT_EQ(write_calls, 5);
    EXPECT_EQ(shown("a\x9b" "bc", "ISO-8859-1"), "a?bc");
    EXPECT_EQ(write_calls, 3);
    EXPECT_EQ(shown("", "UTF-8"), "");
    EXPECT_EQ(write_calls, 0);
}

}  // namespace
