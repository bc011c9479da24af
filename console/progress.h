// The progress line of a long conversion: the percentage of the current file
// done, shown on a console only, rewritten in place a few times a second and
// erased before the next text. Written to a file or a pipe, the output gets
// no progress bytes at all.
#pragma once

#include <cstdint>

// A file's conversion starts: its progress line appears only once it has run
// for a while. Erases a line still showing. `line_open` says whether the last
// text left its line open (console_line_open()), as the question does.
void progress_start(int line_open);

// `done` of `total` units of the current file are converted. Cheap enough to
// call once per block: it reads a clock and prints only when the line is due.
void progress_update(std::uint64_t done, std::uint64_t total);

// Erases the progress line, if one is showing, leaving the cursor at the
// start of the empty line. Every console text does this before it prints.
void clear_progress();

// The same from a signal handler (POSIX) or a console control handler
// (Windows), when the run is interrupted: writes the erase directly, with no
// buffered stream and no lock.
void clear_progress_on_interrupt();

// Room for the longest progress line, "\r100%", and its terminating zero.
const unsigned PROGRESS_LINE_SIZE = 8;

// The bytes of the progress line for `percent` (0 to 100) into `line`,
// NUL-terminated: a carriage return and the percentage in decimal, with no
// leading zero ("\r0%", "\r42%", "\r100%").
void format_progress_line(unsigned percent, char line[PROGRESS_LINE_SIZE]);
