// A Windows console window reads UTF-16, a file or a pipe code page 932:
// there is no other set to convert the texts into.
#include "text_recode.h"

int recode_texts(const char *, const char *const[], int, char (*)[RECODED_TEXT_SIZE]) {
    return 0;
}
