"""The hardening flags docs/building.md names are on the real compile and link
lines of every build it speaks of.

Each build is configured as its script configures it (build/, build-asan/,
build-fuzz/, build-win/), in a scratch folder, and its build.ninja read: every
C++ compilation and every executable's link, exactly as Ninja would run them.
A flag the compiler refused when CMake checked it is simply left out of
those lines, with no message; only this shows it. The flags are read from
the Hardening section of docs/building.md, so that the document and the
build cannot drift apart."""

import os
import re
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
BUILDING = os.path.join(ROOT, "docs", "building.md")
FORTIFY = "-D_FORTIFY_SOURCE=2"

# The builds the documentation speaks of, as scripts/test_native.sh,
# test_sanitize.sh, test_fuzz.sh and build_windows.sh configure them; the
# benchmark too, as "every target" includes it. Whether each gets
# -D_FORTIFY_SOURCE=2. The Release build is configured with a weaker level
# in the environment's flags, which the build must replace.
LINUX_BUILDS = [
    {"name": "Release (build/, and the benchmark)", "fortify": True,
     "args": ["-DCMAKE_BUILD_TYPE=Release", "-DWAV16_BUILD_BENCH=ON"],
     "env": {"CXXFLAGS": "-D_FORTIFY_SOURCE=1"}},
    {"name": "Debug", "fortify": False, "args": ["-DCMAKE_BUILD_TYPE=Debug"]},
    {"name": "sanitizers (build-asan/)", "fortify": False,
     "args": ["-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DCMAKE_CXX_COMPILER=clang++", "-DWAV16_SANITIZE=ON"]},
    {"name": "fuzzer (build-fuzz/)", "fortify": False,
     "args": ["-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DCMAKE_CXX_COMPILER=clang++", "-DWAV16_FUZZ=ON",
              "-DWAV16_BUILD_TESTS=OFF"]},
]
WINDOWS_BUILD = {"name": "Windows (build-win/)",
                 "args": ["-DCMAKE_BUILD_TYPE=Release",
                          "-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(ROOT, "cmake", "toolchain-mingw64.cmake")]}


def hardening_paragraph():
    """The paragraph of docs/building.md's Hardening section that lists the
    Linux flags, on one line."""
    with open(BUILDING, encoding="utf-8") as f:
        text = f.read()
    section = re.search(r"^### Hardening\n(.*?)(?=^#)", text, re.M | re.S).group(1)
    for paragraph in section.split("\n\n"):
        if "On Linux" in paragraph:
            return " ".join(paragraph.split())
    raise AssertionError("docs/building.md's Hardening section has no paragraph about Linux")


def documented_flags(paragraph):
    """The flags in the paragraph's code spans: (compile flags, link flags)."""
    flags = [word for span in re.findall(r"`([^`]*)`", paragraph) for word in span.split()
             if word.startswith("-")]
    return [f for f in flags if not f.startswith("-Wl,")], [f for f in flags if f.startswith("-Wl,")]


def configure(build, scratch):
    """Configures `build` in a folder of `scratch`; returns its build.ninja's
    statements as (rule, variables), one per line Ninja would run."""
    folder = os.path.join(scratch, re.sub(r"\W+", "-", build["name"]))
    env = {k: v for k, v in os.environ.items() if k not in ("CXXFLAGS", "LDFLAGS", "CXX", "CPPFLAGS")}
    env.update(build.get("env", {}))
    result = subprocess.run(["cmake", "-S", ROOT, "-B", folder, "-G", "Ninja", *build["args"]],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, timeout=300)
    if result.returncode != 0:
        raise AssertionError("configuring %s failed:\n%s" % (build["name"], result.stdout.decode(errors="replace")))
    statements = []
    with open(os.path.join(folder, "build.ninja"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("build "):
                rule = line.split(":", 1)[1].split()[0] if ": " in line else ""
                statements.append((rule, line.split(":", 1)[0][len("build "):], {}))
            elif line.startswith("  ") and " = " in line and statements:
                key, value = line.strip().split(" = ", 1)
                statements[-1][2][key] = value
    return statements


def compile_lines(statements):
    """(output, arguments) of every C++ compilation, in command line order."""
    return [(output, (v.get("DEFINES", "") + " " + v.get("INCLUDES", "") + " " + v.get("FLAGS", "")).split())
            for rule, output, v in statements if rule.startswith("CXX_COMPILER__")]


def link_lines(statements):
    """(output, arguments) of every executable's link."""
    return [(output, (v.get("FLAGS", "") + " " + v.get("LINK_FLAGS", "")).split())
            for rule, output, v in statements if rule.startswith("CXX_EXECUTABLE_LINKER__")]


def fortify_level(arguments):
    """The -D_FORTIFY_SOURCE the compiler ends up with: the last -D or -U of
    it on the line, or None."""
    level = None
    for argument in arguments:
        if argument == "-U_FORTIFY_SOURCE":
            level = None
        elif argument.startswith("-D_FORTIFY_SOURCE"):
            level = argument
    return level


class HardeningFlagsTest(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.paragraph = hardening_paragraph()
        cls.compile_flags, cls.link_flags = documented_flags(cls.paragraph)

    def test_the_document_lists_the_flags(self):
        # The list read from the document is the one the checks below use:
        # it must be read at all, with the checked C library calls and both
        # linker flags in it.
        self.assertIn("-fstack-protector-strong", self.compile_flags)
        self.assertIn(FORTIFY, self.compile_flags)
        self.assertEqual(self.link_flags, ["-Wl,-z,relro", "-Wl,-z,now"])
        # And the exceptions checked below are the ones it states.
        self.assertIn("a position-independent executable", self.paragraph)
        self.assertIn("not in Debug builds", self.paragraph)
        self.assertIn("nor in the sanitizer and fuzzer builds", self.paragraph)

    def test_linux_builds(self):
        with tempfile.TemporaryDirectory(prefix="wav16-hardening-") as scratch:
            for build in LINUX_BUILDS:
                with self.subTest(build["name"]):
                    statements = configure(build, scratch)
                    compiles, links = compile_lines(statements), link_lines(statements)
                    self.assertIn("CMakeFiles/wav16.dir/front/main_posix.cpp.o", [o for o, _ in compiles])
                    self.assertIn("wav16", [o for o, _ in links])
                    expected = [f for f in self.compile_flags if f != FORTIFY]
                    for output, arguments in compiles:
                        self.assertEqual([f for f in expected if f not in arguments], [],
                                         "flags missing from the compilation of %s" % output)
                        # A static library's objects are position-independent
                        # code (-fPIC), which a position-independent
                        # executable can link too.
                        self.assertTrue({"-fPIE", "-fPIC"} & set(arguments),
                                        "the compilation of %s is not position-independent" % output)
                        self.assertEqual(fortify_level(arguments), FORTIFY if build["fortify"] else None,
                                         "the checked C library calls in the compilation of %s" % output)
                    for output, arguments in links:
                        self.assertEqual([f for f in self.link_flags + ["-pie"] if f not in arguments], [],
                                         "flags missing from the link of %s" % output)

    def test_windows_build_has_no_stack_protector(self):
        # docs/building.md: wav16.exe is built without it, so that it
        # imports KERNEL32 and msvcrt alone.
        with tempfile.TemporaryDirectory(prefix="wav16-hardening-") as scratch:
            statements = configure(WINDOWS_BUILD, scratch)
        lines = compile_lines(statements) + link_lines(statements)
        self.assertIn("wav16.exe", [o for o, _ in link_lines(statements)])
        self.assertEqual([(output, a) for output, arguments in lines for a in arguments
                          if a.startswith("-fstack-protector")], [])


if __name__ == "__main__":
    unittest.main()
