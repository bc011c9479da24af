// The progress line in a Windows console: a carriage return, blanks over the
// longest line ("100%"), and a carriage return again. This needs no virtual
// terminal mode, which older consoles lack.
#include "progress_platform.h"

#include <windows.h>

const char PROGRESS_ERASE[] = "\r    \r";

std::uint64_t progress_clock_ms() {
    // Coarse (about 16 ms) but a plain memory read: ample for a few updates a
    // second.
    return static_cast<std::uint64_t>(GetTickCount64());
}

void write_erase_on_interrupt() {
    // The control handler runs on a thread of its own, inside its section of
    // common/interrupt_gate_win32.h: the main thread is not printing, and
    // will print nothing more. The bytes go straight to the console handle,
    // past the C runtime's stream and its lock. They are ASCII, the same in
    // every code page.
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), PROGRESS_ERASE, sizeof PROGRESS_ERASE - 1, &written, nullptr);
}

int stdin_is_console() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0 ? 1 : 0;
}
