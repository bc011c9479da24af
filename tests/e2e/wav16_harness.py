"""Running the built wav16 executable and predicting what it prints.

The same tests run against the Linux build and, through a runner such as
Wine, against the Windows build. The environment says which:

  WAV16_EXE         the executable (build/wav16 when unset)
  WAV16_RUNNER      optional command prefix, split like a shell would
                    ("wine"); tests that need the host's own process or file
                    system semantics skip themselves when it is set
  WAV16_PATH_STYLE  "windows": absolute paths handed to the tool, and the
                    same paths in the expected output, are written as
                    Z:\\dir\\file.wav; relative names stay relative, with
                    backslashes
  WAV16_NEWLINE     "crlf": every line feed the tool prints is expected as
                    CR LF (the Windows C runtime's text mode)

Expected output is built in one place, `out()`, from the wording of each
text: the tests never spell console bytes themselves.
"""

import fcntl
import os
import select
import shlex
import shutil
import struct
import subprocess
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

EXE = os.environ.get("WAV16_EXE") or os.path.join(ROOT, "build", "wav16")
RUNNER = shlex.split(os.environ.get("WAV16_RUNNER", ""))
WINDOWS_PATHS = os.environ.get("WAV16_PATH_STYLE", "") == "windows"
CRLF = os.environ.get("WAV16_NEWLINE", "") == "crlf"

# Every run ends well within this; a hang (a missed wait, a loop) fails fast.
RUN_TIMEOUT = 20

# The wording of every text, with "%s" where the path goes. The tool prints
# them as code page 932 bytes, or as UTF-8 on a UTF-8 terminal.
TEXTS = {
    "bad_extension": "不正な拡張子です(%s)\n",
    "all_done": "全ての処理が終了しました、終了する場合はENTERを押してください\n",
    "not_24bit": "24bit WAVではありません\n",
    "converted": "%sファイルの変換が完了しました\n",
    "open_failed": "%sファイルを開けませんでした\n",
    "write_failed": "%sファイルを書き込めませんでした\n",
    "path_too_long": "パスが長すぎます(%s)\n",
    "choose": "ファイルを開く: ",
}


def needs_host(reason):
    """Skips a test that cannot work through WAV16_RUNNER, saying why."""
    return unittest.skipIf(bool(RUNNER), "not through WAV16_RUNNER: " + reason)


def as_bytes(value):
    return os.fsencode(value) if isinstance(value, str) else value


def tool_path(path):
    """The form in which the tool is handed `path` (str or bytes), and in
    which it prints it back."""
    path = as_bytes(path)
    if not WINDOWS_PATHS:
        return path
    if path.startswith(b"/"):
        path = b"Z:" + path
    return path.replace(b"/", b"\\")


def output_name(path):
    """The output name the tool derives from an input name ending in .wav."""
    path = as_bytes(path)
    assert path.endswith(b".wav")
    return path[:-4] + b"_16.wav"


def text(kind, path=None, encoding="cp932", errors="strict"):
    """The bytes of one text, with `path` (as handed to the tool) inserted
    unchanged, and line ends as this platform's console writes them.
    `errors` as str.encode takes it: "replace" for one '?' per character
    that `encoding` lacks."""
    wording = TEXTS[kind]
    if "%s" in wording:
        assert path is not None, kind + " needs a path"
        before, after = wording.split("%s")
        data = before.encode(encoding, errors) + as_bytes(path) + after.encode(encoding, errors)
    else:
        assert path is None, kind + " takes no path"
        data = wording.encode(encoding, errors)
    return newlines(data)


def out(*items, encoding="cp932", errors="strict"):
    """Expected standard output: each item is a text kind, a (kind, path)
    pair, or raw bytes (such as b"\\n")."""
    parts = []
    for item in items:
        if isinstance(item, bytes):
            parts.append(newlines(item))
        elif isinstance(item, tuple):
            parts.append(text(item[0], item[1], encoding, errors))
        else:
            parts.append(text(item, None, encoding, errors))
    return b"".join(parts)


def newlines(data):
    return data.replace(b"\n", b"\r\n") if CRLF else data


def command(args):
    return RUNNER + [EXE] + [tool_path(a) for a in args]


def tool_env(extra=None, drop=()):
    env = dict(os.environ)
    if RUNNER:
        # Wine's own diagnostics would land on the error stream.
        env.setdefault("WINEDEBUG", "-all")
    for name in drop:
        env.pop(name, None)
    env.update(extra or {})
    return env


def run(args, cwd, stdin=b"\n", env=None):
    """Runs the tool once in `cwd`, stdin fed with `stdin`, and returns the
    finished process (stdout and stderr as bytes). Each arg goes through
    tool_path()."""
    return subprocess.run(
        command(args),
        cwd=cwd,
        input=stdin,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        env=env or tool_env(),
        timeout=RUN_TIMEOUT,
    )


# --- WAV files -------------------------------------------------------------

def wav_bytes(data, channels=2, rate=48000, bits=24, format_tag=1):
    """A canonical 44-byte-header WAV file around `data`."""
    block_align = channels * bits // 8
    return (
        b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE"
        + b"fmt " + struct.pack("<IHHIIHH", 16, format_tag, channels, rate,
                                rate * block_align, block_align, bits)
        + b"data" + struct.pack("<I", len(data)) + data
    )


def sample_data(frames, channels=2, seed=1):
    """24-bit sample bytes that use every byte position, signs included."""
    values = []
    x = seed
    for _ in range(frames * channels):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        values.append(x >> 8)
    return b"".join(struct.pack("<I", v)[:3] for v in values)


def expected_16bit(wav24):
    """What the tool makes of a canonical 24-bit file: the 16-bit header and
    the two most significant bytes of every sample."""
    (channels, rate) = struct.unpack_from("<HI", wav24, 22)
    (format_tag,) = struct.unpack_from("<H", wav24, 20)
    (data_size,) = struct.unpack_from("<I", wav24, 40)
    data = wav24[44:44 + data_size]
    count = len(data) // 3
    samples = b"".join(data[3 * i + 1:3 * i + 3] for i in range(count))
    return wav_bytes(samples, channels, rate, 16, format_tag)


# --- The folder a test runs in ---------------------------------------------

class Workdir:
    """A fresh temporary folder, removed afterwards: in the temporary
    folder, or in `parent` when given."""

    def __init__(self, test_case, parent=None):
        self.path = tempfile.mkdtemp(prefix="wav16-e2e-", dir=parent)
        test_case.addCleanup(shutil.rmtree, self.path, True)

    def join(self, *names):
        return os.path.join(as_bytes(self.path), *[as_bytes(n) for n in names])

    def write(self, name, data):
        full = self.join(name)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)
        return full

    def mkdir(self, name):
        os.makedirs(self.join(name), exist_ok=True)

    def read(self, name):
        with open(self.join(name), "rb") as f:
            return f.read()

    def snapshot(self):
        """Every entry below the folder: relative bytes name to file bytes,
        DIR for a folder, ("link", target) for a symbolic link."""
        root = as_bytes(self.path)
        found = {}
        for parent, dirs, files in os.walk(root):
            for name in dirs + files:
                full = os.path.join(parent, name)
                rel = os.path.relpath(full, root)
                if os.path.islink(full):
                    found[rel] = ("link", os.readlink(full))
                elif os.path.isdir(full):
                    found[rel] = DIR
                else:
                    with open(full, "rb") as f:
                        found[rel] = f.read()
        return found


DIR = "<folder>"

# The Linux file attribute that makes a folder unwritable even for root
# (chattr +i), through the ioctls behind lsattr and chattr.
FS_IOC_GETFLAGS = 0x80086601
FS_IOC_SETFLAGS = 0x40086602
FS_IMMUTABLE_FL = 0x10


def _set_immutable(path, on):
    """Sets or clears the immutable attribute of `path`. Returns whether
    that worked (it takes CAP_LINUX_IMMUTABLE and a file system with
    attributes, such as ext4)."""
    try:
        fd = os.open(path, os.O_RDONLY)
    except OSError:
        return False
    try:
        (flags,) = struct.unpack("i", fcntl.ioctl(fd, FS_IOC_GETFLAGS, b"\0" * 4))
        flags = flags | FS_IMMUTABLE_FL if on else flags & ~FS_IMMUTABLE_FL
        fcntl.ioctl(fd, FS_IOC_SETFLAGS, struct.pack("i", flags))
        return True
    except OSError:
        return False
    finally:
        os.close(fd)


def _can_create_in(folder):
    probe = os.path.join(folder, b"probe~")
    try:
        fd = os.open(probe, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    except OSError:
        return False
    os.close(fd)
    os.remove(probe)
    return True


def deny_writes(test_case, folder):
    """Makes `folder` (bytes or str) a folder in which nothing can be created
    or renamed, until the test ends: read-only permission bits, and for a
    user they do not stop (root) the immutable attribute too. Skips the test
    when this host allows neither."""
    folder = as_bytes(folder)
    mode = os.stat(folder).st_mode & 0o7777
    os.chmod(folder, 0o555)
    test_case.addCleanup(os.chmod, folder, mode)
    if _can_create_in(folder) and _set_immutable(folder, True):
        test_case.addCleanup(_set_immutable, folder, False)
    if _can_create_in(folder):
        test_case.skipTest("cannot make a folder read-only here: permission bits do not stop this user "
                           "and the immutable attribute cannot be set")


class ToolTestCase(unittest.TestCase):
    maxDiff = None

    def assert_run(self, result, expected_stdout):
        """Exit status 0, nothing on stderr, exactly `expected_stdout`."""
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.stdout, expected_stdout)
        self.assertEqual(result.returncode, 0)

    def assert_files(self, workdir, expected):
        """Exactly the entries in `expected` (str or bytes names) exist."""
        want = {as_bytes(k): v for k, v in expected.items()}
        self.assertEqual(workdir.snapshot(), want)


def build_preload_library(name, source_text):
    """Compiles `source_text` into a library to preload into the tool
    (LD_PRELOAD), in a scratch folder removed once the calling test module
    is done. Returns the library's path; meant for setUpModule."""
    folder = tempfile.mkdtemp(prefix="wav16-%s-" % name)
    unittest.addModuleCleanup(shutil.rmtree, folder, True)
    source = os.path.join(folder, name + ".c")
    with open(source, "w") as f:
        f.write(source_text)
    library = os.path.join(folder, name + ".so")
    compiler = os.environ.get("CC", "cc")
    subprocess.run([compiler, "-shared", "-fPIC", "-O1", "-o", library, source, "-ldl"], check=True)
    return library


def write_sparse_input(path, data_size):
    """A canonical 24-bit stereo 48 kHz file with `data_size` bytes of
    samples, stored sparsely (all zero): only the header takes disk space."""
    with open(path, "wb") as f:
        header = wav_bytes(b"", channels=2, rate=48000)
        f.write(b"RIFF" + struct.pack("<I", 36 + data_size) + header[8:40] + struct.pack("<I", data_size))
        f.truncate(44 + data_size)


def read_terminal(master, process, until=None):
    """Reads what the tool prints on the terminal `master` until it ends (or,
    with `until`, until those bytes have been printed). Returns the bytes and
    the monotonic time at which each chunk arrived, with the length printed
    before it."""
    printed = b""
    arrivals = []
    deadline = time.monotonic() + RUN_TIMEOUT
    while time.monotonic() < deadline:
        if until is not None and until in printed:
            break
        ready, _, _ = select.select([master], [], [], 0.05)
        if ready:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # EIO: every writer of the terminal is gone
                break
            if not chunk:
                break
            arrivals.append((time.monotonic(), len(printed), chunk))
            printed += chunk
        elif process.poll() is not None:
            break
    return printed, arrivals


def run_on_terminal(args, cwd, stdin, env, preexec_fn=None):
    """Runs the tool with standard output on a pseudo-terminal, standard
    input and error on pipes. Returns (exit status, stdout bytes, stderr
    bytes, arrivals as read_terminal gives them); the terminal turns each
    line feed into CR LF."""
    master, slave = os.openpty()
    try:
        process = subprocess.Popen(command(args), cwd=cwd, env=env, stdin=subprocess.PIPE,
                                   stdout=slave, stderr=subprocess.PIPE, preexec_fn=preexec_fn)
    finally:
        os.close(slave)
    try:
        process.stdin.write(stdin)
        process.stdin.close()
        printed, arrivals = read_terminal(master, process)
        status = process.wait(timeout=RUN_TIMEOUT)
        return status, printed, process.stderr.read(), arrivals
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        process.stderr.close()
        os.close(master)
