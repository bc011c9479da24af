#!/usr/bin/env python3
"""Helpers of scripts/package.sh that need exact bytes:

    package_files.py text ROOT DOCUMENT OUTPUT.txt
        ROOT/DOCUMENT (a path among ZIP_DOCUMENTS) as a text for Windows
        users: UTF-8 with a byte order mark, CR LF line ends, each relative
        link leading to the zip's file that holds its target, or, for a file
        the zip does not carry, left as its text (as for the Debian package);
    package_files.py zip ARCHIVE.zip FILE...
        a zip of the files, flat, in the order given, every member stamped with
        SOURCE_DATE_EPOCH and a fixed mode, so that the same files give the
        same archive;
    package_files.py debian-changelog CHANGELOG.md OUTPUT VERSION MAINTAINER
        the changelog of the Debian package (a native package's
        changelog, not yet compressed), made from the project's changelog;
        stops when its newest section does not name VERSION;
    package_files.py debian-copyright LICENSE OUTPUT
        the package's copyright file in the machine-readable format, made from
        the licence;
    package_files.py tarball-documents
        the documents the tarball carries, one a line, as paths of the source
        (which they keep in the tarball);
    package_files.py debian-document ROOT DOCUMENT OUTPUT
        ROOT/DOCUMENT (a path among DEBIAN_DOCUMENTS) as the Debian package
        carries it, not yet compressed: each relative link leads to the file
        of the package that holds its target, or, for a file the package does
        not carry, is left as its text (with the file's path in the source
        when the text does not name it).
"""
import calendar
import os
import re
import sys
import textwrap
import time
import zipfile

# A changelog section: "## 1.2.3", or "## 1.2.3 (2026-12-31)" with the date of
# its release. Only the newest section may leave the date out: it is the
# release being packaged, dated with the commit's time (SOURCE_DATE_EPOCH).
SECTION = re.compile(r"^## (\d+\.\d+\.\d+)(?: \((\d{4}-\d{2}-\d{2})\))?$")
# Debian's tools and lintian want changelog lines of 80 columns at most.
CHANGELOG_WIDTH = 80
DEP5_FORMAT = "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"

# The tarball keeps the source's layout, so the links of its documents hold as
# they are: it carries every document they link to.
TARBALL_DOCUMENTS = ["README.md", "README.ja.md", "CHANGELOG.md", "LICENSE", "docs/behaviour.md",
                     "docs/benchmark.md", "docs/building.md", "docs/testing.md"]
# The Debian package's documents lie flat in /usr/share/doc/wav16/, compressed
# as Debian's tools compress them, the licence and the changelog under
# Debian's names. Its users have no use for how the source is built, tested
# and timed: those documents stay out, and links to them become plain text.
DEBIAN_DOCUMENTS = {
    "README.md": "README.md.gz",
    "README.ja.md": "README.ja.md.gz",
    "docs/behaviour.md": "behaviour.md.gz",
    "CHANGELOG.md": "changelog.gz",
    "LICENSE": "copyright",
}
# The zip's documents lie flat beside wav16.exe, as texts Notepad opens.
# Windows users get neither the man page nor the notes on building, testing
# and timing the source: links to those become plain text.
ZIP_DOCUMENTS = {
    "README.md": "README.txt",
    "README.ja.md": "README-ja.txt",
    "docs/behaviour.md": "behaviour.txt",
    "CHANGELOG.md": "CHANGELOG.txt",
    "LICENSE": "LICENSE.txt",
}
# A Markdown link, [text](target), whose target is a path of the source: not a
# site (a scheme such as https:) and not a heading of the same document.
RELATIVE_LINK = re.compile(r"\[((?:[^\[\]]|\[[^\]]*\])*)\]\((?![A-Za-z][A-Za-z0-9+.-]*:|#|//)([^\s)]+)\)")
FENCE = re.compile(r"^ {0,3}(```|~~~)")


def text(root, document, output):
    content = relinked(root, document, ZIP_DOCUMENTS)
    if content.startswith("\ufeff"):
        content = content[1:]
    lines = content.replace("\r\n", "\n").split("\n")
    with open(output, "wb") as f:
        f.write(b"\xef\xbb\xbf" + "\r\n".join(lines).encode("utf-8"))


def make_zip(archive, files):
    stamp = time.gmtime(int(os.environ["SOURCE_DATE_EPOCH"]))
    # A zip time cannot be before 1980.
    date_time = max((stamp.tm_year, stamp.tm_mon, stamp.tm_mday, stamp.tm_hour, stamp.tm_min, stamp.tm_sec),
                    (1980, 1, 1, 0, 0, 0))
    with zipfile.ZipFile(archive, "w") as z:
        for path in files:
            name = os.path.basename(path)
            if not name.isascii():
                sys.exit(f"{name}: Windows' own unzip reads only ASCII member names reliably")
            info = zipfile.ZipInfo(name, date_time=date_time)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3  # Unix, so that the mode below is read
            info.external_attr = (0o100755 if name.endswith(".exe") else 0o100644) << 16
            with open(path, "rb") as f:
                z.writestr(info, f.read(), compresslevel=9)


def changelog_sections(source):
    """[(version, date or None, [item, ...]), ...] of CHANGELOG.md, newest first.
    An item is a bullet ("- ...", its continuation lines indented) or a
    paragraph of its own, as one line of text without Markdown's backticks."""
    with open(source, encoding="utf-8") as f:
        lines = f.read().split("\n")
    sections = []
    item = None
    for line in lines:
        heading = SECTION.match(line)
        if heading:
            sections.append((heading.group(1), heading.group(2), []))
            item = None
        elif line.startswith("#"):
            if sections:
                sys.exit(f"{source}: {line!r}: only release sections (## x.y.z) may follow the first one")
            item = None
        elif not sections:
            continue
        elif not line.strip():
            item = None
        elif line.startswith("- ") or item is None:
            item = [line[2:] if line.startswith("- ") else line]
            sections[-1][2].append(item)
        else:
            item.append(line)
    return [(version, date, [" ".join(part.strip() for part in i).replace("`", "") for i in items])
            for version, date, items in sections]


def debian_changelog(source, output, version, maintainer):
    sections = changelog_sections(source)
    if not sections or sections[0][0] != version:
        newest = sections[0][0] if sections else "none"
        sys.exit(f"{source}: the newest section is {newest}, the project's version {version}: "
                 f"add a section for {version} at the top")
    entries = []
    for index, (number, date, items) in enumerate(sections):
        if date:
            stamp = calendar.timegm(time.strptime(date, "%Y-%m-%d"))
        elif index == 0:
            stamp = int(os.environ["SOURCE_DATE_EPOCH"])
        else:
            sys.exit(f"{source}: section {number} has no date (## {number} (YYYY-MM-DD))")
        if not items:
            sys.exit(f"{source}: section {number} says nothing")
        body = "\n".join(textwrap.fill(i, CHANGELOG_WIDTH, initial_indent="  * ", subsequent_indent="    ",
                                       break_on_hyphens=False, break_long_words=False) for i in items)
        entries.append(f"wav16 ({number}) unstable; urgency=medium\n\n{body}\n\n"
                       f" -- {maintainer}  {time.strftime('%a, %d %b %Y %H:%M:%S +0000', time.gmtime(stamp))}\n")
    with open(output, "w", encoding="utf-8") as f:
        f.write("\n".join(entries))


def debian_copyright(license_file, output):
    """The licence's own text under the DEP-5 header, its copyright line as
    the Copyright field."""
    with open(license_file, encoding="utf-8") as f:
        paragraphs = f.read().strip().split("\n\n")
    if paragraphs[0] != "MIT License" or not paragraphs[1].startswith("Copyright (c) "):
        sys.exit(f"{license_file}: expected the MIT licence: a title line, then the copyright line")
    holder = paragraphs[1][len("Copyright (c) "):]
    text = "\n .\n".join("\n".join(" " + line for line in p.split("\n")) for p in paragraphs[2:])
    with open(output, "w", encoding="utf-8") as f:
        f.write(f"Format: {DEP5_FORMAT}\nUpstream-Name: wav16\n\n"
                f"Files: *\nCopyright: {holder}\nLicense: Expat\n{text}\n")


def relinked(root, document, carried):
    """The text of ROOT/DOCUMENT for a package that carries the documents of
    `carried` (a path of the source: its name in the package), flat in one
    folder: each relative link outside code blocks leads to the package's
    file that holds its target, or, where the package does not carry it, is
    left as its text."""
    def relink(match):
        path, hash_sign, fragment = match.group(2).partition("#")
        target = os.path.normpath(os.path.join(os.path.dirname(document), path))
        if target not in carried:
            # Text that does not name the file says where it is.
            text = match.group(1)
            return text if target in text else f"{text} ({target} in the source)"
        return f"[{match.group(1)}]({carried[target]}{hash_sign}{fragment})"

    with open(os.path.join(root, document), encoding="utf-8") as f:
        lines = f.read().split("\n")
    # The text between code blocks is relinked in runs, not line by line: a
    # link's text may wrap onto the next line.
    pieces, run, fence = [], [], None
    for line in lines:
        opening = FENCE.match(line)
        if fence or opening:
            if run:
                pieces.append(RELATIVE_LINK.sub(relink, "\n".join(run)))
                run = []
            pieces.append(line)
            if fence:
                fence = None if opening and opening.group(1) == fence else fence
            else:
                fence = opening.group(1)
        else:
            run.append(line)
    if run:
        pieces.append(RELATIVE_LINK.sub(relink, "\n".join(run)))
    return "\n".join(pieces)


def debian_document(root, document, output):
    with open(output, "w", encoding="utf-8") as f:
        f.write(relinked(root, document, DEBIAN_DOCUMENTS))


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "text" and sys.argv[3] in ZIP_DOCUMENTS:
        text(*sys.argv[2:])
    elif len(sys.argv) >= 4 and sys.argv[1] == "zip":
        make_zip(sys.argv[2], sys.argv[3:])
    elif len(sys.argv) == 6 and sys.argv[1] == "debian-changelog":
        debian_changelog(*sys.argv[2:])
    elif len(sys.argv) == 4 and sys.argv[1] == "debian-copyright":
        debian_copyright(*sys.argv[2:])
    elif len(sys.argv) == 2 and sys.argv[1] == "tarball-documents":
        print("\n".join(TARBALL_DOCUMENTS))
    elif len(sys.argv) == 5 and sys.argv[1] == "debian-document" and sys.argv[3] in DEBIAN_DOCUMENTS:
        debian_document(*sys.argv[2:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
