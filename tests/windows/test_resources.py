"""The resources linked into wav16.exe, read back from the built file with
pefile: the version information carries the project's version and the
names Explorer shows, the manifest is well-formed and asks for what the
tool needs (and no more), the icon has its sizes, the PE header has no
time stamp, the exe imports only KERNEL32 and msvcrt, and asks for ASLR with
high entropy and NX. The icon in the repository is the one its script draws.

    WAV16_BUILD=build-win python3 -m unittest -v test_resources
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

import pefile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
BUILD = os.environ.get("WAV16_BUILD") or os.path.join(ROOT, "build-win")

ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"
WINDOWS_SETTINGS_2005 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
WINDOWS_SETTINGS_2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"
WINDOWS_10_AND_11 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"


def project_version():
    """The version CMake configured the build with: project() in CMakeLists.txt."""
    with open(os.path.join(BUILD, "CMakeCache.txt")) as f:
        return re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.*)$", f.read(), re.M).group(1)


def resources(pe, type_id):
    """{resource id: [data of each language]} of one resource type."""
    found = {}
    directory = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for entry in directory.entries if directory is not None else []:
        if entry.id != type_id:
            continue
        for item in entry.directory.entries:
            found[item.id] = [pe.get_data(lang.data.struct.OffsetToData, lang.data.struct.Size)
                              for lang in item.directory.entries]
    return found


class ResourcesTest(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.pe = pefile.PE(os.path.join(BUILD, "wav16.exe"))
        cls.version = project_version()

    def test_version_information(self):
        strings = {}
        for info in self.pe.FileInfo:
            for entry in info:
                for table in getattr(entry, "StringTable", []):
                    strings[table.LangID.decode()] = {k.decode(): v.decode() for k, v in table.entries.items()}
        self.assertEqual(strings, {"041104B0": {
            "FileDescription": "24bit WAVを16bit WAVに変換",
            "FileVersion": self.version,
            "InternalName": "wav16",
            "LegalCopyright": "Copyright (c) 2026 The wav16 authors",
            "OriginalFilename": "wav16.exe",
            "ProductName": "wav16",
            "ProductVersion": self.version,
        }})
        major, minor, patch = (int(n) for n in self.version.split("."))
        fixed = self.pe.VS_FIXEDFILEINFO[0]
        for ms, ls in ((fixed.FileVersionMS, fixed.FileVersionLS), (fixed.ProductVersionMS, fixed.ProductVersionLS)):
            self.assertEqual((ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF), (major, minor, patch, 0))

    def test_manifest(self):
        manifests = resources(self.pe, pefile.RESOURCE_TYPE["RT_MANIFEST"])
        # Exactly one, as resource 1: the one Windows reads at process start.
        self.assertEqual(list(manifests), [1])
        self.assertEqual(len(manifests[1]), 1)
        data = manifests[1][0]
        root = ET.fromstring(data)  # well-formed, or this raises
        self.assertEqual(root.tag, ASM_V1 + "assembly")
        identity = root.find(ASM_V1 + "assemblyIdentity")
        self.assertEqual(identity.get("version"), self.version + ".0")

        supported = [e.get("Id") for e in root.iter(COMPATIBILITY + "supportedOS")]
        self.assertEqual(supported, [WINDOWS_10_AND_11])

        settings = root.find(f"{ASM_V3}application/{ASM_V3}windowsSettings")
        self.assertEqual(settings.find(WINDOWS_SETTINGS_2016 + "dpiAwareness").text.split(",")[0].strip(),
                         "PerMonitorV2")
        self.assertEqual(settings.find(WINDOWS_SETTINGS_2005 + "dpiAware").text, "true/pm")
        # Names and texts go through the wide functions; a code page of the
        # manifest would change what pipes get.
        self.assertEqual([e.tag for e in root.iter() if e.tag.endswith("}activeCodePage")], [])

        levels = [e.get("level") for e in root.iter(ASM_V3 + "requestedExecutionLevel")]
        self.assertEqual(levels, ["asInvoker"])

        dependencies = [(e.get("name"), e.get("version"), e.get("publicKeyToken"))
                        for e in root.iter(ASM_V1 + "assemblyIdentity") if e is not identity]
        self.assertEqual(dependencies, [("Microsoft.Windows.Common-Controls", "6.0.0.0", "6595b64144ccf1df")])

    def test_icon_sizes(self):
        groups = resources(self.pe, pefile.RESOURCE_TYPE["RT_GROUP_ICON"])
        self.assertEqual(list(groups), [1])
        group = groups[1][0]
        count = int.from_bytes(group[4:6], "little")
        sides = sorted(group[6 + 14 * i] or 256 for i in range(count))
        self.assertEqual(sides, [16, 24, 32, 48, 256])
        self.assertEqual(len(resources(self.pe, pefile.RESOURCE_TYPE["RT_ICON"])), count)

    def test_icon_is_what_its_script_draws(self):
        with tempfile.TemporaryDirectory() as scratch:
            drawn = os.path.join(scratch, "wav16.ico")
            subprocess.run([sys.executable, os.path.join(ROOT, "resources", "make_icon.py"), drawn], check=True)
            with open(drawn, "rb") as a, open(os.path.join(ROOT, "resources", "wav16.ico"), "rb") as b:
                self.assertEqual(a.read(), b.read())

    def test_no_time_stamp(self):
        self.assertEqual(self.pe.FILE_HEADER.TimeDateStamp, 0)

    def test_imports_only_kernel32_and_msvcrt(self):
        # The dialog's comdlg32 is loaded only when a dialog opens, from the
        # system folder: nothing the exe imports at start is looked for
        # beside it (tests/windows/test_planted_dll.py).
        imported = sorted(entry.dll.decode().lower() for entry in self.pe.DIRECTORY_ENTRY_IMPORT)
        self.assertEqual(imported, ["kernel32.dll", "msvcrt.dll"])
        self.assertFalse(hasattr(self.pe, "DIRECTORY_ENTRY_DELAY_IMPORT"))

    def test_aslr_with_high_entropy_and_nx(self):
        flags = self.pe.OPTIONAL_HEADER.DllCharacteristics
        for name in ("IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE", "IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA",
                     "IMAGE_DLLCHARACTERISTICS_NX_COMPAT"):
            with self.subTest(flag=name):
                self.assertTrue(flags & pefile.DLL_CHARACTERISTICS[name])
        # Relocations kept, without which the loader cannot move the image.
        self.assertFalse(self.pe.FILE_HEADER.Characteristics & pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_RELOCS_STRIPPED"])
        self.assertTrue(hasattr(self.pe, "DIRECTORY_ENTRY_BASERELOC"))

    def test_only_wav16_exe_carries_them(self):
        for name in ("wav16_tests.exe", "console_capture.exe"):
            path = os.path.join(BUILD, "tests", name)
            if not os.path.exists(path):
                continue
            with self.subTest(name=name):
                other = pefile.PE(path)
                self.assertEqual(resources(other, pefile.RESOURCE_TYPE["RT_VERSION"]), {})


if __name__ == "__main__":
    unittest.main()
