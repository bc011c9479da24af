// On Linux every byte goes to standard output as it is: the texts in the
// encoding console_wants_utf8() chose, paths as the system gave them, except
// that on a terminal a path's control characters show as '?'
// (terminal_safe.h). A file or a pipe gets every byte of the path, since the
// programs reading it may rely on them.
#include "console_write.h"

#include <cstdio>
#include <cstring>

#include "terminal_safe.h"

void console_write(const char *bytes, std::size_t length) {
    std::fwrite(bytes, 1, length, stdout);
}

void console_write_path(const char *path) {
    if (stdout_is_console()) {
        write_terminal_safe(path, console_wants_utf8(), console_write);
    } else {
        console_write(path, std::strlen(path));
    }
}
