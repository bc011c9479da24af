"""What CI's fresh root (scripts/test_fresh.sh) leaves on the machine when its
run is killed or stopped: no mount under the root, in any process's view, and
no process whose root it is, Xvfb included; after a stop, no root either.
The test makes a root with `test_fresh.sh --set-up-only`, which mounts what
the tests need into it, starts Xvfb there and waits. The script runs in a
mount namespace that stands for the machine, which a process of the test's
own keeps, so that a mount the script leaked there is still seen once the
script is dead; a copy of the script that leaks one shows that it is. And a
run stopped twice ends, and deletes its root, only once no process of it is
left: one held by the test (traced) keeps it waiting.

Needs root, debootstrap (the script installs it) and the network, and makes
Debian roots of its own (the one set up whole takes a minute and a half or
so; the others are stopped as debootstrap starts), so it is not one of
the suites `bash scripts/test.sh` runs (its name does not match their
test_*.py): CI runs it on the host, from .ci/run, before the fresh root's run.
    sudo python3 tests/scripts/fresh_root_kill.py -v
It works in build-fresh-kill/ of the checkout and deletes it at the end."""

import ctypes
import os
import queue
import shutil
import signal
import subprocess
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
WORK = os.path.join(os.path.realpath(ROOT), "build-fresh-kill")
READY = "=== fresh root set up"
# Bounds on waits, not timings: debootstrap and xvfb's packages come from the
# archive, and a busy machine is slow.
SET_UP_SECONDS = 1200
END_SECONDS = 120
FRESH_MOUNTS = ("proc", "sys", "dev", "dev/pts", "dev/shm")


def unescape(field):
    """A path as /proc/PID/mountinfo writes it, with \\ooo for a space, a tab,
    a line feed and a backslash."""
    out, i = bytearray(), 0
    raw = field.encode("utf-8", "surrogateescape")
    while i < len(raw):
        if raw[i:i + 1] == b"\\" and raw[i + 1:i + 4].isdigit():
            out.append(int(raw[i + 1:i + 4], 8))
            i += 4
        else:
            out.append(raw[i])
            i += 1
    return out.decode("utf-8", "surrogateescape")


def mounts(pid="self"):
    """(mount point, optional fields) of every mount the process sees."""
    try:
        with open(f"/proc/{pid}/mountinfo", encoding="utf-8", errors="surrogateescape") as f:
            lines = f.read().splitlines()
    except OSError:
        return []
    result = []
    for line in lines:
        fields = line.split(" ")
        optional = fields[6:fields.index("-")]
        result.append((unescape(fields[4]), optional))
    return result


def under(path, folder):
    return path == folder or path.startswith(folder + "/")


def cmdline(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return [a.decode("utf-8", "surrogateescape") for a in f.read().split(b"\0")]
    except OSError:
        return []


def pids():
    return [int(name) for name in os.listdir("/proc") if name.isdigit()]


def processes_in(root, identity=None):
    """Processes whose root is `root` (or below it), by the path the kernel
    gives (with " (deleted)" once it is gone) or, when given, by the
    (device, inode) the root had."""
    found = []
    for pid in pids():
        try:
            link = os.readlink(f"/proc/{pid}/root")
            st = os.stat(f"/proc/{pid}/root")
        except OSError:
            continue
        if under(link.removesuffix(" (deleted)"), root) or (
                identity is not None and (st.st_dev, st.st_ino) == identity):
            found.append(pid)
    return found


def seen_mounts_under(root):
    """Every mount under `root` that any process on the machine sees, as
    "PID: mount point"."""
    found = set()
    for pid in ["self"] + pids():
        found.update(f"{pid}: {point}" for point, _ in mounts(pid) if under(point, root))
    return sorted(found)


class Machine:
    """A mount namespace that stands for the machine, its mounts shared as
    systemd makes them, kept by a process of its own (`sleep`), so that it
    outlives every run of the script in it and its mounts can be read after
    one (/proc/PID/mountinfo). `enter` runs a command in it."""

    def __init__(self):
        self.process = subprocess.Popen(
            ["unshare", "--mount", "--propagation", "private", "--",
             "sh", "-c", 'mount --make-rshared / && echo ready && exec sleep infinity'],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True)
        ready = self.process.stdout.readline()
        self.process.stdout.close()
        if ready != "ready\n":
            self.end()
            raise AssertionError("could not make the mount namespace that stands for the machine")
        self.pid = self.process.pid
        self.enter = ["nsenter", "--target", str(self.pid), "--mount", "--"]

    def alive(self):
        return self.process.poll() is None

    def end(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()


PTRACE_SEIZE = 0x4206
WAIT_ALL = 0x40000000  # __WALL: wait for a traced process that is not a child


class Held:
    """A process of the run traced (PTRACE_SEIZE) by this test, which is not
    its parent: once it has ended, the kernel cannot end the run's PID
    namespace until this test has waited for it (`release`), so the run
    has a process left as long as the test wants. A signal other than
    SIGKILL stops it, for the test to pass on, which it never does."""

    def __init__(self, pid):
        libc = ctypes.CDLL(None, use_errno=True)
        libc.ptrace.restype = ctypes.c_long
        if libc.ptrace(ctypes.c_long(PTRACE_SEIZE), ctypes.c_long(pid), None, None) != 0:
            raise OSError(ctypes.get_errno(), f"ptrace(PTRACE_SEIZE, {pid})")
        self.pid = pid

    def release(self):
        """Waits until it has ended (it is killed if need be), and so lets
        its namespace go."""
        try:
            os.kill(self.pid, signal.SIGKILL)
            while True:
                _, status = os.waitpid(self.pid, WAIT_ALL)
                if os.WIFEXITED(status) or os.WIFSIGNALED(status):
                    return
        except (ProcessLookupError, ChildProcessError):
            return


def parent_of(pid):
    try:
        with open(f"/proc/{pid}/status", encoding="utf-8") as f:
            for line in f:
                if line.startswith("PPid:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def command_name(pid):
    try:
        with open(f"/proc/{pid}/comm", encoding="utf-8") as f:
            return f.read().strip()
    except OSError:
        return ""


class Run:
    """test_fresh.sh --set-up-only, its output read as it comes."""

    def __init__(self, command):
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True, errors="replace")
        self.lines = []
        self.ended = False
        self.queue = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.queue.put(line)
        self.queue.put(None)

    def wait_for(self, prefix, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            try:
                line = self.queue.get(timeout=1)
            except queue.Empty:
                continue
            if line is None:
                self.ended = True
                return False
            self.lines.append(line)
            if line.startswith(prefix):
                return True
        return False

    def finish(self, seconds):
        """The exit status, once the script has ended, and its output read
        until a process left behind holds it open for `seconds`."""
        status = self.process.wait(timeout=seconds)
        self.wait_for("\0", seconds)
        if self.ended:
            self.process.stdout.close()
        return status

    def output(self):
        return "".join(self.lines)


def wait_until(condition, seconds):
    deadline = time.monotonic() + seconds
    while not condition() and time.monotonic() < deadline:
        time.sleep(0.2)
    return condition()


def clear_work():
    """Takes down what a run may have left in WORK: its processes (those in
    a root there, and those of another mount namespace that mounts there), then
    its mounts, innermost first, then the files; the files stay when a mount
    does."""
    own = os.readlink("/proc/self/ns/mnt")
    holding = []
    for pid in pids():
        try:
            other = os.readlink(f"/proc/{pid}/ns/mnt") != own
        except OSError:
            continue
        if other and any(under(point, WORK) for point, _ in mounts(pid)):
            holding.append(pid)
    for pid in processes_in(WORK) + holding:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    wait_until(lambda: not processes_in(WORK), END_SECONDS)
    for point in sorted({p for p, _ in mounts() if under(p, WORK)}, key=len, reverse=True):
        subprocess.run(["umount", "--lazy", point], check=False)
    left = [p for p, _ in mounts() if under(p, WORK)]
    if left:
        raise AssertionError(f"still mounted, so {WORK} is kept: {left}")
    if os.path.lexists(WORK):
        subprocess.run(["rm", "-rf", "--one-file-system", WORK], check=True)


class FreshRootKill(unittest.TestCase):
    def setUp(self):
        if os.geteuid() != 0:
            self.fail("needs root, as scripts/test_fresh.sh does: sudo python3 " + __file__)
        clear_work()
        self.addCleanup(clear_work)
        # A checkout of its own: the script under test, in one commit, which
        # the root gets.
        self.checkout = os.path.join(WORK, "checkout")
        os.makedirs(os.path.join(self.checkout, "scripts"))
        shutil.copy2(os.path.join(ROOT, "scripts", "test_fresh.sh"),
                     os.path.join(self.checkout, "scripts", "test_fresh.sh"))
        git = ["git", "-C", self.checkout, "-c", "user.name=wav16", "-c", "user.email=wav16@localhost"]
        subprocess.run(git[:3] + ["init", "-q"], check=True)
        subprocess.run(git + ["add", "."], check=True)
        subprocess.run(git + ["commit", "-q", "-m", "test_fresh.sh"], check=True)
        self.fresh = None
        # build-fresh a symbolic link, to a bigger disk say.
        disk = os.path.join(WORK, "disk")
        os.makedirs(disk)
        os.symlink(disk, os.path.join(self.checkout, "build-fresh"))
        self.target = os.path.join(disk, "root")
        self.machine = Machine()
        self.addCleanup(self.machine.end)

    def tearDown(self):
        if self.fresh is not None and self.fresh.process.poll() is None:
            self.fresh.process.kill()
            self.fresh.process.wait()

    def start(self):
        """test_fresh.sh --set-up-only, run in the machine's namespace."""
        script = os.path.join(self.checkout, "scripts", "test_fresh.sh")
        self.fresh = Run(self.machine.enter + ["bash", script, "--set-up-only"])

    def set_up_root(self, target):
        """Starts the script and waits until its root is set up; returns the
        Xvfb running in the root."""
        self.start()
        ready = self.fresh.wait_for(READY, SET_UP_SECONDS)
        self.assertTrue(ready, "the root was not set up:\n" + self.fresh.output())
        xvfb = [pid for pid in processes_in(target) if command_name(pid) == "Xvfb"]
        self.assertEqual(len(xvfb), 1, f"one Xvfb in {target}: {processes_in(target)}")
        # What the tests need, mounted in the root as Xvfb sees it (its
        # mountinfo names mount points from its own root).
        seen = {point for point, _ in mounts(xvfb[0])}
        for name in FRESH_MOUNTS:
            self.assertIn("/" + name, seen)
        return xvfb[0]

    def left_behind(self, target, identity):
        """(processes in the root; mounts under the root that a process sees,
        the machine's namespace's included, as "PID: mount point"), once
        every other process has had END_SECONDS to end: the run's namespace
        goes as its last process ends, a moment after the script."""
        machine = f"{self.machine.pid}: "
        wait_until(lambda: not processes_in(target, identity) and all(
            m.startswith(machine) for m in seen_mounts_under(target)), END_SECONDS)
        self.assertTrue(self.machine.alive(), "the machine's namespace ended: its mounts cannot be read")
        processes = [f"{p} {command_name(p)}" for p in processes_in(target, identity)]
        return processes, seen_mounts_under(target)

    def check_nothing_left(self, target, identity):
        """Checks, each in a subtest, that no process runs in the root and no
        process sees a mount under it; True when both hold."""
        processes, mounted = self.left_behind(target, identity)
        with self.subTest("no process in the root"):
            self.assertEqual(processes, [], "processes left in the root")
        with self.subTest("no mount under the root"):
            self.assertEqual(mounted, [])
        return not processes and not mounted

    def test_a_mount_leaked_into_the_machine_is_seen(self):
        # A copy of the script that mounts a tmpfs under the root in the
        # namespace it takes for the machine, then makes the root as ever:
        # killed as its root is begun, it has left that mount, which the
        # machine's namespace, kept by the test, still shows; nothing else.
        script = os.path.join(self.checkout, "scripts", "test_fresh.sh")
        with open(script, encoding="utf-8") as f:
            text = f.read()
        anchor = "\nremove_root || exit 2\n"
        self.assertEqual(text.count(anchor), 1, "where the copy leaks its mount")
        with open(script, "w", encoding="utf-8") as f:
            f.write(text.replace(anchor, anchor + 'mkdir -p "$target/leak"\n'
                                 'mount -t tmpfs -o size=1m tmpfs "$target/leak"\n'))
        self.start()
        started = self.fresh.wait_for("=== fresh root: debootstrap", SET_UP_SECONDS)
        self.assertTrue(started, self.fresh.output())
        identity = (os.stat(self.target).st_dev, os.stat(self.target).st_ino)
        os.kill(self.fresh.process.pid, signal.SIGKILL)
        self.fresh.finish(END_SECONDS)
        self.assertEqual(self.left_behind(self.target, identity),
                         ([], [f"{self.machine.pid}: {self.target}/leak"]))

    def test_a_second_signal_waits_for_the_runs_last_process(self):
        # Stopped twice (SIGTERM), the second time while the run's first
        # process still waits for debootstrap, which the first signal could
        # not end (this test traces it, and holds it in its stop): the
        # second ends the run with SIGKILL, yet the script ends, and deletes
        # the root, only once no process of the run is left: not while the
        # killed debootstrap waits for this test, at once after.
        self.start()
        started = self.fresh.wait_for("=== fresh root: debootstrap", SET_UP_SECONDS)
        self.assertTrue(started, self.fresh.output())

        def debootstrap():
            return [p for p in pids() if command_name(p) == "debootstrap" and command_name(parent_of(p)) == "bash"
                    and f" --in-namespace {self.target} " in " ".join(cmdline(parent_of(p)))]
        self.assertTrue(wait_until(lambda: debootstrap() and os.path.isdir(self.target), SET_UP_SECONDS),
                        self.fresh.output())
        held = Held(debootstrap()[0])
        self.addCleanup(held.release)
        os.kill(self.fresh.process.pid, signal.SIGTERM)
        self.assertTrue(self.fresh.wait_for("test_fresh.sh: terminated", END_SECONDS), self.fresh.output())
        os.kill(self.fresh.process.pid, signal.SIGTERM)
        self.assertTrue(self.fresh.wait_for("test_fresh.sh: terminated", END_SECONDS), self.fresh.output())
        # Not a time limit: how long the script is given to end too early.
        with self.assertRaises(subprocess.TimeoutExpired, msg="ended with a process of the run left:\n"
                               + self.fresh.output()):
            self.fresh.process.wait(timeout=5)
        self.assertTrue(os.path.lexists(self.target))
        held.release()
        status = self.fresh.finish(END_SECONDS)
        self.assertEqual(status, 143, self.fresh.output())
        self.assertEqual(self.fresh.output().count("test_fresh.sh: terminated\n"), 2, self.fresh.output())
        self.assertEqual(self.left_behind(self.target, None), ([], []))
        self.assertFalse(os.path.lexists(self.target), self.fresh.output())

    def test_killed_or_stopped_run_leaves_nothing_running_or_mounted(self):
        target = self.target

        # SIGKILL, with the root mounted and Xvfb running in it.
        xvfb = self.set_up_root(target)
        with self.subTest("no mount in the root spreads to or from the machine"):
            # No mount Xvfb sees has a peer group ("shared:N") or a master.
            self.assertEqual([(p, o) for p, o in mounts(xvfb) if o], [])
        identity = (os.stat(target).st_dev, os.stat(target).st_ino)
        os.kill(self.fresh.process.pid, signal.SIGKILL)
        self.fresh.finish(END_SECONDS)
        if not self.check_nothing_left(target, identity):
            return

        # The next run deletes the root the killed one left. Stopped
        # (SIGTERM) while debootstrap works in its new root, it leaves
        # nothing either, the root included.
        marker = os.path.join(target, "left-by-a-killed-run")
        with open(marker, "w") as f:
            f.write("x\n")
        self.start()
        started = self.fresh.wait_for("=== fresh root: debootstrap", SET_UP_SECONDS)
        self.assertTrue(started, self.fresh.output())
        self.assertFalse(os.path.lexists(marker))
        working = wait_until(lambda: processes_in(target), SET_UP_SECONDS)
        self.assertTrue(working, "nothing ran in the new root:\n" + self.fresh.output())
        identity = (os.stat(target).st_dev, os.stat(target).st_ino)
        os.kill(self.fresh.process.pid, signal.SIGTERM)
        status = self.fresh.finish(END_SECONDS)
        self.assertEqual(status, 143, self.fresh.output())
        self.check_nothing_left(target, identity)
        self.assertFalse(os.path.lexists(target), self.fresh.output())


if __name__ == "__main__":
    unittest.main()
