"""Writes a test archive from files: make_archive.py OUT FORMAT [NAMEHEX FILE]...

Each member is named by the bytes NAMEHEX (hex, so that any byte can be
given) and holds the bytes of FILE, in the order given; a FILE of the form
zeros:N stands for N zero bytes, written as a sparse file, and a NAMEHEX of
the form *N for N empty members named m0.txt, m1.txt and on. Formats:
  zip-stored, zip-deflated   Python's zipfile, sizes in the local headers;
                             members whose name begins with "locked" are
                             marked encrypted (their bytes are not)
  zip64                      the same with zip64 extra fields, deflated
  zip-streamed               zipfile writing to a stream it cannot seek:
                             sizes only after each member's data
  zip-encrypted              bsdtar, every member encrypted (passphrase "x")
  7z-lzma2, 7z-deflate       bsdtar, one solid block
"""
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile


def members(args, stage):
    items = []
    for i in range(0, len(args), 2):
        if args[i].startswith("*"):
            empty = os.path.join(stage, "empty")
            open(empty, "wb").close()
            items += [(b"m%d.txt" % n, empty) for n in range(int(args[i][1:]))]
            continue
        path = args[i + 1]
        if path.startswith("zeros:"):
            path = os.path.join(stage, "zeros%d" % i)
            with open(path, "wb") as sparse:
                sparse.truncate(int(args[i + 1][len("zeros:"):]))
        items.append((bytes.fromhex(args[i]), path))
    return items


class Unseekable:
    """A file that zipfile cannot go back in, as a pipe."""

    def __init__(self, target):
        self.target = target
        self.written = 0

    def write(self, data):
        self.written += len(data)
        return self.target.write(data)

    def tell(self):
        return self.written

    def seek(self, *args):
        raise OSError("not seekable")

    def flush(self):
        self.target.flush()


def write_zip(out, form, items):
    method = zipfile.ZIP_STORED if form == "zip-stored" else zipfile.ZIP_DEFLATED
    with open(out, "wb") as target, zipfile.ZipFile(
            Unseekable(target) if form == "zip-streamed" else target, "w", method) as archive:
        for name, path in items:
            info = zipfile.ZipInfo(name.decode("utf-8", "surrogateescape"), (2020, 1, 1, 0, 0, 0))
            info.compress_type = method
            with open(path, "rb") as source, archive.open(info, "w", force_zip64=form == "zip64") as member:
                shutil.copyfileobj(source, member)


def mark_locked_members(out):
    """Sets the encrypted flag of members named locked* in both their headers."""
    with open(out, "rb") as source:
        data = bytearray(source.read())
    for signature, flags, name_length, name in ((b"PK\3\4", 6, 26, 30), (b"PK\1\2", 8, 28, 46)):
        at = data.find(signature)
        while at >= 0:
            length = int.from_bytes(data[at + name_length:at + name_length + 2], "little")
            if data[at + name:at + name + length].startswith(b"locked"):
                data[at + flags] |= 1
            at = data.find(signature, at + 4)
    with open(out, "wb") as target:
        target.write(data)


def write_with_bsdtar(out, form, items):
    options = {
        "zip-encrypted": ["--format", "zip", "--options", "zip:encryption=zipcrypt", "--passphrase", "x"],
        "7z-lzma2": ["--format", "7zip", "--options", "7zip:compression=lzma2"],
        "7z-deflate": ["--format", "7zip", "--options", "7zip:compression=deflate"],
    }[form]
    with tempfile.TemporaryDirectory() as stage:
        names = []
        for name, path in items:
            target = os.path.join(os.fsencode(stage), name)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copyfile(path, target)
            names.append(name)
        subprocess.run([b"bsdtar"] + [o.encode() for o in options] + [b"-cf", os.fsencode(os.path.abspath(out)),
                        b"-C", os.fsencode(stage), b"--"] + names, check=True)


def main():
    out, form = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as stage:
        items = members(sys.argv[3:], stage)
        if form in ("zip-stored", "zip-deflated", "zip64", "zip-streamed"):
            write_zip(out, form, items)
            mark_locked_members(out)
        else:
            write_with_bsdtar(out, form, items)


main()
