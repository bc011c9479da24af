// On Linux every byte goes to standard output as it is: the texts in the
// character set console_charset() chose, paths as the system gave them,
// except that on a terminal a path's control characters, and its bytes that
// are no character, in the terminal's set, show as '?' (terminal_safe.h). A
// file or a pipe gets every byte of the path, since the programs reading it
// may rely on them.
#include "console_write.h"

#include <cstdio>
#include <cstring>

#include "terminal_safe.h"

namespace {

// Opened on the first path a terminal gets, and kept for the run: the set
// does not change while the tool runs, a run prints few paths, and the
// process's end frees what the C library allocated for it.
terminal_reader reader;
bool reader_open = false;

}  // namespace

void console_write(const char *bytes, std::size_t length) {
    std::fwrite(bytes, 1, length, stdout);
}

void console_write_path(const char *path) {
    if (!stdout_is_console()) {
        console_write(path, std::strlen(path));
        return;
    }
    if (!reader_open) {
        open_terminal_reader(console_charset_name(), &reader);
        reader_open = true;
    }
    write_terminal_safe(path, &reader, console_write);
}
