"""The newcomer's scripts, on a copy of the source tree: run.sh builds (saying
so in one line) and runs the tool, shows the compiler's errors when the build fails, and
install.sh puts a working wav16 under the prefix it is given."""

import os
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


def run_script(tree, name, args, cwd, stdin=b""):
    return subprocess.run(["bash", os.path.join(tree, "scripts", name)] + args, cwd=cwd,
                          input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=BUILD_TIMEOUT)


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
        result = run_script(self.tree, "install.sh", [prefix], self.scratch)
        self.assertEqual(result.returncode, 0, result.stderr)
        found = [os.path.relpath(os.path.join(d, n), prefix)
                 for d, _, names in os.walk(prefix) for n in names]
        self.assertEqual(sorted(found), ["bin/wav16", "share/man/man1/wav16.1"])
        # The man page renders without a single warning from man or groff,
        # with the project's version at its foot: in a UTF-8 locale, with
        # the messages in Japanese, and with no locale (as in CI), where man
        # renders ASCII and the page spells them in romaji.
        for locale, message in (("C.UTF-8", "ファイルを開く:"), (None, "(fairu wo hiraku):")):
            env = {k: v for k, v in os.environ.items() if k != "LANG" and not k.startswith("LC_")}
            env["MANWIDTH"] = "80"
            if locale:
                env["LC_ALL"] = locale
            page = subprocess.run(["man", "--warnings", "-l", os.path.join(prefix, "share/man/man1/wav16.1")],
                                  env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
            self.assertEqual((page.returncode, page.stderr), (0, b""), locale)
            self.assertIn("wav16 - convert 24-bit PCM WAV files to 16-bit WAV files", page.stdout.decode())
            self.assertIn(message, page.stdout.decode())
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

    def test_3_run_shows_the_compiler_errors_when_the_build_fails(self):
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

    @staticmethod
    def _restore(path, data):
        with open(path, "wb") as f:
            f.write(data)


if __name__ == "__main__":
    unittest.main()
