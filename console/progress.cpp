#include "progress.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include "console_write.h"
#include "progress_platform.h"

namespace {

// A conversion shorter than this shows nothing; a longer one is updated
// about this often. A few updates a second read as live without costing
// anything measurable: in between, each block costs one clock read and a
// comparison.
const std::uint64_t FIRST_SHOW_MS = 500;
const std::uint64_t UPDATE_MS = 250;

// Decided once: standard output does not change while the tool runs.
int console_decided = -1;
// Whether the current file may show a line at all.
int enabled = 0;
std::uint64_t next_show_ms = 0;
unsigned shown_percent = 0;
// Read by the interrupt handlers, which on POSIX may run between any two
// instructions of the writer, and on Windows on a thread of their own: set
// before the first byte of a line goes out, cleared once the erase has.
volatile std::sig_atomic_t line_showing = 0;

unsigned percent_of(std::uint64_t done, std::uint64_t total) {
    if (done >= total) {
        return 100;
    }
    // Exact for any total up to 2^64 / 100 units, close enough beyond it.
    if (total <= UINT64_MAX / 100) {
        return static_cast<unsigned>(done * 100 / total);
    }
    return static_cast<unsigned>(done / (total / 100));
}

// The line's bytes are ASCII, the same in every encoding: they go through the
// console writer like the texts, so that on Windows they reach the same
// console the same way.
void write_line_bytes(const char *bytes) {
    console_write(bytes, std::strlen(bytes));
    std::fflush(stdout);
}

}  // namespace

void format_progress_line(unsigned percent, char line[PROGRESS_LINE_SIZE]) {
    char digits[3];
    unsigned count = 0;
    do {
        digits[count++] = static_cast<char>('0' + percent % 10);
        percent /= 10;
    } while (percent > 0 && count < sizeof digits);
    unsigned at = 0;
    line[at++] = '\r';
    while (count > 0) {
        line[at++] = digits[--count];
    }
    line[at++] = '%';
    line[at] = '\0';
}

void progress_start(int line_open) {
    clear_progress();
    if (console_decided < 0) {
        console_decided = stdout_is_console();
    }
    // The line is rewritten from its start, so it needs a line of its own.
    // After a question printed without a line end, only a terminal's echo of
    // the typed answer gives it one; an answer from a pipe does not, and the
    // file's texts will follow the question on its line.
    enabled = console_decided && (!line_open || stdin_is_console());
    if (enabled) {
        next_show_ms = progress_clock_ms() + FIRST_SHOW_MS;
        shown_percent = 101;
    }
}

void progress_update(std::uint64_t done, std::uint64_t total) {
    if (!enabled) {
        return;
    }
    const std::uint64_t now = progress_clock_ms();
    if (now < next_show_ms) {
        return;
    }
    next_show_ms = now + UPDATE_MS;
    const unsigned percent = percent_of(done, total);
    if (percent == shown_percent) {
        return;
    }
    shown_percent = percent;
    char line[PROGRESS_LINE_SIZE];
    format_progress_line(percent, line);
    line_showing = 1;
    write_line_bytes(line);
}

void clear_progress() {
    if (line_showing) {
        write_line_bytes(PROGRESS_ERASE);
        line_showing = 0;
    }
    // A line erased once stays erased: nothing more for this file.
    enabled = 0;
}

void clear_progress_on_interrupt() {
    if (line_showing) {
        write_erase_on_interrupt();
        line_showing = 0;
    }
}
