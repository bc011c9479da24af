// Without a desktop file dialog, the file is chosen on the console: the
// dialog's title as a prompt, and one line of standard input as the answer.
// Dropping a file onto a terminal window types its path there, quoted,
// escaped or as a URI: typed_path.cpp reads it.
#include "file_choice.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "../common/path_buffer.h"
#include "../console/console_text.h"
#include "directory_part.h"
#include "input_name.h"
#include "typed_path.h"

namespace {

// Room for any path a terminal can type. A longer line is refused whole,
// never cut to a name it does not hold.
const std::size_t LINE_BUFFER_SIZE = 4096;

enum line_status { LINE_NONE, LINE_READ, LINE_TOO_LONG };

// Reads one line of standard input, without its line end, into `line`.
// A NUL byte ends the answer there, though not the line: the rest of the
// line is read and dropped, so the next line stays unread (it is the ENTER
// the closing prompt waits for). Returns LINE_NONE at end of input with
// nothing read, and LINE_TOO_LONG when the answer does not fit: `line` then
// holds the part that was read.
int read_line(char *line, std::size_t size) {
    std::size_t length = 0;
    bool ended = false;
    bool too_long = false;
    int c = std::getchar();
    if (c == EOF) {
        line[0] = '\0';
        return LINE_NONE;
    }
    for (; c != EOF && c != '\n'; c = std::getchar()) {
        if (ended) {
            continue;
        }
        if (c == '\0') {
            ended = true;
        } else if (length + 1 < size) {
            line[length++] = static_cast<char>(c);
        } else {
            too_long = true;
            ended = true;
        }
    }
    line[length] = '\0';
    return too_long ? LINE_TOO_LONG : LINE_READ;
}

}  // namespace

int choose_input_file(char *name_buffer) {
    char line[LINE_BUFFER_SIZE];
    char path[LINE_BUFFER_SIZE];
    print_text(TEXT_CHOOSE_PROMPT, nullptr);
    const int line_status = read_line(line, sizeof line);
    if (line_status == LINE_TOO_LONG) {
        print_text(TEXT_PATH_TOO_LONG, line);
        return 0;
    }
    const char *answer = line_status == LINE_READ ? trim_answer(line) : "";
    if (!typed_path(answer, std::getenv("HOME"), path, sizeof path)) {
        // The home folder made it longer than any path, so the name is
        // refused as typed. The extension still comes first, as for any
        // name: read without the home folder, the answer always fits (its
        // quotes, escapes and URI codes only ever shorten it) and ends as
        // the full name would.
        const bool not_wav = typed_path(answer, nullptr, path, sizeof path) && !ends_in_wav(path);
        print_text(not_wav ? TEXT_BAD_EXTENSION : TEXT_PATH_TOO_LONG, answer);
        return 0;
    }
    if (path[0] == '\0') {
        // Nothing chosen: the closing prompt starts on a line of its own.
        print_line_end();
        return 0;
    }
    // Refused here, with the message a name given as an argument gets, by
    // the same rules: a name that passes fits the path buffer it is handed
    // over in.
    if (refuse_input_name(path)) {
        return 0;
    }
    std::memcpy(name_buffer, path, std::strlen(path) + 1);
    return 1;
}

void executable_directory(char *buffer) {
    const ssize_t length = readlink("/proc/self/exe", buffer, PATH_BUFFER_SIZE - 1);
    buffer[length > 0 ? length : 0] = '\0';
    if (length >= static_cast<ssize_t>(PATH_BUFFER_SIZE - 1)) {
        // Possibly cut short: better no folder than a wrong one.
        buffer[0] = '\0';
        return;
    }
    // Linux paths are UTF-8 or single-byte: no byte of a character can pass
    // for a slash.
    keep_directory_part(buffer);
}
