"""The documentation's relative links: every one in README.md, README.ja.md
and docs/*.md names a file or folder of the checkout, and a #fragment names
a heading of the Markdown file it points at, as GitHub makes a heading's
anchor. Links to other sites (https:, mailto:) are not followed.

The checker is tried first on small documents that hold each kind of
broken link, so that it is known to find them."""

import glob
import os
import re
import tempfile
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

# [text](target) and ![alt](target), the target up to a blank or the closing
# parenthesis (an optional "title" after it); [label]: target definitions.
INLINE_LINK = re.compile(r"!?\[(?:[^\[\]]|\[[^\]]*\])*\]\(\s*<?([^\s)>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
DEFINITION = re.compile(r"^ {0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s+\"[^\"]*\")?\s*$")
FENCE = re.compile(r"^ {0,3}(```|~~~)\s*([\w+-]*)")
CODE_SPAN = re.compile(r"(`+)(?:(?!\1).)+?\1", re.S)
HEADING = re.compile(r"^ {0,3}(#{1,6})\s+(.*?)\s*#*\s*$")
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")


def markdown_parts(text):
    """(line number, line) of the text outside fenced code blocks, and
    (line number, language, [(line number, line)]) of each fenced block."""
    prose, fenced = [], []
    fence = None
    for number, line in enumerate(text.split("\n"), 1):
        opening = FENCE.match(line)
        if fence is not None:
            if opening and opening.group(1) == fence[0]:
                fenced.append(fence[1:])
                fence = None
            else:
                fence[3].append((number, line))
            continue
        if opening:
            fence = [opening.group(1), number, opening.group(2), []]
            continue
        prose.append((number, line))
    return prose, fenced


def prose_lines(text, keep_code=False):
    """(line number, line) of the text outside fenced code blocks, its code
    spans blanked out (a link written as code is no link) unless keep_code."""
    for number, line in markdown_parts(text)[0]:
        yield number, line if keep_code else CODE_SPAN.sub(lambda m: " " * len(m.group(0)), line)


def paragraphs(lines):
    """(first line number, text) of each run of consecutive non-blank lines
    of `lines` ((line number, line), as prose_lines gives them): a link or a
    code span may wrap onto the next line of its paragraph."""
    run = []
    for number, line in list(lines) + [(None, "")]:
        if run and (number != run[-1][0] + 1 or not line.strip()):
            yield run[0][0], "\n".join(part for _, part in run)
            run = []
        if number is not None and line.strip():
            run.append((number, line))


def heading_anchors(text):
    """The anchors GitHub gives the headings of a Markdown text: the heading's
    text (a link's own text, code without its backticks) in lower case, every
    character dropped that is not a letter, a digit, a blank, '-' or '_',
    blanks turned into '-'; a repeated anchor gets -1, -2 and so on."""
    anchors = set()
    counts = {}
    for _, line in prose_lines(text, keep_code=True):
        heading = HEADING.match(line)
        if not heading:
            continue
        title = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", heading.group(2))
        slug = "".join(c for c in title.lower() if c.isalnum() or c in " -_").replace(" ", "-")
        if slug in counts:
            counts[slug] += 1
            anchors.add(f"{slug}-{counts[slug]}")
        else:
            counts[slug] = 0
            anchors.add(slug)
    return anchors


def prose_paragraphs(text):
    """(first line number, text) of each paragraph outside fenced code
    blocks, its code spans blanked out (a link written as code is no link).
    A span is paired within its paragraph, as Markdown pairs it: one that
    wraps onto the next line ends at its closing backticks there, not at
    the next backticks of that line."""
    for start, paragraph in paragraphs(prose_lines(text, keep_code=True)):
        yield start, CODE_SPAN.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), paragraph)


def links(text):
    """(line number, target) of every link in a Markdown text, the line an
    inline link starts on."""
    for start, paragraph in prose_paragraphs(text):
        for match in INLINE_LINK.finditer(paragraph):
            yield start + paragraph.count("\n", 0, match.start()), match.group(1)
        for offset, line in enumerate(paragraph.split("\n")):
            definition = DEFINITION.match(line)
            if definition:
                yield start + offset, definition.group(1)


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def broken_links(document, top):
    """'document:line: target: why' for every relative link of the Markdown
    file that does not lead to a file (or folder) under top and, with a
    fragment, to a heading of that file."""
    found = []
    text = read(document)
    for number, target in links(text):
        if SCHEME.match(target) or target.startswith("//"):
            continue
        path, _, fragment = target.partition("#")
        path = urllib.parse.unquote(path)
        where = os.path.normpath(os.path.join(os.path.dirname(document), path)) if path else document
        problem = None
        if os.path.relpath(where, top).startswith(os.pardir):
            problem = "points outside the checkout"
        elif not os.path.exists(where):
            problem = "no such file"
        elif fragment:
            if not where.endswith(".md") or os.path.isdir(where):
                problem = "a fragment in a file that is not Markdown"
            elif urllib.parse.unquote(fragment) not in heading_anchors(read(where)):
                problem = f"no heading #{fragment} in {os.path.relpath(where, top)}"
        if problem:
            found.append(f"{os.path.relpath(document, top)}:{number}: {target}: {problem}")
    return found


class DocumentationLinksTest(unittest.TestCase):
    maxDiff = None

    def test_every_relative_link_leads_to_a_file_and_heading(self):
        documents = [os.path.join(ROOT, "README.md"), os.path.join(ROOT, "README.ja.md")]
        documents += sorted(glob.glob(os.path.join(ROOT, "docs", "*.md")))
        self.assertIn(os.path.join(ROOT, "docs", "behaviour.md"), documents)
        broken = [line for document in documents for line in broken_links(document, ROOT)]
        self.assertEqual(broken, [])
        # And the README does link into the rules, so the check has links to check.
        targets = [t for _, t in links(read(os.path.join(ROOT, "README.md")))]
        self.assertGreaterEqual(sum(t.startswith("docs/behaviour.md#") for t in targets), 10)

    def test_anchors_as_github_makes_them(self):
        text = ("# wav16: how it behaves\n"
                "## Ctrl+C and a closed window on Windows\n"
                "### `run.sh`\n"
                "## Whole frames; the fields that are ignored\n"
                "## Progress\n## Progress\n"
                "```\n# not a heading\n```\n"
                "## ファイルを開く: the prompt\n"
                "## snake_case and [a link](x.md)\n")
        self.assertEqual(heading_anchors(text), {
            "wav16-how-it-behaves", "ctrlc-and-a-closed-window-on-windows", "runsh",
            "whole-frames-the-fields-that-are-ignored", "progress", "progress-1",
            "ファイルを開く-the-prompt", "snake_case-and-a-link"})

    def test_the_checker_finds_each_kind_of_broken_link(self):
        with tempfile.TemporaryDirectory() as top:
            os.mkdir(os.path.join(top, "docs"))
            with open(os.path.join(top, "docs", "rules.md"), "w", encoding="utf-8") as f:
                f.write("# Rules\n\n## The prompt\n\nBack to [the README](../README.md#getting-it).\n")
            with open(os.path.join(top, "LICENSE"), "w") as f:
                f.write("MIT\n")
            cases = [
                # (a line of the README, what the checker says of it, or None)
                ("[rules](docs/rules.md)", None),
                ("[prompt](docs/rules.md#the-prompt)", None),
                ("[self](#getting-it)", None),
                ("[folder](docs)", None),
                ("[licence](LICENSE 'the licence')".replace("'", '"'), None),
                ("[site](https://example.org/missing.md#none) <mailto:a@example.org>", None),
                ("`[as code](missing.md)`", None),
                ("[label]: docs/rules.md#the-prompt", None),
                ("[missing](docs/missing.md)", "docs/missing.md: no such file"),
                ("[old anchor](docs/rules.md#prompt)", "docs/rules.md#prompt: no heading #prompt in docs/rules.md"),
                ("[case](docs/Rules.md)", "docs/Rules.md: no such file"),
                ("[self](#nowhere)", "#nowhere: no heading #nowhere in README.md"),
                ("[fragment](LICENSE#mit)", "LICENSE#mit: a fragment in a file that is not Markdown"),
                ("[out](../elsewhere.md)", "../elsewhere.md: points outside the checkout"),
                ("[label]: docs/gone.md", "docs/gone.md: no such file"),
                ("[a link whose text\nwraps](docs/gone.md)", "docs/gone.md: no such file"),
                # A code span that wraps ends at its own closing backticks on
                # the next line: the link after it is a link, and one inside
                # it is none.
                ("A `wrapped\ncode` then [broken](nope.md)", "9: nope.md: no such file"),
                ("A `wrapped\ncode` then [broken](nope.md) and `a span`", "9: nope.md: no such file"),
                ("`a span with [as code](missing.md) that\nwraps` and [rules](docs/rules.md)", None),
            ]
            for line, expected in cases:
                # The line of the README the link is on: 8 unless it says.
                if expected and not re.match(r"\d+: ", expected):
                    expected = f"8: {expected}"
                with self.subTest(line=line):
                    readme = os.path.join(top, "README.md")
                    with open(readme, "w", encoding="utf-8") as f:
                        f.write(f"# wav16\n\n## Getting it\n\n```sh\n[in a block](gone.md)\n```\n{line}\n")
                    self.assertEqual(broken_links(readme, top), [f"README.md:{expected}"] if expected else [])
            # The link back from docs/ resolves against docs/ itself.
            self.assertEqual(broken_links(os.path.join(top, "docs", "rules.md"), top), [])


if __name__ == "__main__":
    unittest.main()
