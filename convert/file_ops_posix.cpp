#include "file_ops.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "../console/progress.h"
#include "little_endian.h"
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

// Where a file carries an access control list (setfacl), the group bits of
// its mode are the list's mask, the most any named user or group may have,
// not what its owning group has. The new output carries only mode bits:
// given the mask as they stand, its owning group would get rights the list
// denied it. The list is the kernel's: a 32-bit version (2), then entries of a
// 16-bit tag, 16-bit rights and a 32-bit id, all little-endian.
const char ACCESS_ACL_NAME[] = "system.posix_acl_access";
const unsigned ACL_VERSION = 2;
const unsigned ACL_GROUP_OBJ = 0x04;
const std::size_t ACL_HEADER_SIZE = 4;
const std::size_t ACL_ENTRY_SIZE = 8;
// Room for 63 entries; a longer list is read as one whose owning group has
// nothing, which can only take rights away.
const std::size_t ACL_READ_SIZE = ACL_HEADER_SIZE + 63 * ACL_ENTRY_SIZE;

// `mode` with its group bits narrowed to what the owning group of the file at
// `path` really has: unchanged for a file without a list (or on a file
// system that keeps none), none when the list cannot be read whole.
unsigned owning_group_mode(const char *path, unsigned mode) {
    unsigned char acl[ACL_READ_SIZE];
    const ssize_t size = lgetxattr(path, ACCESS_ACL_NAME, acl, sizeof acl);
    if (size < 0) {
        const bool none = errno == ENODATA || errno == ENOTSUP || errno == ENOSYS;
        return none ? mode : mode & ~0070u;
    }
    const std::size_t length = static_cast<std::size_t>(size);
    if (length < ACL_HEADER_SIZE || (length - ACL_HEADER_SIZE) % ACL_ENTRY_SIZE != 0 ||
        read_u32le(acl) != ACL_VERSION) {
        return mode & ~0070u;
    }
    for (std::size_t at = ACL_HEADER_SIZE; at < length; at += ACL_ENTRY_SIZE) {
        if (read_u16le(acl + at) == ACL_GROUP_OBJ) {
            return (mode & ~0070u) | (mode & (read_u16le(acl + at + 2) & 07u) << 3);
        }
    }
    return mode & ~0070u;
}

// The temporary file to remove if a signal ends the run. A signal handler can
// only reach it through static storage.
char guarded_path[TEMP_PATH_BUFFER_SIZE];
volatile std::sig_atomic_t guard_active = 0;

// Every signal whose default ends the process and that may come from outside
// while a file is written: Ctrl+C, kill's default, a closed terminal,
// Ctrl+\ (quit), a CPU-time limit (ulimit -t), the user's and the timers'
// signals, a write to a pipe nobody reads any more (standard output closed by
// the program it was piped to), a file descriptor's I/O readiness (SIGPOLL,
// which Linux also calls SIGIO), a power failure, a coprocessor's stack
// fault, and every real-time signal (added at run time: see
// fill_guarded_set). Each still ends the process as it would have, only
// without the temporary file. SIGXFSZ is not among them: it is ignored (see
// create_temp_file). SIGKILL and SIGSTOP cannot be caught. The signals that
// report a fault of the process itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT, SIGSYS, SIGTRAP) are left alone: after one nothing is safe to do,
// and a debugger or a sanitizer may be the one to handle it.
const int GUARDED_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                               SIGPROF, SIGPIPE,
#ifdef SIGPOLL
                               SIGPOLL,
#endif
#ifdef SIGPWR
                               SIGPWR,
#endif
#ifdef SIGSTKFLT
                               SIGSTKFLT,
#endif
};

// The guarded signals as a set. The real-time range is the C library's to
// decide, at run time: glibc keeps the first few real-time signals for its
// threads and SIGRTMIN starts after them.
void fill_guarded_set(sigset_t *set) {
    sigemptyset(set);
    for (int signal_number : GUARDED_SIGNALS) {
        sigaddset(set, signal_number);
    }
#if defined(SIGRTMIN) && defined(SIGRTMAX)
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
        sigaddset(set, signal_number);
    }
#endif
}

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
    // The name is looked at before it is opened, following links as the open
    // would: opening a FIFO releases a writer waiting on its other end, which
    // then writes into a pipe nobody reads and goes on as if its data had
    // been delivered, and opening a device can act on it (a tape rewinds, a
    // terminal becomes the controlling one). Only a regular file is opened.
    struct stat info;
    if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) {
        return nullptr;
    }
    // The name can change between the look and the open, so the open file
    // is checked again below. O_NONBLOCK: should a FIFO have taken the
    // file's place meanwhile, opening it for reading would otherwise wait
    // for a writer, forever if none comes, and a device may wait too. Once
    // fstat has said the file is a regular one, reads are plain blocking
    // reads again (the flag means nothing to regular files, but is cleared
    // all the same).
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return nullptr;
    }
    std::FILE *file = fdopen(fd, "rb");
    if (file == nullptr) {
        close(fd);
    }
    return file;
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
    fill_guarded_set(&guarded);
    sigprocmask(SIG_BLOCK, &guarded, &previous);

    // A write past the file-size limit (ulimit -f) then fails like one to a
    // full disk, rather than ending the process with the temporary file left.
    static bool size_limit_signal_ignored = false;
    if (!size_limit_signal_ignored) {
        size_limit_signal_ignored = true;
        std::signal(SIGXFSZ, SIG_IGN);
    }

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

void release_buffer(void *buffer, std::size_t size) {
    // Private anonymous pages (a static buffer's) are freed, and come back
    // as zeros if touched again.
    madvise(buffer, size, MADV_DONTNEED);
}

int replace_file(const char *temp_path, const char *output_path) {
    return std::rename(temp_path, output_path) == 0 ? 0 : -1;
}

int remove_file(const char *path) {
    return std::remove(path) == 0 ? 0 : -1;
}

int check_output_target(const char *output_path, std::FILE *input, unsigned *mode) {
    *mode = NO_FILE_MODE;
    // What the name itself holds: the rename replaces a symbolic link there,
    // never the file it points to, so a link (to a read-only file, or to the
    // input) is simply replaced, and the new file gets the mode any new file
    // gets. A regular file is what a plain writer would overwrite: read-only
    // means no write bit at all, which stops root too (as Windows' read-only
    // attribute stops an administrator), or no right to write it for this
    // user; otherwise its mode is carried over (with the owning group's bits
    // as an access control list has them). A folder is one the rename
    // could never replace (EISDIR, empty or not): it is refused here, before
    // the temporary file exists, rather than after the whole output has been
    // written into it.
    struct stat entry;
    if (lstat(output_path, &entry) != 0) {
        return 0;
    }
    if (S_ISDIR(entry.st_mode)) {
        return -1;
    }
    if (S_ISREG(entry.st_mode)) {
        if ((entry.st_mode & 0222) == 0 || faccessat(AT_FDCWD, output_path, W_OK, AT_EACCESS) != 0) {
            return -1;
        }
        *mode = owning_group_mode(output_path, static_cast<unsigned>(entry.st_mode & 0777));
    }
    // Only the very file the name holds can be the input: the input under a
    // second name (a hard link), or the input being a symbolic link to it.
    struct stat source;
    if (fstat(fileno(input), &source) == 0 && entry.st_dev == source.st_dev && entry.st_ino == source.st_ino) {
        return -1;
    }
    return 0;
}

int set_file_mode(std::FILE *file, unsigned mode) {
    if (mode == NO_FILE_MODE) {
        return 0;
    }
    const int fd = fileno(file);
    if (fchmod(fd, static_cast<mode_t>(mode)) == 0) {
        return 0;
    }
    // Some file systems store no modes at all and refuse to change them: FAT
    // through its FUSE driver (ENOSYS), other FUSE, MTP and cloud mounts
    // (EOPNOTSUPP, EPERM). Every file there shows the mode the mount gives
    // it, the earlier output too, so the new file may stay as it is, as long
    // as it lets nobody read, write or run what the earlier one did not: a
    // private output never comes back more open.
    if (errno != ENOSYS && errno != EOPNOTSUPP && errno != EPERM) {
        return -1;
    }
    struct stat info;
    if (fstat(fd, &info) != 0) {
        return -1;
    }
    return (static_cast<unsigned>(info.st_mode) & ~mode & 0777) == 0 ? 0 : -1;
}

void start_write_back(std::FILE *file, std::uint64_t offset, std::uint64_t length) {
#ifdef SYNC_FILE_RANGE_WRITE
    if (offset > static_cast<std::uint64_t>(INT64_MAX) || length > static_cast<std::uint64_t>(INT64_MAX)) {
        return;
    }
    sync_file_range(fileno(file), static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
#else
    (void)file;
    (void)offset;
    (void)length;
#endif
}

int flush_file_data(std::FILE *file) {
    // The data and the size, not the times: enough for the file to be whole
    // after a crash.
    return fdatasync(fileno(file)) == 0 ? 0 : -1;
}

int flush_folder_of(const char *path) {
    char folder[TEMP_PATH_BUFFER_SIZE];
    const char *slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        std::strcpy(folder, ".");
    } else {
        std::size_t length = static_cast<std::size_t>(slash - path);
        if (length == 0) {
            length = 1;  // the root folder
        }
        if (length >= sizeof folder) {
            return -1;
        }
        std::memcpy(folder, path, length);
        folder[length] = '\0';
    }
    const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    // EINVAL: a file system that has nothing to flush for a folder.
    const int flushed = fsync(fd) == 0 || errno == EINVAL ? 0 : -1;
    close(fd);
    return flushed;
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
        sigset_t guarded;
        fill_guarded_set(&guarded);
        for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
            if (sigismember(&guarded, signal_number) != 1) {
                continue;
            }
            struct sigaction action;
            std::memset(&action, 0, sizeof action);
            sigemptyset(&action.sa_mask);
            // Only a signal whose default would end the process is taken
            // over: one the caller chose to ignore stays ignored, and one
            // that a handler of the program around the converter already
            // takes (a test runner's time-out timer, say) stays with it.
            sigaction(signal_number, nullptr, &action);
            if ((action.sa_flags & SA_SIGINFO) != 0 || action.sa_handler != SIG_DFL) {
                continue;
            }
            action.sa_handler = remove_guarded_then_die;
            action.sa_flags = 0;
            sigemptyset(&action.sa_mask);
            sigaction(signal_number, &action, nullptr);
        }
    }
}
