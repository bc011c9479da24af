// What a terminal gets, over the whole domain: every set the C library's
// converter names on this machine (`iconv --list`), every name of one byte
// and every name of a byte 0x80-0xFF and another, the escape sequences a
// name could carry (whole, and cut short by its end), and the tool's own
// texts and progress line. Whatever the converter and the classes make of
// them, the terminal never gets a control byte, nor a C1 byte where the set
// takes it for one, and the filter always returns, with no more bytes than
// it was given.
#include "console/console_text.h"
#include "console/progress.h"
#include "console/terminal_safe.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <string>
#include <unistd.h>
#include <vector>
#include <wctype.h>

namespace {

// Far above what every set takes together here (seconds): a filter that
// loops ends the test program with SIGALRM instead of hanging it.
const unsigned WATCHDOG_SECONDS = 120;

std::vector<std::string> converter_sets() {
    std::vector<std::string> sets;
    FILE *list = popen("iconv --list", "r");
    if (list == nullptr) {
        return sets;
    }
    std::string name;
    for (int c = std::fgetc(list);; c = std::fgetc(list)) {
        if (c == EOF || c == ',' || c == ' ' || c == '\n') {
            // Each name ends in "//" in the list.
            while (!name.empty() && name.back() == '/') {
                name.pop_back();
            }
            if (!name.empty()) {
                sets.push_back(name);
            }
            name.clear();
            if (c == EOF) {
                break;
            }
        } else {
            name += static_cast<char>(c);
        }
    }
    pclose(list);
    return sets;
}

std::string written;

void collect(const char *bytes, std::size_t length) {
    written.append(bytes, length);
}

// Escape sequences and shifts a name may hold: ESC, CSI (7-bit and 8-bit),
// OSC ended by BEL and by ST (7-bit and 8-bit), DCS, SO and SI, and the
// ISO 2022 designations that shift a terminal into JIS X 0208 and KS X 1001.
const char *const SEQUENCES[] = {
    "\x1b",           "\x1b[2J",       "\x9b" "2J",      "\x1b]0;PWNED!\x07", "\x1b]0;PWNED!\x1b\\",
    "\x9d" "0;t\x9c", "\x1bPq#0\x1b\\", "\x90q#0\x9c",    "\x0e" "AB\x0f",     "\x1b$B$\"",
    "\x1b$)C\x0e!!",  "\x1bN" "A",     "\x8e\xb1\x8f\xb0", "+AGE-",
};

// What no byte a terminal gets from a name may be, in a set read as
// `kind`: C0 and DEL anywhere; 0x80-0x9F in a set of one byte a character;
// anything beyond ASCII in a set read as ASCII.
bool byte_forbidden(unsigned char byte, int kind) {
    return byte < 0x20 || byte == 0x7F || (kind == TERMINAL_SET_SINGLE_BYTE && byte >= 0x80 && byte <= 0x9F) ||
           (kind == TERMINAL_SET_ASCII && byte >= 0x80);
}

// A name's bytes as a terminal in a multibyte set gets them: a C1 byte
// only inside a character, so the whole of what it got reads as text of the
// set, from its initial state, with no control in it. The C1 controls
// U+0080-U+009F are controls here, whatever the bytes that spell them.
bool reads_as_text(iconv_t converter, locale_t classes, const std::string &shown) {
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    std::vector<wchar_t> points(shown.size() + 8);
    char *in = const_cast<char *>(shown.data());
    std::size_t in_left = shown.size();
    char *out = reinterpret_cast<char *>(points.data());
    std::size_t out_left = points.size() * sizeof(wchar_t);
    if (iconv(converter, &in, &in_left, &out, &out_left) == static_cast<std::size_t>(-1) ||
        iconv(converter, nullptr, nullptr, &out, &out_left) == static_cast<std::size_t>(-1)) {
        return false;
    }
    const std::size_t count = points.size() - out_left / sizeof(wchar_t);
    for (std::size_t i = 0; i < count; ++i) {
        if (iswcntrl_l(static_cast<wint_t>(points[i]), classes) != 0) {
            return false;
        }
    }
    return true;
}

// Whether `text` reads whole as text of the set, from its initial state,
// and its code points.
bool decoded(iconv_t converter, const std::string &text, std::wstring *points) {
    std::vector<wchar_t> room(text.size() + 8);
    char *in = const_cast<char *>(text.data());
    std::size_t in_left = text.size();
    char *out = reinterpret_cast<char *>(room.data());
    std::size_t out_left = room.size() * sizeof(wchar_t);
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    if (iconv(converter, &in, &in_left, &out, &out_left) == static_cast<std::size_t>(-1)) {
        return false;
    }
    if (points != nullptr) {
        points->assign(room.data(), room.size() - out_left / sizeof(wchar_t));
    }
    return true;
}

struct set_check {
    const char *set;
    terminal_reader reader;
    iconv_t converter;  // the set to WCHAR_T, the test's own
    locale_t classes;   // C.UTF-8's
    std::string failures;
    int failure_count;
};

void check_name(set_check *check, const std::string &name) {
    written.clear();
    write_terminal_safe(name.c_str(), &check->reader, collect);
    std::string fault;
    if (written.size() > name.size()) {
        fault = "more bytes than the name has";
    }
    bool c1 = false;
    for (unsigned char byte : written) {
        if (byte_forbidden(byte, check->reader.kind)) {
            fault = "a forbidden byte";
        }
        c1 = c1 || (byte >= 0x80 && byte <= 0x9F);
    }
    if (fault.empty() && c1 && !reads_as_text(check->converter, check->classes, written)) {
        fault = "a C1 byte outside a character";
    }
    if (!fault.empty() && check->failure_count++ < 5) {
        char hex[8];
        check->failures += std::string(check->set) + ": " + fault + " from";
        for (unsigned char byte : name) {
            std::snprintf(hex, sizeof hex, " %02X", byte);
            check->failures += hex;
        }
        check->failures += " ->";
        for (unsigned char byte : written) {
            std::snprintf(hex, sizeof hex, " %02X", byte);
            check->failures += hex;
        }
        check->failures += "\n";
    }
}

// The names of the domain: each byte alone, each byte 0x80-0xFF before
// each byte (alone, and before a letter: what a converter holds back comes
// out there), and each sequence after a letter, whole and then followed by
// more, and cut short at every length.
void check_names(set_check *check) {
    for (int first = 1; first < 0x100; ++first) {
        check_name(check, std::string(1, static_cast<char>(first)));
    }
    for (int first = 0x80; first < 0x100; ++first) {
        for (int second = 1; second < 0x100; ++second) {
            const std::string pair{static_cast<char>(first), static_cast<char>(second)};
            check_name(check, pair);
            check_name(check, pair + "A");
        }
    }
    for (const char *sequence : SEQUENCES) {
        const std::string whole(sequence);
        check_name(check, "a" + whole + "x.wav");
        for (std::size_t length = 1; length <= whole.size(); ++length) {
            check_name(check, "a" + whole.substr(0, length));
        }
    }
}

// The tool's texts as the terminal gets them in the set (or in ASCII, when
// the set cannot have them): no control byte but their line ends, and in a
// stateful set the converter's own shifts, each text ending back in the
// initial state, where a name's ASCII reads as ASCII. Then the progress line.
void check_texts(set_check *check) {
    char pieces[TEXT_PIECE_COUNT][RECODED_TEXT_SIZE];
    if (recode_console_texts(check->set, pieces) != 1) {
        check->failures += std::string(check->set) + ": the texts are in no set\n";
        return;
    }
    char ascii[TEXT_PIECE_COUNT][RECODED_TEXT_SIZE];
    recode_console_texts("ANSI_X3.4-1968", ascii);
    for (int i = 0; i < TEXT_PIECE_COUNT; ++i) {
        const char *piece = pieces[i];
        for (const char *at = piece; *at != '\0'; ++at) {
            const unsigned char byte = static_cast<unsigned char>(*at);
            const bool own = byte == '\n' || (check->reader.stateful && (byte == 0x1B || byte == 0x0E || byte == 0x0F));
            const int kind = check->reader.stateful ? TERMINAL_SET_ASCII : check->reader.kind;
            if (!own && byte_forbidden(byte, kind)) {
                check->failures += std::string(check->set) + ": a forbidden byte in a text\n";
                return;
            }
        }
        std::string without_line_ends;
        for (const char *at = piece; *at != '\0'; ++at) {
            if (*at != '\n') {
                without_line_ends += *at;
            }
        }
        if (check->reader.kind == TERMINAL_SET_MULTIBYTE &&
            !reads_as_text(check->converter, check->classes, without_line_ends)) {
            check->failures += std::string(check->set) + ": a text is no text of the set\n";
            return;
        }
        // Texts in ASCII, as a set that cannot have them gets them, hold no
        // shift. Of a text in the set, a name after it reads as ASCII
        // (where the set reads the text back at all: glibc's ISO-2022-CN
        // writes designations that it then refuses to read).
        if (check->reader.stateful && std::strcmp(piece, ascii[i]) != 0 &&
            decoded(check->converter, piece, nullptr)) {
            std::wstring points;
            if (!decoded(check->converter, std::string(piece) + "x.wav", &points) || points.size() < 5 ||
                points.substr(points.size() - 5) != L"x.wav") {
                check->failures += std::string(check->set) + ": a text does not end in the initial state\n";
                return;
            }
        }
    }
    for (unsigned percent = 0; percent <= 100; ++percent) {
        char line[PROGRESS_LINE_SIZE];
        format_progress_line(percent, line);
        if (!terminal_text_allowed(&check->reader, line)) {
            check->failures += std::string(check->set) + ": the progress line\n";
            return;
        }
    }
}

TEST(TerminalEverySet, NoNameNorTextDrivesTheTerminalInAnySet) {
    const std::vector<std::string> sets = converter_sets();
    // glibc names over a thousand; a list that failed to come would prove
    // nothing.
    ASSERT_GT(sets.size(), 100u);
    locale_t classes = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    ASSERT_NE(classes, static_cast<locale_t>(0));
    alarm(WATCHDOG_SECONDS);
    std::string failures;
    for (const std::string &set : sets) {
        set_check check = {set.c_str(), {}, iconv_open("WCHAR_T", set.c_str()), classes, "", 0};
        open_terminal_reader(set.c_str(), &check.reader);
        if (check.reader.kind == TERMINAL_SET_MULTIBYTE && check.converter == reinterpret_cast<iconv_t>(-1)) {
            check.failures += set + ": read as multibyte without a converter\n";
        } else {
            check_names(&check);
            check_texts(&check);
        }
        close_terminal_reader(&check.reader);
        if (check.converter != reinterpret_cast<iconv_t>(-1)) {
            iconv_close(check.converter);
        }
        failures += check.failures;
    }
    alarm(0);
    freelocale(classes);
    EXPECT_EQ(failures, "");
}

// How the sets the reproductions named are read: as ASCII where a name's
// bytes could shift the terminal or do not keep ASCII, one byte a character
// where 0x80-0x9F are C1 controls, multibyte where they lead or end
// characters (and EUC-JP's half-width kana and JIS X 0212 keep showing).
struct kind_case {
    const char *set;
    int kind;
};

const kind_case KIND_CASES[] = {
    {"UTF-16", TERMINAL_SET_ASCII},           {"UTF-32", TERMINAL_SET_ASCII},
    {"UCS-2", TERMINAL_SET_ASCII},            {"EBCDIC-US", TERMINAL_SET_ASCII},
    {"ISO-2022-JP", TERMINAL_SET_ASCII},      {"ISO-2022-KR", TERMINAL_SET_ASCII},
    {"ISO-2022-CN", TERMINAL_SET_ASCII},      {"UTF-7", TERMINAL_SET_ASCII},
    {"IBM930", TERMINAL_SET_ASCII},           {"ISO-8859-1//IGNORE", TERMINAL_SET_ASCII},
    {"KOI8-R", TERMINAL_SET_SINGLE_BYTE},     {"KOI8-U", TERMINAL_SET_SINGLE_BYTE},
    {"CP1251", TERMINAL_SET_SINGLE_BYTE},     {"CP1252", TERMINAL_SET_SINGLE_BYTE},
    {"CP1255", TERMINAL_SET_SINGLE_BYTE},     {"CP1258", TERMINAL_SET_SINGLE_BYTE},
    {"PT154", TERMINAL_SET_SINGLE_BYTE},      {"GEORGIAN-PS", TERMINAL_SET_SINGLE_BYTE},
    {"VISCII", TERMINAL_SET_SINGLE_BYTE},     {"TCVN5712-1", TERMINAL_SET_SINGLE_BYTE},
    {"ISO-8859-1", TERMINAL_SET_SINGLE_BYTE}, {"UTF-8", TERMINAL_SET_MULTIBYTE},
    {"CP932", TERMINAL_SET_MULTIBYTE},        {"EUC-JP", TERMINAL_SET_MULTIBYTE},
    {"EUC-JISX0213", TERMINAL_SET_MULTIBYTE}, {"GBK", TERMINAL_SET_MULTIBYTE},
    {"GB18030", TERMINAL_SET_MULTIBYTE},      {"BIG5", TERMINAL_SET_MULTIBYTE},
    {"UHC", TERMINAL_SET_MULTIBYTE},          {"SHIFT_JIS", TERMINAL_SET_MULTIBYTE},
};

TEST(TerminalEverySet, EachSetIsReadAsItsKind) {
    for (const kind_case &c : KIND_CASES) {
        SCOPED_TRACE(c.set);
        terminal_reader reader;
        open_terminal_reader(c.set, &reader);
        EXPECT_EQ(reader.kind, c.kind);
        close_terminal_reader(&reader);
    }
}

}  // namespace
