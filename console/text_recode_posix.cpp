// The texts converted by the C library's iconv(3): the converter is opened
// once, used for every text, and closed. What it allocates is the C
// library's own. What comes out goes through the terminal's last check
// (terminal_text_allowed), as a name does.
#include "text_recode.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>

#include "terminal_safe.h"

namespace {

// ASCII the texts and the progress line rely on: line ends, the brackets
// around a path, the question's colon, the digits and the percent sign, and
// the '?' that stands for a character the set lacks. A set that changes any
// of them cannot carry the paths and the progress line as they are.
const char ASCII_PROBE[] = "\r\n%(): 0123456789bit WAV ENTER?";

// Converts one text from the converter's initial state, and back to it at
// the end (a stateful set such as ISO-2022-JP ends each piece in ASCII, since
// a path may follow). Returns 1 when the whole text fits.
bool recode_one(iconv_t converter, const char *text, char *recoded) {
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    char *in = const_cast<char *>(text);
    std::size_t in_left = std::strlen(text);
    char *out = recoded;
    // One byte kept for the terminating zero.
    std::size_t out_left = RECODED_TEXT_SIZE - 1;
    // Without //TRANSLIT a character that has no form fails with EILSEQ
    // rather than becoming a look-alike, which would depend on the locale.
    while (iconv(converter, &in, &in_left, &out, &out_left) == static_cast<std::size_t>(-1)) {
        if (errno != EILSEQ) {
            return false;
        }
        // One '?' for the character, in ASCII: a stateful set shifts back
        // to it first.
        if (iconv(converter, nullptr, nullptr, &out, &out_left) == static_cast<std::size_t>(-1) || out_left == 0) {
            return false;
        }
        *out++ = '?';
        --out_left;
        // EILSEQ with nothing left to read is no character to skip: the
        // converter has said something it should not (a suffix such as
        // //IGNORE makes it do that, and the names given here have none).
        if (in_left == 0) {
            return false;
        }
        // Past the character: its lead byte and its continuation bytes
        // (10xxxxxx). The texts are the tool's own, valid UTF-8.
        do {
            ++in;
            --in_left;
        } while (in_left > 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80);
    }
    if (iconv(converter, nullptr, nullptr, &out, &out_left) == static_cast<std::size_t>(-1)) {
        return false;
    }
    *out = '\0';
    // A zero byte inside (UTF-16, say) would cut the text short.
    return std::strlen(recoded) == static_cast<std::size_t>(out - recoded);
}

}  // namespace

int recode_texts(const char *charset, const char *const texts[], int count, char (*recoded)[RECODED_TEXT_SIZE]) {
    // What follows "//" in a name the converter takes as orders for a
    // character the set lacks; the tool gives its own (one '?').
    if (charset == nullptr || charset[0] == '\0' || std::strchr(charset, '/') != nullptr) {
        return 0;
    }
    iconv_t converter = iconv_open(charset, "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return 0;
    }
    bool all = count > 0 && recode_one(converter, ASCII_PROBE, recoded[0]) &&
               std::strcmp(recoded[0], ASCII_PROBE) == 0;
    for (int i = 0; all && i < count; ++i) {
        all = recode_one(converter, texts[i], recoded[i]);
    }
    iconv_close(converter);
    if (all) {
        // The terminal gets nothing from a text that it would not take from
        // a name, but the text's line ends and the set's own shifts; nor
        // from the progress line, whose carriage return, digits and '%' the
        // probe holds.
        terminal_reader reader;
        open_terminal_reader(charset, &reader);
        all = terminal_text_allowed(&reader, ASCII_PROBE);
        for (int i = 0; all && i < count; ++i) {
            all = terminal_text_allowed(&reader, recoded[i]);
        }
        close_terminal_reader(&reader);
    }
    return all ? 1 : 0;
}
