"""Faults during a conversion, on the built executable: a full disk, an
interrupted run, an input that shrinks while it is read, an output folder
with no room. Whatever happens, the file already at the output path stays as
it was until a complete new file replaces it, and no temporary file is left.

Interruptions and shrinking inputs need the run stopped at a known point,
not at whatever moment a timer hits. A small preloaded library (built here
from HOOK_SOURCE) does that: the process stops itself (SIGSTOP) just before
the first large read of sample data at or past a given offset of the input
(midway), or just after it created its temporary file. The test then acts on
the stopped process and its files, and lets it continue. Disk-full cases use
a file-size limit instead (RLIMIT_FSIZE, with SIGXFSZ ignored so that a write
fails with EFBIG rather than killing the process), which also hits at an
exact byte. Failing calls come from a second preloaded library (built from
FAIL_SOURCE), which makes one call of the tool fail with a chosen error: a
read of the input, the creation of the temporary file, a stream made of it,
its flush or close.

Through WAV16_RUNNER (the Windows build under Wine) the disk-full tests,
the shrinking input and the failing reads run too: Wine reads and writes
through the host's system calls, so the file-size limit hits there as well,
and the libraries stop and fail its reads. The rest skip themselves there,
each saying why.
"""

import errno
import os
import resource
import signal
import struct
import subprocess
import unittest

from wav16_harness import (EXE, RUNNER, RUN_TIMEOUT, ToolTestCase, Workdir, build_preload_library, command,
                           expected_16bit, out, read_terminal, sample_data, tool_env, wav_bytes, write_sparse_input)

# Both preloaded libraries watch the file the tool creates (O_CREAT |
# O_EXCL: the temporary file) through open and open64, each with its own
# `opened`, which makes the real call.
OPEN_WRAPPERS = r"""
int open(const char *path, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    mode_t mode = (flags & O_CREAT) ? (mode_t)va_arg(rest, int) : 0;
    va_end(rest);
    return opened("open", path, flags, mode);
}

int open64(const char *path, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    mode_t mode = (flags & O_CREAT) ? (mode_t)va_arg(rest, int) : 0;
    va_end(rest);
    return opened("open64", path, flags, mode);
}
"""

HOOK_SOURCE = r"""
/* Stops the process (SIGSTOP) once, at the point WAV16_STOP_AT names:
     "read"     just before the first large read (sample data, not a header
                field) from an offset of at least WAV16_STOP_OFFSET: an
                fread of the Linux build, or the read or pread system call
                through which Wine reads for the Windows build;
     "created"  just after a file was created with O_CREAT | O_EXCL, the way
                the Linux build creates its temporary file.
   With WAV16_STOP_SPIN set, the process does not stop there but uses CPU
   time, until a second past its CPU-time limit (ulimit -t): the limit's
   SIGXCPU then comes at that point, however fast the machine. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

static int stopped;

static int stop_point(const char *point) {
    const char *at = getenv("WAV16_STOP_AT");
    return !stopped && at != NULL && strcmp(at, point) == 0;
}

static void spin_past_cpu_limit(void) {
    struct rlimit limit;
    if (getrlimit(RLIMIT_CPU, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return;
    }
    struct timespec used;
    do {
        if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used) != 0) {
            return;
        }
    } while ((unsigned long long)used.tv_sec <= (unsigned long long)limit.rlim_cur);
}

static void stop(void) {
    stopped = 1;
    if (getenv("WAV16_STOP_SPIN") != NULL) {
        spin_past_cpu_limit();
        return;
    }
    raise(SIGSTOP);
}

static int large_read_from(long long offset, size_t count) {
    return stop_point("read") && count >= 4096 && offset >= atoll(getenv("WAV16_STOP_OFFSET"));
}

size_t fread(void *buffer, size_t size, size_t count, FILE *stream) {
    static size_t (*real_fread)(void *, size_t, size_t, FILE *);
    if (real_fread == NULL) {
        real_fread = (size_t (*)(void *, size_t, size_t, FILE *))dlsym(RTLD_NEXT, "fread");
    }
    if (large_read_from(ftello(stream), size * count)) {
        stop();
    }
    return real_fread(buffer, size, count, stream);
}

/* The system calls through which Wine reads. glibc's own fread does not
   come through these: it calls the kernel by an internal name. */
ssize_t read(int fd, void *buffer, size_t count) {
    static ssize_t (*real_read)(int, void *, size_t);
    if (real_read == NULL) {
        real_read = (ssize_t (*)(int, void *, size_t))dlsym(RTLD_NEXT, "read");
    }
    if (stop_point("read") && count >= 4096) {
        int saved_errno = errno;
        off_t offset = lseek(fd, 0, SEEK_CUR);
        errno = saved_errno;
        if (large_read_from(offset, count)) {
            stop();
        }
    }
    return real_read(fd, buffer, count);
}

ssize_t pread64(int fd, void *buffer, size_t count, off_t offset) {
    static ssize_t (*real_pread)(int, void *, size_t, off_t);
    if (real_pread == NULL) {
        real_pread = (ssize_t (*)(int, void *, size_t, off_t))dlsym(RTLD_NEXT, "pread64");
    }
    if (large_read_from(offset, count)) {
        stop();
    }
    return real_pread(fd, buffer, count, offset);
}

ssize_t pread(int fd, void *buffer, size_t count, off_t offset) {
    return pread64(fd, buffer, count, offset);
}

static int opened(const char *name, const char *path, int flags, mode_t mode) {
    int (*real_open)(const char *, int, ...) = (int (*)(const char *, int, ...))dlsym(RTLD_NEXT, name);
    int fd = real_open(path, flags, mode);
    if (fd >= 0 && (flags & O_CREAT) && (flags & O_EXCL) && stop_point("created")) {
        stop();
    }
    return fd;
}
""" + OPEN_WRAPPERS

FAIL_SOURCE = r"""
/* Makes one call fail, as a network file system, a failing disk or a full
   system may, the call named by WAV16_FAIL. On the temporary file (the file
   created with O_CREAT | O_EXCL), with EIO:
     "fclose"     closing it (the file is closed all the same, as close(2)
                  does when it reports an error);
     "fdatasync"  flushing its data to the disk;
     "fsync"      flushing a folder (the output's, after the rename);
     "fchmod"     giving it the earlier output's mode, with the error number
                  WAV16_FAIL_ERRNO, as a file system that stores no modes
                  refuses it (FAT through FUSE: ENOSYS); with WAV16_FAIL_FSTAT
                  set, reading its mode back (fstat) then fails too, with EIO.
   Once, the first such call on a file whose name (its last part) begins
   with WAV16_FAIL_NAME, with the error number WAV16_FAIL_ERRNO:
     "open"       opening it (open, open64);
     "read"       reading it from an offset of at least WAV16_FAIL_OFFSET:
                  an fread of the Linux build (nothing read), or the read or
                  pread system call through which Wine reads for the Windows
                  build;
     "fdopen"     making a stream of its descriptor (the descriptor stays
                  open, as when fdopen itself fails). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static int temporary_fd = -1;
static int failed_once;
static int fchmod_refused;

static int failing(const char *call) {
    const char *name = getenv("WAV16_FAIL");
    return name != NULL && strcmp(name, call) == 0;
}

/* Whether `call` on the file `path` is the one to fail once; when it is, sets
   errno to the chosen error. */
static int fails_once(const char *call, const char *path) {
    if (failed_once || !failing(call) || path == NULL) {
        return 0;
    }
    const char *slash = strrchr(path, '/');
    const char *name = slash != NULL ? slash + 1 : path;
    const char *wanted = getenv("WAV16_FAIL_NAME");
    if (wanted == NULL || strncmp(name, wanted, strlen(wanted)) != 0) {
        return 0;
    }
    failed_once = 1;
    errno = atoi(getenv("WAV16_FAIL_ERRNO"));
    return 1;
}

/* The path a descriptor was opened with, as the kernel keeps it. */
static const char *path_of(int fd, char *path, size_t size) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, size - 1);
    if (length < 0) {
        return NULL;
    }
    path[length] = '\0';
    return path;
}

static int read_fails(int fd, long long offset) {
    char path[PATH_MAX];
    const char *offset_text = getenv("WAV16_FAIL_OFFSET");
    return !failed_once && failing("read") && offset >= atoll(offset_text != NULL ? offset_text : "0") &&
           fails_once("read", path_of(fd, path, sizeof path));
}

static int opened(const char *name, const char *path, int flags, mode_t mode) {
    if (fails_once("open", path)) {
        return -1;
    }
    int (*real_open)(const char *, int, ...) = (int (*)(const char *, int, ...))dlsym(RTLD_NEXT, name);
    int fd = real_open(path, flags, mode);
    if (fd >= 0 && (flags & O_CREAT) && (flags & O_EXCL)) {
        temporary_fd = fd;
    }
    return fd;
}

FILE *fdopen(int fd, const char *mode) {
    FILE *(*real_fdopen)(int, const char *) = (FILE *(*)(int, const char *))dlsym(RTLD_NEXT, "fdopen");
    char path[PATH_MAX];
    if (failing("fdopen") && fails_once("fdopen", path_of(fd, path, sizeof path))) {
        return NULL;
    }
    return real_fdopen(fd, mode);
}

size_t fread(void *buffer, size_t size, size_t count, FILE *stream) {
    size_t (*real_fread)(void *, size_t, size_t, FILE *) =
        (size_t (*)(void *, size_t, size_t, FILE *))dlsym(RTLD_NEXT, "fread");
    if (failing("read") && read_fails(fileno(stream), ftello(stream))) {
        return 0;
    }
    return real_fread(buffer, size, count, stream);
}

ssize_t read(int fd, void *buffer, size_t count) {
    ssize_t (*real_read)(int, void *, size_t) = (ssize_t (*)(int, void *, size_t))dlsym(RTLD_NEXT, "read");
    if (failing("read") && !failed_once) {
        int saved_errno = errno;
        off_t offset = lseek(fd, 0, SEEK_CUR);
        errno = saved_errno;
        if (offset >= 0 && read_fails(fd, offset)) {
            return -1;
        }
    }
    return real_read(fd, buffer, count);
}

ssize_t pread64(int fd, void *buffer, size_t count, off_t offset) {
    ssize_t (*real_pread)(int, void *, size_t, off_t) =
        (ssize_t (*)(int, void *, size_t, off_t))dlsym(RTLD_NEXT, "pread64");
    if (failing("read") && read_fails(fd, offset)) {
        return -1;
    }
    return real_pread(fd, buffer, count, offset);
}

ssize_t pread(int fd, void *buffer, size_t count, off_t offset) {
    return pread64(fd, buffer, count, offset);
}

int fclose(FILE *stream) {
    int (*real_fclose)(FILE *) = (int (*)(FILE *))dlsym(RTLD_NEXT, "fclose");
    int fd = fileno(stream);
    int status = real_fclose(stream);
    if (fd >= 0 && fd == temporary_fd) {
        temporary_fd = -1;
        if (failing("fclose")) {
            errno = EIO;
            return EOF;
        }
    }
    return status;
}

int fdatasync(int fd) {
    int (*real_fdatasync)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
    if (fd == temporary_fd && failing("fdatasync")) {
        errno = EIO;
        return -1;
    }
    return real_fdatasync(fd);
}

int fchmod(int fd, mode_t mode) {
    int (*real_fchmod)(int, mode_t) = (int (*)(int, mode_t))dlsym(RTLD_NEXT, "fchmod");
    if (fd == temporary_fd && failing("fchmod")) {
        fchmod_refused = 1;
        errno = atoi(getenv("WAV16_FAIL_ERRNO"));
        return -1;
    }
    return real_fchmod(fd, mode);
}

static int fstat_fails(int fd) {
    if (fchmod_refused && fd == temporary_fd && getenv("WAV16_FAIL_FSTAT") != NULL) {
        errno = EIO;
        return 1;
    }
    return 0;
}

int fstat(int fd, struct stat *info) {
    int (*real_fstat)(int, struct stat *) = (int (*)(int, struct stat *))dlsym(RTLD_NEXT, "fstat");
    return fstat_fails(fd) ? -1 : real_fstat(fd, info);
}

int fstat64(int fd, struct stat64 *info) {
    int (*real_fstat64)(int, struct stat64 *) = (int (*)(int, struct stat64 *))dlsym(RTLD_NEXT, "fstat64");
    return fstat_fails(fd) ? -1 : real_fstat64(fd, info);
}

int fsync(int fd) {
    int (*real_fsync)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    struct stat info;
    if (failing("fsync") && fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        errno = EIO;
        return -1;
    }
    return real_fsync(fd);
}
""" + OPEN_WRAPPERS

MIB = 1024 * 1024
# The large input: 48 MiB of sample data, stopped a third of the way in, so
# that whatever the converter's block size, part of the output is already
# written and most of the input is still unread.
LARGE_DATA = 48 * MIB
STOP_AT = 16 * MIB
EARLIER_OUTPUT = b"the earlier output, kept until a complete file replaces it\n" * 100

hook_library = None
fail_library = None


def setUpModule():
    global hook_library, fail_library
    hook_library = build_preload_library("stop_hook", HOOK_SOURCE)
    fail_library = build_preload_library("fail_hook", FAIL_SOURCE)


def write_large_input(path):
    write_sparse_input(path, LARGE_DATA)


# Why the signal tests skip themselves through a runner.
NO_SIGNALS = ("Windows ends a console program through console control events (Ctrl+C, a closed console), "
              "not signals; Ctrl+C under Wine is tested in tests/windows/test_system_edge.py")


def file_size_limit(limit, size_signal=signal.SIG_IGN):
    """A preexec_fn: writes beyond `limit` bytes fail with EFBIG, or, with
    `size_signal` SIG_DFL (a shell's ulimit -f), raise SIGXFSZ, which ends a
    process that does not ignore it."""
    def apply():
        signal.signal(signal.SIGXFSZ, size_signal)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return apply


def no_core_file():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def signal_name(signal_number):
    """SIGINT, SIGRTMIN, SIGRTMIN+3...: real-time signals past the first have
    no name of their own."""
    if signal.SIGRTMIN < signal_number < signal.SIGRTMAX:
        return "SIGRTMIN+%d" % (signal_number - signal.SIGRTMIN)
    return signal.Signals(signal_number).name


# The Windows build seeds its temporary names with the process id Wine gives
# it, which the test cannot know before it starts.
SEED_UNKNOWN = "the Windows build's temporary names come from Wine's own process id, not known beforehand"


def first_temp_name(output_name, pid):
    """The first name the Linux build tries for its temporary file when its
    process id is `pid`: the output name with ".wav" replaced by "~" and three
    letters or digits."""
    symbols = "0123456789abcdefghijklmnopqrstuvwxyz"
    mixed = ((pid * 2654435761) & 0xFFFFFFFFFFFFFFFF) % (36 ** 3)
    letters = ""
    for _ in range(3):
        letters += symbols[mixed % 36]
        mixed //= 36
    return output_name[:-len(".wav")] + "~" + letters


class FaultTest(ToolTestCase):

    def names(self, work):
        return sorted(os.listdir(work.path))

    def start_stopped(self, work, args, stop_at="read", preexec_fn=None):
        """Starts the tool in `work` on `args` with the stop hook and waits
        until it has stopped itself at `stop_at`; returns the process.
        `preexec_fn` runs in the child before the tool starts."""
        env = tool_env(dict(LD_PRELOAD=hook_library, WAV16_STOP_AT=stop_at, WAV16_STOP_OFFSET=str(STOP_AT)))
        process = subprocess.Popen(command(args), cwd=work.path, env=env, stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=preexec_fn)
        self.addCleanup(self.end_process, process)
        state = os.waitid(os.P_PID, process.pid, os.WSTOPPED | os.WEXITED | os.WNOWAIT)
        if state.si_code != os.CLD_STOPPED:
            self.fail("the tool never reached the stop point %s (it ended first)" % stop_at)
        return process

    def signal_stopped_conversion(self, signal_number, stop_at="read", preexec_fn=None):
        """Converts a large a.wav over an earlier a_16.wav, stopped at
        `stop_at` with its temporary file there, sends it `signal_number`
        and lets it go on, ENTER given; returns the work folder, the exit
        status, standard output and standard error."""
        work = Workdir(self)
        write_large_input(work.join("a.wav"))
        work.write("a_16.wav", EARLIER_OUTPUT)
        process = self.start_stopped(work, ["a.wav"], stop_at, preexec_fn=preexec_fn)
        self.assert_temporary_file(work, ["a.wav", "a_16.wav"], written=stop_at == "read")
        os.kill(process.pid, signal_number)
        os.kill(process.pid, signal.SIGCONT)
        stdout, stderr = process.communicate(b"\n", timeout=RUN_TIMEOUT)
        return work, process.returncode, stdout, stderr

    def end_process(self, process):
        if process.poll() is None:
            process.kill()
        process.communicate()

    def assert_temporary_file(self, work, known, written):
        """Exactly one temporary file besides `known`; when `written`, it
        already holds part of the output."""
        temporary = [n for n in self.names(work) if n not in known]
        self.assertEqual(len(temporary), 1, "expected one temporary file, found %r" % temporary)
        if written:
            self.assertGreater(os.path.getsize(work.join(temporary[0])), 0, "nothing written yet")

    # --- A full disk -------------------------------------------------------

    def test_disk_full(self):
        small = wav_bytes(sample_data(5000))
        cases = [
            # name, size limit, the large input or a small one
            ("midway through a large file", 1 * MIB, True),
            ("no room for the temporary file, large input", 0, True),
            ("no room for the temporary file, small input", 0, False),
        ]
        for name, limit, large in cases:
            with self.subTest(name):
                work = Workdir(self)
                if large:
                    write_large_input(work.join("a.wav"))
                else:
                    work.write("a.wav", small)
                work.write("a_16.wav", EARLIER_OUTPUT)
                # The next input in the batch: converted when there is room.
                work.write("b.wav", small)
                expected_names = ["a.wav", "a_16.wav", "b.wav"]
                if limit > 0:
                    expected_names.append("b_16.wav")
                result = subprocess.run(command(["a.wav", "b.wav"]), cwd=work.path, input=b"\n",
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=tool_env(),
                                        preexec_fn=file_size_limit(limit), timeout=RUN_TIMEOUT)
                second = ("converted", "b.wav") if limit > 0 else ("write_failed", "b_16.wav")
                self.assert_run(result, out(("write_failed", "a_16.wav"), second, "all_done"))
                self.assertEqual(self.names(work), sorted(expected_names))
                self.assertEqual(work.read("a_16.wav"), EARLIER_OUTPUT)
                if limit > 0:
                    self.assertEqual(work.read("b_16.wav"), expected_16bit(small))

    @unittest.skipIf(bool(RUNNER), "a Windows program has no SIGXFSZ to ignore: under Wine the host's signal "
                                   "reaches Wine itself")
    def test_file_size_limit_of_a_shell(self):
        # ulimit -f as a shell sets it, SIGXFSZ left at its default (which
        # ends the process): the write fails as on a full disk instead.
        work = Workdir(self)
        write_large_input(work.join("a.wav"))
        work.write("a_16.wav", EARLIER_OUTPUT)
        small = wav_bytes(sample_data(5000))
        work.write("b.wav", small)
        result = subprocess.run(command(["a.wav", "b.wav"]), cwd=work.path, input=b"\n",
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=tool_env(),
                                preexec_fn=file_size_limit(1 * MIB, signal.SIG_DFL), timeout=RUN_TIMEOUT)
        self.assert_run(result, out(("write_failed", "a_16.wav"), ("converted", "b.wav"), "all_done"))
        self.assertEqual(self.names(work), ["a.wav", "a_16.wav", "b.wav", "b_16.wav"])
        self.assertEqual(work.read("a_16.wav"), EARLIER_OUTPUT)
        self.assertEqual(work.read("b_16.wav"), expected_16bit(small))

    @unittest.skipIf(bool(RUNNER), "Wine creates and closes files in its server process, out of a preloaded "
                                   "library's reach")
    def test_failing_flush_or_close(self):
        # A file whose data may not be on the disk, or whose close reports an
        # error, is not a converted file: the write-failure text, and the
        # temporary file removed. A folder that cannot be flushed after the
        # rename leaves the new output in place (it is complete), but not yet
        # safe: reported as not written too.
        small = wav_bytes(sample_data(5000))
        cases = [
            # the call that fails, a small or a large input (an output of
            # one piece, written only when the stream is flushed, or many)
            ("fclose", False),
            ("fclose", True),
            ("fdatasync", False),
            ("fdatasync", True),
            ("fsync", False),
        ]
        for failing, large in cases:
            with self.subTest(failing=failing, large=large):
                work = Workdir(self)
                if large:
                    write_large_input(work.join("a.wav"))
                else:
                    work.write("a.wav", small)
                work.write("a_16.wav", EARLIER_OUTPUT)
                env = tool_env(dict(LD_PRELOAD=fail_library, WAV16_FAIL=failing))
                result = subprocess.run(command(["a.wav"]), cwd=work.path, input=b"\n", stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, env=env, timeout=RUN_TIMEOUT)
                self.assert_run(result, out(("write_failed", "a_16.wav"), "all_done"))
                self.assertEqual(self.names(work), ["a.wav", "a_16.wav"])
                if failing == "fsync":
                    self.assertEqual(work.read("a_16.wav"), expected_16bit(small))
                else:
                    self.assertEqual(work.read("a_16.wav"), EARLIER_OUTPUT)

    @unittest.skipIf(bool(RUNNER), "Windows keeps no permission bits to carry over")
    def test_file_system_without_modes(self):
        # A file system that cannot store modes refuses to set the earlier
        # output's mode on the new file. The conversion goes on when the new
        # file's own mode (here the umask's) opens it to nobody the earlier
        # one did not; otherwise it is a failed write and the earlier output
        # stays as it was. Any other error of that call is a failed write,
        # and so is a new file whose mode cannot be read back to tell.
        small = wav_bytes(sample_data(500))
        cases = [
            # error number, mode of the earlier output, umask, whether the
            # new file's mode can be read (fstat), converted
            (errno.ENOSYS, 0o644, 0o022, True, True),
            (errno.EOPNOTSUPP, 0o755, 0o022, True, True),
            (errno.EPERM, 0o640, 0o077, True, True),
            (errno.ENOSYS, 0o600, 0o022, True, False),
            (errno.EOPNOTSUPP, 0o640, 0o002, True, False),
            (errno.EPERM, 0o604, 0o027, True, False),
            (errno.EIO, 0o644, 0o022, True, False),
            (errno.ENOSYS, 0o644, 0o022, False, False),
        ]
        for error, earlier, umask, mode_readable, converted in cases:
            with self.subTest(errno=errno.errorcode[error], earlier=oct(earlier), umask=oct(umask),
                              mode_readable=mode_readable):
                work = Workdir(self)
                work.write("a.wav", small)
                work.write("a_16.wav", EARLIER_OUTPUT)
                os.chmod(work.join("a_16.wav"), earlier)
                env = tool_env(dict(LD_PRELOAD=fail_library, WAV16_FAIL="fchmod", WAV16_FAIL_ERRNO=str(error)))
                if not mode_readable:
                    env["WAV16_FAIL_FSTAT"] = "1"
                result = subprocess.run(command(["a.wav"]), cwd=work.path, input=b"\n", stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, env=env,
                                        preexec_fn=lambda umask=umask: os.umask(umask), timeout=RUN_TIMEOUT)
                self.assertEqual(self.names(work), ["a.wav", "a_16.wav"])
                if converted:
                    self.assert_run(result, out(("converted", "a.wav"), "all_done"))
                    self.assertEqual(work.read("a_16.wav"), expected_16bit(small))
                    self.assertEqual(os.stat(work.join("a_16.wav")).st_mode & 0o7777, 0o666 & ~umask)
                else:
                    self.assert_run(result, out(("write_failed", "a_16.wav"), "all_done"))
                    self.assertEqual(work.read("a_16.wav"), EARLIER_OUTPUT)
                    self.assertEqual(os.stat(work.join("a_16.wav")).st_mode & 0o7777, earlier)

    @unittest.skipIf(bool(RUNNER), SEED_UNKNOWN)
    def test_leftover_temporary_file_with_the_first_name(self):
        # A file left by an earlier run (killed outright) under the very name
        # this run tries first: another name is taken, the leftover is not
        # touched, and the conversion goes through.
        work = Workdir(self)
        data = wav_bytes(sample_data(500))
        work.write("a.wav", data)
        leftover = b"left by a run that was killed\n"
        made = []

        def leave_file():
            name = first_temp_name("a_16.wav", os.getpid())
            with open(os.path.join(work.path, name), "wb") as f:
                f.write(leftover)
            made.append(name)

        result = subprocess.run(command(["a.wav"]), cwd=work.path, input=b"\n", stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=tool_env(), preexec_fn=leave_file, timeout=RUN_TIMEOUT)
        self.assert_run(result, out(("converted", "a.wav"), "all_done"))
        leftovers = [n for n in self.names(work) if n.startswith("a_16~")]
        self.assertEqual(len(leftovers), 1)
        self.assertEqual(self.names(work), sorted(["a.wav", "a_16.wav", leftovers[0]]))
        self.assertEqual(work.read(leftovers[0]), leftover)
        self.assertEqual(work.read("a_16.wav"), expected_16bit(data))

    def test_write_fails_only_at_close(self):
        # A 444-byte output is held whole in the stream's buffer: every write
        # succeeds, and the limit hits when closing flushes it. The earlier
        # output stays as it was; the next input, small enough, converts.
        work = Workdir(self)
        work.write("a.wav", wav_bytes(sample_data(100)))
        work.write("a_16.wav", EARLIER_OUTPUT)
        small = wav_bytes(sample_data(10))
        work.write("b.wav", small)
        result = subprocess.run(command(["a.wav", "b.wav"]), cwd=work.path, input=b"\n",
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=tool_env(),
                                preexec_fn=file_size_limit(300), timeout=RUN_TIMEOUT)
        self.assert_run(result, out(("write_failed", "a_16.wav"), ("converted", "b.wav"), "all_done"))
        self.assertEqual(self.names(work), ["a.wav", "a_16.wav", "b.wav", "b_16.wav"])
        self.assertEqual(work.read("a_16.wav"), EARLIER_OUTPUT)
        self.assertEqual(work.read("b_16.wav"), expected_16bit(small))

    # --- Interrupted runs --------------------------------------------------

    @unittest.skipIf(bool(RUNNER), NO_SIGNALS)
    def test_interrupted(self):
        # Every signal whose default ends the process and that a process can
        # catch, but SIGXFSZ (ignored: see test_file_size_limit_of_a_shell)
        # and those of a fault in the tool itself; of the real-time signals
        # the first, the last and one between, in the range the C library
        # gives them.
        ending = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGXCPU, signal.SIGUSR1,
                  signal.SIGUSR2, signal.SIGALRM, signal.SIGVTALRM, signal.SIGPROF, signal.SIGPIPE, signal.SIGIO,
                  signal.SIGPWR, signal.SIGSTKFLT, signal.SIGRTMIN, signal.SIGRTMIN + 5, signal.SIGRTMAX]
        # where the run is stopped and signalled, the signal
        cases = [("read", signal_number) for signal_number in ending]
        # The temporary file exists from the moment it is created: an
        # interruption right then must remove it too.
        cases += [("created", signal.SIGINT), ("created", signal.SIGPIPE), ("created", signal.SIGRTMIN)]
        for stop_at, signal_number in cases:
            with self.subTest(stop_at=stop_at, signal=signal_name(signal_number)):
                # No core file from SIGQUIT or SIGXCPU in the work folder.
                work, status, stdout, stderr = self.signal_stopped_conversion(signal_number, stop_at, no_core_file)
                # Ended by the signal itself, as an uninterrupted tool would be.
                self.assertEqual((status, stdout, stderr), (-signal_number, b"", b""))
                self.assertEqual(self.names(work), ["a.wav", "a_16.wav"])
                self.assertEqual(work.read("a_16.wav"), EARLIER_OUTPUT)

    @unittest.skipIf(bool(RUNNER), "an ignored signal is the Linux build's case; " + NO_SIGNALS)
    def test_ignored_signal_stays_ignored(self):
        # Under nohup SIGHUP is ignored, in a background job SIGINT is, and a
        # program may ignore SIGPIPE or a timer's signal for the programs it
        # starts: the caller's choice holds while a temporary file exists,
        # and the run ends as if nothing had been sent.
        expected = wav_bytes(bytes(LARGE_DATA // 3 * 2), channels=2, rate=48000, bits=16)
        for signal_number in (signal.SIGHUP, signal.SIGINT, signal.SIGPIPE, signal.SIGALRM, signal.SIGIO,
                              signal.SIGRTMIN + 1):
            with self.subTest(signal=signal_name(signal_number)):
                def ignore(signal_number=signal_number):
                    signal.signal(signal_number, signal.SIG_IGN)

                work, status, stdout, stderr = self.signal_stopped_conversion(signal_number, preexec_fn=ignore)
                self.assertEqual(stderr, b"")
                self.assertEqual(stdout, out(("converted", "a.wav"), "all_done"))
                self.assertEqual(status, 0)
                self.assertEqual(self.names(work), ["a.wav", "a_16.wav"])
                self.assertTrue(work.read("a_16.wav") == expected, "a_16.wav is not the converted file")

    @unittest.skipIf(bool(RUNNER), NO_SIGNALS)
    def test_fault_signals_are_not_taken_over(self):
        # The signals that report a fault of the process itself end it as
        # they would any program, without running anything of the tool's:
        # the temporary file stays. (SIGSEGV, SIGBUS and SIGFPE are left
        # out: the sanitizer build handles those itself.)
        for signal_number in (signal.SIGABRT, signal.SIGILL, signal.SIGSYS, signal.SIGTRAP):
            with self.subTest(signal=signal_name(signal_number)):
                work, status, stdout, stderr = self.signal_stopped_conversion(signal_number,
                                                                              preexec_fn=no_core_file)
                self.assertEqual((status, stdout, stderr), (-signal_number, b"", b""))
                self.assert_temporary_file(work, ["a.wav", "a_16.wav"], written=True)
                self.assertEqual(work.read("a_16.wav"), EARLIER_OUTPUT)

    @unittest.skipIf(bool(RUNNER), NO_SIGNALS)
    def test_cpu_time_limit_of_a_shell(self):
        # ulimit -t as a shell sets it: SIGXCPU ends the run midway, the
        # temporary file goes with it, and the earlier output and the rest
        # of the batch stay as they were. The limit is in whole seconds, one
        # at least, and a fast machine converts any input in less: the run
        # uses up its CPU time at a known point instead, the stop hook
        # spinning there (a third of the way through the samples, the
        # temporary file partly written) until a second past the limit.
        work = Workdir(self)
        write_large_input(work.join("a.wav"))
        work.write("a_16.wav", EARLIER_OUTPUT)
        work.write("b.wav", wav_bytes(sample_data(100)))
        limited = ["/bin/sh", "-c", 'ulimit -S -t 1 && exec "$@"', "sh"] + command(["a.wav", "b.wav"])
        env = tool_env(dict(LD_PRELOAD=hook_library, WAV16_STOP_AT="read", WAV16_STOP_OFFSET=str(STOP_AT),
                            WAV16_STOP_SPIN="1"))
        process = subprocess.run(limited, cwd=work.path, input=b"\n", stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 env=env, preexec_fn=no_core_file, timeout=RUN_TIMEOUT * 3)
        self.assertEqual(process.returncode, -signal.SIGXCPU)
        self.assertEqual(process.stdout, b"")
        self.assertEqual(process.stderr, b"")
        self.assertEqual(self.names(work), ["a.wav", "a_16.wav", "b.wav"])
        self.assertEqual(work.read("a_16.wav"), EARLIER_OUTPUT)

    @unittest.skipIf(bool(RUNNER), NO_SIGNALS)
    def test_standard_output_closed(self):
        # Standard output a pipe that its reader has closed: the tool ends
        # with SIGPIPE at its first text, as any program does, here once the
        # first file is converted and in place. Nothing more is written.
        work = Workdir(self)
        first = wav_bytes(sample_data(100))
        work.write("a.wav", first)
        work.write("b.wav", wav_bytes(sample_data(50)))
        reader, writer = os.pipe()
        os.close(reader)
        try:
            process = subprocess.run(command(["a.wav", "b.wav"]), cwd=work.path, input=b"\n", stdout=writer,
                                     stderr=subprocess.PIPE, env=tool_env(), timeout=RUN_TIMEOUT)
        finally:
            os.close(writer)
        self.assertEqual(process.returncode, -signal.SIGPIPE)
        self.assertEqual(process.stderr, b"")
        self.assertEqual(self.names(work), ["a.wav", "a_16.wav", "b.wav"])
        self.assertEqual(work.read("a_16.wav"), expected_16bit(first))

    @unittest.skipIf(bool(RUNNER), "a closed descriptor 0 is the Linux build's case: Wine gives a Windows "
                                   "program standard handles of its own")
    def test_standard_input_closed(self):
        # Started with standard input closed (`wav16 a.wav <&-`, as some
        # service managers start programs), the tool's own files take
        # descriptor 0: the input, then the output's folder, opened to flush
        # it. The run is the same as any: converted, and the wait for ENTER
        # ends at once.
        work = Workdir(self)
        data = wav_bytes(sample_data(100))
        work.write("a.wav", data)
        result = subprocess.run(["/bin/sh", "-c", 'exec "$@" <&-', "sh"] + command(["a.wav"]), cwd=work.path,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=tool_env(), timeout=RUN_TIMEOUT)
        self.assert_run(result, out(("converted", "a.wav"), "all_done"))
        self.assertEqual(self.names(work), ["a.wav", "a_16.wav"])
        self.assertEqual(work.read("a_16.wav"), expected_16bit(data))

    # --- An input that shrinks while it is read ----------------------------

    def test_input_shrinks_midway(self):
        small = wav_bytes(sample_data(5000))
        cases = [
            # name, the input's length once cut
            ("cut to its header", 44),
            ("cut inside the block being read", 44 + STOP_AT + 1000),
            # The read of the last samples comes up short by part of one.
            ("cut inside the last block", 44 + LARGE_DATA - 2),
        ]
        for name, new_length in cases:
            with self.subTest(name):
                work = Workdir(self)
                write_large_input(work.join("a.wav"))
                work.write("a_16.wav", EARLIER_OUTPUT)
                work.write("b.wav", small)
                process = self.start_stopped(work, ["a.wav", "b.wav"])
                self.assert_temporary_file(work, ["a.wav", "a_16.wav", "b.wav"], written=True)
                os.truncate(work.join("a.wav"), new_length)
                os.kill(process.pid, signal.SIGCONT)
                stdout, stderr = process.communicate(b"\n", timeout=RUN_TIMEOUT)
                self.assertEqual(stderr, b"")
                self.assertEqual(stdout, out(("open_failed", "a.wav"), ("converted", "b.wav"), "all_done"))
                self.assertEqual(process.returncode, 0)
                self.assertEqual(self.names(work), ["a.wav", "a_16.wav", "b.wav", "b_16.wav"])
                self.assertEqual(work.read("a_16.wav"), EARLIER_OUTPUT)
                self.assertEqual(os.path.getsize(work.join("a.wav")), new_length)
                self.assertEqual(work.read("b_16.wav"), expected_16bit(small))

    # --- Calls that fail once --------------------------------------------

    def test_failing_read(self):
        # A read that fails (EIO, from a failing disk or a network file
        # system) fails that input, wherever in the file it comes: the
        # open-failure text, no output, and the batch goes on. A streamed
        # file (its data size never filled in) has its end read first, to
        # find what the writer appended after the samples: if that read
        # fails, nothing is known of where the samples end, and nothing is
        # converted either.
        canonical = wav_bytes(sample_data(5000))
        samples = sample_data(30000)
        streamed = wav_bytes(samples)
        streamed = streamed[:40] + struct.pack("<I", 0) + streamed[44:] + b"LIST" + struct.pack("<I", 4) + b"INFO"
        cases = [
            # name, the input, the offset from which the first read fails
            # (a chunk header after the first 12 bytes: Wine reads a file's
            # first bytes itself as the file is opened)
            ("the header", canonical, 12),
            ("the samples", canonical, 44),
            ("the end of a streamed file", streamed, len(streamed) - 64 * 1024),
            # The fixture itself: read through, the streamed file converts,
            # its appended chunk dropped.
            ("nothing (past the end)", streamed, len(streamed) + 1),
        ]
        small = wav_bytes(sample_data(100))
        for name, data, offset in cases:
            with self.subTest(name):
                work = Workdir(self)
                work.write("a.wav", data)
                work.write("a_16.wav", EARLIER_OUTPUT)
                work.write("b.wav", small)
                env = tool_env(dict(LD_PRELOAD=fail_library, WAV16_FAIL="read", WAV16_FAIL_NAME="a.wav",
                                    WAV16_FAIL_OFFSET=str(offset), WAV16_FAIL_ERRNO=str(errno.EIO)))
                result = subprocess.run(command(["a.wav", "b.wav"]), cwd=work.path, input=b"\n",
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, timeout=RUN_TIMEOUT)
                read_through = offset > len(data)
                first = ("converted", "a.wav") if read_through else ("open_failed", "a.wav")
                self.assert_run(result, out(first, ("converted", "b.wav"), "all_done"))
                self.assertEqual(self.names(work), ["a.wav", "a_16.wav", "b.wav", "b_16.wav"])
                self.assertEqual(work.read("a_16.wav"),
                                 expected_16bit(wav_bytes(samples)) if read_through else EARLIER_OUTPUT)
                self.assertEqual(work.read("b_16.wav"), expected_16bit(small))

    @unittest.skipIf(bool(RUNNER), "Wine creates and closes files in its server process, out of a preloaded "
                                   "library's reach")
    def test_temporary_file_not_created(self):
        # Only a name already taken makes the tool try another name for its
        # temporary file. Any other failure to create it (a full disk, no
        # descriptor left) is a failed write, and the earlier output stays.
        data = wav_bytes(sample_data(500))
        small = wav_bytes(sample_data(100))
        for error, converted in ((errno.ENOSPC, False), (errno.EMFILE, False), (errno.EDQUOT, False),
                                 (errno.EEXIST, True)):
            with self.subTest(errno=errno.errorcode[error]):
                work = Workdir(self)
                work.write("a.wav", data)
                work.write("a_16.wav", EARLIER_OUTPUT)
                work.write("b.wav", small)
                env = tool_env(dict(LD_PRELOAD=fail_library, WAV16_FAIL="open", WAV16_FAIL_NAME="a_16~",
                                    WAV16_FAIL_ERRNO=str(error)))
                result = subprocess.run(command(["a.wav", "b.wav"]), cwd=work.path, input=b"\n",
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, timeout=RUN_TIMEOUT)
                first = ("converted", "a.wav") if converted else ("write_failed", "a_16.wav")
                self.assert_run(result, out(first, ("converted", "b.wav"), "all_done"))
                self.assertEqual(self.names(work), ["a.wav", "a_16.wav", "b.wav", "b_16.wav"])
                self.assertEqual(work.read("a_16.wav"), expected_16bit(data) if converted else EARLIER_OUTPUT)
                self.assertEqual(work.read("b_16.wav"), expected_16bit(small))

    @unittest.skipIf(bool(RUNNER), SEED_UNKNOWN)
    def test_interrupt_after_the_temporary_file_was_given_up(self):
        # The temporary file was created, but no stream could be made of it
        # (no memory): it is removed, and so is the interrupt's duty to
        # remove it. A file another program then puts under that name, while
        # the tool waits for ENTER, is not the tool's: Ctrl+C leaves it.
        work = Workdir(self)
        work.write("a.wav", wav_bytes(sample_data(100)))
        work.write("a_16.wav", EARLIER_OUTPUT)
        env = tool_env(dict(LD_PRELOAD=fail_library, WAV16_FAIL="fdopen", WAV16_FAIL_NAME="a_16~",
                            WAV16_FAIL_ERRNO=str(errno.ENOMEM)))
        process = subprocess.Popen(command(["a.wav"]), cwd=work.path, env=env, stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(self.end_process, process)
        expected = out(("write_failed", "a_16.wav"), "all_done")
        printed, _ = read_terminal(process.stdout.fileno(), process, until=expected)
        self.assertEqual(printed, expected)
        others = first_temp_name("a_16.wav", process.pid)
        work.write(others, b"another program's file\n")
        os.kill(process.pid, signal.SIGINT)
        stdout, stderr = process.communicate(timeout=RUN_TIMEOUT)
        self.assertEqual((process.returncode, stdout, stderr), (-signal.SIGINT, b"", b""))
        self.assertEqual(self.names(work), sorted(["a.wav", "a_16.wav", others]))
        self.assertEqual(work.read(others), b"another program's file\n")
        self.assertEqual(work.read("a_16.wav"), EARLIER_OUTPUT)

    # --- No way to create the temporary file -------------------------------

    @unittest.skipIf(bool(RUNNER), "Wine itself needs more file descriptors than the limit leaves")
    def test_no_file_descriptor_for_the_temporary_file(self):
        # Standard input, output and error take descriptors 0 to 2 and the
        # input takes 3: a limit of 4 leaves none for the temporary file.
        # (Permission bits would not stop a test running as root.)
        work = Workdir(self)
        work.write("a.wav", wav_bytes(sample_data(100)))
        work.write("a_16.wav", EARLIER_OUTPUT)

        def limit_descriptors():
            resource.setrlimit(resource.RLIMIT_NOFILE, (4, 4))

        result = subprocess.run([EXE, "a.wav"], cwd=work.path, input=b"\n", stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, preexec_fn=limit_descriptors, timeout=RUN_TIMEOUT)
        self.assert_run(result, out(("write_failed", "a_16.wav"), "all_done"))
        self.assertEqual(self.names(work), ["a.wav", "a_16.wav"])
        self.assertEqual(work.read("a_16.wav"), EARLIER_OUTPUT)

    @unittest.skipIf(bool(RUNNER), "Wine itself needs more file descriptors than the limit leaves")
    def test_batch_under_a_small_descriptor_limit(self):
        # Each file takes two descriptors besides the standard three (the
        # input and the temporary file, then the output's folder to flush
        # it) and gives them all back: under a limit of 7, every file of a
        # long batch converts. One descriptor kept per file would fail the
        # fourth.
        work = Workdir(self)
        names = ["%s.wav" % letter for letter in "abcdef"]
        inputs = {name: wav_bytes(sample_data(100, seed=seed)) for seed, name in enumerate(names)}
        for name, data in inputs.items():
            work.write(name, data)

        def limit_descriptors():
            resource.setrlimit(resource.RLIMIT_NOFILE, (7, 7))

        result = subprocess.run([EXE] + names, cwd=work.path, input=b"\n", stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, preexec_fn=limit_descriptors, timeout=RUN_TIMEOUT)
        self.assert_run(result, out(*[("converted", name) for name in names], "all_done"))
        self.assertEqual(self.names(work), sorted(names + [name[:-4] + "_16.wav" for name in names]))
        for name, data in inputs.items():
            self.assertEqual(work.read(name[:-4] + "_16.wav"), expected_16bit(data))


if __name__ == "__main__":
    unittest.main()
