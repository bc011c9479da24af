// The progress line on a Linux terminal: "\r" and ESC [ K erase it whatever
// its length.
#include "progress_platform.h"

#include <ctime>
#include <unistd.h>

const char PROGRESS_ERASE[] = "\r\033[K";

std::uint64_t progress_clock_ms() {
    // Read from the vDSO, without a system call: cheap once per block.
    struct timespec now;
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

void write_erase_on_interrupt() {
    // write(2) is async-signal-safe; stdio is not. Whatever the stream still
    // buffers is never written: the process ends with the signal.
    const ssize_t written = write(STDOUT_FILENO, PROGRESS_ERASE, sizeof PROGRESS_ERASE - 1);
    (void)written;
}

int stdin_is_console() {
    return isatty(STDIN_FILENO) ? 1 : 0;
}
