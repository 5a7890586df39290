"""Writes a test archive from files: make_archive.py OUT FORMAT [NAMEHEX FILE]...
or make_archive.py OUT FORMAT @WORDS, WORDS a file of those words, one a line.

Each member is named by the bytes NAMEHEX (hex, so that any byte can be
given) and holds the bytes of FILE, in the order given; a FILE of the form
zeros:N stands for N zero bytes, written as a sparse file, and a NAMEHEX of
the form *N for N empty members named m0.txt, m1.txt and on. A name that
ends in a slash is a folder (its FILE is not read). For zipfile's formats
NAMEHEX may go on with options, each after a comma:
  flag=0, flag=1   the name is stored byte for byte, with the UTF-8 flag
                   (general purpose bit 11) cleared or set
  extra=HEX        the extra field of both headers
  mode=OCTAL       a Unix mode (type bits too) for the external attributes
Formats:
  zip-stored, zip-deflated   Python's zipfile, sizes in the local headers;
                             members whose name begins with "locked" are
                             marked encrypted (their bytes are not)
  zip64                      the same with zip64 extra fields, deflated
  zip-streamed               zipfile writing to a stream it cannot seek:
                             sizes only after each member's data
  zip-encrypted              bsdtar, every member encrypted (passphrase "x")
  zip-bsdtar                 bsdtar's own zip, deflated
  zip-infozip                Info-ZIP zip, members named in the order given
  zip64-infozip              the same with zip64 fields and end records (-fz)
  zip-7z                     7-Zip's zip (7zz)
  7z-lzma2, 7z-deflate       bsdtar, one solid block
"""
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile


class Member:
    def __init__(self, name, path, options=()):
        self.name = name
        self.path = path
        self.flag = None
        self.extra = b""
        self.mode = None
        for option in options:
            key, value = option.split("=", 1)
            if key == "flag":
                self.flag = int(value)
            elif key == "extra":
                self.extra = bytes.fromhex(value)
            else:
                self.mode = int(value, 8)


def members(args, stage):
    items = []
    for i in range(0, len(args), 2):
        if args[i].startswith("*"):
            empty = os.path.join(stage, "empty")
            open(empty, "wb").close()
            items += [Member(b"m%d.txt" % n, empty) for n in range(int(args[i][1:]))]
            continue
        path = args[i + 1]
        if path.startswith("zeros:"):
            path = os.path.join(stage, "zeros%d" % i)
            with open(path, "wb") as sparse:
                sparse.truncate(int(args[i + 1][len("zeros:"):]))
        name, *options = args[i].split(",")
        items.append(Member(bytes.fromhex(name), path, options))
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


def placeholder(index, length):
    """An ASCII name of length bytes, unlike any other member's."""
    if length < len(str(index)):
        sys.exit("make_archive.py: a name stored byte for byte needs %d bytes at least" % len(str(index)))
    return "%0*d" % (length, index)


def write_zip(out, form, items):
    method = zipfile.ZIP_STORED if form == "zip-stored" else zipfile.ZIP_DEFLATED
    with open(out, "wb") as target, zipfile.ZipFile(
            Unseekable(target) if form == "zip-streamed" else target, "w", method) as archive:
        for index, item in enumerate(items):
            name = item.name.decode("utf-8", "surrogateescape")
            if item.flag is not None:
                name = placeholder(index, len(item.name))
            info = zipfile.ZipInfo(name, (2020, 1, 1, 0, 0, 0))
            info.compress_type = method
            info.extra = item.extra
            if item.mode is not None:
                info.create_system = 3
                info.external_attr = item.mode << 16
            if item.name.endswith(b"/"):
                archive.writestr(info, b"")
                continue
            with open(item.path, "rb") as source, archive.open(info, "w", force_zip64=form == "zip64") as member:
                shutil.copyfileobj(source, member)
    store_names(out, items)


def entry_offsets(data):
    """The offsets of the central directory's entries, in order."""
    end = data.rfind(b"PK\5\6")
    at = int.from_bytes(data[end + 16:end + 20], "little")
    offsets = []
    while data[at:at + 4] == b"PK\1\2":
        offsets.append(at)
        at += 46 + sum(int.from_bytes(data[at + n:at + n + 2], "little") for n in (28, 30, 32))
    return offsets


def store_names(out, items):
    """Writes the names that ask for it byte for byte, with their flag, over
    their placeholders in both headers."""
    with open(out, "rb") as source:
        data = bytearray(source.read())
    local = 0
    for item, entry in zip(items, entry_offsets(data)):
        local = int.from_bytes(data[entry + 42:entry + 46], "little")
        if item.flag is None:
            continue
        for header, flags in ((local, 6), (entry, 8)):
            name = header + (30 if header == local else 46)
            data[name:name + len(item.name)] = item.name
            value = int.from_bytes(data[header + flags:header + flags + 2], "little") & ~0x800
            data[header + flags:header + flags + 2] = (value | item.flag << 11).to_bytes(2, "little")
    with open(out, "wb") as target:
        target.write(data)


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


def program_command(form, out):
    """The command that writes out from the files named after it, run in the
    folder that holds them."""
    bsdtar = {
        "zip-encrypted": ["--format", "zip", "--options", "zip:encryption=zipcrypt", "--passphrase", "x"],
        "zip-bsdtar": ["--format", "zip"],
        "7z-lzma2": ["--format", "7zip", "--options", "7zip:compression=lzma2"],
        "7z-deflate": ["--format", "7zip", "--options", "7zip:compression=deflate"],
    }
    if form in ("zip-infozip", "zip64-infozip"):
        return [b"zip", b"-q"] + ([b"-fz"] if form == "zip64-infozip" else []) + [out, b"--"]
    if form == "zip-7z":
        return [b"7zz", b"a", b"-bso0", b"-tzip", out, b"--"]
    # -n: a folder named is a member of its own, without what it holds.
    return [b"bsdtar", b"-n"] + [o.encode() for o in bsdtar[form]] + [b"-cf", out, b"--"]


def write_with_program(out, form, items):
    with tempfile.TemporaryDirectory() as stage:
        names = []
        for item in items:
            target = os.path.join(os.fsencode(stage), item.name)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            if not item.name.endswith(b"/"):
                shutil.copyfile(item.path, target)
            names.append(item.name)
        command = program_command(form, os.fsencode(os.path.abspath(out)))
        subprocess.run(command + names, cwd=stage, check=True)


def main():
    out, form = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as stage:
        words = sys.argv[3:]
        if words and words[0].startswith("@"):
            with open(words[0][1:]) as listed:
                words = listed.read().splitlines()
        items = members(words, stage)
        if form in ("zip-stored", "zip-deflated", "zip64", "zip-streamed"):
            write_zip(out, form, items)
            mark_locked_members(out)
        else:
            write_with_program(out, form, items)


main()
