"""The newcomer's scripts, on a copy of the source tree: run.sh builds (saying
so in one line) and runs the tool, shows the compiler's errors when the build fails,
install.sh puts a working wav16 and its man page under the prefix it is given
(installing man-db when it is missing), install.sh --uninstall removes
exactly what it put there, and the README's first command converts the sample
of the checkout."""

import contextlib
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from wav16_harness import expected_16bit, out, sample_data, wav_bytes  # noqa: E402

BUILD_TIMEOUT = 600
SOURCE = wav_bytes(sample_data(11, 2, 7), 2, 44100)


def copy_tree(destination):
    """The source tree without build folders, packages, benchmark files and Git
    data."""
    def ignore(folder, names):
        if os.path.abspath(folder) == ROOT:
            return [n for n in names if n.startswith("build") or n in (".git", "dist")]
        if os.path.abspath(folder) == os.path.join(ROOT, "bench"):
            return [n for n in names if n == "out"]
        return [n for n in names if n == "__pycache__"]
    shutil.copytree(ROOT, destination, ignore=ignore)


def run_script(tree, name, args, cwd, stdin=b"", env=None):
    return subprocess.run(["bash", os.path.join(tree, "scripts", name)] + args, cwd=cwd,
                          input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=BUILD_TIMEOUT, env=env)


def tree_of(folder):
    """(files, folders) under folder, as sorted relative paths."""
    files, folders = [], []
    for d, subfolders, names in os.walk(folder):
        files += [os.path.relpath(os.path.join(d, n), folder) for n in names]
        folders += [os.path.relpath(os.path.join(d, n), folder) for n in subfolders]
    return sorted(files), sorted(folders)


def on_path(folder, env=None):
    """The environment `env` (this one when None) with folder/bin first on
    PATH, as a shell that finds the installed tool by its name has it."""
    env = dict(os.environ if env is None else env)
    env["PATH"] = os.path.join(folder, "bin") + ":" + env["PATH"]
    return env


def not_on_path(prefix):
    """What install.sh says when the prefix's bin folder is not on PATH."""
    return f"{prefix}/bin is not on PATH: run the tool as {prefix}/bin/wav16\n".encode()


def install_output(prefix, action="Installing"):
    """CMake's account of an install: "Up-to-date" for a file already there,
    with the same time and size."""
    return (f'-- Install configuration: "Release"\n-- {action}: {prefix}/bin/wav16\n'
            f"-- {action}: {prefix}/share/man/man1/wav16.1\n").encode()


def no_record(tree, prefix):
    """What install.sh --uninstall says when it has no record of an install
    under the prefix, which holds wav16's two files."""
    return (f"no record of an install under {prefix} in {tree}/build-tool/installed: nothing removed, "
            f"though these are there:\n  {prefix}/bin/wav16\n  {prefix}/share/man/man1/wav16.1\n")


def record_of(tree, prefix):
    """The file where install.sh keeps the record of an install under the
    prefix (an absolute path without "." or ".." parts)."""
    return os.path.join(tree, "build-tool", "installed", hashlib.sha256(prefix.encode()).hexdigest()[:16] + ".txt")


def physical_line(prefix):
    """The first line of a record: where the prefix led at the install, every
    symbolic link resolved (the tests' paths hold no backslash or line feed,
    which it would write as \\\\ and \\n)."""
    return f"physical: {os.path.realpath(prefix)}\n"


def entries_of(record):
    """A record's lines but its first, "physical: ...", when it has one."""
    lines = read_text(record).splitlines(True)
    return "".join(lines[1:] if lines and lines[0].startswith("physical: ") else lines)


def can_make_immutable(folder):
    """Whether `chattr +i` works on a file in folder: it needs root
    (CAP_LINUX_IMMUTABLE) and a file system that keeps the flag."""
    probe = os.path.join(folder, "immutable-probe")
    with open(probe, "w"):
        pass
    try:
        made = subprocess.run(["chattr", "+i", probe], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0
        subprocess.run(["chattr", "-i", probe], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    finally:
        os.remove(probe)
    return made


def sha256_of(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def read_text(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def put_wav16_files(prefix):
    """wav16's two files under the prefix, as another checkout or a package
    would have put them there."""
    for rel in ("bin/wav16", "share/man/man1/wav16.1"):
        os.makedirs(os.path.dirname(os.path.join(prefix, rel)), exist_ok=True)
        with open(os.path.join(prefix, rel), "w") as f:
            f.write("not this checkout's\n")


class ScriptsTest(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="wav16-scripts-")
        cls.tree = os.path.join(cls.scratch, "tree")
        copy_tree(cls.tree)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, True)

    def workdir(self):
        path = tempfile.mkdtemp(prefix="work-", dir=self.scratch)
        with open(os.path.join(path, "rec.wav"), "wb") as f:
            f.write(SOURCE)
        return path

    def assert_converted(self, folder):
        self.assertEqual(sorted(os.listdir(folder)), ["rec.wav", "rec_16.wav"])
        with open(os.path.join(folder, "rec_16.wav"), "rb") as f:
            self.assertEqual(f.read(), expected_16bit(SOURCE))

    def test_1_run_says_it_builds_then_is_quiet(self):
        # The first run builds and says so in one line on the error stream
        # (the packages are all there already); the second has nothing to
        # build and shows only the tool's own output.
        for expected_errors in (b"building wav16...\n", b""):
            work = self.workdir()
            result = run_script(self.tree, "run.sh", ["rec.wav"], work, b"\n")
            self.assertEqual(result.stderr, expected_errors)
            self.assertEqual(result.stdout, out(("converted", "rec.wav"), "all_done"))
            self.assertEqual(result.returncode, 0)
            self.assert_converted(work)

    def test_2_install_into_a_chosen_prefix(self):
        prefix = os.path.join(self.scratch, "prefix")
        # PATH here lacks the prefix's bin folder: one line says how to run
        # the tool then.
        result = run_script(self.tree, "install.sh", [prefix], self.scratch)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual((result.stdout, result.stderr), (install_output(prefix), not_on_path(prefix)))
        found = [os.path.relpath(os.path.join(d, n), prefix)
                 for d, _, names in os.walk(prefix) for n in names]
        self.assertEqual(sorted(found), ["bin/wav16", "share/man/man1/wav16.1"])
        # The man page renders without a single warning from man or groff,
        # with the project's version at its foot and the place of the full
        # rules: in a UTF-8 locale, in the C locale and with no locale (as in
        # CI). Its source is ASCII, so no locale lacks a glyph of it.
        man_page = os.path.join(prefix, "share/man/man1/wav16.1")
        with open(man_page, "rb") as f:
            self.assertTrue(f.read().isascii())
        for locale in ("C.UTF-8", "C", None):
            env = {k: v for k, v in os.environ.items() if k != "LANG" and not k.startswith("LC_")}
            env["MANWIDTH"] = "80"
            if locale:
                env["LC_ALL"] = locale
            page = subprocess.run(["man", "--warnings", "-l", man_page],
                                  env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
            self.assertEqual((page.returncode, page.stderr), (0, b""), locale)
            self.assertIn("wav16 - convert 24-bit PCM WAV files to 16-bit WAV files", page.stdout.decode())
            self.assertIn("/usr/share/doc/wav16/behaviour.md.gz", page.stdout.decode())
            self.assertRegex(page.stdout.decode(), r"\nwav16 \d+\.\d+\.\d+ +WAV16\(1\)\n$")
        # `man wav16` finds it, with only the prefix's bin folder on PATH: man
        # looks beside each PATH folder (../share/man).
        page = subprocess.run(["man", "--warnings", "wav16"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              env={"PATH": os.path.join(prefix, "bin") + ":/usr/sbin:/usr/bin:/sbin:/bin",
                                   "HOME": self.scratch, "MANWIDTH": "80"}, timeout=60)
        self.assertEqual((page.returncode, page.stderr), (0, b""))
        self.assertIn("/usr/share/doc/wav16/behaviour.md.gz", page.stdout.decode())
        self.assertRegex(page.stdout.decode(), r"\nwav16 \d+\.\d+\.\d+ +WAV16\(1\)\n$")
        # Without a prefix it would go to /usr/local.
        with open(os.path.join(self.tree, "build-tool", "CMakeCache.txt")) as f:
            self.assertIn("CMAKE_INSTALL_PREFIX:PATH=/usr/local\n", f.read())

        work = self.workdir()
        installed = subprocess.run([os.path.join(prefix, "bin", "wav16"), "rec.wav"], cwd=work,
                                   input=b"\n", stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   timeout=60)
        self.assertEqual(installed.stderr, b"")
        self.assertEqual(installed.stdout, out(("converted", "rec.wav"), "all_done"))
        self.assertEqual(installed.returncode, 0)
        self.assert_converted(work)

    def test_3_uninstall_removes_what_install_put_there(self):
        base = os.path.join(self.scratch, "uninstall")
        os.makedirs(os.path.join(base, "used", "bin"))
        with open(os.path.join(base, "used", "bin", "other"), "w") as f:
            f.write("not wav16's\n")
        # (prefix as install.sh is given it, as --uninstall is given it, its
        # absolute path, the folders the install creates and --uninstall
        # removes, those it creates above the prefix, which stay)
        cases = [
            # A prefix that did not exist, named by a relative path: the
            # install creates it and its parent, --uninstall removes the
            # prefix, not its parent, which lies outside it.
            ("new/./prefix/", os.path.join(base, "new", "prefix"), os.path.join(base, "new", "prefix"),
             ["new/prefix", "new/prefix/bin", "new/prefix/share", "new/prefix/share/man",
              "new/prefix/share/man/man1"], ["new"]),
            # A prefix in use: its bin folder and the file there stay.
            (os.path.join(base, "used"), os.path.join(base, "used") + "/", os.path.join(base, "used"),
             ["used/share", "used/share/man", "used/share/man/man1"], []),
        ]
        for given, given_again, prefix, created, left in cases:
            with self.subTest(prefix=given):
                before = tree_of(base)
                before = (before[0], sorted(before[1] + left))
                # Installed twice: the second install creates no folder, and
                # the record still has those of the first.
                for action in ("Installing", "Up-to-date"):
                    result = run_script(self.tree, "install.sh", [given], base, env=on_path(prefix))
                    self.assertEqual((result.returncode, result.stdout, result.stderr),
                                     (0, install_output(prefix, action), b""))
                files = sorted(os.path.join(prefix, f) for f in ("bin/wav16", "share/man/man1/wav16.1"))
                self.assertTrue(all(os.path.isfile(f) for f in files))
                result = run_script(self.tree, "install.sh", ["--uninstall", given_again], self.scratch)
                removed = [f"-- Removing: {prefix}/bin/wav16", f"-- Removing: {prefix}/share/man/man1/wav16.1"]
                removed += [f"-- Removing: {os.path.join(base, d)}/" for d in sorted(created, reverse=True)]
                self.assertEqual((result.returncode, result.stdout.decode(), result.stderr),
                                 (0, "\n".join(removed) + "\n", b""))
                self.assertEqual(tree_of(base), before)
                # The record is gone with the install.
                again = run_script(self.tree, "install.sh", ["--uninstall", prefix], self.scratch)
                self.assertEqual((again.returncode, again.stdout, again.stderr.decode()),
                                 (0, b"", f"no record of an install under {prefix} in {self.tree}/build-tool/"
                                  "installed, and nothing of wav16's there: nothing to remove\n"))

        # With its record lost (the build folder's installed/ removed),
        # nothing is removed: the files are named, and the status is 1.
        prefix = os.path.join(base, "lost")
        self.assertEqual(run_script(self.tree, "install.sh", [prefix], base).returncode, 0)
        shutil.rmtree(os.path.join(self.tree, "build-tool", "installed"))
        result = run_script(self.tree, "install.sh", ["--uninstall", prefix], base)
        self.assertEqual((result.returncode, result.stdout, result.stderr.decode()),
                         (1, b"", no_record(self.tree, prefix)))
        self.assertEqual(tree_of(prefix), (["bin/wav16", "share/man/man1/wav16.1"],
                                           ["bin", "share", "share/man", "share/man/man1"]))

        # A folder the install created that holds another file now stays.
        prefix = os.path.join(base, "shared")
        self.assertEqual(run_script(self.tree, "install.sh", [prefix], base).returncode, 0)
        with open(os.path.join(prefix, "share", "man", "man1", "other.1"), "w") as f:
            f.write(".TH OTHER 1\n")
        result = run_script(self.tree, "install.sh", ["--uninstall", prefix], base)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(result.stdout.decode(), f"-- Removing: {prefix}/bin/wav16\n"
                         f"-- Removing: {prefix}/share/man/man1/wav16.1\n"
                         f"-- Keeping: {prefix}/share/man/man1/ (not empty)\n"
                         f"-- Keeping: {prefix}/share/man/ (not empty)\n"
                         f"-- Keeping: {prefix}/share/ (not empty)\n"
                         f"-- Removing: {prefix}/bin/\n"
                         f"-- Keeping: {prefix}/ (not empty)\n")
        self.assertEqual(tree_of(prefix), (["share/man/man1/other.1"], ["share", "share/man", "share/man/man1"]))

        for args in (["--uninstall", "a", "b"], ["--bogus"], ["a", "b"]):
            with self.subTest(args=args):
                result = run_script(self.tree, "install.sh", args, base)
                self.assertEqual((result.returncode, result.stdout), (2, b""))
                self.assertRegex(result.stderr, rb"^usage: bash scripts/install\.sh \[PREFIX\]\n")

    def test_4_install_brings_man_db_when_it_is_missing(self):
        # A system without man-db, as far as install.sh can tell: dpkg-query
        # knows no man-db, and apt-get (and sudo, for a user other than root)
        # only note how they were called.
        shims = os.path.join(self.scratch, "shims")
        os.makedirs(shims)
        log = os.path.join(self.scratch, "apt-get.log")
        for name, body in (("dpkg-query", 'case " $* " in *" man-db "*) exit 1 ;; esac\nexec /usr/bin/dpkg-query "$@"'),
                           ("apt-get", f'echo "$*" >>"{log}"'),
                           ("sudo", 'exec "$@"')):
            with open(os.path.join(shims, name), "w") as f:
                f.write(f"#!/bin/sh\n{body}\n")
            os.chmod(os.path.join(shims, name), 0o755)
        prefix = os.path.join(self.scratch, "man-db-prefix")
        env = on_path(prefix, dict(os.environ, PATH=shims + ":" + os.environ["PATH"]))
        result = run_script(self.tree, "install.sh", [prefix], self.scratch, env=env)
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (0, install_output(prefix), b"installing man-db, which `man wav16` needs (under a minute)...\n"))
        with open(log) as f:
            self.assertEqual(f.read(), "update -qq\ninstall -y -qq man-db\n")
        self.assertEqual(tree_of(prefix)[0], ["bin/wav16", "share/man/man1/wav16.1"])

    def test_5_run_shows_the_compiler_errors_when_the_build_fails(self):
        main = os.path.join(self.tree, "front", "main_posix.cpp")
        with open(main, "rb") as f:
            original = f.read()
        self.addCleanup(self._restore, main, original)
        with open(main, "ab") as f:
            f.write(b"\nint broken_on_purpose = no_such_name;\n")

        work = self.workdir()
        result = run_script(self.tree, "run.sh", ["rec.wav"], work, b"\n")
        self.assertNotEqual(result.returncode, 0)
        # Nothing ran, not even the executable left by the earlier build.
        self.assertEqual(result.stdout, b"")
        self.assertEqual(sorted(os.listdir(work)), ["rec.wav"])
        self.assertRegex(result.stderr, rb"front/main_posix\.cpp:\d+:\d+: error: \S*no_such_name")

    def test_6_install_says_how_to_run_the_tool_off_path(self):
        # The prefix's bin folder on PATH in any spelling that names it (a
        # trailing slash, "." parts, a relative name, or an empty entry for
        # the current folder) finds the tool: nothing said. Off PATH, or only
        # a folder beside it there, one line on standard error says how to
        # run it, with the prefix spelled as install.sh spells it.
        base = os.path.join(self.scratch, "path")
        prefix = os.path.join(base, "prefix")
        bin_folder = os.path.join(prefix, "bin")
        os.makedirs(base)
        cases = [
            ("on PATH", bin_folder, b""),
            ("with a trailing slash", bin_folder + "/", b""),
            ("with . parts", os.path.join(base, ".", "prefix", ".", "bin"), b""),
            ("relative to the current folder", "prefix/bin", b""),
            ("as an empty entry, run from it", "", b""),
            ("not on PATH", None, not_on_path(prefix)),
            ("only a folder beside it", os.path.join(prefix, "bin2"), not_on_path(prefix)),
        ]
        # Built first: a build would say so on the error stream too.
        self.assertEqual(run_script(self.tree, "install.sh", [prefix], base, env=on_path(prefix)).returncode, 0)
        for name, folder, expected in cases:
            with self.subTest(name):
                path = "/usr/sbin:/usr/bin:/sbin:/bin"
                if folder is not None:
                    path = folder + ":" + path
                cwd = bin_folder if folder == "" else base
                result = run_script(self.tree, "install.sh", [prefix], cwd, env=dict(os.environ, PATH=path))
                self.assertEqual((result.returncode, result.stderr), (0, expected))
                self.assertTrue(os.path.isfile(os.path.join(bin_folder, "wav16")))

    def test_7_uninstall_removes_nothing_else(self):
        base = os.path.join(self.scratch, "nothing-else")
        os.makedirs(base)
        uninstall = ["--uninstall"]

        with self.subTest("no record"):
            # No record, as for /usr, where a package put wav16: nothing is
            # removed, and nothing is built (a fresh copy of the tree gets no
            # build folder).
            fresh = os.path.join(base, "fresh-tree")
            copy_tree(fresh)
            prefix = os.path.join(base, "package")
            put_wav16_files(prefix)
            result = run_script(fresh, "install.sh", uninstall + [prefix], base)
            self.assertEqual((result.returncode, result.stdout, result.stderr.decode()),
                             (1, b"", no_record(fresh, prefix)))
            self.assertEqual(tree_of(prefix)[0], ["bin/wav16", "share/man/man1/wav16.1"])
            self.assertFalse(os.path.exists(os.path.join(fresh, "build-tool")))

        with self.subTest("a relative prefix from another folder"):
            # A relative prefix, given from another folder, names another
            # prefix: the one installed to stays, the other is not touched.
            for folder in ("here", "there"):
                os.makedirs(os.path.join(base, folder))
            self.assertEqual(run_script(self.tree, "install.sh", ["rel"], os.path.join(base, "here")).returncode, 0)
            put_wav16_files(os.path.join(base, "there", "rel"))
            result = run_script(self.tree, "install.sh", uninstall + ["rel"], os.path.join(base, "there"))
            self.assertEqual((result.returncode, result.stdout, result.stderr.decode()),
                             (1, b"", no_record(self.tree, os.path.join(base, "there", "rel"))))
            for folder in ("here", "there"):
                self.assertEqual(tree_of(os.path.join(base, folder, "rel"))[0],
                                 ["bin/wav16", "share/man/man1/wav16.1"])

        with self.subTest("a record naming more"):
            # A record that names more than the install put there, with the
            # right sums: only the install's own files and folders are
            # removed, at or under the prefix; the rest stays, and the record
            # goes with the install.
            prefix = os.path.join(base, "edited")
            self.assertEqual(run_script(self.tree, "install.sh", [prefix], base).returncode, 0)
            victims = [os.path.join(base, "victim.txt"), os.path.join(base, "victim", "notes.txt")]
            for victim in victims:
                os.makedirs(os.path.dirname(victim), exist_ok=True)
                with open(victim, "w") as f:
                    f.write("not wav16's\n")
            os.makedirs(os.path.join(base, "empty"))
            victim_sum = sha256_of(victims[0])
            extra = [f"{victim_sum}  {victims[0]}", f"{victim_sum}  ../victim.txt",
                     f"{victim_sum}  bin/../../victim/notes.txt", f"{victim_sum}  bin/./wav16",
                     os.path.join(base, "empty") + "/", "../empty/", "share/../../empty/", "../"]
            record = record_of(self.tree, prefix)
            with open(record, "a") as f:
                f.write("".join(line + "\n" for line in extra))
            result = run_script(self.tree, "install.sh", uninstall + [prefix], self.scratch)
            self.assertEqual((result.returncode, result.stderr), (0, b""))
            self.assertEqual(result.stdout.decode(), "".join(f"-- Removing: {prefix}/{rel}\n" for rel in (
                "bin/wav16", "share/man/man1/wav16.1", "share/man/man1/", "share/man/", "share/", "bin/", "")))
            self.assertTrue(all(os.path.isfile(victim) for victim in victims))
            self.assertTrue(os.path.isdir(os.path.join(base, "empty")))
            self.assertFalse(os.path.exists(prefix))
            self.assertFalse(os.path.exists(record))

        with self.subTest("a symbolic link under the prefix"):
            # A folder of the prefix turned into a symbolic link since the
            # install: what lies at its far end stays.
            prefix = os.path.join(base, "linked")
            self.assertEqual(run_script(self.tree, "install.sh", [prefix], base).returncode, 0)
            elsewhere = os.path.join(base, "elsewhere")
            os.makedirs(elsewhere)
            shutil.move(os.path.join(prefix, "bin", "wav16"), os.path.join(elsewhere, "wav16"))
            os.rmdir(os.path.join(prefix, "bin"))
            os.symlink(elsewhere, os.path.join(prefix, "bin"))
            result = run_script(self.tree, "install.sh", uninstall + [prefix], self.scratch)
            self.assertEqual((result.returncode, result.stderr), (0, b""))
            self.assertEqual(result.stdout.decode(),
                             f"-- Keeping: {prefix}/bin/wav16 (reached through a symbolic link)\n"
                             f"-- Removing: {prefix}/share/man/man1/wav16.1\n"
                             f"-- Removing: {prefix}/share/man/man1/\n"
                             f"-- Removing: {prefix}/share/man/\n"
                             f"-- Removing: {prefix}/share/\n"
                             f"-- Keeping: {prefix}/bin/ (changed since the install)\n"
                             f"-- Keeping: {prefix}/ (not empty)\n")
            self.assertEqual(os.listdir(elsewhere), ["wav16"])
            self.assertEqual(os.listdir(prefix), ["bin"])

        # Each of wav16's files with its bytes as installed (the build's), by
        # its path under a prefix.
        built = {"bin/wav16": os.path.join(self.tree, "build-tool", "wav16"),
                 "share/man/man1/wav16.1": os.path.join(self.tree, "build-tool", "wav16.1")}

        with self.subTest("a link at the record's name"):
            # A symbolic link planted where the record goes is replaced by
            # the record, not written through.
            prefix = os.path.join(base, "planted")
            victim = os.path.join(base, "planted-victim.txt")
            with open(victim, "w") as f:
                f.write("not wav16's\n")
            record = record_of(self.tree, prefix)
            os.makedirs(os.path.dirname(record), exist_ok=True)
            os.symlink(victim, record)
            self.assertEqual(run_script(self.tree, "install.sh", [prefix], base).returncode, 0)
            self.assertEqual(read_text(victim), "not wav16's\n")
            self.assertFalse(os.path.islink(record))
            self.assertEqual(read_text(record), physical_line(prefix)
                             + "".join(f"{sha256_of(path)}  {rel}\n" for rel, path in built.items())
                             + "share/man/man1/\nshare/man/\nshare/\nbin/\n./\n")

        prefix = os.path.join(base, "changed")
        wav16 = os.path.join(prefix, "bin", "wav16")
        record = record_of(self.tree, prefix)
        kept = (f"-- Keeping: {wav16} (changed since the install)\n"
                f"-- Keeping: {prefix}/bin/ (not empty)\n"
                f"-- Keeping: {prefix}/ (not empty)\n")
        with self.subTest("a file changed since the install"):
            # Put there since by another checkout's install, say: it is kept
            # and named, and so are its folders; the record stays, naming
            # only what was kept.
            self.assertEqual(run_script(self.tree, "install.sh", [prefix], base).returncode, 0)
            with open(wav16, "wb") as f:
                f.write(b"a newer wav16\n")
            result = run_script(self.tree, "install.sh", uninstall + [prefix], base)
            self.assertEqual((result.returncode, result.stderr), (0, b""))
            self.assertEqual(result.stdout.decode(), f"-- Keeping: {wav16} (changed since the install)\n"
                             f"-- Removing: {prefix}/share/man/man1/wav16.1\n"
                             f"-- Removing: {prefix}/share/man/man1/\n"
                             f"-- Removing: {prefix}/share/man/\n"
                             f"-- Removing: {prefix}/share/\n"
                             f"-- Keeping: {prefix}/bin/ (not empty)\n"
                             f"-- Keeping: {prefix}/ (not empty)\n")
            self.assertEqual(tree_of(prefix), (["bin/wav16"], ["bin"]))
            with open(wav16, "rb") as f:
                self.assertEqual(f.read(), b"a newer wav16\n")
            self.assertEqual(read_text(record),
                             physical_line(prefix) + f"{sha256_of(built['bin/wav16'])}  bin/wav16\nbin/\n./\n")

        with self.subTest("a second uninstall"):
            # The record kept, a second uninstall keeps the file while it is
            # not the one installed, and removes it once it is again.
            result = run_script(self.tree, "install.sh", uninstall + [prefix], base)
            self.assertEqual((result.returncode, result.stdout.decode(), result.stderr), (0, kept, b""))
            self.assertEqual(tree_of(prefix), (["bin/wav16"], ["bin"]))
            self.assertEqual(read_text(record),
                             physical_line(prefix) + f"{sha256_of(built['bin/wav16'])}  bin/wav16\nbin/\n./\n")
            shutil.copyfile(built["bin/wav16"], wav16)
            result = run_script(self.tree, "install.sh", uninstall + [prefix], base)
            self.assertEqual((result.returncode, result.stderr), (0, b""))
            self.assertEqual(result.stdout.decode(), f"-- Removing: {wav16}\n-- Removing: {prefix}/bin/\n"
                             f"-- Removing: {prefix}/\n")
            self.assertFalse(os.path.exists(prefix))
            self.assertFalse(os.path.exists(record))

        with self.subTest("folders replaced by links while being removed"):
            # The prefix's bin and share folders are moved away and replaced
            # by symbolic links just as something in them is to be removed,
            # its folder checked (the script waits there: its test hook).
            # The removal still acts on the folder checked, the moved one; the
            # links' targets, laid out as the prefix was, keep all they hold.
            prefix = os.path.join(base, "swapped")
            self.assertEqual(run_script(self.tree, "install.sh", [prefix], base).returncode, 0)
            elsewhere, moved = os.path.join(base, "swap-target"), os.path.join(base, "swap-moved")
            os.makedirs(os.path.join(elsewhere, "bin"))
            os.makedirs(os.path.join(elsewhere, "share", "man"))
            os.makedirs(moved)
            shutil.copyfile(built["bin/wav16"], os.path.join(elsewhere, "bin", "wav16"))
            swaps = {f"{prefix}/bin/wav16": "bin", f"{prefix}/share/man/": "share"}
            script = subprocess.Popen(["bash", os.path.join(self.tree, "scripts", "install.sh"), "--uninstall", prefix],
                                      cwd=base, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                      env=dict(os.environ, WAV16_UNINSTALL_PAUSE="1"))
            paused = []
            for line in iter(script.stderr.readline, b""):
                paused.append(line.decode())
                name = swaps.get(line.decode().removeprefix("paused before removing ").rstrip("\n"))
                if name:
                    os.rename(os.path.join(prefix, name), os.path.join(moved, name))
                    os.symlink(os.path.join(elsewhere, name), os.path.join(prefix, name))
                script.stdin.write(b"\n")
                script.stdin.flush()
            script.stdin.close()
            stdout = script.stdout.read().decode()
            script.stdout.close()
            script.stderr.close()
            self.assertEqual(script.wait(timeout=60), 0)
            self.assertEqual(paused, [f"paused before removing {prefix}/{rel}\n" for rel in (
                "bin/wav16", "share/man/man1/wav16.1", "share/man/man1/", "share/man/", "")])
            self.assertEqual(stdout, f"-- Removing: {prefix}/bin/wav16\n"
                             f"-- Removing: {prefix}/share/man/man1/wav16.1\n"
                             f"-- Removing: {prefix}/share/man/man1/\n"
                             f"-- Removing: {prefix}/share/man/\n"
                             f"-- Keeping: {prefix}/share/ (changed since the install)\n"
                             f"-- Keeping: {prefix}/bin/ (changed since the install)\n"
                             f"-- Keeping: {prefix}/ (not empty)\n")
            self.assertEqual(tree_of(elsewhere), (["bin/wav16"], ["bin", "share", "share/man"]))
            self.assertEqual(tree_of(moved), ([], ["bin", "share"]))
            self.assertEqual(sorted(os.listdir(prefix)), ["bin", "share"])
            self.assertTrue(all(os.path.islink(os.path.join(prefix, name)) for name in ("bin", "share")))
            self.assertEqual(read_text(record_of(self.tree, prefix)), physical_line(prefix) + "share/\nbin/\n./\n")

    def test_7a_a_failed_install_or_a_moved_prefix_keeps_uninstall_right(self):
        # An install that fails half-way (a file it cannot replace: `chattr
        # +i`, which even root cannot write through) records what the prefix
        # then holds, so that --uninstall still removes exactly what was
        # installed; and a prefix that leads elsewhere since the install has
        # nothing removed through it.
        as_root = os.geteuid() == 0
        # The flag needs a file system that keeps it: TMPDIR's, or else the
        # checkout's build-tmp/ (ext4 or overlay where the tests run as root).
        base = os.path.join(self.scratch, "failed")
        os.makedirs(base)
        if as_root and not can_make_immutable(base):
            checkout_tmp = os.path.join(ROOT, "build-tmp")
            if not os.path.isdir(checkout_tmp):
                os.makedirs(checkout_tmp)
                self.addCleanup(os.rmdir, checkout_tmp)
            base = tempfile.mkdtemp(prefix="wav16-failed-install-", dir=checkout_tmp)
            self.addCleanup(shutil.rmtree, base, True)
            self.assertTrue(can_make_immutable(base), f"chattr +i works neither in TMPDIR nor in {base}")
        built = {"bin/wav16": os.path.join(self.tree, "build-tool", "wav16"),
                 "share/man/man1/wav16.1": os.path.join(self.tree, "build-tool", "wav16.1")}
        # Built first (the build says so on the error stream).
        self.assertEqual(run_script(self.tree, "build_tool.sh", [], base).returncode, 0)
        first_sums = {rel: sha256_of(path) for rel, path in built.items()}
        all_folders = "share/man/man1/\nshare/man/\nshare/\nbin/\n./\n"

        def mutable_again(path):
            if os.path.lexists(path):
                subprocess.run(["chattr", "-i", path], check=True)

        def immutable(path, undo):
            # Cleared whatever happens, or the scratch folder could not go.
            undo.callback(mutable_again, path)
            subprocess.run(["chattr", "+i", path], check=True)

        def a_newer_build(rel, undo):
            # The build's file with other bytes and a later time, as a later
            # build makes it; put back afterwards.
            path = built[rel]
            with open(path, "rb") as f:
                data = f.read()
            times = os.stat(path)
            undo.callback(os.utime, path, ns=(times.st_atime_ns, times.st_mtime_ns))
            undo.callback(self._restore, path, data)
            with open(path, "ab") as f:
                f.write(b"a later build\n" if rel == "bin/wav16" else b'.\\" a later build\n')
            # CMake copies a file only when its time differs from the
            # installed one's by more than a second.
            os.utime(path, ns=(times.st_atime_ns, times.st_mtime_ns + 100 * 10**9))

        def assert_failed(result, prefix, rel, installed):
            # CMake's account, and its error: exact but for the line number
            # and where it wraps the line.
            self.assertEqual((result.returncode, result.stdout.decode()), (1, '-- Install configuration: "Release"\n'
                             + "".join(f"-- Installing: {prefix}/{r}\n" for r in installed)))
            self.assertRegex(" ".join(result.stderr.decode().split()), "^" + re.escape(
                f"CMake Error at {self.tree}/build-tool/cmake_install.cmake:") + r"\d+ \(file\): " + re.escape(
                f'file INSTALL cannot copy file "{built[rel]}" to "{prefix}/{rel}": Operation not permitted.') + "$")

        def removed(prefix, rels):
            return "".join(f"-- Removing: {prefix}/{rel}\n" for rel in rels)
        everything = ["bin/wav16", "share/man/man1/wav16.1", "share/man/man1/", "share/man/", "share/", "bin/", ""]

        with self.subTest("the installed wav16 immutable, a newer build"), contextlib.ExitStack() as undo:
            if not as_root:
                self.skipTest("chattr +i needs root (CAP_LINUX_IMMUTABLE)")
            # The install fails on wav16, and leaves it and the record as they
            # were: --uninstall, the flag cleared, removes the whole install.
            prefix = os.path.join(base, "binary")
            self.assertEqual(run_script(self.tree, "install.sh", [prefix], base).returncode, 0)
            immutable(os.path.join(prefix, "bin", "wav16"), undo)
            a_newer_build("bin/wav16", undo)
            result = run_script(self.tree, "install.sh", [prefix], base)
            assert_failed(result, prefix, "bin/wav16", ["bin/wav16"])
            self.assertEqual(sha256_of(os.path.join(prefix, "bin", "wav16")), first_sums["bin/wav16"])
            record = record_of(self.tree, prefix)
            self.assertEqual(entries_of(record), "".join(f"{first_sums[rel]}  {rel}\n" for rel in built) + all_folders)
            self.assertEqual(read_text(record).split("\n")[0] + "\n", physical_line(prefix))
            mutable_again(os.path.join(prefix, "bin", "wav16"))
            result = run_script(self.tree, "install.sh", ["--uninstall", prefix], base)
            self.assertEqual((result.returncode, result.stdout.decode(), result.stderr),
                             (0, removed(prefix, everything), b""))
            self.assertFalse(os.path.lexists(prefix))
            self.assertFalse(os.path.lexists(record))

        with self.subTest("the man page immutable, a newer build"), contextlib.ExitStack() as undo:
            if not as_root:
                self.skipTest("chattr +i needs root (CAP_LINUX_IMMUTABLE)")
            # wav16 is replaced, then the man page fails: the record names the
            # new wav16 and the man page as it was, and --uninstall removes
            # both.
            prefix = os.path.join(base, "man-page")
            self.assertEqual(run_script(self.tree, "install.sh", [prefix], base).returncode, 0)
            immutable(os.path.join(prefix, "share", "man", "man1", "wav16.1"), undo)
            a_newer_build("bin/wav16", undo)
            a_newer_build("share/man/man1/wav16.1", undo)
            result = run_script(self.tree, "install.sh", [prefix], base)
            assert_failed(result, prefix, "share/man/man1/wav16.1", ["bin/wav16", "share/man/man1/wav16.1"])
            newer = sha256_of(built["bin/wav16"])
            self.assertEqual(sha256_of(os.path.join(prefix, "bin", "wav16")), newer)
            record = record_of(self.tree, prefix)
            self.assertEqual(entries_of(record), f"{newer}  bin/wav16\n"
                             f"{first_sums['share/man/man1/wav16.1']}  share/man/man1/wav16.1\n" + all_folders)
            self.assertEqual(read_text(record).split("\n")[0] + "\n", physical_line(prefix))
            mutable_again(os.path.join(prefix, "share", "man", "man1", "wav16.1"))
            result = run_script(self.tree, "install.sh", ["--uninstall", prefix], base)
            self.assertEqual((result.returncode, result.stdout.decode(), result.stderr),
                             (0, removed(prefix, everything), b""))
            self.assertFalse(os.path.lexists(prefix))
            self.assertFalse(os.path.lexists(record))

        with self.subTest("a first install that fails half-way"), contextlib.ExitStack() as undo:
            if not as_root:
                self.skipTest("chattr +i needs root (CAP_LINUX_IMMUTABLE)")
            # Someone else's man page, immutable, where the install puts its
            # own: wav16 and its folder are installed and recorded, the man
            # page is neither, and --uninstall removes wav16 and its folder,
            # leaving the man page as it is.
            prefix = os.path.join(base, "half")
            put_wav16_files(prefix)
            os.remove(os.path.join(prefix, "bin", "wav16"))
            os.rmdir(os.path.join(prefix, "bin"))
            theirs = os.path.join(prefix, "share", "man", "man1", "wav16.1")
            # Of another time than the build's, or CMake takes it for the
            # build's man page, installed already.
            os.utime(theirs, (86400, 86400))
            immutable(theirs, undo)
            result = run_script(self.tree, "install.sh", [prefix], base)
            assert_failed(result, prefix, "share/man/man1/wav16.1", ["bin/wav16", "share/man/man1/wav16.1"])
            record = record_of(self.tree, prefix)
            self.assertEqual(entries_of(record), f"{sha256_of(built['bin/wav16'])}  bin/wav16\nbin/\n")
            self.assertEqual(read_text(record).split("\n")[0] + "\n", physical_line(prefix))
            result = run_script(self.tree, "install.sh", ["--uninstall", prefix], base)
            self.assertEqual((result.returncode, result.stdout.decode(), result.stderr),
                             (0, removed(prefix, ["bin/wav16", "bin/"]), b""))
            self.assertEqual(tree_of(prefix), (["share/man/man1/wav16.1"], ["share", "share/man", "share/man/man1"]))
            self.assertEqual(read_text(theirs), "not this checkout's\n")
            self.assertFalse(os.path.lexists(record))

        with self.subTest("a record of an older install.sh"):
            # No physical path in it: nothing is removed, and it says why.
            prefix = os.path.join(base, "older")
            self.assertEqual(run_script(self.tree, "install.sh", [prefix], base).returncode, 0)
            record = record_of(self.tree, prefix)
            older = entries_of(record)
            with open(record, "w") as f:
                f.write(older)
            result = run_script(self.tree, "install.sh", ["--uninstall", prefix], base)
            self.assertEqual((result.returncode, result.stdout, result.stderr.decode()),
                             (1, b"", f"the record of the install under {prefix} does not say where the prefix "
                              "led then: nothing removed (install there again, then uninstall)\n"))
            self.assertEqual(tree_of(prefix)[0], ["bin/wav16", "share/man/man1/wav16.1"])
            self.assertEqual(read_text(record), older)

        # (what is swapped for a link, relative to the prefix's folder)
        for swapped in ("the prefix", "a folder above it"):
            with self.subTest(f"{swapped} swapped for a symbolic link"):
                # Moved away, and a link put in its place to a copy of it,
                # with the installed bytes: --uninstall removes nothing, says
                # so, and fails; the record stays. Put back, all goes.
                up = os.path.join(base, "swap-" + swapped.replace(" ", "-"))
                prefix = os.path.join(up, "prefix")
                self.assertEqual(run_script(self.tree, "install.sh", [prefix], base).returncode, 0)
                installed_at = os.path.realpath(prefix)
                link = prefix if swapped == "the prefix" else up
                moved, copy = link + "-moved", link + "-copy"
                os.rename(link, moved)
                shutil.copytree(moved, copy, symlinks=True)
                os.symlink(copy, link)
                before = tree_of(copy)
                record = record_of(self.tree, prefix)
                recorded = read_text(record)
                result = run_script(self.tree, "install.sh", ["--uninstall", prefix], base)
                self.assertEqual((result.returncode, result.stdout, result.stderr.decode()),
                                 (1, b"", f"{prefix} now leads to {os.path.realpath(prefix)}, not to "
                                  f"{installed_at} where wav16 was installed: nothing removed\n"))
                self.assertEqual(tree_of(copy), before)
                self.assertEqual(read_text(record), recorded)
                if swapped == "the prefix":
                    # Installed again there, the record is of the copy: its
                    # files, none of its folders, which the install did not
                    # make (the earlier record's are of the moved prefix).
                    result = run_script(self.tree, "install.sh", [prefix], base, env=on_path(prefix))
                    self.assertEqual((result.returncode, result.stdout, result.stderr),
                                     (0, install_output(prefix, "Up-to-date"), b""))
                    self.assertEqual(read_text(record), physical_line(copy) + "".join(
                        f"{sha256_of(path)}  {rel}\n" for rel, path in built.items()))
                    result = run_script(self.tree, "install.sh", ["--uninstall", prefix], base)
                    self.assertEqual((result.returncode, result.stdout.decode(), result.stderr),
                                     (0, removed(prefix, ["bin/wav16", "share/man/man1/wav16.1"]), b""))
                    self.assertEqual(tree_of(copy), ([], ["bin", "share", "share/man", "share/man/man1"]))
                    self.assertFalse(os.path.lexists(record))
                    os.remove(link)
                    continue
                os.remove(link)
                os.rename(moved, link)
                result = run_script(self.tree, "install.sh", ["--uninstall", prefix], base)
                self.assertEqual((result.returncode, result.stdout.decode(), result.stderr),
                                 (0, removed(prefix, everything), b""))
                self.assertFalse(os.path.lexists(prefix))
                self.assertFalse(os.path.lexists(record))

    def test_8_the_readmes_first_command_converts_the_sample(self):
        # Run verbatim, as a newcomer pastes it, from the root of the tree.
        with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
            readme = f.read()
        block = re.search(r"^## Setting it up\n.*?^```sh\n(.*?)^```", readme, re.M | re.S)
        first = block.group(1).split("\n")[0].split("#")[0].strip()
        self.assertEqual(first, "bash scripts/run.sh samples/tone24.wav")
        samples = os.path.join(self.tree, "samples")
        # A conversion left in the checkout the tree was copied from.
        if os.path.exists(os.path.join(samples, "tone24_16.wav")):
            os.remove(os.path.join(samples, "tone24_16.wav"))
        with open(os.path.join(samples, "tone24.wav"), "rb") as f:
            sample = f.read()
        result = subprocess.run(["bash", "-c", first], cwd=self.tree, input=b"\n", stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=BUILD_TIMEOUT)
        self.assertIn(result.stderr, (b"", b"building wav16...\n"))
        self.assertEqual((result.returncode, result.stdout),
                         (0, out(("converted", "samples/tone24.wav"), "all_done")))
        with open(os.path.join(samples, "tone24_16.wav"), "rb") as f:
            converted = f.read()
        # The top two bytes of each sample under a 44-byte header, as ffmpeg
        # makes them too.
        self.assertEqual(converted, expected_16bit(sample))
        ffmpeg = subprocess.run(["ffmpeg", "-v", "error", "-i", os.path.join(samples, "tone24.wav"),
                                 "-c:a", "pcm_s16le", "-f", "s16le", "-"], stdout=subprocess.PIPE, check=True)
        self.assertEqual(converted[44:], ffmpeg.stdout)
        self.assertEqual(len(converted), 44 + 12000 * 2 * 2)
        self.assertEqual(sorted(os.listdir(samples)), ["make_tone24.py", "tone24.wav", "tone24_16.wav"])

    def test_9_the_sample_is_what_its_script_makes(self):
        samples = os.path.join(self.tree, "samples")
        with open(os.path.join(samples, "tone24.wav"), "rb") as f:
            committed = f.read()
        os.remove(os.path.join(samples, "tone24.wav"))
        subprocess.run([sys.executable, os.path.join(samples, "make_tone24.py")], check=True, timeout=60)
        with open(os.path.join(samples, "tone24.wav"), "rb") as f:
            self.assertEqual(f.read(), committed)

    @staticmethod
    def _restore(path, data):
        with open(path, "wb") as f:
            f.write(data)


if __name__ == "__main__":
    unittest.main()
