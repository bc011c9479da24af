#!/usr/bin/env python3
"""Helpers of scripts/package.sh that need exact bytes:

    package_files.py text SOURCE.md OUTPUT.txt
        a text for Windows users: UTF-8 with a byte order mark, CR LF line ends;
    package_files.py zip ARCHIVE.zip FILE...
        a zip of the files, flat, in the order given, every member stamped with
        SOURCE_DATE_EPOCH and a fixed mode, so that the same files give the
        same archive.
"""
import os
import sys
import time
import zipfile


def text(source, output):
    with open(source, encoding="utf-8") as f:
        content = f.read()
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


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "text":
        text(sys.argv[2], sys.argv[3])
    elif len(sys.argv) >= 4 and sys.argv[1] == "zip":
        make_zip(sys.argv[2], sys.argv[3:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
