#include "argument_win32.h"

#include "../common/path_buffer.h"
#include "../common/utf16_win32.h"
#include "../console/console_text.h"
#include "input_name.h"
#include "process_input.h"

namespace {

// A Windows command line holds at most 32767 units, each at most three UTF-8
// bytes: any argument fits, also one far too long to be a path, which then
// gets its message (the extension text, or the too-long text) with its whole
// name.
const std::size_t ARGUMENT_BUFFER_SIZE = 3 * 32768;
char argument_utf8[ARGUMENT_BUFFER_SIZE];

}  // namespace

void process_wide_argument(const wchar_t *argument) {
    if (utf16_to_utf8(argument, argument_utf8, ARGUMENT_BUFFER_SIZE) == 0) {
        process_input(argument_utf8);
        return;
    }
    // Shown with U+FFFD, which keeps the name's length in units and its
    // ending: refused by the rules any name meets first, then as a name
    // that does not open.
    utf16_to_utf8_for_display(argument, argument_utf8, ARGUMENT_BUFFER_SIZE);
    if (!refuse_input_name(argument_utf8)) {
        print_text(TEXT_OPEN_FAILED, argument_utf8);
    }
}
