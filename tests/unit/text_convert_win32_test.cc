// The conversions at the Windows edge, unit by unit and byte by byte: paths
// between UTF-8 and UTF-16 (exact or not at all), the length Windows counts,
// what a console window gets, and what a file or a pipe gets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/path_buffer.h"
#include "common/utf16_win32.h"
#include "console/console_write_win32.h"

namespace {

// café 🎵 한 in UTF-8 and in UTF-16.
const char MIXED_UTF8[] = "caf\xc3\xa9 \xf0\x9f\x8e\xb5 \xed\x95\x9c";
const wchar_t MIXED_UTF16[] = {'c', 'a', 'f', 0x00E9, ' ', 0xD83C, 0xDFB5, ' ', 0xD55C, 0};

TEST(Utf16, ExactBothWays) {
    wchar_t wide[32];
    ASSERT_EQ(0, utf8_to_utf16(MIXED_UTF8, wide, 32));
    EXPECT_EQ(std::wstring(MIXED_UTF16), std::wstring(wide));
    char utf8[32];
    ASSERT_EQ(0, utf16_to_utf8(MIXED_UTF16, utf8, sizeof utf8));
    EXPECT_STREQ(MIXED_UTF8, utf8);
}

TEST(Utf16, InvalidUtf8IsRefusedNotGuessed) {
    const char *const invalid[] = {
        "caf\xc3",               // a sequence cut short
        "caf\xe9.wav",           // a Latin-1 byte
        "\xc0\xaf",              // an overlong slash
        "\xed\xa0\x80.wav",      // a surrogate spelled in UTF-8
        "\xf4\x90\x80\x80",      // past U+10FFFF
        "\x83\\\x83t\x83g.wav",  // code page 932 bytes
    };
    for (const char *name : invalid) {
        SCOPED_TRACE(name);
        wchar_t wide[32];
        wide[0] = L'x';
        EXPECT_EQ(-1, utf8_to_utf16(name, wide, 32));
        EXPECT_EQ(L'\0', wide[0]);
    }
}

TEST(Utf16, LoneSurrogatesAreRefusedExactlyAndShownAsReplacement) {
    const wchar_t lone[] = {'a', 0xD800, '.', 'w', 'a', 'v', 0};
    char utf8[32];
    EXPECT_EQ(-1, utf16_to_utf8(lone, utf8, sizeof utf8));
    EXPECT_STREQ("", utf8);
    ASSERT_EQ(0, utf16_to_utf8_for_display(lone, utf8, sizeof utf8));
    EXPECT_STREQ("a\xef\xbf\xbd.wav", utf8);
}

TEST(Utf16, WhatDoesNotFitIsRefused) {
    // "café" takes 5 units with its NUL, 6 bytes in UTF-8 with its NUL.
    wchar_t wide[5];
    EXPECT_EQ(0, utf8_to_utf16("caf\xc3\xa9", wide, 5));
    EXPECT_EQ(-1, utf8_to_utf16("caf\xc3\xa9!", wide, 5));
    char utf8[6];
    EXPECT_EQ(0, utf16_to_utf8(L"caf\u00e9", utf8, 6));
    EXPECT_EQ(-1, utf16_to_utf8(L"caf\u00e9!", utf8, 6));
    EXPECT_STREQ("", utf8);
}

TEST(PathLength, CountsUtf16Units) {
    EXPECT_EQ(0u, path_length(""));
    EXPECT_EQ(8u, path_length("song.wav"));
    EXPECT_EQ(9u, path_length(MIXED_UTF8));
    // 音 is one unit in three bytes; 🎵 two units in four bytes.
    EXPECT_EQ(1u, path_length("\xe9\x9f\xb3"));
    EXPECT_EQ(2u, path_length("\xf0\x9f\x8e\xb5"));
    EXPECT_EQ(259u, MAX_OUTPUT_NAME_LENGTH);
    EXPECT_EQ(256u, MAX_INPUT_NAME_LENGTH);
    // The longest name in its longest UTF-8 form, and its NUL, fit a buffer.
    EXPECT_GE(PATH_BUFFER_SIZE, 3 * MAX_OUTPUT_NAME_LENGTH + 1);
}

TEST(ConsoleUnits, TextAndPathAsUtf16WithCrLf) {
    // パスが長すぎます(café 🎵 한)\n: the too-long text around a path.
    const std::string text = std::string("\xe3\x83\x91\xe3\x82\xb9\xe3\x81\x8c\xe9\x95\xb7\xe3\x81\x99\xe3\x81\x8e"
                                         "\xe3\x81\xbe\xe3\x81\x99(") +
                             MIXED_UTF8 + ")\n";
    wchar_t wide[128];
    const std::size_t units = utf8_to_console_units(text.data(), text.size(), wide);
    const std::wstring expected = std::wstring(L"\u30d1\u30b9\u304c\u9577\u3059\u304e\u307e\u3059(") + MIXED_UTF16 +
                                  L")\r\n";
    EXPECT_EQ(expected, std::wstring(wide, units));
}

TEST(ConsoleUnits, LineFeedsAndProgressLines) {
    const struct {
        const char *bytes;
        const wchar_t *units;
    } cases[] = {
        {"", L""},
        {"\n", L"\r\n"},
        {"\n\n", L"\r\n\r\n"},
        {"\r 42%", L"\r 42%"},
        {"a\nb", L"a\r\nb"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        wchar_t wide[16];
        const std::size_t units = utf8_to_console_units(c.bytes, std::strlen(c.bytes), wide);
        EXPECT_EQ(std::wstring(c.units), std::wstring(wide, units));
    }
}

TEST(ConsoleUnits, PathControlCharactersShowAsQuestionMarks) {
    const struct {
        const char *path;
        const wchar_t *units;
    } cases[] = {
        {"", L""},
        {MIXED_UTF8, MIXED_UTF16},
        // U+009B, the one-unit CSI, and each end of C1: U+0080 and U+009F go,
        // U+007E and U+00A0 stay.
        {"a\xc2\x9b" "2J.wav", L"a?2J.wav"},
        {"~\xc2\x80\xc2\x9f\xc2\xa0", L"~??\u00a0"},
        // C0 controls and DEL, a line feed among them (an argument may hold
        // one): one '?' each, no CR LF.
        {"\x01\x1b[2J\x7f\n\x1f .wav", L"??[2J??? .wav"},
        // Japanese names keep every character.
        {"\xe9\x8c\xb2\xe9\x9f\xb3.wav", L"\u9332\u97f3.wav"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        wchar_t wide[32];
        const std::size_t units = path_to_console_units(c.path, std::strlen(c.path), wide);
        EXPECT_EQ(std::wstring(c.units), std::wstring(wide, units));
    }
}

TEST(Cp932Display, QuestionMarkForEachCharacterWithoutAForm) {
    const struct {
        const char *utf8;
        const char *cp932;
    } cases[] = {
        // Names that always worked: exactly their code page 932 bytes.
        {"song.wav", "song.wav"},
        {"Z:\\tmp\\with space.wav", "Z:\\tmp\\with space.wav"},
        // 日本語_テスト.wav
        {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e_\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88.wav",
         "\x93\xfa\x96{\x8c\xea_\x83" "e\x83X\x83g.wav"},
        // ソフト表.wav: second bytes 0x5C, as they must be.
        {"\xe3\x82\xbd\xe3\x83\x95\xe3\x83\x88\xe8\xa1\xa8.wav", "\x83\\\x83t\x83g\x95\\.wav"},
        // No look-alikes: é is not e, ö is not o, ¥ is not a backslash.
        {"caf\xc3\xa9.wav", "caf?.wav"},
        {"Mot\xc3\xb6rhead.wav", "Mot?rhead.wav"},
        {"\xc2\xa5", "?"},
        // Ärger – ½.wav
        {"\xc3\x84rger \xe2\x80\x93 \xc2\xbd.wav", "?rger ? ?.wav"},
        // 한국어.wav
        {"\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4.wav", "???.wav"},
        // A character outside the first plane: one '?', not one per unit.
        {"emoji_\xf0\x9f\x8e\xb5.wav", "emoji_?.wav"},
        // Bytes that are not UTF-8, one '?' each.
        {"a\xff" "b\xc3", "a?b?"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.utf8);
        char cp932[64];
        const std::size_t length = utf8_to_cp932_display(c.utf8, std::strlen(c.utf8), cp932);
        EXPECT_EQ(std::string(c.cp932), std::string(cp932, length));
    }
}

}  // namespace
