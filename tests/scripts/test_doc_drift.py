"""The documents against the code, where a document names something the code
defines: each row of CHECKS reads both sides and fails, saying where, when
they disagree. And README.md against README.ja.md: the same sections in the
same order, with the same commands.

The documents read (documents()): README.md, README.ja.md, docs/*.md, the man
page (man/wav16.1.in) and the newest section of CHANGELOG.md, the one a
release is about; the older sections tell what held then. Each row says
which of them it reads:

| what | in the documents | in the code |
| --- | --- | --- |
| message texts | every code span, and every line of a fenced block, of three Japanese characters or more, but a file name; in the man page every line of Japanese (a `.ds` string's value) | the texts of console/console_text.cpp, each decoded from its code page 932 bytes and from its UTF-8 bytes (the two must read the same), the dialog's strings (front/file_choice_win32.cpp) and the version information (resources/wav16.rc); %s stands for any name, and a text's fixed part may stand alone |
| signals | behaviour.md's section that names SIGRTMIN (the signal rule), and in every document each list of signals that holds a fault signal | GUARDED_SIGNALS and the real-time range (convert/file_ops_posix.cpp), SIGXFSZ ignored there; the fault signals are the rest of those whose default ends a Linux process, SIGKILL aside |
| limits | "N bytes", "N UTF-16 units", "N KiB/MiB", "N ... names" (and their Japanese forms) in the READMEs, behaviour.md, building.md, the man page and the CHANGELOG's newest section | the constants behind each, listed in limits() |
| skips | the list items of testing.md's section that names WINE_ALLOWED_SKIPS, each opening with its reason in backticks | WINE_ALLOWED_SKIPS and ANY_STEP_ALLOWED_SKIPS in scripts/test_fresh.sh |
"""

import glob
import os
import re
import shlex
import unittest

from test_doc_links import HEADING, markdown_parts, paragraphs

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CODE_FOLDERS = ["common", "console", "convert", "front"]

CODE_SPAN = re.compile(r"(`+)(.+?)\1", re.S)
JAPANESE = "\u3005\u3040-\u30ff\u3400-\u9fff\uff66-\uff9f"
JAPANESE_RUN = re.compile(f"[{JAPANESE}]")
FILE_NAME = re.compile(r"\.[A-Za-z0-9]{1,4}$|<")


def read(*parts):
    with open(os.path.join(ROOT, *parts), encoding="utf-8") as f:
        return f.read()


# --- The documents -----------------------------------------------------------

def newest_changelog_section():
    text = read("CHANGELOG.md")
    sections = re.split(r"^(?=## )", text, flags=re.M)
    return next(s for s in sections if s.startswith("## "))


def documents():
    """{name: text} of every document the checks read."""
    found = {"README.md": read("README.md"), "README.ja.md": read("README.ja.md"),
             "man/wav16.1.in": read("man", "wav16.1.in"), "CHANGELOG.md (newest section)": newest_changelog_section()}
    for path in sorted(glob.glob(os.path.join(ROOT, "docs", "*.md"))):
        found["docs/" + os.path.basename(path)] = read("docs", os.path.basename(path))
    return found


def line_of(text, offset):
    return text.count("\n", 0, offset) + 1


def quoted_texts(name, text):
    """(line, quote) of what a document quotes as a text of the tool."""
    quotes = []
    if name.startswith("man/"):
        for number, line in enumerate(text.split("\n"), 1):
            if line.startswith('.\\"') or not JAPANESE_RUN.search(line):
                continue
            value = re.sub(r"^\.\s*ds\s+\S+\s+\"?|^\.\S+\s+", "", line)
            value = re.sub(r"\\\*\[[^\]]*\]|\\\(..|\\[~&%]|\"", "", value).strip()
            quotes.append((number, value))
        return quotes
    prose, fenced = markdown_parts(text)
    for start, paragraph in paragraphs(prose):
        for match in CODE_SPAN.finditer(paragraph):
            quotes.append((start + paragraph.count("\n", 0, match.start()),
                           match.group(2).replace("\n", " ").strip()))
    for _, _, lines in fenced:
        for number, line in lines:
            quotes.append((number, re.sub(r"(^|\s)#.*", "", line).strip()))
    return [(n, q) for n, q in quotes if len(JAPANESE_RUN.findall(q)) >= 3 and not FILE_NAME.search(q)]


def sections(text):
    """(heading line, section text) of every Markdown section, to the next
    heading of the same level or above (a line of a fenced block is none)."""
    lines = text.split("\n")
    prose, _ = markdown_parts(text)
    headings = [(n, len(HEADING.match(line).group(1))) for n, line in prose if HEADING.match(line)]
    found = []
    for index, (number, level) in enumerate(headings):
        end = next((n for n, other in headings[index + 1:] if other <= level), len(lines) + 1)
        found.append((number, "\n".join(lines[number - 1:end - 1])))
    return found


# --- The code ----------------------------------------------------------------

def c_string(literal):
    """The bytes of the body of a C string literal."""
    out = bytearray()
    i = 0
    simple = {"n": 10, "t": 9, "r": 13, "0": 0, "\\": 92, '"': 34, "'": 39, "a": 7}
    while i < len(literal):
        c = literal[i]
        if c != "\\":
            out += c.encode("utf-8")
            i += 1
            continue
        nxt = literal[i + 1]
        if nxt == "x":
            digits = re.match(r"[0-9a-fA-F]+", literal[i + 2:]).group(0)
            value = int(digits, 16)
            if value > 0xFF:
                raise ValueError(f"\\x{digits} does not fit a byte: a hex escape swallowed the next character")
            out.append(value)
            i += 2 + len(digits)
        elif nxt in "01234567" and re.match(r"[0-7]{1,3}", literal[i + 1:]).group(0) != "0":
            digits = re.match(r"[0-7]{1,3}", literal[i + 1:]).group(0)
            out.append(int(digits, 8))
            i += 1 + len(digits)
        else:
            out.append(simple[nxt])
            i += 2
    return bytes(out)


STRING_LITERAL = re.compile(r'"((?:[^"\\]|\\.)*)"')


def split_outside_strings(text, separator=","):
    parts, depth_start, in_string, i = [], 0, False, 0
    while i < len(text):
        c = text[i]
        if in_string:
            if c == "\\":
                i += 1
            elif c == '"':
                in_string = False
        elif c == '"':
            in_string = True
        elif c == separator:
            parts.append(text[depth_start:i])
            depth_start = i + 1
        i += 1
    parts.append(text[depth_start:])
    return [p for p in parts if p.strip()]


def console_texts():
    """[(template, problem)] of console_text.cpp: the text with %s for its
    name, and what is wrong with its two encodings (None when nothing)."""
    source = read("console", "console_text.cpp")
    body = re.search(r"TEXTS\[TEXT_COUNT\]\s*=\s*\{(.*?)\n\};", source, re.S).group(1)
    body = re.sub(r"//[^\n]*", "", body)
    texts = []
    for entry in re.findall(r"\{(.*?)\}", body, re.S):
        pieces = [b"".join(c_string(s) for s in STRING_LITERAL.findall(part)) for part in split_outside_strings(entry)]
        if len(pieces) != 4:
            raise AssertionError(f"console_text.cpp: an entry of TEXTS with {len(pieces)} strings, not 4")
        problem = None
        try:
            cp932 = [p.decode("cp932") for p in pieces[:2]]
            utf8 = [p.decode("utf-8") for p in pieces[2:]]
        except UnicodeDecodeError as error:
            texts.append(("?", f"not code page 932 then UTF-8: {error}"))
            continue
        if cp932 != utf8:
            problem = f"its code page 932 bytes read {cp932!r}, its UTF-8 bytes {utf8!r}"
        before, after = utf8
        with_name = after != "" or before == ""
        texts.append((before + ("%s" + after if with_name else ""), problem))
    return texts


def code_texts():
    """Every text of the tool a document may quote, %s for a name."""
    texts = [t for t, _ in console_texts()]
    dialog = read("front", "file_choice_win32.cpp")
    for literal in re.findall(r'L"((?:[^"\\]|\\.)*)"', dialog):
        decoded = re.sub(r"\\u([0-9a-fA-F]{4})", lambda m: chr(int(m.group(1), 16)), literal)
        texts += [piece for piece in decoded.split("\\0") if piece]
    texts += re.findall(r'VALUE\s+"\w+",\s*"([^"]*)"', read("resources", "wav16.rc"))
    return texts


def quote_matches(quote, template):
    """Whether a document's quote is the text: whole, with any name for %s
    (`X.wav` in the documents), or one of its fixed parts alone."""
    fixed = [part.rstrip("\n") for part in template.split("%s")]
    whole = "%s".join(fixed)
    pattern = ".+?".join(re.escape(part) for part in whole.split("%s"))
    if re.fullmatch(pattern, quote):
        return True
    return any(quote and part.rstrip("(: ").rstrip() == quote.rstrip(": ").rstrip() for part in fixed)


def c_sources():
    return [p for folder in CODE_FOLDERS for p in sorted(glob.glob(os.path.join(ROOT, folder, "*.*")))]


def code_constant(name, seen=()):
    """The value of a constant of the code, its expression evaluated; every
    definition (one per platform) must agree."""
    values = set()
    for path in c_sources():
        with open(path, encoding="utf-8") as f:
            for expression in re.findall(rf"\b{name}\s*=\s*([^;]+);", f.read()):
                expression = re.sub(r"(\d+)(?:ull|ul|u)\b", r"\1", expression, flags=re.I)
                expression = re.sub(r"static_cast<[^>]*>", "", expression).replace("/", "//")
                expression = re.sub(r"\b[A-Z][A-Z0-9_]+\b",
                                    lambda m: str(code_constant(m.group(0), seen + (name,))), expression)
                values.add(eval(expression, {"__builtins__": {}}))
    if len(values) != 1:
        raise AssertionError(f"the code defines {name} as {sorted(values) or 'nothing'}; one value was expected")
    return values.pop()


def cmake_name_limits():
    """(Linux, Windows) longest output name: WAV16_MAX_OUTPUT_NAME_LENGTH."""
    text = read("CMakeLists.txt")
    for windows, linux in re.findall(r"^if\(WIN32\)\n(.*?)^else\(\)\n(.*?)^endif\(\)", text, re.S | re.M):
        values = [re.search(r"WAV16_MAX_OUTPUT_NAME_LENGTH=(\d+)", part) for part in (linux, windows)]
        if all(values):
            return tuple(int(v.group(1)) for v in values)
    raise AssertionError("CMakeLists.txt: no WAV16_MAX_OUTPUT_NAME_LENGTH for both Linux and Windows")


# Linux signals whose default action ends the process (signal(7)); the code
# decides which of them it catches.
ENDS_A_LINUX_PROCESS = {
    "SIGHUP", "SIGINT", "SIGQUIT", "SIGILL", "SIGTRAP", "SIGABRT", "SIGBUS", "SIGFPE", "SIGKILL", "SIGUSR1",
    "SIGSEGV", "SIGUSR2", "SIGPIPE", "SIGALRM", "SIGTERM", "SIGSTKFLT", "SIGXCPU", "SIGXFSZ", "SIGVTALRM",
    "SIGPROF", "SIGPOLL", "SIGPWR", "SIGSYS"}
SIGNAL_ALIASES = {"SIGIO": "SIGPOLL", "SIGIOT": "SIGABRT", "SIGCLD": "SIGCHLD"}
NEVER_CAUGHT = {"SIGKILL", "SIGSTOP"}
SIGNAL_NAME = re.compile(r"\bSIG[A-Z0-9]+\b")
SIGNAL_LIST = re.compile(r"\bSIG[A-Z0-9]+(?:(?:,\s*(?:and\s+|or\s+)?|\s+(?:and|or)\s+)SIG[A-Z0-9]+\b)+")


def signal_names(text):
    return {SIGNAL_ALIASES.get(n, n) for n in SIGNAL_NAME.findall(text)}


def code_signals():
    """(guarded, real-time range guarded, SIGXFSZ ignored, fault signals)."""
    source = read("convert", "file_ops_posix.cpp")
    guarded = signal_names(re.search(r"GUARDED_SIGNALS\[\]\s*=\s*\{(.*?)\};", source, re.S).group(1))
    realtime = re.search(r"for \(int \w+ = SIGRTMIN; \w+ <= SIGRTMAX;", source) is not None
    ignores_xfsz = re.search(r"signal\(SIGXFSZ, SIG_IGN\)", source) is not None
    faults = ENDS_A_LINUX_PROCESS - guarded - NEVER_CAUGHT - ({"SIGXFSZ"} if ignores_xfsz else set())
    return guarded, realtime, ignores_xfsz, faults


def shell_array(script, name):
    """Every string an array of a bash script is given (NAME=(...) and NAME+=(...))."""
    values = []
    for body in re.findall(rf"^\s*{name}\+?=\((.*?)\)\s*$", script, re.S | re.M):
        values += shlex.split(body, comments=True)
    return values


# --- The rows ----------------------------------------------------------------

def check_messages(docs):
    problems = []
    for template, problem in console_texts():
        if problem:
            problems.append(f"console/console_text.cpp: the text {template!r}: {problem}")
    texts = code_texts()
    for name, text in docs.items():
        for number, quote in quoted_texts(name, text):
            if not any(quote_matches(quote, t) for t in texts):
                problems.append(f"{name}:{number}: `{quote}` is not a text of the tool "
                                f"(console/console_text.cpp, front/file_choice_win32.cpp, resources/wav16.rc)")
    quoted = sum(len(quoted_texts(n, t)) for n, t in docs.items())
    if quoted < 7:
        problems.append(f"only {quoted} quoted texts found in the documents: the recognition of quotes is broken")
    return problems


def check_signals(docs):
    guarded, realtime, ignores_xfsz, faults = code_signals()
    problems = []
    ignored_here = NEVER_CAUGHT | {"SIGXFSZ", "SIGRTMIN", "SIGRTMAX"}
    rule_found = False
    for name, text in docs.items():
        for match in SIGNAL_LIST.finditer(text):
            listed = signal_names(match.group(0)) - ignored_here
            if listed & faults and listed != faults:
                problems.append(f"{name}:{line_of(text, match.start())}: the fault signals listed are "
                                f"{sorted(listed)}; the code leaves uncaught {sorted(faults)}")
        if not name.endswith(".md") or "SIGRTMIN" not in text:
            continue
        for heading_line, section in sections(text):
            if "SIGRTMIN" not in section or any("SIGRTMIN" in s for line, s in sections(section)[1:]):
                continue
            rule_found = rule_found or name == "docs/behaviour.md"
            where = f"{name}:{heading_line} (the signal rule)"
            named = signal_names(section) & (ENDS_A_LINUX_PROCESS | {"SIGRTMIN", "SIGRTMAX"})
            # SIGINT may go by its key, Ctrl+C.
            caught = named - faults - ignored_here | ({"SIGINT"} if "Ctrl+C" in section else set())
            if caught != guarded:
                problems.append(f"{where}: names as caught what the code does not catch: "
                                f"{sorted(caught - guarded) or 'nothing'}; leaves out what it catches: "
                                f"{sorted(guarded - caught) or 'nothing'} "
                                f"(convert/file_ops_posix.cpp, GUARDED_SIGNALS)")
            if not faults <= named:
                problems.append(f"{where}: does not name the fault signals {sorted(faults - named)}, "
                                f"which the code does not catch")
            if realtime and not {"SIGRTMIN", "SIGRTMAX"} <= named:
                problems.append(f"{where}: the code catches every real-time signal, SIGRTMIN to SIGRTMAX; "
                                f"the rule does not say so")
            if ignores_xfsz != ("SIGXFSZ" in named):
                problems.append(f"{where}: the code {'ignores' if ignores_xfsz else 'does not ignore'} SIGXFSZ "
                                f"once the first temporary file exists; the rule "
                                f"{'does not name it' if ignores_xfsz else 'names it'}")
    if not rule_found:
        problems.append("docs/behaviour.md has no section naming SIGRTMIN: the signal rule was not found")
    return problems


def sizes(constants):
    """{bytes: the constants of that size} of (name, bytes a unit, file)."""
    found = {}
    for name, unit, path in constants:
        value = code_constant(name) * unit
        what = f"{name}{f' * {unit} bytes' if unit != 1 else ''} ({path})"
        found[value] = f"{found[value]}, {what}" if value in found else what
    return found


def limits():
    """(what, the pattern of a statement with its number as the first group,
    {value: the code's constant}, the values that must be stated somewhere
    (None: all), {unit: bytes} when the second group is a unit)."""
    linux_name, windows_name = cmake_name_limits()
    # The output name is the input's with "_16" added (common/path_buffer.h).
    suffix = int(re.search(r"MAX_INPUT_NAME_LENGTH\s*=\s*MAX_OUTPUT_NAME_LENGTH\s*-\s*(\d+);",
                           read("common", "path_buffer.h")).group(1))
    mib = 1024 * 1024
    return [
        ("the longest line read at the prompt", r"\b(\d{4,5})[ -]?(?:bytes?\b|バイト)",
         {code_constant("LINE_BUFFER_SIZE") - 1: "LINE_BUFFER_SIZE - 1 (front/file_choice_posix.cpp)"}, None, {}),
        ("the longest names on Linux", r"\b(2\d\d)[ -]?(?:bytes?\b|バイト)",
         {linux_name: "WAV16_MAX_OUTPUT_NAME_LENGTH for Linux (CMakeLists.txt)",
          linux_name - suffix: "MAX_INPUT_NAME_LENGTH for Linux (common/path_buffer.h)"}, None, {}),
        ("the longest names on Windows", r"\b(2\d\d)\s?(?:UTF-16\s+units|units\b|文字)",
         {windows_name: "WAV16_MAX_OUTPUT_NAME_LENGTH for Windows (CMakeLists.txt)",
          windows_name + 1: "MAX_PATH, one more than that"}, None, {}),
        ("the longest path the dialog hands back", r"\b(\d{5})\s?(?:UTF-16\s+units|units\b)",
         {code_constant("DIALOG_NAME_UNITS") - 1: "DIALOG_NAME_UNITS - 1 (front/open_request_win32.h)"}, None, {}),
        ("sizes of the buffers and pieces", r"\b(\d+)\s?(KiB|MiB)\b(?!\s+(?:input|file|recording|WAV))",
         sizes([("WAV_TRAILER_WINDOW", 1, "convert/wav_trailer.h"),
                ("WAV_TRAILER_CHAIN_BITS_SIZE", 1, "convert/wav_trailer.h"),
                ("WRITE_BACK_LAG", 1, "convert/wav_convert.cpp"), ("WRITE_BACK_RUN", 1, "convert/wav_convert.cpp"),
                ("OUTPUT_BLOCK_BYTES", 1, "convert/sample_pack.h"), ("BLOCK_SAMPLES", 3, "convert/sample_pack.h"),
                ("READ_PIECE", 1, "convert/wav_trailer.cpp")]),
         {code_constant("WAV_TRAILER_WINDOW"), code_constant("WAV_TRAILER_CHAIN_BITS_SIZE")},
         {"KiB": 1024, "MiB": mib}),
        ("leftover temporary names tried", r"\b(\d+)\s+\[?(?:(?:leftover|left-over|temporary|file)\s+){0,3}names?\b",
         {code_constant("TEMP_NAME_ATTEMPTS"): "TEMP_NAME_ATTEMPTS (convert/file_ops_*.cpp)"}, None, {}),
    ]


LIMIT_DOCUMENTS = ["README.md", "README.ja.md", "docs/behaviour.md", "docs/building.md", "man/wav16.1.in",
                   "CHANGELOG.md (newest section)"]


def check_limits(docs):
    problems = []
    for what, pattern, values, required, units in limits():
        stated = set()
        for name in LIMIT_DOCUMENTS:
            text = docs[name]
            for match in re.finditer(pattern, text):
                number = next(g for g in match.groups() if g is not None and g.isdigit())
                value = int(number) * (units[match.group(2)] if units else 1)
                stated.add(value)
                if value not in values:
                    problems.append(f"{name}:{line_of(text, match.start())}: {match.group(0)!r} ({what}) is none "
                                    f"of the code's: " + ", ".join(f"{v} = {c}" for v, c in values.items()))
        for value in sorted(values if required is None else required):
            if value not in stated:
                problems.append(f"{what}: no document states {value} ({values[value]})")
    return problems


def check_skips(docs):
    script = read("scripts", "test_fresh.sh")
    wine, anywhere = shell_array(script, "WINE_ALLOWED_SKIPS"), shell_array(script, "ANY_STEP_ALLOWED_SKIPS")
    wine = wine + shell_array(script, "SANITIZER_ALLOWED_SKIPS")  # a step's own list, as Wine's
    if not wine:
        return ["scripts/test_fresh.sh: no WINE_ALLOWED_SKIPS found"]
    text = docs["docs/testing.md"]
    listed = {}
    for heading_line, section in sections(text):
        if "WINE_ALLOWED_SKIPS" in section and not any("WINE_ALLOWED_SKIPS" in s for _, s in sections(section)[1:]):
            for item in re.split(r"\n(?=- )", section):
                opening = re.match(r"- `([^`]+)`", item)
                if opening:
                    listed[opening.group(1)] = item
    if not listed:
        return ["docs/testing.md: no section names WINE_ALLOWED_SKIPS and lists the skips"]
    problems = []
    for reason in sorted(set(wine) | set(anywhere)):
        if reason not in listed:
            problems.append(f"scripts/test_fresh.sh allows the skip {reason!r}; docs/testing.md does not list it")
    for reason in sorted(set(listed) - set(wine) - set(anywhere)):
        problems.append(f"docs/testing.md lists the skip {reason!r}; scripts/test_fresh.sh does not allow it")
    for reason in anywhere:
        if reason in listed and "any step" not in listed[reason].replace("\n", " "):
            problems.append(f"docs/testing.md: the skip {reason!r} is allowed in any step "
                            f"(ANY_STEP_ALLOWED_SKIPS); its item does not say so")
    return problems


CHECKS = [
    ("message texts", check_messages),
    ("signals", check_signals),
    ("limits", check_limits),
    ("skips", check_skips),
]


# --- README.md and README.ja.md ----------------------------------------------

# The sections of the two READMEs, in order: each English heading and its
# Japanese counterpart. A section added, moved or renamed in one README needs
# its counterpart in the other, and its line here.
README_SECTIONS = [
    ("Setting it up", "ソースから動かす（Debian）"),
    ("Getting it", "入手と準備"),
    ("Using it", "使い方"),
    ("Messages", "メッセージの意味と対処"),
    ("How it differs from a naive converter", "単純な変換ツールとの違い"),
    ("Building, tests, benchmark", "ビルド、テスト、ベンチマーク"),
    ("Licence", "ライセンス"),
]
SHELL_FENCES = {"sh", "bash", "shell", "console", "bat", "cmd", "powershell", "ps1"}


def readme_outline(text):
    """[(## heading, [command lines of its shell blocks, comments dropped])]."""
    outline = []
    prose, fenced = markdown_parts(text)
    headings = [(n, HEADING.match(line)) for n, line in prose if HEADING.match(line)]
    second = [(n, h.group(2)) for n, h in headings if len(h.group(1)) == 2]
    for index, (number, heading) in enumerate(second):
        end = second[index + 1][0] if index + 1 < len(second) else float("inf")
        commands = []
        for start, language, lines in fenced:
            if number < start < end and language.lower() in SHELL_FENCES:
                for _, line in lines:
                    command = re.sub(r"(^|\s)#.*", "", line).strip()
                    if command:
                        commands.append(command)
        outline.append((heading, commands))
    return outline


class DocumentDriftTest(unittest.TestCase):
    maxDiff = None

    def test_documents_agree_with_the_code(self):
        docs = documents()
        for what, check in CHECKS:
            with self.subTest(what):
                problems = check(docs)
                if problems:
                    self.fail(f"{what}: the documents and the code disagree:\n  " + "\n  ".join(problems))

    def test_readmes_have_the_same_sections_and_commands(self):
        english, japanese = readme_outline(read("README.md")), readme_outline(read("README.ja.md"))
        self.assertEqual([h for h, _ in english], [e for e, _ in README_SECTIONS],
                         "README.md's ## sections are not README_SECTIONS' English column")
        self.assertEqual([h for h, _ in japanese], [j for _, j in README_SECTIONS],
                         "README.ja.md's ## sections are not README_SECTIONS' Japanese column")
        for (heading, commands), (heading_ja, commands_ja) in zip(english, japanese):
            self.assertEqual(commands, commands_ja,
                             f"the commands of README.md's '{heading}' and README.ja.md's '{heading_ja}' differ")
        self.assertTrue(any(commands for _, commands in english), "README.md holds no shell block")


# --- The skips a single step allows ------------------------------------------

class StepSkipsTest(unittest.TestCase):
    """SANITIZER_ALLOWED_SKIPS (scripts/test_fresh.sh): each reason is one a
    test gives, and testing.md's item for it says it is the sanitizer
    step's alone."""

    def test_sanitizer_step_skips_are_given_and_described(self):
        reasons = shell_array(read("scripts", "test_fresh.sh"), "SANITIZER_ALLOWED_SKIPS")
        self.assertNotEqual(reasons, [], "scripts/test_fresh.sh: no SANITIZER_ALLOWED_SKIPS found")
        tests = "".join(read("tests", "e2e", os.path.basename(p))
                        for p in sorted(glob.glob(os.path.join(ROOT, "tests", "e2e", "*.py"))))
        testing = re.sub(r"\s+", " ", read("docs", "testing.md"))
        for reason in reasons:
            with self.subTest(reason=reason):
                self.assertTrue(reason in re.sub(r'"\s+"', "", tests), "no end-to-end test gives this reason")
                item = re.search(r"- `" + re.escape(reason) + r"`:(.*?)(?= - `|$)", testing)
                self.assertIsNotNone(item, "docs/testing.md lists no item for it")
                self.assertIn("sanitizer step only", item.group(1))


# --- Figures of speed and memory against the latest benchmark run ------------

def load_render_results():
    """bench/render_results.py, which renders bench/results.json."""
    import importlib.util
    spec = importlib.util.spec_from_file_location("render_results", os.path.join(ROOT, "bench", "render_results.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


# What a figure of speed or memory looks like in the documents: a ratio
# ("0.7 x", not "5 x 4 runs"), a rate, milliseconds, seconds with a decimal
# part, a resident size with one (integer sizes are the files' and the
# buffers', which the limits row holds), and a memory bound.
SPEED_AND_MEMORY = re.compile(
    r"(?<![\w.])(?:(?P<bound>under|within)\s+(?P<bound_value>\d+)\s?MiB\b"
    r"|(?P<value>\d+(?:\.\d+)?(?:-\d+(?:\.\d+)?)?)\s?(?P<unit>x(?!\s*\d)(?=\W)|GB/s|MB/s|ms\b)"
    r"|(?P<decimal>\d+\.\d+(?:-\d+\.\d+)?)\s?(?P<decimal_unit>s\b|MiB\b))")
# Every document the checks read (documents()): benchmark.md, the READMEs,
# behaviour.md and testing.md quote the benchmark; the others must not start
# to without the results behind them.
FIGURE_DOCUMENTS = ["docs/benchmark.md", "README.md", "README.ja.md", "docs/behaviour.md", "docs/testing.md",
                    "docs/building.md", "man/wav16.1.in", "CHANGELOG.md (newest section)"]
# benchmark.md's records of earlier one-off measurements (its section of that
# name, with its subsections): dated, not rerun, not the code's figures.
RECORDS_HEADING = "## Earlier measurements, not rerun"

# What the documents say of the latest run in words, and what must hold in
# bench/results.json for it: (document, the words, what, the test).
CLAIMS = [
    ("README.md", "faster than `dd` copies the file when both flush it to the disk, or neither",
     "wav16 under both dd conv=fdatasync and eatmydata dd",
     lambda r: flush_ratio(r) < 1 and r["ratio_cache"] < 1),
    ("README.ja.md", "`dd` でファイルをコピーするより速く終わります（どちらもディスクへのフラッシュまで待つとき、"
                     "またはどちらも待たないとき）",
     "wav16 under both dd conv=fdatasync and eatmydata dd",
     lambda r: flush_ratio(r) < 1 and r["ratio_cache"] < 1),
    ("docs/behaviour.md", "wav16 takes less time than `dd bs=1M conv=fdatasync` takes to copy the input",
     "wav16 under dd conv=fdatasync", lambda r: flush_ratio(r) < 1),
    ("docs/behaviour.md", "it takes less time than `dd` takes to copy the input, both when both flush their "
                          "outputs to the disk (`dd conv=fdatasync`) and when neither does",
     "wav16 under both dd conv=fdatasync and eatmydata dd",
     lambda r: flush_ratio(r) < 1 and r["ratio_cache"] < 1),
    ("README.md", "flat memory", "peak memory within 1 MiB across the canonical inputs",
     lambda r: max(canonical_rss(r)) - min(canonical_rss(r)) <= 1),
    ("docs/behaviour.md", "memory stays flat whatever the file size",
     "peak memory within 1 MiB across the canonical inputs",
     lambda r: max(canonical_rss(r)) - min(canonical_rss(r)) <= 1),
]


def flush_ratio(results):
    return next(c["ratio"] for c in results["commands"] if c["name"] == "dd_fdatasync")


def canonical_rss(results):
    return [entry["mib"] for entry in results["rss_mib"] if "stream" not in entry["what"]]


def flat(text):
    return re.sub(r"\s+", " ", text)


def speed_and_memory_figures(name, text):
    """(line, figure as "N unit") of every figure of speed or memory the
    document states by hand: in benchmark.md, outside the generated results
    and the records of earlier measurements."""
    if name == "docs/benchmark.md":
        render_results = load_render_results()
        block = render_results.block_of(text)
        text = text.replace(block, "\n" * block.count("\n"))
        start = text.find(RECORDS_HEADING)
        if start >= 0:
            following = re.search(r"^## ", text[start + len(RECORDS_HEADING):], re.M)
            end = start + len(RECORDS_HEADING) + following.start() if following else len(text)
            text = text[:start] + "\n" * text.count("\n", start, end) + text[end:]
    found = []
    for match in SPEED_AND_MEMORY.finditer(text):
        if match.group("bound"):
            figure = f"{match.group('bound')} {match.group('bound_value')} MiB"
        elif match.group("unit"):
            figure = f"{match.group('value')} {match.group('unit')}"
        else:
            figure = f"{match.group('decimal')} {match.group('decimal_unit')}"
        found.append((line_of(text, match.start()), figure))
    return found


class BenchmarkFiguresTest(unittest.TestCase):
    """Every figure of speed and memory the documents state comes from the
    latest run of bench/compare.sh: bench/results.json, rendered by
    bench/render_results.py into bench/results.md and docs/benchmark.md.
    A figure changed by hand in either, or typed into a document, fails."""

    maxDiff = None

    def setUp(self):
        self.render_results = load_render_results()
        self.results = self.render_results.load()

    def test_rendered_results_are_the_json_as_rendered(self):
        self.assertEqual(read("bench", "results.md"), self.render_results.results_md(self.results),
                         "bench/results.md is not bench/results.json rendered: run python3 bench/render_results.py")
        self.assertEqual(self.render_results.block_of(read("docs", "benchmark.md")),
                         "\n\n" + self.render_results.render(self.results) + "\n",
                         "docs/benchmark.md's results are not bench/results.json rendered: "
                         "run python3 bench/render_results.py")

    def test_results_say_what_was_measured_and_where(self):
        self.assertRegex(self.results["commit"], r"^[0-9a-f]{40}$")
        for key in ("processor", "kernel", "file_system"):
            self.assertNotIn(self.results[key], ("", "?"), key)
        self.assertGreater(self.results["cores"], 0)
        self.assertGreaterEqual(len(self.results["loads"]), 2)
        self.assertEqual(len(self.results["goals"]), 7)

    def test_every_figure_stated_is_one_of_the_results(self):
        docs = documents()
        results = flat(read("bench", "results.md"))
        problems = []
        counted = 0
        for name in FIGURE_DOCUMENTS:
            for number, figure in speed_and_memory_figures(name, docs[name]):
                counted += 1
                if figure not in results:
                    problems.append(f"{name}:{number}: {figure!r} is no figure of bench/results.md "
                                    f"(rerun bash bench/compare.sh, or quote the results)")
        self.assertEqual(problems, [])
        # The goals at least: 0.7 x, 0.9 x, 8 MiB, 1 MiB, 3 x, 4 GB/s.
        self.assertGreaterEqual(counted, 6, "the recognition of figures is broken")

    def test_what_the_documents_say_in_words_holds(self):
        docs = documents()
        for name, words, what, holds in CLAIMS:
            with self.subTest(document=name, words=words):
                self.assertTrue(words in flat(docs[name]), f"{name} no longer says {words!r}: update CLAIMS")
                self.assertTrue(holds(self.results), f"{name} says {words!r}; bench/results.json does not "
                                                     f"bear it out ({what})")


if __name__ == "__main__":
    unittest.main()
