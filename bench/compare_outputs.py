#!/usr/bin/env python3
"""Runs two veldram binaries on the same random collection and compares
every byte they write.

    compare_outputs.py OLD NEW [--seed N] [--images N] [--no-html]

The collection holds plain, gzip-compressed, short and missing images and
.zip and .7z archives, with random names (any script, control and bidi
characters, bytes that are no UTF-8, mark-up characters) and random header
bytes. Each binary is copied to the same path before it runs, so that the
echo of argument 0 is the same. Every style runs into pipes, and the table
styles on a pseudo-terminal under a UTF-8 and a C locale too. Prints the
first difference and exits 1, or prints how many runs matched.
"""
import argparse
import gzip
import os
import pty
import random
import shutil
import subprocess
import sys
import tempfile
import zipfile

NAME_PIECES = [
    b"game", b"Pok\xc3\xa9mon", b"\xe3\x83\x9d\xe3\x82\xb1", b" ", b"<b>", b"&amp;", b'"', b"'",
    b"\x1b[31m", b"\x7f", b"\xe2\x80\xae", b"\xe2\x80\x8b", b"\xff", b"\xc2\x9b", b"\\", b"%20", b"-",
    b"\xf0\x9f\x98\x80", b"\xcc\x81", b"x" * 25,
]
SIZES = [100, 191, 192, 300, 512, 1024, 4096, 70000, 300000]
OPTION_SETS = [[], ["-p"], ["-ap"], ["-j"], ["-s"], ["-js"], ["-asp"], ["-pc", "-f"]]
TERMINAL_SETS = [["-p"], ["-ap"], ["-sp"]]


def random_header(rng, size):
    image = bytearray(rng.randbytes(size))
    if size >= 0xC0:
        if rng.random() < 0.8:
            image[0:4] = b"\x2e\x00\x00\xea"
        pool = b"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 <>&\"\x00\x01\x0a\x1b\x7f\x80\x9b\xb3\xe9\xff"
        title_length = rng.randint(0, 12)
        image[0xA0:0xAC] = bytes(rng.choice(pool) for _ in range(title_length)).ljust(12, b"\x00")
        image[0xAC:0xB2] = bytes(rng.choice(pool) for _ in range(6))
        if rng.random() < 0.5:
            image[0xB0:0xB2] = rng.choice([b"01", b"52", b"8C", b"0A", b"ZZ"])
        image[0xB2] = 0x96
        complement = (-(0x19 + sum(image[0xA0:0xBD]))) & 0xFF
        image[0xBD] = complement if rng.random() < 0.7 else (complement + 1) & 0xFF
    return bytes(image)


def random_name(rng, index):
    pieces = [rng.choice(NAME_PIECES) for _ in range(rng.randint(0, 3))]
    return b"".join(pieces) + b"_%d" % index


def make_collection(folder, rng, count):
    paths = []
    for index in range(count):
        image = random_header(rng, rng.choice(SIZES))
        kind = rng.choice(["plain", "plain", "gzip", "zip", "7z", "missing"])
        name = random_name(rng, index)
        if kind == "plain":
            path = os.path.join(folder, name + b".gba")
            open(path, "wb").write(image)
        elif kind == "gzip":
            path = os.path.join(folder, name + b".gba.gz")
            open(path, "wb").write(gzip.compress(image, mtime=0))
        elif kind == "zip":
            path = os.path.join(folder, b"pack_%d.zip" % index)
            with zipfile.ZipFile(os.fsdecode(path), "w", compression=rng.choice([zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED])) as pack:
                for member in range(rng.randint(0, 3)):
                    pack.writestr("dir/m%d_%s.gba" % (member, name.decode("utf-8", "replace")),
                                  random_header(rng, rng.choice(SIZES)))
                pack.writestr("readme.txt", b"text")
        elif kind == "7z":
            path = os.path.join(folder, b"pack_%d.7z" % index)
            members = tempfile.mkdtemp(dir=os.fsdecode(folder))
            for member in range(rng.randint(1, 3)):
                open(os.path.join(members, "m%d.gba" % member), "wb").write(random_header(rng, rng.choice(SIZES)))
            subprocess.run(["bsdtar", "-c", "-f", os.fsdecode(path), "--format", "7zip", "-C", members, "."], check=True)
            shutil.rmtree(members)
        else:
            path = os.path.join(folder, name + b".missing")
        paths.append(path)
    return paths


def run_piped(binary, args, folder):
    done = subprocess.run([binary] + args, cwd=folder, capture_output=True, timeout=120)
    return done.stdout, done.stderr, done.returncode


def run_on_terminal(binary, args, folder, locale):
    controller, terminal = pty.openpty()
    env = dict(os.environ, LC_ALL=locale, TERM="xterm")
    process = subprocess.Popen([binary] + args, cwd=folder, stdin=subprocess.DEVNULL, stdout=terminal,
                               stderr=terminal, env=env)
    os.close(terminal)
    output = bytearray()
    while True:
        try:
            chunk = os.read(controller, 65536)
        except OSError:
            break
        if not chunk:
            break
        output += chunk
    os.close(controller)
    return bytes(output), b"", process.wait()


def all_runs(binary, files, folder, html):
    results = []
    for options in OPTION_SETS + ([["-hp"], ["-hsp"]] if html else []):
        results.append((" ".join(options) + " (pipe)", run_piped(binary, options + files, folder)))
    for options in TERMINAL_SETS + ([["-hp"]] if html else []):
        for locale in ["C.UTF-8", "C"]:
            label = " ".join(options) + " (terminal, %s)" % locale
            results.append((label, run_on_terminal(binary, options + files, folder, locale)))
    return results


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--images", type=int, default=60)
    parser.add_argument("--no-html", action="store_true", help="leave the HTML style out (to compare across a change of it)")
    arguments = parser.parse_args()
    rng = random.Random(arguments.seed)
    with tempfile.TemporaryDirectory() as scratch:
        folder = os.path.join(scratch, "collection")
        os.mkdir(folder)
        files = [os.path.relpath(path, folder.encode()) for path in make_collection(folder.encode(), rng, arguments.images)]
        files = [os.fsdecode(path) for path in files]
        binary = os.path.join(scratch, "veldram")
        outcomes = []
        for source in (arguments.old, arguments.new):
            shutil.copy(source, binary)
            outcomes.append(all_runs(binary, files, folder, not arguments.no_html))
        for (label, old), (_, new) in zip(*outcomes):
            if old != new:
                for part, old_bytes, new_bytes in zip(("stdout", "stderr", "status"), old, new):
                    if old_bytes != new_bytes:
                        print("%s: %s differs" % (label, part))
                        if part != "status":
                            at = next((i for i, (a, b) in enumerate(zip(old_bytes, new_bytes)) if a != b),
                                      min(len(old_bytes), len(new_bytes)))
                            print("  old: %r" % old_bytes[max(0, at - 80):at + 80])
                            print("  new: %r" % new_bytes[max(0, at - 80):at + 80])
                return 1
        print("%d runs over %d files matched byte for byte (seed %d)" % (len(outcomes[0]), len(files), arguments.seed))
    return 0


if __name__ == "__main__":
    sys.exit(main())
