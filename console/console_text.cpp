#include "console_text.h"

#include <cstdio>
#include <cstring>

#include "progress.h"
#include "text_recode.h"

namespace {

// Each text is split at its path placeholder: the bytes before the path and
// the bytes after it. Texts without a path keep everything in `before`.
// The code page 932 bytes are what the tool is specified to print; the UTF-8
// twin of each is the same wording for terminals that expect UTF-8.
struct text_pair {
    const char *cp932_before;
    const char *cp932_after;
    const char *utf8_before;
    const char *utf8_after;
};

// Literals are split wherever a hex escape is followed by a hex digit, so the
// escape does not swallow the next character.
const text_pair TEXTS[TEXT_COUNT] = {
    // 不正な拡張子です(%s)\n
    {"\x95s\x90\xb3\x82\xc8\x8ag\x92\xa3\x8eq\x82\xc5\x82\xb7(", ")\n",
     "\xe4\xb8\x8d\xe6\xad\xa3\xe3\x81\xaa\xe6\x8b\xa1\xe5\xbc\xb5\xe5\xad\x90\xe3\x81\xa7\xe3\x81\x99(", ")\n"},
    // 全ての処理が終了しました、終了する場合はENTERを押してください\n
    {"\x91S\x82\xc4\x82\xcc\x8f\x88\x97\x9d\x82\xaa\x8fI\x97\xb9\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81"
     "A\x8fI\x97\xb9\x82\xb7\x82\xe9\x8f\xea\x8d\x87\x82\xcd"
     "ENTER\x82\xf0\x89\x9f\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2\n",
     "",
     "\xe5\x85\xa8\xe3\x81\xa6\xe3\x81\xae\xe5\x87\xa6\xe7\x90\x86\xe3\x81\x8c\xe7\xb5\x82\xe4\xba\x86"
     "\xe3\x81\x97\xe3\x81\xbe\xe3\x81\x97\xe3\x81\x9f\xe3\x80\x81\xe7\xb5\x82\xe4\xba\x86\xe3\x81\x99"
     "\xe3\x82\x8b\xe5\xa0\xb4\xe5\x90\x88\xe3\x81\xaf"
     "ENTER\xe3\x82\x92\xe6\x8a\xbc\xe3\x81\x97\xe3\x81\xa6\xe3\x81\x8f\xe3\x81\xa0\xe3\x81\x95\xe3\x81\x84\n",
     ""},
    // 24bit WAVではありません\n
    {"24bit WAV\x82\xc5\x82\xcd\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\n", "",
     "24bit WAV\xe3\x81\xa7\xe3\x81\xaf\xe3\x81\x82\xe3\x82\x8a\xe3\x81\xbe\xe3\x81\x9b\xe3\x82\x93\n", ""},
    // %sファイルの変換が完了しました\n
    {"", "\x83t\x83@\x83" "C\x83\x8b\x82\xcc\x95\xcf\x8a\xb7\x82\xaa\x8a\xae\x97\xb9\x82\xb5\x82\xdc\x82\xb5\x82\xbd\n",
     "", "\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab\xe3\x81\xae\xe5\xa4\x89\xe6\x8f\x9b\xe3\x81\x8c"
         "\xe5\xae\x8c\xe4\xba\x86\xe3\x81\x97\xe3\x81\xbe\xe3\x81\x97\xe3\x81\x9f\n"},
    // %sファイルを開けませんでした\n
    {"", "\x83t\x83@\x83" "C\x83\x8b\x82\xf0\x8aJ\x82\xaf\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\n",
     "", "\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab\xe3\x82\x92\xe9\x96\x8b\xe3\x81\x91\xe3\x81\xbe"
         "\xe3\x81\x9b\xe3\x82\x93\xe3\x81\xa7\xe3\x81\x97\xe3\x81\x9f\n"},
    // %sファイルを書き込めませんでした\n
    {"", "\x83t\x83@\x83" "C\x83\x8b\x82\xf0\x8f\x91\x82\xab\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\n",
     "", "\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab\xe3\x82\x92\xe6\x9b\xb8\xe3\x81\x8d\xe8\xbe\xbc"
         "\xe3\x82\x81\xe3\x81\xbe\xe3\x81\x9b\xe3\x82\x93\xe3\x81\xa7\xe3\x81\x97\xe3\x81\x9f\n"},
    // パスが長すぎます(%s)\n
    {"\x83p\x83X\x82\xaa\x92\xb7\x82\xb7\x82\xac\x82\xdc\x82\xb7(", ")\n",
     "\xe3\x83\x91\xe3\x82\xb9\xe3\x81\x8c\xe9\x95\xb7\xe3\x81\x99\xe3\x81\x8e\xe3\x81\xbe\xe3\x81\x99(", ")\n"},
    // ファイルを開く: (no line end: the answer follows on the same line)
    {"\x83t\x83@\x83" "C\x83\x8b\x82\xf0\x8aJ\x82\xad: ", "",
     "\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab\xe3\x82\x92\xe9\x96\x8b\xe3\x81\x8f: ", ""},
};

// The texts in a terminal's other character set (EUC-JP, say), converted
// from the UTF-8 twins on the first text printed: the pieces in the order
// utf8_before, utf8_after of each text. Each character the set lacks shows
// as '?' (in Latin-1 all the Japanese): its code page 932 bytes would be
// mojibake there, and some of them controls (0x90 DCS, 0x9D OSC) that make a
// terminal hide what follows. A set the C library does not know gets them in
// ASCII.
char recoded[TEXT_PIECE_COUNT][RECODED_TEXT_SIZE];
int recoded_state = -1;  // -1 not tried yet, 0 failed, 1 ready

bool texts_recoded() {
    if (recoded_state < 0) {
        recoded_state = recode_console_texts(console_charset_name(), recoded);
    }
    return recoded_state == 1;
}

void put_bytes(const char *bytes) {
    console_write(bytes, std::strlen(bytes));
}

// Whether the last text printed left its line open (a question waiting for
// its answer) rather than ending it.
int line_open = 0;

}  // namespace

int recode_console_texts(const char *charset, char (*pieces_recoded)[RECODED_TEXT_SIZE]) {
    const char *pieces[TEXT_PIECE_COUNT];
    for (int id = 0; id < TEXT_COUNT; ++id) {
        pieces[2 * id] = TEXTS[id].utf8_before;
        pieces[2 * id + 1] = TEXTS[id].utf8_after;
    }
    return recode_texts(charset, pieces, TEXT_PIECE_COUNT, pieces_recoded) ||
           recode_texts(ASCII_CHARSET_NAME, pieces, TEXT_PIECE_COUNT, pieces_recoded);
}

void print_text(int id, const char *path) {
    if (id < 0 || id >= TEXT_COUNT) {
        return;
    }
    clear_progress();
    const text_pair &text = TEXTS[id];
    const int charset = console_charset();
    const char *before = text.cp932_before;
    const char *after = text.cp932_after;
    if (charset == CONSOLE_CHARSET_UTF8) {
        before = text.utf8_before;
        after = text.utf8_after;
    } else if (charset == CONSOLE_CHARSET_OTHER && texts_recoded()) {
        // Always on Linux, the only platform with other sets: the C library
        // has ASCII built in, and every piece fits in it.
        before = recoded[2 * id];
        after = recoded[2 * id + 1];
    }
    put_bytes(before);
    if (path != nullptr) {
        console_write_path(path);
    }
    put_bytes(after);
    std::fflush(stdout);
    // The last byte printed says whether the line is still open.
    const char *last = after[0] != '\0' ? after : (path != nullptr && path[0] != '\0') ? path : before;
    const std::size_t length = std::strlen(last);
    line_open = length > 0 && last[length - 1] != '\n';
}

void print_line_end() {
    clear_progress();
    console_write("\n", 1);
    std::fflush(stdout);
    line_open = 0;
}

int console_line_open() {
    return line_open;
}
