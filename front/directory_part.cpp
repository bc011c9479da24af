#include "directory_part.h"

#include <cstring>

void keep_directory_part(char *path) {
    std::size_t i = std::strlen(path);
    while (i > 0) {
        --i;
        if (path[i] == '\\' || path[i] == '/') {
            path[i] = '\0';
            return;
        }
    }
    path[0] = '\0';
}
