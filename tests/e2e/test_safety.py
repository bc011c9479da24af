"""What the tool will not read and will not replace, and what it makes sure
is on the disk before it says a file is converted: FIFOs and devices named
as inputs, an output name that is the input itself, a read-only output, a
folder at the output's name (refused before anything is written, as the
folders' change notifications show), the permission bits of a replaced
output, and the order of the flushes and the rename on the system calls.

Each case runs the tool on a batch, so that it also shows the inputs after
the refused one still being handled.
"""

import ctypes
import os
import re
import shutil
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import time
import unittest

from wav16_harness import (DIR, EXE, RUNNER, RUN_TIMEOUT, ToolTestCase, Workdir, command, expected_16bit, needs_host,
                           out, run, sample_data, tool_env, tool_path, wav_bytes)

# A tool that blocks on an input ends here instead of hanging the suite.
BLOCK_TIMEOUT = RUN_TIMEOUT


def wav24(seed, frames=20):
    return wav_bytes(sample_data(frames, 2, seed))


def reachable_by_anyone(path):
    """Whether every folder from the root down to `path` lets any user
    through."""
    path = os.path.realpath(path)
    while True:
        if not os.stat(path).st_mode & stat.S_IXOTH:
            return False
        parent = os.path.dirname(path)
        if parent == path:
            return True
        path = parent


def reachable_scratch(test_case):
    """A fresh folder (mode 0755) that any user can reach, removed after the
    test: in the temporary folder, or in /tmp when the temporary folder is
    private (TMPDIR in a checkout under /root)."""
    for parent in (tempfile.gettempdir(), "/tmp", "/var/tmp"):
        if os.path.isdir(parent) and reachable_by_anyone(parent):
            folder = tempfile.mkdtemp(prefix="wav16-e2e-", dir=parent)
            test_case.addCleanup(shutil.rmtree, folder, True)
            os.chmod(folder, 0o755)
            return folder
    test_case.fail("no temporary folder that another user can reach")


# The changes inotify reports for what a folder holds: an entry created,
# written, closed after writing, its attributes changed, moved in or out, or
# removed. Reading a file (opened, read, closed) is none of them.
IN_MODIFY = 0x002
IN_ATTRIB = 0x004
IN_CLOSE_WRITE = 0x008
IN_MOVED_FROM = 0x040
IN_MOVED_TO = 0x080
IN_CREATE = 0x100
IN_DELETE = 0x200
IN_NONBLOCK = 0o4000
IN_CLOEXEC = 0o2000000
CHANGE_NAMES = {IN_MODIFY: "written", IN_ATTRIB: "attributes changed", IN_CLOSE_WRITE: "closed after writing",
                IN_MOVED_FROM: "moved out", IN_MOVED_TO: "moved in", IN_CREATE: "created", IN_DELETE: "removed"}
FOLDER_CHANGES = sum(CHANGE_NAMES)
INOTIFY_EVENT = struct.Struct("iIII")


class FolderWatch:
    """Watches folders for changes to what they hold, through the Linux
    host's inotify: the Windows build under Wine writes through the host's
    system calls too. Every change made from start() on, by anyone, is
    reported by changes(), until the test ends."""

    def __init__(self, test_case):
        libc = ctypes.CDLL(None, use_errno=True)
        self.add_watch = libc.inotify_add_watch
        self.add_watch.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_uint32]
        self.fd = libc.inotify_init1(IN_NONBLOCK | IN_CLOEXEC)
        if self.fd < 0:
            test_case.skipTest("no inotify here: " + os.strerror(ctypes.get_errno()))
        test_case.addCleanup(os.close, self.fd)
        self.folders = {}

    def start(self, *folders):
        for folder in folders:
            wd = self.add_watch(self.fd, os.fsencode(folder), FOLDER_CHANGES)
            if wd < 0:
                raise OSError(ctypes.get_errno(), "inotify_add_watch", folder)
            self.folders[wd] = os.fsencode(folder)

    def changes(self):
        """(folder, name, what happened) for each change seen so far, in
        order."""
        found = []
        while True:
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                return found
            offset = 0
            while offset < len(data):
                wd, mask, _, length = INOTIFY_EVENT.unpack_from(data, offset)
                offset += INOTIFY_EVENT.size
                name = data[offset:offset + length].rstrip(b"\0")
                offset += length
                what = ", ".join(CHANGE_NAMES[bit] for bit in sorted(CHANGE_NAMES) if mask & bit)
                found.append((self.folders.get(wd), name, what))


# A writer on a FIFO: says when it is about to open it, then waits there for
# a reader and writes the text it is given.
WRITER = """import sys
sys.stdout.buffer.write(b"opening\\n")
sys.stdout.flush()
with open(sys.argv[1], "wb") as fifo:
    fifo.write(sys.argv[2].encode())
"""


class InputKindTest(ToolTestCase):

    def run_bounded(self, args, cwd):
        try:
            return subprocess.run(command(args), cwd=cwd, input=b"\n", stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, env=tool_env(), timeout=BLOCK_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.fail("the tool blocked on %r for %d s" % (args, BLOCK_TIMEOUT))

    def test_only_regular_files_are_read(self):
        def bind_socket(path):
            listener = socket.socket(socket.AF_UNIX)
            self.addCleanup(listener.close)
            listener.bind(path)

        cases = [
            ("a FIFO with no writer", lambda path: os.mkfifo(path)),
            ("a link to /dev/zero", lambda path: os.symlink("/dev/zero", path)),
            ("a link to /dev/null", lambda path: os.symlink("/dev/null", path)),
            ("a Unix socket", bind_socket),
            ("a folder", lambda path: os.mkdir(path)),
        ]
        for name, make in cases:
            with self.subTest(name):
                w = Workdir(self)
                make(w.join("x.wav"))
                later = wav24(1)
                w.write("b.wav", later)
                before = w.snapshot() if name == "a folder" else None
                result = self.run_bounded(["x.wav", "b.wav"], w.path)
                self.assert_run(result, out(("open_failed", "x.wav"), ("converted", "b.wav"), "all_done"))
                self.assertEqual(sorted(os.listdir(w.path)), ["b.wav", "b_16.wav", "x.wav"])
                self.assertEqual(w.read("b_16.wav"), expected_16bit(later))
                if before is not None:
                    self.assert_files(w, dict(before, **{"b_16.wav": expected_16bit(later)}))

    def test_fifo_with_a_writer_is_not_read(self):
        # A writer waiting on the other end: the tool refuses the name at once
        # and reads nothing from it. On Linux it never even opens it, so the
        # writer is not released (it would go on as if its data had been
        # delivered): it is still waiting afterwards, and its data goes to
        # the first reader that does open the FIFO.
        w = Workdir(self)
        fifo = w.join("x.wav")
        os.mkfifo(fifo)
        data = wav24(2)
        writer = subprocess.Popen([sys.executable, "-c", WRITER, fifo, data.hex()], stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE)
        self.addCleanup(self.release_writer, writer, fifo)
        self.wait_until_blocked(writer)
        result = self.run_bounded(["x.wav"], w.path)
        self.assert_run(result, out(("open_failed", "x.wav"), "all_done"))
        self.assertEqual(sorted(os.listdir(w.path)), ["x.wav"])
        if RUNNER:
            # The Windows build learns what it opened only from the open
            # handle (Wine's open of the FIFO releases the writer).
            return
        self.assertIsNone(writer.poll(), "the writer was released: the FIFO was opened")
        # The first reader gets everything the writer had waited to write.
        received = self.release_writer(writer, fifo)
        self.assertEqual(received, data.hex().encode())
        self.assertEqual(writer.returncode, 0)

    def wait_until_blocked(self, writer):
        """Waits until `writer` has said it is about to open the FIFO, then
        until it sleeps, which from then on it does only in that open."""
        self.assertEqual(writer.stdout.readline(), b"opening\n")
        for _ in range(BLOCK_TIMEOUT * 1000):
            with open("/proc/%d/stat" % writer.pid, "rb") as f:
                # The state follows the command name in parentheses.
                if f.read().rsplit(b")", 1)[1].split()[0] == b"S":
                    return
            time.sleep(0.001)
        self.fail("the writer never started waiting on the FIFO")

    def release_writer(self, writer, fifo):
        """Opens the FIFO for reading, if the writer still waits, and returns
        what it wrote once it has ended."""
        received = b""
        if writer.poll() is None:
            try:
                fd = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
            except OSError:
                fd = None
            if fd is not None:
                os.set_blocking(fd, True)
                try:
                    # Its open returns now that this end is open: it writes
                    # (less than the pipe holds) and ends. Then the pipe
                    # holds all it wrote.
                    writer.wait(BLOCK_TIMEOUT)
                    while True:
                        piece = os.read(fd, 65536)
                        if not piece:
                            break
                        received += piece
                finally:
                    os.close(fd)
        writer.wait(BLOCK_TIMEOUT)
        writer.stdout.close()
        writer.stderr.close()
        return received


class OutputTargetTest(ToolTestCase):

    def test_output_that_is_the_input_is_not_written(self):
        # The input under its output name: writing the output would replace
        # the 24-bit original with its own 16-bit version.
        def symlink_to_output(w):
            os.symlink("a_16.wav", w.join("a.wav"))

        def hard_link(w):
            os.link(w.join("a_16.wav"), w.join("a.wav"))

        cases = [("the input is a symbolic link to the output", symlink_to_output),
                 ("the input and the output are hard links of one file", hard_link)]
        for name, link in cases:
            with self.subTest(name):
                w = Workdir(self)
                original = wav24(3)
                w.write("a_16.wav", original)
                link(w)
                later = wav24(4)
                w.write("b.wav", later)
                before = w.snapshot()
                inode = os.stat(w.join("a_16.wav")).st_ino
                result = run(["a.wav", "b.wav"], w.path)
                self.assert_run(result, out(("write_failed", "a_16.wav"), ("converted", "b.wav"), "all_done"))
                self.assert_files(w, dict(before, **{"b_16.wav": expected_16bit(later)}))
                self.assertEqual(os.stat(w.join("a_16.wav")).st_ino, inode)

    def test_read_only_output_is_not_replaced(self):
        # No write bit at all: read-only for everyone, root included (as the
        # read-only attribute is on Windows); the file is left exactly as it
        # was, its inode and mode included, and the batch goes on.
        w = Workdir(self)
        w.write("a.wav", wav24(5))
        w.write("a_16.wav", b"an earlier output, read-only")
        os.chmod(w.join("a_16.wav"), 0o444)
        later = wav24(6)
        w.write("b.wav", later)
        before = w.snapshot()
        stat_before = os.stat(w.join("a_16.wav"))
        result = run(["a.wav", "b.wav"], w.path)
        self.assert_run(result, out(("write_failed", "a_16.wav"), ("converted", "b.wav"), "all_done"))
        self.assert_files(w, dict(before, **{"b_16.wav": expected_16bit(later)}))
        stat_after = os.stat(w.join("a_16.wav"))
        self.assertEqual((stat_after.st_ino, stat_after.st_mode), (stat_before.st_ino, stat_before.st_mode))

    def test_folder_at_the_output_name_is_refused_before_any_writing(self):
        # A folder at the output's name, empty or not, is one the rename could
        # never replace: it is refused before the temporary file is created,
        # not after the whole output was written into it. Nothing is created,
        # written or removed beside it or in it meanwhile; the input and the
        # folder stay as they were, and the batch goes on. Under Wine a
        # host's symbolic link to a folder shows as the folder, and its rename
        # fails too: it is refused the same way (on Linux the link is
        # replaced, see test_link_at_the_output_name_is_replaced).
        cases = [
            # name, what lies at a_16.wav (entries relative to the work folder)
            ("an empty folder", {"a_16.wav": DIR}),
            ("a folder holding a file", {"a_16.wav": DIR, "a_16.wav/kept.wav": b"left alone"}),
            ("a folder holding a folder", {"a_16.wav": DIR, "a_16.wav/sub": DIR}),
            # No write bit: Windows' read-only attribute, which a read-only
            # file is refused for, is not what refuses a folder.
            ("an empty folder with no write bit", {"a_16.wav": 0o555}),
        ]
        if RUNNER:
            cases.append(("a symbolic link to a folder", {"elsewhere": DIR, "a_16.wav": ("link", b"elsewhere")}))
        for name, made in cases:
            with self.subTest(name):
                w = Workdir(self)
                # Several pieces of output: written in full, it would take
                # more than one write.
                w.write("a.wav", wav24(11, frames=400000))
                for entry, content in made.items():
                    if content == DIR:
                        w.mkdir(entry)
                    elif isinstance(content, int):
                        w.mkdir(entry)
                        os.chmod(w.join(entry), content)
                    elif isinstance(content, tuple):
                        os.symlink(content[1], w.join(entry))
                    else:
                        w.write(entry, content)
                later = wav24(12)
                w.write("b.wav", later)
                before = w.snapshot()
                watch = FolderWatch(self)
                watch.start(w.path, w.join("a_16.wav"))
                result = run(["a.wav", "b.wav"], w.path)
                self.assert_run(result, out(("write_failed", "a_16.wav"), ("converted", "b.wav"), "all_done"))
                self.assert_files(w, dict(before, **{"b_16.wav": expected_16bit(later)}))
                changes = watch.changes()
                # What b.wav made is seen (the watch works), and nothing else.
                self.assertIn((os.fsencode(w.path), b"b_16.wav", "moved in"), changes)
                self.assertEqual([c for c in changes if not c[1].startswith(b"b_16")], [])

    @needs_host("Wine shows a host's symbolic link as the file it points to")
    def test_link_at_the_output_name_is_replaced(self):
        # The rename replaces the link itself, never the file it points to: the
        # read-only rule and the mode carried over are those of a file the
        # name itself holds, and a link holds none. Whatever it points to is
        # left exactly as it was, and the new output is a regular file with
        # the mode of any new file (umask 022).
        cases = [
            # name, where the link points, that file's mode (None: no file)
            ("to the read-only input", "a.wav", 0o444),
            ("to another read-only file", "other.wav", 0o444),
            ("to a file with other permission bits", "other.wav", 0o600),
            ("to nothing", "gone.wav", None),
            # Not the folder the rename cannot replace: the link is replaced.
            ("to a folder", "elsewhere", DIR),
        ]
        for name, target, target_mode in cases:
            with self.subTest(name):
                w = Workdir(self)
                data = wav24(9)
                w.write("a.wav", data)
                if target_mode == DIR:
                    w.mkdir(target)
                    w.write(target + "/kept.wav", b"not to be touched")
                    target_mode = 0o755
                elif target != "a.wav" and target_mode is not None:
                    w.write(target, b"not to be touched")
                os.symlink(target, w.join("a_16.wav"))
                if target_mode is not None:
                    os.chmod(w.join(target), target_mode)
                before = w.snapshot()
                del before[b"a_16.wav"]
                stat_before = os.stat(w.join("a.wav"))
                result = subprocess.run(command(["a.wav"]), cwd=w.path, input=b"\n", stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, env=tool_env(),
                                        preexec_fn=lambda: os.umask(0o022), timeout=RUN_TIMEOUT)
                self.assert_run(result, out(("converted", "a.wav"), "all_done"))
                self.assert_files(w, dict(before, **{"a_16.wav": expected_16bit(data)}))
                stat_after = os.stat(w.join("a.wav"))
                self.assertEqual((stat_after.st_ino, stat_after.st_mode), (stat_before.st_ino, stat_before.st_mode))
                if target != "a.wav" and target_mode is not None:
                    self.assertEqual(os.stat(w.join(target)).st_mode & 0o7777, target_mode)
                output = os.lstat(w.join("a_16.wav"))
                self.assertTrue(stat.S_ISREG(output.st_mode))
                self.assertEqual(output.st_mode & 0o7777, 0o644)

    @needs_host("needs a second user on the host, and Windows keeps no permission bits")
    def test_output_another_user_cannot_write(self):
        # Writable by its owner only, and the tool run by another user in a
        # folder anyone may write to: the rename could replace it, but a plain
        # writer could not write it, so it is refused the same way.
        if os.geteuid() != 0:
            self.skipTest("needs root to run the tool as another user")
        # The user nobody runs a copy of the tool from a folder it can reach:
        # the build (and the temporary folder) may lie in a private folder,
        # such as a checkout under /root.
        scratch = reachable_scratch(self)
        exe = os.path.join(scratch, "wav16")
        shutil.copy(EXE, exe)
        os.chmod(exe, 0o755)
        w = Workdir(self, scratch)
        os.chmod(w.path, 0o777)
        w.write("a.wav", wav24(7))
        os.chmod(w.join("a.wav"), 0o644)
        w.write("a_16.wav", b"root's earlier output")
        os.chmod(w.join("a_16.wav"), 0o644)
        before = w.snapshot()

        def become_nobody():
            os.setgid(65534)
            os.setgroups([])
            os.setuid(65534)

        result = subprocess.run([exe, "a.wav"], cwd=w.path, input=b"\n", stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=tool_env(), preexec_fn=become_nobody,
                                timeout=RUN_TIMEOUT)
        self.assert_run(result, out(("write_failed", "a_16.wav"), "all_done"))
        self.assert_files(w, before)

    @needs_host("Windows keeps no permission bits to carry over")
    def test_replaced_output_keeps_its_permission_bits(self):
        # An access control list on the earlier output: (tag, rights, id)
        # entries. Its mask, not the owning group's rights, shows as the
        # group bits of the mode, and must not become the owning group's.
        group_denied = [(ACL_USER_OBJ, 6, None), (ACL_USER, 6, 65534), (ACL_GROUP_OBJ, 0, None),
                        (ACL_MASK, 6, None), (ACL_OTHER, 0, None)]
        group_reads = [(ACL_USER_OBJ, 6, None), (ACL_GROUP_OBJ, 4, None), (ACL_GROUP, 6, 65534),
                       (ACL_MASK, 6, None), (ACL_OTHER, 4, None)]
        # (mode of the earlier output or None, its list or None, umask, mode
        # of the new output)
        cases = [(0o640, None, 0o022, 0o640), (0o604, None, 0o077, 0o604), (0o666, None, 0o022, 0o666),
                 (None, None, 0o022, 0o644), (None, None, 0o077, 0o600), (0o600, group_denied, 0o022, 0o600),
                 (0o644, group_reads, 0o022, 0o644)]
        for earlier, acl, umask, expected in cases:
            with self.subTest(earlier=oct(earlier) if earlier else None, acl=acl, umask=oct(umask)):
                w = Workdir(self)
                data = wav24(8)
                w.write("a.wav", data)
                if earlier is not None:
                    w.write("a_16.wav", b"earlier")
                    os.chmod(w.join("a_16.wav"), earlier)
                if acl is not None:
                    os.setxattr(w.join("a_16.wav"), ACCESS_ACL, acl_bytes(acl))
                    # The mask shows as the group bits.
                    self.assertEqual(os.stat(w.join("a_16.wav")).st_mode & 0o070, 0o060)
                result = subprocess.run(command(["a.wav"]), cwd=w.path, input=b"\n", stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, env=tool_env(),
                                        preexec_fn=lambda umask=umask: os.umask(umask), timeout=RUN_TIMEOUT)
                self.assert_run(result, out(("converted", "a.wav"), "all_done"))
                self.assertEqual(w.read("a_16.wav"), expected_16bit(data))
                self.assertEqual(os.stat(w.join("a_16.wav")).st_mode & 0o7777, expected)
                self.assertNotIn(ACCESS_ACL, os.listxattr(w.join("a_16.wav")))


# The kernel's form of an access control list (what setfacl writes): a
# version, then entries of a 16-bit tag, 16-bit rights and a 32-bit id.
ACCESS_ACL = "system.posix_acl_access"
ACL_USER_OBJ, ACL_USER, ACL_GROUP_OBJ, ACL_GROUP, ACL_MASK, ACL_OTHER = 0x01, 0x02, 0x04, 0x08, 0x10, 0x20


def acl_bytes(entries):
    return struct.pack("<I", 2) + b"".join(
        struct.pack("<HHI", tag, rights, 0xFFFFFFFF if owner is None else owner) for tag, rights, owner in entries)


STRACE = shutil.which("strace")
# How far behind the last write the disk is asked to start on the output
# (docs/behaviour.md, "What the flushes cost").
WRITE_BACK_LAG = 4 * 1024 * 1024


def strace_works():
    if STRACE is None:
        return False
    probe = subprocess.run([STRACE, "-qq", "-e", "trace=none", "true"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    return probe.returncode == 0


def traced_env():
    """The tool's environment under strace. A sanitized build's leak check
    cannot run under a tracer (LeakSanitizer stops the process itself with
    ptrace): it is left to the other tests."""
    options = os.environ.get("ASAN_OPTIONS")
    return tool_env({"ASAN_OPTIONS": (options + ":" if options else "") + "detect_leaks=0"})


@needs_host("strace would follow Wine's own processes, and Windows renames and flushes through other calls")
class FlushOrderTest(ToolTestCase):
    """A conversion reports success only once the new file's data is on the
    disk, then its name: the data flushed before the rename, the folder after
    it; the output's whole length is reserved at once before it is written,
    and write-back is started while the file is still being written, on
    ranges that follow on from one another and each end 4 MiB behind the
    bytes written by then."""

    def test_flushes_and_rename_in_order(self):
        if not strace_works():
            self.skipTest("strace is missing or cannot trace here (no ptrace)")
        # (name, frames: a small file, and one whose output spans many pieces)
        for name, frames in [("small", 1000), ("large", 3 * 1024 * 1024)]:
            with self.subTest(name):
                w = Workdir(self)
                data = wav_bytes(bytes(frames * 6))
                w.write("sub/a.wav", data)
                w.write("sub/a_16.wav", b"earlier")
                trace = w.join("trace.txt")
                result = subprocess.run(
                    [STRACE, "-f", "-qq", "-y", "-s", "0", "-o", trace,
                     "-e", "trace=fallocate,fdatasync,fsync,rename,renameat,renameat2,sync_file_range,write"]
                    + command([w.join("sub/a.wav")]), cwd=w.path, input=b"\n", stdout=subprocess.PIPE,
                    stderr=subprocess.PIPE, env=traced_env(), timeout=RUN_TIMEOUT * 3)
                self.assert_run(result, out(("converted", tool_path(w.join("sub/a.wav"))), "all_done"))
                self.assertEqual(w.read("sub/a_16.wav"), expected_16bit(data))
                with open(trace, "rb") as f:
                    # Without the process id strace puts first when it traces more
                    # than one thread or process.
                    calls = [re.sub(rb"^\d+ +", b"", line) for line in f.read().splitlines()]
                sub = re.escape(os.path.realpath(w.join("sub")))
                temp = sub + rb"/a_16~[0-9a-z]{3}"
                # The writes of the temporary file, in order with the rest;
                # those of standard output are not the file's.
                calls = [c for c in calls
                         if not c.startswith(b"write(") or re.match(rb"write\(\d+<" + temp + rb">", c)]
                write_back = [c for c in calls if c.startswith(b"sync_file_range(")]
                others = [c for c in calls if not c.startswith((b"sync_file_range(", b"write("))]
                expected = expected_16bit(data)
                patterns = [
                    # The space of the whole output, the length left as it is.
                    # (A file system that cannot reserve says so, and the
                    # writes go on.)
                    rb"fallocate\(\d+<" + temp + rb">, FALLOC_FL_KEEP_SIZE, 0, " + str(len(expected)).encode()
                    + rb"\) += (0|-1 EOPNOTSUPP)",
                    rb"fdatasync\(\d+<" + temp + rb">\) += 0",
                    rb"rename(at2?)?\(.*\"[^\"]*a_16~[0-9a-z]{3}\".*\"[^\"]*a_16\.wav\".*\) += 0",
                    rb"fsync\(\d+<" + sub + rb">\) += 0",
                ]
                self.assertEqual(len(others), len(patterns), others)
                for call, pattern in zip(others, patterns):
                    self.assertRegex(call, pattern)
                if name == "small":
                    self.assertEqual(write_back, [])
                else:
                    # Started on the output from its start, in order, each
                    # after the reservation and before the final flush.
                    self.assertGreater(len(write_back), 1)
                    self.assertGreater(calls.index(write_back[0]), calls.index(others[0]))
                    self.assertLess(calls.index(write_back[-1]), calls.index(others[1]))
                    # Each range follows on from the one before, the first
                    # from the file's start, and ends WRITE_BACK_LAG behind
                    # the bytes written by then.
                    ranges = []
                    written = 0
                    for call in calls:
                        if call.startswith(b"write("):
                            written += int(re.search(rb"\) += (\d+)$", call).group(1))
                        elif call.startswith(b"sync_file_range("):
                            offset, length = re.search(rb">, (\d+), (\d+),", call).groups()
                            ranges.append((int(offset), int(length), written))
                    self.assertEqual(written, len(expected))
                    ends = [0] + [by_then - WRITE_BACK_LAG for _, _, by_then in ranges]
                    self.assertEqual([(offset, offset + length) for offset, length, _ in ranges],
                                     list(zip(ends[:-1], ends[1:])))


if __name__ == "__main__":
    unittest.main()
