// On Linux every byte goes to standard output as it is: the texts in the
// character set console_charset() chose, paths as the system gave them,
// except that on a terminal a path's control characters, as its character
// set has them, show as '?' (terminal_safe.h). A file or a pipe gets every
// byte of the path, since the programs reading it may rely on them.
#include "console_write.h"

#include <cstdio>
#include <cstring>

#include "terminal_safe.h"

void console_write(const char *bytes, std::size_t length) {
    std::fwrite(bytes, 1, length, stdout);
}

void console_write_path(const char *path) {
    if (stdout_is_console()) {
        write_terminal_safe(path, console_charset(), console_write);
    } else {
        console_write(path, std::strlen(path));
    }
}
