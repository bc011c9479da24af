// Each character is read on its own, from the converter's initial state: the
// converter is given one byte, then two, and so on, and the first length it
// takes whole, with at least one character out once it is told the input has
// ended, is the character. So every step reads at least one byte (a step
// that reads none, or gives nothing, is a byte of no character), a converter
// that hands out a second code point later (か゚ in EUC-JISX0213) or holds a
// letter back for an accent (CP1258) gives it within the step, and no state
// carries from one character to the next. Names are short and few; the cost
// does not matter.
#include "terminal_safe.h"

#include <cerrno>
#include <cstring>
#include <langinfo.h>
#include <wctype.h>

#include "console_charset.h"

namespace {

// Where the classes come from when the terminal's own locale is not
// installed. Debian always has it, and so has every glibc since 2.35; its
// classes are Unicode's, as in every locale but C.
const char UNICODE_LOCALE[] = "C.UTF-8";

// The longest character tried, in bytes: GB18030 and UTF-8 need four, no set
// of the C library more than that.
const std::size_t CHARACTER_MAX_BYTES = 8;
// The most code points one character may give (a letter and its accents).
const std::size_t CHARACTER_MAX_POINTS = 8;

// Characters of the sets that shift into another state, one of which each of
// them has: あ (ISO-2022-JP, -KR, -CN), 가 (ISO-2022-KR), 中 (ISO-2022-CN),
// é (ISO-2022-JP-2), and the euro sign; UTF-7 shifts for any of them.
const wchar_t SHIFT_PROBES[] = {0x3042, 0xAC00, 0x4E2D, 0x00E9, 0x20AC};

const unsigned char ESC = 0x1B;
const unsigned char SO = 0x0E;
const unsigned char SI = 0x0F;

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

// What reading the first `length` bytes of `text` from the initial state
// gave: the code points in `points` (`*count` of them) when they were taken
// whole as characters; else EINVAL when they are a character cut short, or
// EILSEQ (also for too many code points).
int read_bytes(iconv_t converter, const char *text, std::size_t length, wchar_t *points, std::size_t *count) {
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    char *in = const_cast<char *>(text);
    std::size_t in_left = length;
    char *out = reinterpret_cast<char *>(points);
    std::size_t out_left = CHARACTER_MAX_POINTS * sizeof(wchar_t);
    if (iconv(converter, &in, &in_left, &out, &out_left) == static_cast<std::size_t>(-1)) {
        return errno == EINVAL ? EINVAL : EILSEQ;
    }
    // The end of the input: what the converter held back comes out.
    if (iconv(converter, nullptr, nullptr, &out, &out_left) == static_cast<std::size_t>(-1)) {
        return EILSEQ;
    }
    *count = (CHARACTER_MAX_POINTS * sizeof(wchar_t) - out_left) / sizeof(wchar_t);
    return 0;
}

// The length of the character that starts `text` (`left` bytes, at least
// one), with its code points; 0 when no character starts there.
std::size_t read_character(iconv_t converter, const char *text, std::size_t left, wchar_t *points,
                           std::size_t *count) {
    const std::size_t longest = left < CHARACTER_MAX_BYTES ? left : CHARACTER_MAX_BYTES;
    for (std::size_t length = 1; length <= longest; ++length) {
        const int read = read_bytes(converter, text, length, points, count);
        if (read == 0) {
            // A shift or a byte order mark alone gives no character.
            return *count > 0 ? length : 0;
        }
        if (read != EINVAL) {
            return 0;
        }
    }
    return 0;
}

// Whether the classes call none of the code points a control.
bool points_shown(const terminal_reader &reader, const wchar_t *points, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!reader.classes_beyond_ascii && points[i] >= 0x80) {
            return false;
        }
        if (iswcntrl_l(static_cast<wint_t>(points[i]), reader.classes) != 0) {
            return false;
        }
    }
    return true;
}

// The length of the character that starts `text`, and in `shown` whether
// it goes out as it is. A byte that begins no character is a character of
// its own here, not shown.
std::size_t next_character(const terminal_reader &reader, const char *text, std::size_t left, bool *shown) {
    std::size_t length = 1;
    bool points_ok = true;
    if (reader.kind != TERMINAL_SET_ASCII) {
        wchar_t points[CHARACTER_MAX_POINTS];
        std::size_t count = 0;
        length = read_character(reader.converter, text, left, points, &count);
        if (length == 0) {
            *shown = false;
            return 1;
        }
        points_ok = points_shown(reader, points, count);
    }
    *shown = points_ok && terminal_bytes_allowed(reader, text, length);
    return length;
}

// Where the national variants of ASCII (ISO 646: JIS X 0201's yen sign for
// the backslash, German umlauts for the brackets) put other characters.
const char NATIONAL_POSITIONS[] = "#$@[\\]^`{|}~";

// What each byte alone reads as, from the initial state. Whether each byte
// of printable ASCII reads as one character, that byte's own but in the
// national positions (a name's C0 bytes never go out, and some sets have
// letters there: VISCII). Whether some byte 0x80-0xFF is a character cut
// short: then the set has characters of several bytes. Whether some byte is
// taken with nothing out (SO in ISO-2022-KR): then it shifts.
void probe_bytes(iconv_t converter, bool *ascii, bool *multibyte, bool *shifts) {
    *ascii = true;
    *multibyte = false;
    *shifts = false;
    for (unsigned byte = 0; byte < 0x100; ++byte) {
        const char text = static_cast<char>(byte);
        wchar_t points[CHARACTER_MAX_POINTS];
        std::size_t count = 0;
        const int read = read_bytes(converter, &text, 1, points, &count);
        if (byte >= 0x20 && byte < 0x7F &&
            (read != 0 || count != 1 ||
             (points[0] != static_cast<wchar_t>(byte) && std::strchr(NATIONAL_POSITIONS, text) == nullptr))) {
            *ascii = false;
        }
        *multibyte = *multibyte || (byte >= 0x80 && read == EINVAL);
        *shifts = *shifts || (read == 0 && count == 0);
    }
}

// Whether writing characters in the set shifts: the converter puts ESC, SO
// or SI out, or has bytes to write at the end to return to its initial state.
bool writes_shifts(const char *charset) {
    iconv_t writer = iconv_open(charset, "WCHAR_T");
    if (writer == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    bool shifts = false;
    for (wchar_t probe : SHIFT_PROBES) {
        iconv(writer, nullptr, nullptr, nullptr, nullptr);
        char written[32];
        char *in = reinterpret_cast<char *>(&probe);
        std::size_t in_left = sizeof probe;
        char *out = written;
        std::size_t out_left = sizeof written;
        if (iconv(writer, &in, &in_left, &out, &out_left) == static_cast<std::size_t>(-1)) {
            continue;
        }
        char *before_reset = out;
        iconv(writer, nullptr, nullptr, &out, &out_left);
        shifts = shifts || out != before_reset;
        for (const char *at = written; at < out; ++at) {
            const unsigned char byte = static_cast<unsigned char>(*at);
            shifts = shifts || byte == ESC || byte == SO || byte == SI;
        }
    }
    iconv_close(writer);
    return shifts;
}

}  // namespace

bool terminal_bytes_allowed(const terminal_reader &reader, const char *bytes, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x20 || byte == 0x7F) {
            return false;
        }
        if (byte >= 0x80 && reader.kind == TERMINAL_SET_ASCII) {
            return false;
        }
        if (byte >= 0x80 && byte <= 0x9F && (reader.kind != TERMINAL_SET_MULTIBYTE || length < 2)) {
            return false;
        }
    }
    return true;
}

void open_terminal_reader(const char *charset, terminal_reader *reader) {
    reader->converter = reinterpret_cast<iconv_t>(-1);
    reader->kind = TERMINAL_SET_ASCII;
    reader->stateful = 0;
    // "WCHAR_T": the C library's own wide characters, which iswcntrl takes.
    if (charset != nullptr && charset[0] != '\0' && std::strchr(charset, '/') == nullptr) {
        reader->converter = iconv_open("WCHAR_T", charset);
    }
    if (reader->converter != reinterpret_cast<iconv_t>(-1)) {
        bool ascii = false;
        bool multibyte = false;
        bool shifts = false;
        probe_bytes(reader->converter, &ascii, &multibyte, &shifts);
        reader->stateful = shifts || writes_shifts(charset);
        if (!reader->stateful && ascii) {
            reader->kind = multibyte ? TERMINAL_SET_MULTIBYTE : TERMINAL_SET_SINGLE_BYTE;
        } else {
            iconv_close(reader->converter);
            reader->converter = reinterpret_cast<iconv_t>(-1);
        }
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
    const char *run = name;
    const char *at = name;
    std::size_t left = std::strlen(name);
    // Each step takes at least one byte and at most what is left.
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

bool terminal_text_allowed(terminal_reader *reader, const char *text) {
    std::size_t left = std::strlen(text);
    for (const char *at = text; left > 0;) {
        const unsigned char byte = static_cast<unsigned char>(*at);
        std::size_t length = 1;
        bool shown = byte == '\n' || byte == '\r';
        if (!shown && reader->stateful) {
            // The set's own shifts among 7-bit bytes: the converter wrote
            // them, and every text it wrote ends back in the initial state.
            shown = byte == ESC || byte == SO || byte == SI || (byte >= 0x20 && byte < 0x7F);
        } else if (!shown) {
            length = next_character(*reader, at, left, &shown);
        }
        if (!shown) {
            return false;
        }
        at += length;
        left -= length;
    }
    return true;
}
