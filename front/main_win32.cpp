// wav16: converts the 24-bit WAV files named on the command line (or one
// chosen interactively) into 16-bit files beside them.
//
// The Windows entry takes the command line in UTF-16 (wmain, linked with
// -municode), as Windows keeps it: the narrow arguments of main would come
// converted to the ANSI code page with a best fit, where "café.wav" turns
// into "cafe.wav", another file. Each argument goes on as UTF-8.
#include <cstdio>

#include "../common/path_buffer.h"
#include "../common/utf16_win32.h"
#include "../console/console_text.h"
#include "process_input.h"

namespace {

// A Windows command line holds at most 32767 units, each at most three UTF-8
// bytes: any argument fits, also one far too long to be a path, which then
// gets the too-long text with its whole name.
const std::size_t ARGUMENT_BUFFER_SIZE = 3 * 32768;
char argument[ARGUMENT_BUFFER_SIZE];

void process_argument(const wchar_t *wide_argument) {
    if (utf16_to_utf8(wide_argument, argument, ARGUMENT_BUFFER_SIZE) == 0) {
        process_input(argument);
        return;
    }
    // A lone surrogate: a name Windows allows but no UTF-8 can carry, so no
    // file of this program's can be opened by it. Reported like a file that
    // cannot be opened (or a name too long), shown with U+FFFD in its place.
    utf16_to_utf8_for_display(wide_argument, argument, ARGUMENT_BUFFER_SIZE);
    print_text(path_length(argument) > MAX_INPUT_NAME_LENGTH ? TEXT_PATH_TOO_LONG : TEXT_OPEN_FAILED, argument);
}

}  // namespace

int wmain(int argc, wchar_t **argv) {
    if (argc < 2) {
        process_input(nullptr);
    } else {
        // Every argument is an input name, never an option.
        for (int i = 1; i < argc; ++i) {
            process_argument(argv[i]);
        }
    }
    // The console window opened by a drag and drop closes with the process:
    // keep it readable until the user presses ENTER.
    print_text(TEXT_ALL_DONE, nullptr);
    std::getchar();
    return 0;
}
