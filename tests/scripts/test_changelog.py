"""CHANGELOG.md and the Debian changelog made from it: the newest section
names the version in CMakeLists.txt (written nowhere else), and
scripts/package_files.py turns the sections into changelog entries, or stops
when the newest section is not the version being packaged."""

import os
import re
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
PACKAGE_FILES = os.path.join(ROOT, "scripts", "package_files.py")
MAINTAINER = "A Publisher <publisher@example.org>"
EPOCH = 1798675200  # Thu, 31 Dec 2026 00:00:00 +0000


def debian_changelog(markdown, version):
    """(exit status, changelog text or None, error stream) of the conversion."""
    with tempfile.TemporaryDirectory() as scratch:
        source, output = os.path.join(scratch, "CHANGELOG.md"), os.path.join(scratch, "changelog")
        with open(source, "w", encoding="utf-8") as f:
            f.write(markdown)
        result = subprocess.run(["/usr/bin/python3", PACKAGE_FILES, "debian-changelog", source, output, version,
                                 MAINTAINER], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                env=dict(os.environ, SOURCE_DATE_EPOCH=str(EPOCH)), timeout=60)
        text = None
        if os.path.exists(output):
            with open(output, encoding="utf-8") as f:
                text = f.read()
        return result.returncode, text, result.stderr.decode()


class ChangelogTest(unittest.TestCase):
    maxDiff = None

    def test_newest_section_is_the_project_version(self):
        with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
            version = re.search(r"^project\(wav16 VERSION (\d+\.\d+\.\d+)[ )]", f.read(), re.M).group(1)
        with open(os.path.join(ROOT, "CHANGELOG.md"), encoding="utf-8") as f:
            markdown = f.read()
        sections = re.findall(r"^## (\S+)", markdown, re.M)
        self.assertEqual(sections[0], version,
                         "CHANGELOG.md's newest section must be the version in CMakeLists.txt")
        # And the real changelog converts, its lines within Debian's 80 columns.
        status, text, errors = debian_changelog(markdown, version)
        self.assertEqual((status, errors), (0, ""))
        self.assertTrue(text.startswith(f"wav16 ({version}) unstable; urgency=medium\n\n  * "))
        self.assertLessEqual(max(len(line) for line in text.split("\n")), 80)

    def test_sections_become_entries(self):
        markdown = ("# Changelog\n\nIntroduction, not part of any release.\n\n"
                    "## 1.1.0\n\nA paragraph of its own.\n\n"
                    "- A bullet whose text runs on past the width of one line of the Debian changelog, so that it\n"
                    "  is wrapped again, with `code` losing its backticks.\n"
                    "- A short one.\n\n"
                    "## 1.0.0 (2026-07-01)\n\n- The first.\n")
        status, text, errors = debian_changelog(markdown, "1.1.0")
        self.assertEqual((status, errors), (0, ""))
        self.assertEqual(text,
                         "wav16 (1.1.0) unstable; urgency=medium\n\n"
                         "  * A paragraph of its own.\n"
                         "  * A bullet whose text runs on past the width of one line of the Debian\n"
                         "    changelog, so that it is wrapped again, with code losing its backticks.\n"
                         "  * A short one.\n\n"
                         f" -- {MAINTAINER}  Thu, 31 Dec 2026 00:00:00 +0000\n\n"
                         "wav16 (1.0.0) unstable; urgency=medium\n\n"
                         "  * The first.\n\n"
                         f" -- {MAINTAINER}  Wed, 01 Jul 2026 00:00:00 +0000\n")

    def test_refusals(self):
        cases = [
            # the project's version has no section yet
            ("## 1.0.0\n\n- The first.\n", "1.0.1",
             "the newest section is 1.0.0, the project's version 1.0.1: add a section for 1.0.1 at the top"),
            ("# Changelog\n\nNothing yet.\n", "1.0.0",
             "the newest section is none, the project's version 1.0.0: add a section for 1.0.0 at the top"),
            # an older release without its date
            ("## 1.1.0\n\n- New.\n\n## 1.0.0\n\n- Old.\n", "1.1.0", "section 1.0.0 has no date"),
            ("## 1.0.0\n\n", "1.0.0", "section 1.0.0 says nothing"),
            ("## 1.0.0\n\n- The first.\n\n### Details\n", "1.0.0",
             "only release sections (## x.y.z) may follow the first one"),
        ]
        for markdown, version, message in cases:
            with self.subTest(message=message):
                status, text, errors = debian_changelog(markdown, version)
                self.assertEqual((status, text), (1, None))
                self.assertIn(message, errors)


if __name__ == "__main__":
    unittest.main()
