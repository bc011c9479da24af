"""The documents against the code, where a document names something the code
defines: each row of CHECKS reads both sides and fails, saying where, when
they disagree. And README.md against README.ja.md: the same sections in the
same order, with the same commands.

The documents read (documents()): README.md, README.ja.md, docs/*.md, the man
page (man/wav16.1.in) and the newest section of CHANGELOG.md, the one a
release is about; the older sections tell what held then. The code is read
as the compiler reads it (code_probe.py): the sources without their comments
and with their preprocessor conditionals resolved, the constants' values
from a probe the compiler builds, so that a name left in a comment or under
an #ifdef the build leaves out counts for nothing. Each row says which of
them it reads:

| what | in the documents | in the code |
| --- | --- | --- |
| message texts | every code span, and every line of a fenced block, of three Japanese characters or more, but a file name; in the man page every line of Japanese (a `.ds` string's value) | the texts of console/console_text.cpp, each decoded from its code page 932 bytes and from its UTF-8 bytes (the two must read the same), the dialog's strings (front/file_choice_win32.cpp) and the version information (resources/wav16.rc); %s stands for one file name as the documents write one (NAME: `X`, `X.wav`, `C:\\rec\\take1.wav`), never for words around it, and a text's fixed part may stand alone |
| signals | behaviour.md's section that names SIGRTMIN (the signal rule), and in every document each list of signals that holds a fault signal | GUARDED_SIGNALS as the compiler builds it, and the real-time range (convert/file_ops_posix.cpp), SIGXFSZ ignored there; the fault signals are the rest of those whose default ends a Linux process, SIGKILL aside |
| limits | "N bytes", "N UTF-16 units", "N KiB/MiB", "N ... names" (and their Japanese forms) in the READMEs, behaviour.md, building.md, the man page and the CHANGELOG's newest section | each figure sits in a phrase of LIMITS, whose row names the constant that sentence states; compared with that constant's value as the compiler evaluates it, on the platform the sentence is about |
| skips | the list items of testing.md's section that names WINE_ALLOWED_SKIPS, each opening with its reason in backticks | WINE_ALLOWED_SKIPS, SANITIZER_ALLOWED_SKIPS and ANY_STEP_ALLOWED_SKIPS in scripts/test_fresh.sh |

Each kind of drift these checks once let through is planted in a copy of
the checkout (PLANTS), and the check must report it.
"""

import glob
import os
import re
import shlex
import shutil
import signal
import tempfile
import unittest

import code_probe
from code_probe import constant_values, source_text
from test_doc_links import HEADING, markdown_parts, paragraphs

HERE = os.path.dirname(os.path.abspath(__file__))
# The checkout. The checks read it through read(), documents() and
# code_probe, which PlantedDriftTest points at a copy (code_probe.reading_root).
ROOT = os.path.dirname(os.path.dirname(HERE))
CODE_FOLDERS = code_probe.CODE_FOLDERS

CODE_SPAN = re.compile(r"(`+)(.+?)\1", re.S)
JAPANESE = "\u3005\u3040-\u30ff\u3400-\u9fff\uff66-\uff9f"
JAPANESE_RUN = re.compile(f"[{JAPANESE}]")
FILE_NAME = re.compile(r"\.[A-Za-z0-9]{1,4}$|<")


def read(*parts):
    with open(os.path.join(code_probe.root(), *parts), encoding="utf-8") as f:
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
    for path in sorted(glob.glob(os.path.join(code_probe.root(), "docs", "*.md"))):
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
    source = source_text("console/console_text.cpp")
    body = re.search(r"TEXTS\[TEXT_COUNT\]\s*=\s*\{(.*?)\n\};", source, re.S).group(1)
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
    dialog = source_text("front/file_choice_win32.cpp")
    for literal in re.findall(r'L"((?:[^"\\]|\\.)*)"', dialog):
        decoded = re.sub(r"\\u([0-9a-fA-F]{4})", lambda m: chr(int(m.group(1), 16)), literal)
        texts += [piece for piece in decoded.split("\\0") if piece]
    texts += re.findall(r'VALUE\s+"\w+",\s*"([^"]*)"', read("resources", "wav16.rc"))
    return texts


# A file name as the documents write one where a text has %s: a path of
# segments without blanks or parentheses ending in a name that is either
# free of Japanese (`X`, `abc`, `X.wav`, `C:\rec\take1.wav`) or ends in an
# extension (`録音.wav`). It never takes in the words of the text around it.
NAME = (rf"(?:[A-Za-z]:)?[/\\]?(?:[^\s()/\\]+[/\\])*"
        rf"(?:[^\s()/\\]+\.[A-Za-z0-9]{{1,4}}|[^\s()/\\{JAPANESE}]+)")


def quote_matches(quote, template):
    """Whether a document's quote is the text: whole, with one file name for
    %s (NAME: `X.wav` in the documents), or one of its fixed parts alone."""
    fixed = [part.rstrip("\n") for part in template.split("%s")]
    whole = "%s".join(fixed)
    pattern = f"(?:{NAME})".join(re.escape(part) for part in whole.split("%s"))
    if re.fullmatch(pattern, quote):
        return True
    return any(quote and part.rstrip("(: ").rstrip() == quote.rstrip(": ").rstrip() for part in fixed)


def code_constant(name, platform="posix"):
    """The value of a constant of the code as the compiler evaluates it on a
    platform; every definition (one per platform's file) must agree."""
    return constant_and_files(name, platform)[0]


def constant_and_files(name, platform="posix"):
    """(value, the files defining it) of a constant, as code_constant()."""
    definitions = constant_values(platform, [name])[name]
    values = {tuple(v) for _, v in definitions}
    if len(values) != 1 or len(definitions[0][1]) != 1:
        raise AssertionError(f"the code defines {name} ({platform}) as "
                             f"{[(f, v) for f, v in definitions] or 'nothing'}; one value was expected")
    return definitions[0][1][0], ", ".join(f for f, _ in definitions)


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


def signal_name(number):
    """The name of a Linux signal number, as this system's C library numbers them."""
    try:
        name = signal.Signals(number).name
    except ValueError:
        return f"signal {number}"
    return SIGNAL_ALIASES.get(name, name)


def code_signals():
    """(guarded, real-time range guarded, SIGXFSZ ignored, fault signals):
    GUARDED_SIGNALS as the compiler builds it, the rest from the source as
    the compiler reads it (no comments, conditionals resolved)."""
    definitions = constant_values("posix", ["GUARDED_SIGNALS"])["GUARDED_SIGNALS"]
    if len(definitions) != 1:
        raise AssertionError(f"GUARDED_SIGNALS is defined in {[f for f, _ in definitions] or 'no file'}; "
                             f"one file was expected")
    path, numbers = definitions[0]
    guarded = {signal_name(n) for n in numbers}
    source = source_text(path)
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


# The figures of the code that the documents state. Each kind: what it is,
# the form of such a figure in the documents (its number the first group, a
# unit the second when there are units, {unit: bytes}), and its rows: the
# constant (an expression of the code's constants, on a platform, "posix" or
# "win32") and the phrases that state it, {} for the number. Every figure of
# a kind the documents hold must sit in a phrase of a row, and so is compared
# with the constant its sentence is about, not with any constant of that
# size; every row must be stated somewhere. A sentence reworded or a figure
# added needs its phrase here.
LIMITS = [
    ("the longest line read at the prompt", r"\b(\d{4,5})[ -]?(?:bytes?\b|バイト)", {}, [
        ("LINE_BUFFER_SIZE - 1", "posix", ["makes longer than {} bytes", "at the prompt longer than {} bytes"]),
    ]),
    ("the longest names on Linux", r"\b(2\d\d)[ -]?(?:bytes?\b|バイト)", {}, [
        ("MAX_OUTPUT_NAME_LENGTH", "posix", ["over {} bytes on Linux", "longer than {} bytes on Linux"]),
        ("MAX_INPUT_NAME_LENGTH", "posix", ["(`X` longer than {} bytes)"]),
    ]),
    ("the longest names on Windows", r"\b(2\d\d)\s?(?:UTF-16\s+units|units\b|文字)", {}, [
        ("MAX_OUTPUT_NAME_LENGTH", "win32", ["bytes on Linux, {} UTF-16 units on Windows",
                                             "longer than {} UTF-16 units on Windows",
                                             "may be up to {} UTF-16 units long", "フルパスが {}文字を超えて"]),
        # MAX_PATH, one more than the longest name.
        ("MAX_OUTPUT_NAME_LENGTH + 1", "win32", ["is {} UTF-16 units or longer"]),
    ]),
    ("the longest path the dialog hands back", r"\b(\d{5})\s?(?:UTF-16\s+units|units\b)", {}, [
        ("DIALOG_NAME_UNITS - 1", "win32", ["can hand back ({} units)"]),
    ]),
    ("sizes of the buffers and pieces", r"\b(\d+)\s?(KiB|MiB)\b(?!\s+(?:input|file|recording|WAV))",
     {"KiB": 1024, "MiB": 1024 * 1024}, [
        ("WAV_TRAILER_WINDOW", "posix", ["Within the last {} MiB of the file", "reads those {} MiB once"]),
        ("WAV_TRAILER_CHAIN_BITS_SIZE", "posix", ["take a fixed {} MiB buffer"]),
        ("WRITE_BACK_LAG", "posix", ["{} MiB behind the last write"]),
        ("BLOCK_SAMPLES * 3", "posix", ["reads of {} KiB"]),
        ("OUTPUT_BLOCK_BYTES", "posix", ["writes of whole {} MiB pieces at {} MiB boundaries"]),
    ]),
    ("leftover temporary names tried", r"\b(\d+)\s+\[?(?:(?:leftover|left-over|temporary|file)\s+){0,3}names?\b", {}, [
        ("TEMP_NAME_ATTEMPTS", "posix", ["up to {} names for each output", "all {} [temporary names]"]),
        ("TEMP_NAME_ATTEMPTS", "win32", ["up to {} names for each output", "all {} [temporary names]"]),
    ]),
]

LIMIT_DOCUMENTS = ["README.md", "README.ja.md", "docs/behaviour.md", "docs/building.md", "man/wav16.1.in",
                   "CHANGELOG.md (newest section)"]


def limit_value(expression, platform):
    """(value, 'EXPRESSION (files, platform)') of a row's constant."""
    files = []

    def value(match):
        number, where = constant_and_files(match.group(0), platform)
        files.append(where)
        return str(number)

    python = re.sub(r"\b[A-Z][A-Z0-9_]+\b", value, expression).replace("/", "//")
    where = f"{expression} ({', '.join(dict.fromkeys(files))}, {'Windows' if platform == 'win32' else 'Linux'})"
    return eval(python, {"__builtins__": {}}), where


def phrase_pattern(phrase):
    parts = [re.sub(r"\\ ", r"\\s+", re.escape(part)) for part in phrase.split("{}")]
    return re.compile(r"\s*(\d+)\s*".join(parts))


def check_limits(docs):
    problems = []
    for what, form, units, rows in LIMITS:
        figure = re.compile(form)
        values = [limit_value(expression, platform) for expression, platform, _ in rows]
        stated = set()
        for name in LIMIT_DOCUMENTS:
            text = docs[name]
            tied = set()
            for index, (_, _, phrases) in enumerate(rows):
                value, where = values[index]
                for phrase in phrases:
                    for match in phrase_pattern(phrase).finditer(text):
                        for group in range(1, len(match.groups()) + 1):
                            start = match.start(group)
                            written = figure.match(text, start)
                            place = f"{name}:{line_of(text, start)}"
                            if not written:
                                problems.append(f"{place}: {match.group(0)!r} holds no figure of {what}")
                                continue
                            tied.add(start)
                            stated.add(index)
                            number = int(written.group(1)) * (units[written.group(2)] if units else 1)
                            if number != value:
                                problems.append(f"{place}: {written.group(0)!r} ({what}, \"{phrase}\") is "
                                                f"{where}, which the code makes {value}, not {number}")
            for written in figure.finditer(text):
                if written.start() not in tied:
                    problems.append(f"{name}:{line_of(text, written.start())}: {written.group(0)!r} ({what}) is in "
                                    f"no phrase of LIMITS, which ties each figure to the constant it states")
        for index, (_, _, phrases) in enumerate(rows):
            if index not in stated:
                problems.append(f"{what}: no document states {values[index][1]} = {values[index][0]} "
                                f"in the words LIMITS gives: {phrases}")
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


# --- Drifts the checks must report -------------------------------------------

# Each: what drifts, the check that must report it, the file changed (of the
# code or of the documents), the changes ((old, new), each old text found
# and its first occurrence replaced) and the problem reported (a pattern).
PLANTS = [
    ("a guarded signal's entry commented out", "signals", "convert/file_ops_posix.cpp",
     [("\n                               SIGPWR,\n", "\n                               // SIGPWR,\n")],
     r"the code leaves uncaught \[[^\]]*'SIGPWR'"),
    ("a guarded signal's entry removed, its #ifdef left", "signals", "convert/file_ops_posix.cpp",
     [("#ifdef SIGPWR\n                               SIGPWR,\n#endif\n", "#ifdef SIGPWR\n#endif\n")],
     r"the code leaves uncaught \[[^\]]*'SIGPWR'"),
    ("a guarded signal's entry in a conditional the build leaves out", "signals", "convert/file_ops_posix.cpp",
     [("#ifdef SIGPWR\n", "#ifdef WAV16_NEVER_DEFINED\n")],
     r"the code leaves uncaught \[[^\]]*'SIGPWR'"),
    ("the completion text without its ファイル in the code, both encodings", "message texts",
     "console/console_text.cpp",
     [(r'"\x83t\x83@\x83" "C\x83\x8b\x82\xcc\x95\xcf', r'"\x82\xcc\x95\xcf'),
      (r'"\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab\xe3\x81\xae\xe5\xa4\x89', r'"\xe3\x81\xae\xe5\xa4\x89')],
     r"`X\.wavファイルの変換が完了しました` is not a text of the tool"),
    ("a word added after the name in one document", "message texts", "docs/behaviour.md",
     [("`X.wavファイルの変換が完了しました`", "`X.wav音声ファイルの変換が完了しました`")],
     r"docs/behaviour\.md:\d+: `X\.wav音声ファイルの変換が完了しました` is not a text of the tool"),
    ("WRITE_BACK_LAG doubled in the code only, to the size of no other constant", "limits",
     "convert/wav_convert.cpp", [("WRITE_BACK_LAG = 4ull", "WRITE_BACK_LAG = 8ull")],
     r"docs/behaviour\.md:\d+: '4 MiB' \(sizes of the buffers and pieces, \"\{\} MiB behind the last write\"\) "
     r"is WRITE_BACK_LAG \(convert/wav_convert\.cpp, Linux\), which the code makes 8388608, not 4194304"),
    ("WRITE_BACK_LAG doubled in the code only, to another constant's size", "limits",
     "convert/wav_convert.cpp", [("WRITE_BACK_LAG = 4ull * 1024 * 1024", "WRITE_BACK_LAG = 16ull * 1024 * 1024")],
     r"is WRITE_BACK_LAG \(convert/wav_convert\.cpp, Linux\), which the code makes 16777216, not 4194304"),
    ("a figure in a sentence LIMITS does not know", "limits", "docs/behaviour.md",
     [("for each output, and", "for each output (4 MiB of names), and")],
     r"docs/behaviour\.md:\d+: '4 MiB' \(sizes of the buffers and pieces\) is in no phrase of LIMITS"),
]


def copied_out(folder, names):
    """What the copy of the checkout leaves out: Git's folder, the build and
    test folders, the packages, the benchmark's output, and any folder that
    holds TMPDIR (where the copy goes)."""
    top = os.path.abspath(folder) == os.path.abspath(code_probe.root())
    scratch = os.path.realpath(tempfile.gettempdir())

    def holds_scratch(name):
        full = os.path.realpath(os.path.join(folder, name))
        return os.path.commonpath([full, scratch]) == full

    return [n for n in names if n == "__pycache__" or top and (n == ".git" or n.startswith("build") or n == "dist")
            or os.path.join(os.path.basename(folder), n) == os.path.join("bench", "out") or holds_scratch(n)]


class PlantedDriftTest(unittest.TestCase):
    maxDiff = None

    def test_each_planted_drift_is_reported(self):
        """Each drift of PLANTS, made in a copy of the checkout (under TMPDIR),
        is reported by its check, and the unchanged copy passes every check:
        comments, conditionals, a name pattern and a pool of sizes cannot
        hide a drift from them."""
        checks = dict(CHECKS)
        with tempfile.TemporaryDirectory() as scratch:
            pristine = os.path.join(scratch, "pristine")
            shutil.copytree(code_probe.root(), pristine, ignore=copied_out)
            with code_probe.reading_root(pristine):
                docs = documents()
                for what, check in CHECKS:
                    with self.subTest(f"the unchanged copy: {what}"):
                        self.assertEqual(check(docs), [])
            for index, (what, check, path, changes, expected) in enumerate(PLANTS):
                with self.subTest(what):
                    tree = os.path.join(scratch, f"plant-{index}")
                    shutil.copytree(pristine, tree)
                    with open(os.path.join(tree, path), encoding="utf-8") as f:
                        text = f.read()
                    for old, new in changes:
                        self.assertIn(old, text, f"{path} no longer holds the text this plant changes")
                        text = text.replace(old, new, 1)
                    with open(os.path.join(tree, path), "w", encoding="utf-8") as f:
                        f.write(text)
                    with code_probe.reading_root(tree):
                        problems = checks[check](documents())
                    reported = "\n  ".join(problems)
                    self.assertTrue(any(re.search(expected, p) for p in problems),
                                    f"{check}: {expected!r} not among the problems reported:\n  {reported}")
                    shutil.rmtree(tree)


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
    found = importlib.util.spec_from_file_location("render_results", os.path.join(ROOT, "bench", "render_results.py"))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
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
