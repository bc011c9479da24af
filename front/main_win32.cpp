// wav16: converts the 24-bit WAV files named on the command line (or one
// chosen interactively) into 16-bit files beside them.
//
// The Windows entry takes the command line in UTF-16 (wmain, linked with
// -municode), as Windows keeps it: the narrow arguments of main would come
// converted to the ANSI code page with a best fit, where "café.wav" turns
// into "cafe.wav", another file. Each argument goes on as UTF-8.
#include <windows.h>

#include <cstdio>

#include "../console/console_text.h"
#include "argument_win32.h"
#include "process_input.h"

int wmain(int argc, wchar_t **argv) {
    // Before anything else: every DLL loaded from here on (the dialog's, and
    // those they load) comes from the system folder only, never from the
    // executable's folder or the working folder, where anyone who can save
    // a file (a web page, into Downloads) could have put one of that name.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (argc < 2) {
        process_input(nullptr);
    } else {
        // Every argument is an input name, never an option.
        for (int i = 1; i < argc; ++i) {
            process_wide_argument(argv[i]);
        }
    }
    // The console window opened by a drag and drop closes with the process:
    // keep it readable until the user presses ENTER.
    print_text(TEXT_ALL_DONE, nullptr);
    std::getchar();
    return 0;
}
