"""The code as the compiler reads it, for the checks that compare the
documents with it (test_doc_drift.py).

- source_text(): a source file with its comments gone and its preprocessor
  conditionals resolved, by the compiler's own preprocessor, with the
  definitions CMakeLists.txt gives the library on that platform. Macros stay
  unexpanded, so the text still reads SIGINT, not 2; only the file's own
  lines are kept, not those of what it includes.
- constant_values(): the values of named constants, from a probe the
  compiler builds: a translation unit that includes the file defining each
  constant (a .cpp file too, so that its anonymous namespace is in scope) and
  copies the constant into a variable whose initial value the compiler
  writes into its assembly output. Nothing is linked or run.

A file named *_win32.* is read by the mingw-w64 compiler, with the Windows
definitions; every other file by the system's g++, with the Linux ones.
The compilers read from a pipe and write to one: no file is left anywhere
(their own temporary files go to TMPDIR).
"""

import hashlib
import os
import re
import shutil
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
CODE_FOLDERS = ["common", "console", "convert", "front"]

# platform: (compiler, its Debian package)
COMPILERS = {"posix": ("g++", "g++"), "win32": ("x86_64-w64-mingw32-g++", "g++-mingw-w64-x86-64")}

# The root the functions read: the checkout, or a scratch copy of it
# (reading_root()). What the compiler gave is kept, keyed by the bytes it
# read: the file, every header of the code and CMakeLists.txt.
state = {"root": os.path.dirname(os.path.dirname(HERE)), "cache": {}}


def root():
    return state["root"]


class reading_root:
    """with reading_root(folder): the functions read that tree instead."""

    def __init__(self, folder):
        self.folder = folder

    def __enter__(self):
        self.saved = state["root"]
        state["root"] = self.folder
        return self

    def __exit__(self, *exc):
        state["root"] = self.saved


def digest(relative):
    """What the compiler's view of a file depends on: its bytes, those of
    every header of the code, and CMakeLists.txt's definitions."""
    hashed = hashlib.sha256()
    for path in [relative, "CMakeLists.txt"] + [p for p in c_sources() if p.endswith(".h")]:
        with open(os.path.join(root(), path), "rb") as f:
            hashed.update(path.encode() + b"\0" + f.read() + b"\0")
    return hashed.hexdigest()


def platform_of(path):
    return "win32" if re.search(r"_win32\.\w+$", path) else "posix"


def compiler(platform):
    program, package = COMPILERS[platform]
    if shutil.which(program) is None:
        raise AssertionError(f"{program} is missing: Debian package {package} "
                             f"(bash scripts/install_deps.sh test installs it)")
    return program


def cmake_definitions():
    """{platform: ["-DNAME=VALUE", ...]}: target_compile_definitions of
    wav16_core in CMakeLists.txt, those under if(WIN32) for Windows, those
    under its else() for Linux, the others for both."""
    with open(os.path.join(root(), "CMakeLists.txt"), encoding="utf-8") as f:
        text = f.read()
    found = {"posix": [], "win32": []}
    stack = []  # per open if(): "win32", "posix" or None (both)
    for match in re.finditer(r"^\s*(if|else|endif)\s*\((.*?)\)\s*$|target_compile_definitions\(\s*wav16_core\s+"
                             r"(?:PUBLIC|PRIVATE|INTERFACE)\s+([^)]*)\)", text, re.M | re.S):
        keyword, condition, definitions = match.groups()
        if keyword == "if":
            stack.append("win32" if condition.strip() == "WIN32" else None)
        elif keyword == "else" and stack and stack[-1]:
            stack[-1] = "posix" if stack[-1] == "win32" else "win32"
        elif keyword == "endif" and stack:
            stack.pop()
        elif definitions:
            platforms = [p for p in stack if p]
            for platform in ([platforms[-1]] if platforms else found):
                found[platform] += ["-D" + d for d in definitions.split()]
    return found


def run_compiler(platform, arguments, source=None):
    command = [compiler(platform), "-std=c++17", "-Wall", "-Wextra", "-Wpedantic", "-I", root(),
               *cmake_definitions()[platform], *arguments]
    result = subprocess.run(command, input=source, capture_output=True, encoding="utf-8", errors="surrogateescape",
                            timeout=120)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(command)} failed:\n{result.stderr[-3000:]}")
    return result.stdout


def source_text(relative, platform=None):
    """The file's own lines as the compiler reads them (for a platform, by
    default the one its name says): comments blanked, lines a conditional
    leaves out empty, directives gone, line numbers kept."""
    platform = platform or platform_of(relative)
    key = ("text", relative, platform, digest(relative))
    if key not in state["cache"]:
        path = os.path.join(root(), relative)
        # Conditionals and includes resolved, macros left as written...
        directives = run_compiler(platform, ["-E", "-fdirectives-only", path])
        # ...then comments removed, the input taken as preprocessed already.
        tokens = run_compiler(platform, ["-x", "c++", "-E", "-fpreprocessed", "-"], directives)
        with open(path, encoding="utf-8") as f:
            lines = [""] * (f.read().count("\n") + 1)
        own, number = False, 0
        for line in tokens.split("\n"):
            marker = re.match(r'^# (\d+) "(.*)"', line)
            if marker:
                own, number = marker.group(2) == path, int(marker.group(1))
                continue
            if own and 0 < number <= len(lines):
                lines[number - 1] = line
            number += 1
        state["cache"][key] = "\n".join(lines)
    return state["cache"][key]


def c_sources(platform=None):
    """The code's files (relative paths), those one platform builds if given."""
    found = []
    for folder in CODE_FOLDERS:
        for path in sorted(os.listdir(os.path.join(root(), folder))):
            if not re.search(r"\.(?:cpp|h)$", path):
                continue
            other = {"posix": "_win32", "win32": "_posix"}.get(platform)
            if other and re.search(rf"{other}\.\w+$", path):
                continue
            found.append(f"{folder}/{path}")
    return found


def definition(name):
    return re.compile(rf"\b(?:const|constexpr)\b[^;{{}}()]*?\b{name}\s*(?:\[[^\]]*\])?\s*=(?!=)")


PROBE_HELPERS = """
template <unsigned long N> struct wav16_probe_values { long long values[N]; };
template <typename T, unsigned long N> constexpr wav16_probe_values<N> wav16_probe(const T (&list)[N]) {
    wav16_probe_values<N> out{};
    for (unsigned long i = 0; i < N; ++i) out.values[i] = static_cast<long long>(list[i]);
    return out;
}
template <typename T> constexpr wav16_probe_values<1> wav16_probe(const T &value) {
    return {{static_cast<long long>(value)}};
}
"""
DATA = re.compile(r"^\s+\.(?:quad|xword|8byte|zero)\s+(-?\d+)\s*$")


def probe(platform, relative, names):
    """{name: [values]} of constants one file defines (a scalar: one value),
    as the compiler evaluates them."""
    lines = [f'#include "{os.path.join(root(), relative)}"', PROBE_HELPERS]
    lines += [f"extern constexpr auto wav16_probe_{n} = wav16_probe({n});" for n in names]
    assembly = run_compiler(platform, ["-x", "c++", "-S", "-O0", "-o", "-", "-"], "\n".join(lines) + "\n")
    values = {}
    for name in names:
        found = re.search(rf"^wav16_probe_{name}:\s*\n((?:[ \t]+\.\w+[^\n]*\n)+)", assembly, re.M)
        if not found:
            raise AssertionError(f"{relative}: the probe of {name} left no value in the compiler's output")
        values[name] = []
        for line in found.group(1).split("\n"):
            data = DATA.match(line)
            if not data:
                break
            if ".zero" in line:
                values[name] += [0] * (int(data.group(1)) // 8)
            else:
                values[name].append(int(data.group(1)))
    return values


def constant_values(platform, names):
    """{name: [(file, [values])]}: each definition of each constant the
    files of a platform hold, as the compiler reads them; a definition in a
    comment is none, one a conditional leaves out fails the probe."""
    wanted = {}
    for relative in c_sources(platform):
        with open(os.path.join(root(), relative), encoding="utf-8") as f:
            raw = f.read()
        candidates = [n for n in names if definition(n).search(raw)]
        defined = [n for n in candidates if definition(n).search(source_text(relative, platform))]
        if defined:
            wanted[relative] = defined
    found = {name: [] for name in names}
    for relative, defined in wanted.items():
        key = ("values", relative, platform, tuple(defined), digest(relative))
        if key not in state["cache"]:
            state["cache"][key] = probe(platform, relative, defined)
        for name, values in state["cache"][key].items():
            found[name].append((relative, values))
    return found
