// What the progress line needs from each platform (progress_posix.cpp,
// progress_win32.cpp).
#pragma once

#include <cstdint>

// Milliseconds from a clock that never goes back; only differences count.
std::uint64_t progress_clock_ms();

// The bytes that erase the progress line and put the cursor at the start of
// the line. Printed through the console writer like the texts.
extern const char PROGRESS_ERASE[];

// Writes PROGRESS_ERASE straight to standard output, as an interrupted run's
// handler may: async-signal-safe on POSIX, lock-free on Windows.
void write_erase_on_interrupt();

// Whether standard input is a terminal or console, whose echo of a typed
// answer ends the line the question was asked on.
int stdin_is_console();
