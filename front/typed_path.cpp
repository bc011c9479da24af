// Terminals type a dropped file's path in the form a shell would read back:
// quoted ('/home/u/my take.wav', with '\'' for a quote in the name), with
// backslash escapes (/home/u/my\ take.wav), or as a file:// URI with %XX
// escapes. People also type ~/ for their home folder. The answer is read the
// way a shell would read one word, so that every one of these names the file;
// anything else is taken as it is.
#include "typed_path.h"

#include <cstring>

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A path being written into a fixed buffer. Once a byte does not fit, the
// rest are dropped and the path is refused as a whole: a cut path could name
// another file.
struct path_writer {
    char *buffer;
    std::size_t size;
    std::size_t length;
    int overflow;
};

void put(path_writer *writer, char c) {
    if (writer->length + 1 >= writer->size) {
        writer->overflow = 1;
        return;
    }
    writer->buffer[writer->length++] = c;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

char lower_ascii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether `text` (of `length` bytes) starts with `prefix`, in any letter case:
// URI schemes and host names are case-insensitive.
bool starts_with_ignoring_case(const char *text, std::size_t length, const char *prefix) {
    const std::size_t prefix_length = std::strlen(prefix);
    if (length < prefix_length) {
        return false;
    }
    for (std::size_t i = 0; i < prefix_length; ++i) {
        if (lower_ascii(text[i]) != prefix[i]) {
            return false;
        }
    }
    return true;
}

// Where the path of a file:// URI on this machine (no host, or localhost)
// starts within `text`; 0 when `text` is not such a URI.
std::size_t uri_path_start(const char *text, std::size_t length) {
    const char SCHEME[] = "file://";
    const char LOCAL_HOST[] = "localhost";
    const std::size_t scheme_length = sizeof SCHEME - 1;
    if (!starts_with_ignoring_case(text, length, SCHEME)) {
        return 0;
    }
    const char *rest = text + scheme_length;
    const std::size_t rest_length = length - scheme_length;
    if (rest_length > 0 && rest[0] == '/') {
        return scheme_length;
    }
    const std::size_t host_length = sizeof LOCAL_HOST - 1;
    if (starts_with_ignoring_case(rest, rest_length, LOCAL_HOST) && rest_length > host_length &&
        rest[host_length] == '/') {
        return scheme_length + host_length;
    }
    return 0;
}

// A URI's path: %XX stands for the byte XX. A % not followed by two hex
// digits, and %00 (no path holds a NUL byte), stay as they are.
void put_uri_path(path_writer *writer, const char *text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] == '%' && i + 2 < length && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            const int value = hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]);
            if (value != 0) {
                put(writer, static_cast<char>(value));
                i += 2;
                continue;
            }
        }
        put(writer, text[i]);
    }
}

// Outside quotes a backslash stands for the character after it; a backslash
// with nothing after it stands for itself.
void put_unquoted(path_writer *writer, const char *text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] == '\\' && i + 1 < length) {
            ++i;
        }
        put(writer, text[i]);
    }
}

// Inside single quotes every byte stands for itself, except '\'': the way a
// shell (and a terminal quoting a dropped file) writes a quote there.
void put_single_quoted(path_writer *writer, const char *text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (i + 3 < length && std::memcmp(text + i, "'\\''", 4) == 0) {
            i += 3;
        }
        put(writer, text[i]);
    }
}

// Inside double quotes a backslash escapes only what a shell lets it escape
// there; before anything else it stands for itself.
void put_double_quoted(path_writer *writer, const char *text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] == '\\' && i + 1 < length && std::strchr("\"\\$`", text[i + 1]) != nullptr) {
            ++i;
        }
        put(writer, text[i]);
    }
}

}  // namespace

char *trim_answer(char *line) {
    const std::size_t length = std::strlen(line);
    std::size_t end = length;
    while (end > 0 && is_blank(line[end - 1])) {
        --end;
    }
    // `name\ ` names a file whose name ends in a blank: the escaped blank stays.
    if (end < length && (line[end] == ' ' || line[end] == '\t')) {
        std::size_t backslashes = 0;
        while (backslashes < end && line[end - 1 - backslashes] == '\\') {
            ++backslashes;
        }
        if (backslashes % 2 == 1) {
            ++end;
        }
    }
    line[end] = '\0';
    while (is_blank(*line)) {
        ++line;
    }
    return line;
}

int typed_path(const char *answer, const char *home, char *path, std::size_t size) {
    path_writer writer = {path, size, 0, 0};
    const char *text = answer;
    std::size_t length = std::strlen(answer);

    // One pair of matching quotes around the whole answer. A lone quote is a
    // name of its own.
    char quote = '\0';
    if (length >= 2 && (text[0] == '\'' || text[0] == '"') && text[length - 1] == text[0]) {
        quote = text[0];
        ++text;
        length -= 2;
    }

    const std::size_t uri_start = uri_path_start(text, length);
    if (uri_start > 0) {
        put_uri_path(&writer, text + uri_start, length - uri_start);
    } else {
        // As in a shell, only an unquoted ~ at the start of the answer, alone
        // or before a slash, stands for the home folder: '~/x.wav', "~/x.wav"
        // and \~/x.wav name a folder called ~.
        if (quote == '\0' && home != nullptr && home[0] != '\0' && length >= 1 && text[0] == '~' &&
            (length == 1 || text[1] == '/')) {
            // ~ alone is the home folder as HOME spells it. Before a path it
            // is joined with one slash, also when HOME ends in one (or is "/").
            std::size_t home_length = std::strlen(home);
            while (length > 1 && home_length > 0 && home[home_length - 1] == '/') {
                --home_length;
            }
            for (std::size_t i = 0; i < home_length; ++i) {
                put(&writer, home[i]);
            }
            ++text;
            --length;
        }
        if (quote == '\'') {
            put_single_quoted(&writer, text, length);
        } else if (quote == '"') {
            put_double_quoted(&writer, text, length);
        } else {
            put_unquoted(&writer, text, length);
        }
    }

    if (size > 0) {
        path[writer.overflow ? 0 : writer.length] = '\0';
    }
    return writer.overflow ? 0 : 1;
}
