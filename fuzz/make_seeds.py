#!/usr/bin/env python3
"""Writes a few small archives into the folder given, as the fuzzer's starting corpus: plain and deflated
files, folders, links inside and outside, MS-DOS attributes, macOS metadata, names that climb and a name listed
more than once."""

import io
import os
import sys
import warnings
import zipfile


def entry(name, mode=None, system=3, attributes=None, deflate=False):
    info = zipfile.ZipInfo(name)
    info.create_system = system
    if attributes is not None:
        info.external_attr = attributes
    elif mode is not None:
        info.external_attr = mode << 16
    info.compress_type = zipfile.ZIP_DEFLATED if deflate else zipfile.ZIP_STORED
    return info


SEEDS = {
    "build": [
        (entry("kestrun-manifest.json", 0o100644), b'{"schema":1,"name":"kestrun"}'),
        (entry("bin/", 0o40755), b""),
        (entry("bin/kestrun", 0o100755, deflate=True), b"#!/bin/sh\necho hello\n" * 20),
        (entry("lib/run", 0o120777), b"../bin/kestrun"),
    ],
    "links": [
        (entry("a/b/run", 0o120777), b"../../x"),
        (entry("up", 0o120777), b"../x"),
        (entry("d/up", 0o120777), b".."),
        (entry("d/up/file", 0o100644), b"x"),
    ],
    "dos": [
        (entry("README.TXT", system=0, attributes=0x21), b"read only"),
        (entry("DATA/", system=0, attributes=0x10), b""),
    ],
    "macos": [
        (entry("__MACOSX/._file", 0o100644), b"meta"),
        (entry("._file", 0o100644), b"meta"),
        (entry(".DS_Store", 0o100644), b"meta"),
        (entry("file", 0o104755, deflate=True), b"real"),
    ],
    "twice": [
        (entry("bin/run", 0o100755), b"first"),
        (entry("bin/run", 0o100644, deflate=True), b"second"),
        (entry("bin/run", 0o120777), b"other"),
    ],
    "climb": [
        (entry("a/../b", 0o100644), b"b"),
        (entry("../evil", 0o100644), b"evil"),
    ],
}


# Entry descriptions for the fuzzer's second form (see unpack_fuzz.cpp): kind byte, name, NUL, data.
DESCRIBED = {
    "chain": [(2, "d/up", ".."), (2, "d/up/up2", "../.."), (0, "d/up/up2/evil", "x")],
    "through": [(2, "d/up", ".."), (2, "e/x", "../d/up/../.."), (2, "here", ".")],
    "tree": [(1, "bin/", ""), (0, "bin/kestrun", "#!/bin/sh"), (2, "bin/run", "kestrun"), (3, "DOS.TXT", "\x01")],
}


def main():
    warnings.simplefilter("ignore")  # zipfile warns of a name it writes twice, which the seed means to do
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, records in DESCRIBED.items():
        text = b"\xff".join(bytes([kind]) + entry.encode() + b"\0" + data.encode() for kind, entry, data in records)
        with open(os.path.join(folder, name + ".txt"), "wb") as out:
            out.write(text)
    for name, entries in SEEDS.items():
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w") as archive:
            for info, data in entries:
                archive.writestr(info, data)
        with open(os.path.join(folder, name + ".zip"), "wb") as out:
            out.write(buffer.getvalue())


if __name__ == "__main__":
    main()
