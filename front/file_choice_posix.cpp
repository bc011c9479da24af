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
#include "typed_path.h"

namespace {

// Room for any path a terminal can type; longer lines are cut.
const std::size_t LINE_BUFFER_SIZE = 4096;

// Reads one line of standard input without its line end. Returns 0 at end of
// input with nothing read. The rest of a line too long for the buffer is
// read and dropped.
int read_line(char *line, std::size_t size) {
    if (std::fgets(line, static_cast<int>(size), stdin) == nullptr) {
        return 0;
    }
    const std::size_t length = std::strlen(line);
    if (length > 0 && line[length - 1] != '\n') {
        int c;
        while ((c = std::getchar()) != EOF && c != '\n') {
        }
    }
    return 1;
}

}  // namespace

int choose_input_file(char *name_buffer) {
    char line[LINE_BUFFER_SIZE];
    char path[LINE_BUFFER_SIZE];
    print_text(TEXT_CHOOSE_PROMPT, nullptr);
    const char *answer = read_line(line, sizeof line) ? trim_answer(line) : "";
    if (!typed_path(answer, std::getenv("HOME"), path, sizeof path)) {
        // The home folder made it longer than any path: say what was typed.
        print_text(TEXT_PATH_TOO_LONG, answer);
        return 0;
    }
    if (path[0] == '\0') {
        // Nothing chosen: the closing prompt starts on a line of its own.
        print_line_end();
        return 0;
    }
    const std::size_t length = std::strlen(path);
    if (length >= PATH_BUFFER_SIZE) {
        // Cannot be handed over in a path buffer; refuse it here, with the
        // text the tool gives any name that is too long.
        print_text(TEXT_PATH_TOO_LONG, path);
        return 0;
    }
    std::memcpy(name_buffer, path, length + 1);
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
