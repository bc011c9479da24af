// Each name is read one character at a time: the converter is given room for
// a single wide character, so each call reads exactly one and says how many
// bytes it took. Names are short and few; the cost does not matter.
#include "terminal_safe.h"

#include <cstring>
#include <langinfo.h>
#include <wctype.h>

#include "console_charset.h"

namespace {

// Where the classes come from when the terminal's own locale is not
// installed. Debian always has it, and so has every glibc since 2.35; its
// classes are Unicode's, as in every locale but C.
const char UNICODE_LOCALE[] = "C.UTF-8";

locale_t classes_of(const char *charset, int *beyond_ascii) {
    *beyond_ascii = 1;
    // The terminal's own locale, as the environment names it.
    locale_t own = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (own != static_cast<locale_t>(0)) {
        const char *own_set = nl_langinfo_l(CODESET, own);
        if (charset != nullptr && own_set != nullptr && std::strcmp(own_set, charset) == 0) {
            return own;
        }
        freelocale(own);
    }
    locale_t unicode = newlocale(LC_CTYPE_MASK, UNICODE_LOCALE, static_cast<locale_t>(0));
    if (unicode != static_cast<locale_t>(0)) {
        return unicode;
    }
    // The C locale is built in: it always opens, but knows only ASCII.
    *beyond_ascii = 0;
    return newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
}

// The length of the character that starts `text` (`left` bytes, at least
// one), and in `shown` whether it goes out as it is. A byte that begins no
// character of the set is a character of its own here, not shown.
std::size_t next_character(const terminal_reader &reader, const char *text, std::size_t left, bool *shown) {
    *shown = false;
    if (reader.converter == reinterpret_cast<iconv_t>(-1)) {
        return 1;
    }
    wchar_t character = 0;
    char *in = const_cast<char *>(text);
    std::size_t in_left = left;
    char *out = reinterpret_cast<char *>(&character);
    std::size_t out_left = sizeof character;
    // Returns -1 with E2BIG when more follows; the room left says whether
    // one character was read. EILSEQ (no character) and EINVAL (one cut
    // short by the name's end) leave it untouched.
    iconv(reader.converter, &in, &in_left, &out, &out_left);
    if (out_left != 0) {
        iconv(reader.converter, nullptr, nullptr, nullptr, nullptr);
        return 1;
    }
    if (reader.classes != static_cast<locale_t>(0) && (reader.classes_beyond_ascii || character < 0x80)) {
        *shown = iswcntrl_l(static_cast<wint_t>(character), reader.classes) == 0;
    }
    return static_cast<std::size_t>(in - text);
}

}  // namespace

void open_terminal_reader(const char *charset, terminal_reader *reader) {
    reader->converter = reinterpret_cast<iconv_t>(-1);
    // "WCHAR_T": the C library's own wide characters, which iswcntrl takes.
    if (charset != nullptr && charset[0] != '\0') {
        reader->converter = iconv_open("WCHAR_T", charset);
    }
    if (reader->converter == reinterpret_cast<iconv_t>(-1)) {
        reader->converter = iconv_open("WCHAR_T", ASCII_CHARSET_NAME);
    }
    reader->classes = classes_of(charset, &reader->classes_beyond_ascii);
}

void close_terminal_reader(terminal_reader *reader) {
    if (reader->converter != reinterpret_cast<iconv_t>(-1)) {
        iconv_close(reader->converter);
        reader->converter = reinterpret_cast<iconv_t>(-1);
    }
    if (reader->classes != static_cast<locale_t>(0)) {
        freelocale(reader->classes);
        reader->classes = static_cast<locale_t>(0);
    }
}

void write_terminal_safe(const char *name, terminal_reader *reader, void (*write)(const char *bytes, std::size_t length)) {
    if (reader->converter != reinterpret_cast<iconv_t>(-1)) {
        // Each name from the set's initial state.
        iconv(reader->converter, nullptr, nullptr, nullptr, nullptr);
    }
    const char *run = name;
    const char *at = name;
    std::size_t left = std::strlen(name);
    while (left > 0) {
        bool shown = false;
        const std::size_t length = next_character(*reader, at, left, &shown);
        if (!shown) {
            if (at > run) {
                write(run, static_cast<std::size_t>(at - run));
            }
            write("?", 1);
            run = at + length;
        }
        at += length;
        left -= length;
    }
    if (at > run) {
        write(run, static_cast<std::size_t>(at - run));
    }
}
