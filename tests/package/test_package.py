"""The release packages (scripts/package.sh), built from two clones of the
same commit in two folders, the second with changes not committed: both
give the same bytes, and what the packages
hold is what a user of each platform needs, installable and working, with
the documentation, the licence and the changelog; lintian accepts the .deb, and
the Linux binaries are hardened as a distribution's own (hardening-check).

Run by scripts/test_package.sh. A working tree with changes not yet committed
is packaged as a snapshot commit of itself (made with a separate index, so
the checkout is left as it is)."""

import gzip
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, os.path.join(ROOT, "tests", "scripts"))

from test_doc_links import broken_links, heading_anchors, links  # noqa: E402
from wav16_harness import expected_16bit, out, sample_data, wav_bytes  # noqa: E402

PACKAGE_TIMEOUT = 1200
SOURCE = wav_bytes(sample_data(13, 2, 5), 2, 48000)
COPYRIGHT_LINE = "Copyright (c) 2026 The wav16 authors"


def git(*args, env=None):
    return subprocess.run(["git", "-C", ROOT] + list(args), check=True, stdout=subprocess.PIPE,
                          env=env).stdout.decode().strip()


def commit_to_package():
    """HEAD, or when the working tree differs from it, a commit of the working
    tree as it is (untracked files included, ignored ones not)."""
    if git("status", "--porcelain") == "":
        return git("rev-parse", "HEAD")
    scratch = tempfile.mkdtemp(prefix="wav16-index-")
    try:
        env = dict(os.environ, GIT_INDEX_FILE=os.path.join(scratch, "index"),
                   GIT_AUTHOR_NAME="wav16 test", GIT_AUTHOR_EMAIL="test@localhost",
                   GIT_COMMITTER_NAME="wav16 test", GIT_COMMITTER_EMAIL="test@localhost")
        git("read-tree", "HEAD", env=env)
        git("add", "-A", env=env)
        tree = git("write-tree", env=env)
        return git("commit-tree", tree, "-p", "HEAD", "-m", "working tree, packaged by the test", env=env)
    finally:
        shutil.rmtree(scratch, True)


def make_changes_not_committed(tree):
    """Changes that package.sh must leave out: a changed README (in every
    package), a source file that no longer compiles, and a new file."""
    with open(os.path.join(tree, "README.md"), "a", encoding="utf-8") as f:
        f.write("\nA line that was never committed.\n")
    with open(os.path.join(tree, "front", "main_posix.cpp"), "a", encoding="utf-8") as f:
        f.write("\n#error a change that was never committed\n")
    with open(os.path.join(tree, "notes.txt"), "w", encoding="utf-8") as f:
        f.write("not committed\n")


def project_version(tree):
    with open(os.path.join(tree, "CMakeLists.txt")) as f:
        return re.search(r"project\(wav16 VERSION (\d+\.\d+\.\d+)", f.read()).group(1)


# A Markdown link, [text](target), for its text.
ANY_LINK = re.compile(r"\[((?:[^\[\]]|\[[^\]]*\])*)\]\([^\s)]+\)")


def is_text_for_windows(data):
    """UTF-8 with a byte order mark, and every line ending in CR LF."""
    if not data.startswith(b"\xef\xbb\xbf"):
        return False
    data.decode("utf-8")
    return data.count(b"\n") == data.count(b"\r\n") and data.count(b"\r") == data.count(b"\r\n")


class PackageTest(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="wav16-package-")
        commit = commit_to_package()
        # Two folders whose names differ, in length too: a folder name that
        # leaks into a binary shows as a difference.
        cls.clones = [os.path.join(cls.scratch, "a"), os.path.join(cls.scratch, "second", "clone")]
        cls.results = []
        for number, clone in enumerate(cls.clones, 1):
            # Each build takes a minute or more, and says nothing meanwhile.
            print(f"building the packages in clone {number} of {len(cls.clones)}: {clone}", flush=True)
            subprocess.run(["git", "clone", "--quiet", "--no-checkout", ROOT, clone], check=True)
            subprocess.run(["git", "-C", clone, "checkout", "--quiet", commit], check=True)
            if number == 2:
                make_changes_not_committed(clone)
            cls.results.append(subprocess.run(["bash", os.path.join(clone, "scripts", "package.sh")],
                                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                              timeout=PACKAGE_TIMEOUT))
        cls.tree = cls.clones[0]
        cls.dist = os.path.join(cls.tree, "dist")
        cls.version = project_version(cls.tree)
        cls.epoch = int(subprocess.run(["git", "-C", cls.tree, "log", "-1", "--format=%ct"], check=True,
                                       stdout=subprocess.PIPE).stdout)
        cls.zip = os.path.join(cls.dist, f"wav16-{cls.version}-windows-x64.zip")
        cls.tarball = os.path.join(cls.dist, f"wav16-{cls.version}-linux-x86_64.tar.gz")
        cls.deb = os.path.join(cls.dist, f"wav16_{cls.version}_amd64.deb")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, True)

    def setUp(self):
        for result in self.results:
            self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))

    def read(self, *path):
        with open(os.path.join(*path), "rb") as f:
            return f.read()

    def assert_converts(self, exe):
        work = tempfile.mkdtemp(prefix="work-", dir=self.scratch)
        with open(os.path.join(work, "rec.wav"), "wb") as f:
            f.write(SOURCE)
        result = subprocess.run([exe, "rec.wav"], cwd=work, input=b"\n", stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=60)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(result.stdout, out(("converted", "rec.wav"), "all_done"))
        self.assertEqual(self.read(work, "rec_16.wav"), expected_16bit(SOURCE))

    def assert_man_page_renders(self, page):
        """No warning from man or groff in a UTF-8 locale, in the C locale,
        nor with no locale at all (as in CI); the page is ASCII, so no locale
        lacks a glyph of it, and it names where the full rules are."""
        with open(page, "rb") as f:
            self.assertTrue(f.read().isascii())
        for locale in ("C.UTF-8", "C", None):
            with self.subTest(locale=locale):
                env = {k: v for k, v in os.environ.items() if k != "LANG" and not k.startswith("LC_")}
                env["MANWIDTH"] = "80"
                if locale:
                    env["LC_ALL"] = locale
                result = subprocess.run(["man", "--warnings", "-l", page], env=env, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, timeout=60)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                text = result.stdout.decode()
                self.assertIn("wav16 - convert 24-bit PCM WAV files to 16-bit WAV files", text)
                self.assertIn(f"wav16 {self.version}", text)
                self.assertIn("/usr/share/doc/wav16/behaviour.md.gz", text)

    def test_two_clones_give_the_same_bytes(self):
        names = ["SHA256SUMS", os.path.basename(self.zip), os.path.basename(self.tarball),
                 os.path.basename(self.deb)]
        for clone in self.clones:
            self.assertEqual(sorted(os.listdir(os.path.join(clone, "dist"))), sorted(names))
        for name in names:
            with self.subTest(name=name):
                self.assertEqual(self.read(self.clones[0], "dist", name), self.read(self.clones[1], "dist", name))

    def test_changes_not_committed_stay_out(self):
        # The second clone's working tree has changes (see setUpClass): its
        # packages are those of the commit, the same bytes as the first
        # clone's (test_two_clones_give_the_same_bytes), and it says so.
        commit = subprocess.run(["git", "-C", self.clones[1], "rev-parse", "HEAD"], check=True,
                                stdout=subprocess.PIPE).stdout.decode().strip()
        note = ("the working tree has changes not committed; packaging the commit without them: "
                f"{commit}\n").encode()
        self.assertIn(note, self.results[1].stderr)
        self.assertNotIn(b"not committed", self.results[0].stderr)
        self.assertIn(b"\n#error", self.read(self.clones[1], "front", "main_posix.cpp"))

    def test_sha256sums_lists_every_package(self):
        expected = "".join(f"{hashlib.sha256(self.read(path)).hexdigest()}  {os.path.basename(path)}\n"
                           for path in (self.zip, self.tarball, self.deb))
        self.assertEqual(self.read(self.dist, "SHA256SUMS").decode(), expected)

    def assert_document_as_packaged(self, name, text, source, packaged_text):
        """`text`, the package's document `name`, is the project's `source`
        but for the links: each leads to a file of the package and to a
        heading there (packaged_text(file) gives that file's text, None when
        the package has no such file); a link the package cannot follow
        keeps its text, and says where the file is in the source when the
        text does not. Returns how many links were followed."""
        checked = 0
        with self.subTest(name=name):
            plain = ANY_LINK.sub(lambda m: m.group(1), text)
            project = ANY_LINK.sub(lambda m: m.group(1), self.read(self.tree, source).decode())
            self.assertEqual(re.sub(r" \((?:docs/)?[\w.]+\.md in the source\)", "", plain), project)
            for number, target in links(text):
                if re.match(r"[A-Za-z][A-Za-z0-9+.-]*:", target):
                    continue
                checked += 1
                path, _, fragment = target.partition("#")
                linked = packaged_text(path or name)
                self.assertIsNotNone(linked, f"{name}:{number}: {target}: no such file")
                if fragment and linked is not None:
                    self.assertIn(fragment, heading_anchors(linked), f"{name}:{number}: {target}: no such heading")
        return checked

    def test_zip_for_windows(self):
        with zipfile.ZipFile(self.zip) as z:
            infos = z.infolist()
            self.assertEqual([i.filename for i in infos],
                             ["wav16.exe", "README.txt", "README-ja.txt", "behaviour.txt", "CHANGELOG.txt",
                              "LICENSE.txt"])
            # A zip's times count seconds in twos.
            stamp = time.gmtime(self.epoch - self.epoch % 2)[:6]
            for info in infos:
                self.assertTrue(info.filename.isascii())
                self.assertEqual(info.flag_bits & 0x800, 0, "no UTF-8 name flag")
                self.assertEqual(info.date_time, stamp)
            texts = {name: z.read(name) for name in ("README.txt", "README-ja.txt", "behaviour.txt", "CHANGELOG.txt",
                                                     "LICENSE.txt")}
            exe = z.read("wav16.exe")
        # The project's texts for Notepad, their links leading to the zip's
        # own files.
        sources = {"README.txt": "README.md", "README-ja.txt": "README.ja.md", "behaviour.txt": "docs/behaviour.md",
                   "CHANGELOG.txt": "CHANGELOG.md", "LICENSE.txt": "LICENSE"}
        for name in sources:
            self.assertTrue(is_text_for_windows(texts[name]), name)
        unpacked = {name: text[3:].replace(b"\r\n", b"\n").decode() for name, text in texts.items()}
        checked = sum(self.assert_document_as_packaged(name, unpacked[name], source, unpacked.get)
                      for name, source in sources.items())
        self.assertGreaterEqual(checked, 20)
        self.assertIn("送る".encode(), texts["README-ja.txt"])
        self.assertIn(b"shell:sendto", texts["README-ja.txt"])
        self.assertTrue(texts["LICENSE.txt"].startswith(b"\xef\xbb\xbfMIT License\r\n\r\n" + COPYRIGHT_LINE.encode() + b"\r\n"))
        self.assertIn(f"\r\n## {self.version}\r\n".encode(), texts["CHANGELOG.txt"])
        # The version information's copyright string, as the String structure
        # holds it: the key, then (its header and key ending on a 4-byte
        # boundary, so no padding) the value, both UTF-16 ending in a NUL.
        self.assertIn(f"LegalCopyright\0{COPYRIGHT_LINE}\0".encode("utf-16-le"), exe)
        # The executable of the Windows build, with no time stamp in its header.
        self.assertEqual(exe[:2], b"MZ")
        pe_header = int.from_bytes(exe[0x3C:0x40], "little")
        self.assertEqual(exe[pe_header:pe_header + 4], b"PE\0\0")
        self.assertEqual(exe[pe_header + 8:pe_header + 12], b"\0\0\0\0")
        self.assertEqual(exe, self.read(self.tree, "build-package", "windows", "wav16.exe"))

    def test_tarball_for_linux(self):
        raw = self.read(self.tarball)
        # gzip -n: no name and no time in the gzip header.
        self.assertEqual(raw[3] & 0x08, 0)
        self.assertEqual(raw[4:8], b"\0\0\0\0")
        folder = f"wav16-{self.version}-linux-x86_64"
        with tarfile.open(self.tarball) as tar:
            members = tar.getmembers()
            self.assertEqual([(m.name, m.mode, m.type) for m in members],
                             [(folder, 0o755, tarfile.DIRTYPE),
                              (f"{folder}/CHANGELOG.md", 0o644, tarfile.REGTYPE),
                              (f"{folder}/LICENSE", 0o644, tarfile.REGTYPE),
                              (f"{folder}/README.ja.md", 0o644, tarfile.REGTYPE),
                              (f"{folder}/README.md", 0o644, tarfile.REGTYPE),
                              (f"{folder}/docs", 0o755, tarfile.DIRTYPE),
                              (f"{folder}/docs/behaviour.md", 0o644, tarfile.REGTYPE),
                              (f"{folder}/docs/benchmark.md", 0o644, tarfile.REGTYPE),
                              (f"{folder}/docs/building.md", 0o644, tarfile.REGTYPE),
                              (f"{folder}/docs/testing.md", 0o644, tarfile.REGTYPE),
                              (f"{folder}/wav16", 0o755, tarfile.REGTYPE),
                              (f"{folder}/wav16.1", 0o644, tarfile.REGTYPE)])
            for m in members:
                self.assertEqual((m.uid, m.gid, m.uname, m.gname, m.mtime), (0, 0, "", "", self.epoch))
            tar.extractall(self.scratch)
        unpacked = os.path.join(self.scratch, folder)
        # The documents as in the checkout, and every one they link to with
        # them: no link of the tarball leads outside it, nor to a heading that
        # is not there.
        documents = ["README.md", "README.ja.md", "docs/behaviour.md", "docs/benchmark.md", "docs/building.md",
                     "docs/testing.md", "CHANGELOG.md", "LICENSE"]
        for name in documents:
            self.assertEqual(self.read(unpacked, name), self.read(self.tree, name))
        markdown = [os.path.join(unpacked, name) for name in documents if name.endswith(".md")]
        self.assertEqual([line for path in markdown for line in broken_links(path, unpacked)], [])
        with open(os.path.join(unpacked, "README.md"), encoding="utf-8") as f:
            self.assertGreaterEqual(len(list(links(f.read()))), 20)
        self.assert_converts(os.path.join(unpacked, "wav16"))
        self.assert_man_page_renders(os.path.join(unpacked, "wav16.1"))

    def test_deb_contents(self):
        listing = subprocess.run(["dpkg-deb", "-c", self.deb], check=True, stdout=subprocess.PIPE).stdout.decode()
        entries = [(line.split()[0], line.split()[1], line.split()[-1]) for line in listing.splitlines()]
        self.assertEqual(entries, [
            ("drwxr-xr-x", "root/root", "./"),
            ("drwxr-xr-x", "root/root", "./usr/"),
            ("drwxr-xr-x", "root/root", "./usr/bin/"),
            ("-rwxr-xr-x", "root/root", "./usr/bin/wav16"),
            ("drwxr-xr-x", "root/root", "./usr/share/"),
            ("drwxr-xr-x", "root/root", "./usr/share/doc/"),
            ("drwxr-xr-x", "root/root", "./usr/share/doc/wav16/"),
            ("-rw-r--r--", "root/root", "./usr/share/doc/wav16/README.ja.md.gz"),
            ("-rw-r--r--", "root/root", "./usr/share/doc/wav16/README.md.gz"),
            ("-rw-r--r--", "root/root", "./usr/share/doc/wav16/behaviour.md.gz"),
            ("-rw-r--r--", "root/root", "./usr/share/doc/wav16/changelog.gz"),
            ("-rw-r--r--", "root/root", "./usr/share/doc/wav16/copyright"),
            ("drwxr-xr-x", "root/root", "./usr/share/man/"),
            ("drwxr-xr-x", "root/root", "./usr/share/man/man1/"),
            ("-rw-r--r--", "root/root", "./usr/share/man/man1/wav16.1.gz"),
        ])
        fields = subprocess.run(["dpkg-deb", "-f", self.deb, "Package", "Version", "Architecture"], check=True,
                                stdout=subprocess.PIPE).stdout.decode()
        self.assertEqual(fields, f"Package: wav16\nVersion: {self.version}\nArchitecture: amd64\n")

    def deb_file(self, path):
        """One file of the .deb's data, read without installing it."""
        unpacked = os.path.join(self.scratch, "deb-unpacked")
        if not os.path.isdir(unpacked):
            subprocess.run(["dpkg-deb", "-x", self.deb, unpacked], check=True)
        return self.read(unpacked, path)

    def test_deb_copyright_is_the_licence_in_dep5(self):
        text = self.deb_file("usr/share/doc/wav16/copyright").decode()
        header, files = text.split("\n\n")
        self.assertEqual(header, "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
                                 "Upstream-Name: wav16")
        lines = files.rstrip("\n").split("\n")
        self.assertEqual(lines[:4], ["Files: *", "Copyright: " + COPYRIGHT_LINE[len("Copyright (c) "):],
                                     "License: Expat", lines[3]])
        # The continuation lines give back the licence's own text: one space
        # in front, a lone "." for an empty line.
        self.assertTrue(all(line.startswith(" ") for line in lines[3:]))
        body = "\n".join("" if line == " ." else line[1:] for line in lines[3:])
        licence = self.read(self.tree, "LICENSE").decode()
        self.assertEqual(f"MIT License\n\n{COPYRIGHT_LINE}\n\n{body}\n", licence)

    def test_deb_documentation_is_the_projects(self):
        """README.md, README.ja.md and docs/behaviour.md, gzip -n, in the folder
        the man page names for them: the project's text, but for the links,
        each of which leads to a file of that folder (and a heading there)."""
        folder = "usr/share/doc/wav16/"

        def packaged_text(name):
            """The text of the folder's file `name` (a Markdown document
            uncompressed, "" for another file), or None when there is none."""
            where = os.path.join(self.scratch, "deb-unpacked", folder, name)
            if not os.path.isfile(where):
                return None
            if not where.endswith(".md.gz"):
                return ""
            with gzip.open(where) as f:
                return f.read().decode()

        checked = 0
        for name, source in (("README.md.gz", "README.md"), ("README.ja.md.gz", "README.ja.md"),
                             ("behaviour.md.gz", "docs/behaviour.md")):
            raw = self.deb_file(folder + name)
            self.assertEqual((raw[3] & 0x08, raw[4:8]), (0, b"\0\0\0\0"), f"{name}: gzip -n")
            checked += self.assert_document_as_packaged(name, gzip.decompress(raw).decode(), source, packaged_text)
        self.assertGreaterEqual(checked, 20)
        with gzip.open(os.path.join(self.scratch, "deb-unpacked", "usr/share/man/man1/wav16.1.gz")) as f:
            page = f.read().decode()
        named = set(re.findall(r"/usr/share/doc/wav16/([\w.]+)", page))
        self.assertEqual(named, {"README.md.gz", "behaviour.md.gz"})

    def test_deb_changelog_is_the_projects(self):
        raw = self.deb_file("usr/share/doc/wav16/changelog.gz")
        self.assertEqual((raw[3] & 0x08, raw[4:8]), (0, b"\0\0\0\0"), "gzip -n")
        changelog = os.path.join(self.scratch, "changelog")
        with open(changelog, "wb") as f:
            f.write(gzip.decompress(raw))
        # Read back by dpkg's own parser: the newest entry is this version,
        # dated with the commit's time and signed by the package's maintainer.
        parsed = subprocess.run(["dpkg-parsechangelog", "-l", changelog], check=True, stdout=subprocess.PIPE,
                                env=dict(os.environ, LC_ALL="C.UTF-8")).stdout.decode()
        fields = dict(re.findall(r"^(Source|Version|Distribution|Maintainer|Timestamp): (.*)$", parsed, re.M))
        maintainer = subprocess.run(["dpkg-deb", "-f", self.deb, "Maintainer"], check=True,
                                    stdout=subprocess.PIPE).stdout.decode().strip()
        self.assertEqual(fields, {"Source": "wav16", "Version": self.version, "Distribution": "unstable",
                                  "Maintainer": maintainer, "Timestamp": str(self.epoch)})
        # Every item of CHANGELOG.md's newest section, in order, rewrapped to
        # lines of 80 columns at most.
        with open(os.path.join(self.tree, "CHANGELOG.md"), encoding="utf-8") as f:
            section = f.read().split(f"\n## {self.version}\n", 1)[1].split("\n## ", 1)[0]
        items = [" ".join(p.split()).removeprefix("- ").replace("`", "")
                 for p in re.split(r"\n(?=- )|\n\n", section.strip())]
        with open(changelog, encoding="utf-8") as f:
            entry = f.read().split("\n\n -- ", 1)[0]
        self.assertLessEqual(max(len(line) for line in entry.split("\n")), 80)
        listed = [" ".join(i.split()) for i in re.split(r"\n  \* ", "\n" + entry.split("\n\n", 1)[1])[1:]]
        self.assertEqual(listed, items)

    def lintian(self, *args):
        """lintian run on the .deb, with its temporary files (it leaves some
        behind, mldbm-elf-*) in a folder of the test's own."""
        temporary = tempfile.mkdtemp(prefix="lintian-", dir=self.scratch)
        try:
            return subprocess.run(["lintian", *args, self.deb], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  env=dict(os.environ, TMPDIR=temporary), timeout=300)
        finally:
            shutil.rmtree(temporary, True)

    def test_lintian_accepts_the_deb(self):
        result = self.lintian("--fail-on", "error,warning")
        # As root (as in CI) lintian says that it runs so, and nothing else.
        errors = result.stderr.decode().replace("running with root privileges is not recommended!\n", "")
        self.assertEqual((result.returncode, result.stdout.decode(), errors), (0, "", ""))

    def test_lintian_finds_no_missing_hardening_and_no_unneeded_section(self):
        result = self.lintian("--display-info", "--show-overrides")
        tags = re.findall(r"^([EWIPXO]): wav16[^:]*: (\S+)", result.stdout.decode(), re.M)
        # None, and nothing overridden: the package carries no override.
        self.assertEqual([t for t in tags if t[1].startswith("hardening-") or t[1] == "binary-has-unneeded-section"
                          or t[0] == "O"], [])
        shown = self.lintian("--display-info").stdout.decode()
        self.assertEqual(re.findall(r"^[EWIPX]: .*$", shown, re.M), [])

    def test_linux_binaries_are_hardened(self):
        with tarfile.open(self.tarball) as tar:
            from_tarball = tar.extractfile(f"wav16-{self.version}-linux-x86_64/wav16").read()
        # Control-flow protection is marked on a binary only when every
        # object linked into it has the mark. The C library's start files
        # (Scrt1.o, crti.o) of some systems, Debian 12's among them, have
        # none, and no program linked there can have it: hardening-check says
        # "no" then for every program of the system. Checked here wherever
        # the start files make it possible.
        start_file = subprocess.run(["gcc", "-print-file-name=Scrt1.o"], check=True,
                                    stdout=subprocess.PIPE).stdout.decode().strip()
        notes = subprocess.run(["readelf", "-n", start_file], check=True, stdout=subprocess.PIPE).stdout.decode()
        cet_possible = "x86 feature: IBT, SHSTK" in notes
        for name, data in (("tarball", from_tarball), (".deb", self.deb_file("usr/bin/wav16"))):
            with self.subTest(binary=name):
                path = os.path.join(self.scratch, "hardening-check-wav16")
                with open(path, "wb") as f:
                    f.write(data)
                report = subprocess.run(["hardening-check", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        timeout=120).stdout.decode()
                lines = dict(line.strip().split(": ", 1) for line in report.splitlines()[1:])
                expected = {
                    "Position Independent Executable": "yes",
                    "Stack protected": "yes",
                    "Fortify Source functions": "yes (some protected functions found)",
                    "Read-only relocations": "yes",
                    "Immediate binding": "yes",
                    # No function has a frame large enough to need a probe.
                    "Stack clash protection": lines.get("Stack clash protection", "")
                    if lines.get("Stack clash protection", "").startswith("unknown") else "yes",
                    "Control flow integrity": "yes" if cet_possible else "no, not found!",
                }
                self.assertEqual(lines, expected, report)
                # Not even the compilers' names and versions.
                sections = subprocess.run(["readelf", "-S", "-W", path], check=True,
                                          stdout=subprocess.PIPE).stdout.decode()
                self.assertNotIn(".comment", sections)
                self.assertIn(".text", sections)

    def test_linux_binary_needs_the_c_library_alone(self):
        """The Linux wav16 links the C library and nothing else: a C++
        runtime pulled in by some construct of the code (a function-local
        static's thread-safe guard, an exception, a stream) maps libstdc++,
        libgcc_s and libm into every run, about 1.4 MiB more resident memory
        and ten times the start-up's instructions. The .deb depends on libc6
        alone, at the version the README names (glibc 2.34)."""
        with tarfile.open(self.tarball) as tar:
            from_tarball = tar.extractfile(f"wav16-{self.version}-linux-x86_64/wav16").read()
        for name, data in (("tarball", from_tarball), (".deb", self.deb_file("usr/bin/wav16"))):
            with self.subTest(binary=name):
                path = os.path.join(self.scratch, "needed-wav16")
                with open(path, "wb") as f:
                    f.write(data)
                dynamic = subprocess.run(["readelf", "-d", "-W", path], check=True,
                                         stdout=subprocess.PIPE).stdout.decode()
                self.assertEqual(re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic), ["libc.so.6"])
        depends = subprocess.run(["dpkg-deb", "-f", self.deb, "Depends"], check=True,
                                 stdout=subprocess.PIPE).stdout.decode()
        self.assertEqual(depends, "libc6 (>= 2.34)\n")
        with open(os.path.join(self.tree, "README.md"), encoding="utf-8") as f:
            self.assertIn("glibc 2.34 or later", f.read())

    def test_deb_installs_works_and_removes_every_file(self):
        # A scratch root with an empty package database, never the real system.
        root = os.path.join(self.scratch, "root")
        for folder in ("var/lib/dpkg/info", "var/lib/dpkg/updates", "var/lib/dpkg/triggers"):
            os.makedirs(os.path.join(root, folder))
        for name in ("status", "available"):
            open(os.path.join(root, "var/lib/dpkg", name), "w").close()
        dpkg = ["dpkg", "--root=" + root, "--log=/dev/null", "--force-not-root", "--force-depends",
                "--force-script-chrootless"]
        # The scratch root has no libc6 package: dpkg says so on its error
        # stream and installs it anyway (--force-depends).
        subprocess.run(dpkg + ["-i", self.deb], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                       timeout=120)
        installed = sorted(os.path.relpath(os.path.join(d, n), root) for d, _, names in os.walk(os.path.join(root, "usr"))
                           for n in names)
        self.assertEqual(installed, ["usr/bin/wav16", "usr/share/doc/wav16/README.ja.md.gz",
                                     "usr/share/doc/wav16/README.md.gz",
                                     "usr/share/doc/wav16/behaviour.md.gz", "usr/share/doc/wav16/changelog.gz",
                                     "usr/share/doc/wav16/copyright",
                                     "usr/share/man/man1/wav16.1.gz"])
        self.assert_converts(os.path.join(root, "usr/bin/wav16"))
        # `man wav16` finds and shows it.
        page = subprocess.run(["man", "--warnings", "wav16"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              env=dict(os.environ, MANWIDTH="80", MANPATH=os.path.join(root, "usr/share/man")),
                              timeout=60)
        self.assertEqual((page.returncode, page.stderr), (0, b""))
        self.assertIn("wav16 - convert 24-bit PCM WAV files", page.stdout.decode())
        with gzip.open(os.path.join(root, "usr/share/man/man1/wav16.1.gz")) as f:
            self.assertIn(f'"wav16 {self.version}"'.encode(), f.read())

        subprocess.run(dpkg + ["-r", "wav16"], check=True, stdout=subprocess.DEVNULL, timeout=120)
        left = [os.path.join(d, n) for d, _, names in os.walk(os.path.join(root, "usr")) for n in names]
        self.assertEqual(left, [])
        self.assertFalse(os.path.exists(os.path.join(root, "usr", "bin")))


if __name__ == "__main__":
    unittest.main()
