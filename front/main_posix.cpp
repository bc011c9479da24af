// wav16: converts the 24-bit WAV files named on the command line (or one
// chosen interactively) into 16-bit files beside them.
#include <cstdio>

#include "../console/console_text.h"
#include "process_input.h"

int main(int argc, char **argv) {
    if (argc < 2) {
        process_input(nullptr);
    } else {
        // Every argument is an input name, never an option.
        for (int i = 1; i < argc; ++i) {
            process_input(argv[i]);
        }
    }
    // The console window opened by a drag and drop closes with the process:
    // keep it readable until the user presses ENTER.
    print_text(TEXT_ALL_DONE, nullptr);
    std::getchar();
    return 0;
}
