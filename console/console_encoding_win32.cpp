// On Windows the console of a Japanese system uses code page 932, and the
// texts go out as those bytes unchanged.
#include "console_text.h"

int console_wants_utf8() {
    return 0;
}
