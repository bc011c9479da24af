#include "directory_part.h"

void keep_directory_part(char *path, lead_byte_test is_lead_byte) {
    // Forward, character by character: a byte's meaning depends on the bytes
    // before it, so a backward scan cannot tell a trailing byte from a
    // separator.
    char *last_separator = nullptr;
    for (char *at = path; *at != '\0'; ++at) {
        if (is_lead_byte != nullptr && is_lead_byte(static_cast<unsigned char>(*at)) && at[1] != '\0') {
            ++at;
        } else if (*at == '\\' || *at == '/') {
            last_separator = at;
        }
    }
    if (last_separator != nullptr) {
        *last_separator = '\0';
    } else {
        path[0] = '\0';
    }
}
