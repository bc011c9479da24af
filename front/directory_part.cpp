/*
 * Shortens a path in place, remembering the last separator seen in one forward scan.
 */
#include "directory_part.h"

void keep_directory_part(char *path) {
    char *last_separator = nullptr;
    for (char *at = path; *at != '\0'; ++at) {
        if (*at == '\\' || *at == '/') {
            last_separator = at;
        }
    }
    // The separator itself goes too: "/a" becomes empty, just as "a" does.
    if (last_separator != nullptr) {
        *last_separator = '\0';
    } else {
        path[0] = '\0';
    }
}
