#include "file_ops.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../console/progress.h"
#include "temp_name.h"

namespace {

const unsigned TEMP_NAME_ATTEMPTS = 100;

// madvise advice that fills in a range's pages as if written (Linux 5.14);
// older kernels refuse it with EINVAL. Named here for older C libraries.
#ifdef MADV_POPULATE_WRITE
const int POPULATE_WRITE_ADVICE = MADV_POPULATE_WRITE;
#else
const int POPULATE_WRITE_ADVICE = 23;
#endif

// The temporary file to remove if a signal ends the run. A signal handler can
// only reach it through static storage.
char guarded_path[TEMP_PATH_BUFFER_SIZE];
volatile std::sig_atomic_t guard_active = 0;

const int GUARDED_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void remove_guarded_then_die(int signal_number) {
    if (guard_active) {
        unlink(guarded_path);
    }
    // The shell's prompt then starts on a clean line.
    clear_progress_on_interrupt();
    // End the way the signal would have ended the process.
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

}  // namespace

std::FILE *open_input_file(const char *path) {
    return std::fopen(path, "rb");
}

int regular_file_size(std::FILE *file, std::uint64_t *size) {
    struct stat info;
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
        return -1;
    }
    *size = static_cast<std::uint64_t>(info.st_size);
    return 0;
}

int seek_to(std::FILE *file, std::uint64_t offset) {
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) {
        return -1;
    }
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0 ? 0 : -1;
}

std::FILE *create_temp_file(const char *output_path, char temp_path[TEMP_PATH_BUFFER_SIZE]) {
    // The new file is guarded from the moment it exists: a Ctrl+C between its
    // creation and its guard would leave it behind, so the guarded signals
    // wait until both are done.
    sigset_t guarded;
    sigset_t previous;
    sigemptyset(&guarded);
    for (int signal_number : GUARDED_SIGNALS) {
        sigaddset(&guarded, signal_number);
    }
    sigprocmask(SIG_BLOCK, &guarded, &previous);

    std::FILE *file = nullptr;
    const unsigned long seed = static_cast<unsigned long>(getpid());
    for (unsigned attempt = 0; attempt < TEMP_NAME_ATTEMPTS; ++attempt) {
        make_temp_name(output_path, seed, attempt, temp_path);
        // O_EXCL with O_CREAT never opens an existing file, nor follows a link.
        // Mode 0666 lets the umask decide, as it would for a plain "wb" open.
        const int fd = open(temp_path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            break;
        }
        guard_temp_file(temp_path);
        file = fdopen(fd, "wb");
        if (file == nullptr) {
            close(fd);
            unlink(temp_path);
            guard_temp_file(nullptr);
        }
        break;
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return file;
}

int reserve_file_space(std::FILE *file, std::uint64_t size) {
    if (size > static_cast<std::uint64_t>(INT64_MAX)) {
        return -1;
    }
#ifdef FALLOC_FL_KEEP_SIZE
    // fallocate, not posix_fallocate: where the file system cannot reserve
    // space, the C library's fallback would write the whole file with zeros
    // first. Keeping the size means a failed run never shows a full-length
    // file.
    return fallocate(fileno(file), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0 ? 0 : -1;
#else
    (void)file;
    return -1;
#endif
}

void prefault_buffer(void *buffer, std::size_t size) {
#ifdef __linux__
    madvise(buffer, size, POPULATE_WRITE_ADVICE);
#else
    (void)buffer;
    (void)size;
#endif
}

int replace_file(const char *temp_path, const char *output_path) {
    return std::rename(temp_path, output_path) == 0 ? 0 : -1;
}

int remove_file(const char *path) {
    return std::remove(path) == 0 ? 0 : -1;
}

void guard_temp_file(const char *temp_path) {
    static bool handlers_installed = false;
    if (temp_path == nullptr) {
        guard_active = 0;
        return;
    }
    guard_active = 0;
    std::strncpy(guarded_path, temp_path, sizeof guarded_path - 1);
    guarded_path[sizeof guarded_path - 1] = '\0';
    guard_active = 1;
    if (!handlers_installed) {
        handlers_installed = true;
        for (int signal_number : GUARDED_SIGNALS) {
            struct sigaction action;
            std::memset(&action, 0, sizeof action);
            sigemptyset(&action.sa_mask);
            // Keep a signal that the caller chose to ignore ignored.
            sigaction(signal_number, nullptr, &action);
            if (action.sa_handler == SIG_IGN) {
                continue;
            }
            action.sa_handler = remove_guarded_then_die;
            action.sa_flags = 0;
            sigemptyset(&action.sa_mask);
            sigaction(signal_number, &action, nullptr);
        }
    }
}
