// On Linux every byte goes to standard output as it is: the texts in the
// encoding console_wants_utf8() chose, paths as the system gave them.
#include "console_write.h"

#include <cstdio>
#include <cstring>

void console_write(const char *bytes, std::size_t length) {
    std::fwrite(bytes, 1, length, stdout);
}

void console_write_path(const char *path) {
    console_write(path, std::strlen(path));
}
