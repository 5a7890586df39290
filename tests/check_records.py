#!/usr/bin/env python3
"""Reads veldram -js records with Python's json module and checks every sum
against Python's zlib and hashlib and against the sha1sum and crc32 (from
libarchive-zip-perl) commands, on images made here.

    check_records.py [EMULATOR WORDS...] VELDRAM
"""
import gzip
import hashlib
import json
import os
import random
import subprocess
import sys
import tempfile
import zlib

FIELDS = ["file", "file_hex", "member", "member_hex", "title", "game_code", "maker_code", "maker", "region",
          "unit_code", "device_type", "version", "complement", "computed_complement", "complement_ok",
          "fixed_byte_ok", "logo_ok", "size", "crc32", "sha1", "save", "error"]


def image(seed, size, title=b"PY CHECK", code=b"APYE"):
    rng = random.Random(seed)
    data = bytearray(rng.getrandbits(8) for _ in range(size))
    data[0xA0:0xAC] = title.ljust(12, b"\0")
    data[0xAC:0xB0] = code
    data[0xB0:0xB2] = b"01"
    data[0xB2] = 0x96
    data[0xBD] = (-(0x19 + sum(data[0xA0:0xBD]))) & 0xFF
    return bytes(data)


def tool_output(command, path):
    return subprocess.run(command + [path], check=True, capture_output=True).stdout.split()[0].decode()


def expected_sums(path):
    with open(path, "rb") as f:
        raw = f.read()
    data = gzip.decompress(raw) if raw[:2] == b"\x1f\x8b" else raw
    sums = {"size": len(data), "crc32": "%08x" % zlib.crc32(data), "sha1": hashlib.sha1(data).hexdigest()}
    if data is raw:
        # The commands agree with Python on a plain file.
        assert tool_output(["sha1sum"], path) == sums["sha1"], path
        assert tool_output(["crc32"], path) == sums["crc32"], path
    return sums, data


def check(record, folder):
    """The faults found in one parsed record, as texts."""
    faults = []
    if list(record) != FIELDS:
        faults.append("fields %s" % list(record))
        return faults
    name = bytes.fromhex(record["file_hex"]) if record["file_hex"] is not None else record["file"].encode()
    path = os.path.join(folder, os.fsdecode(name))
    if not os.path.exists(path):
        faults.append("name does not round-trip: %r" % name)
        return faults
    sums, data = expected_sums(path)
    for key, value in sums.items():
        if record[key] != value:
            faults.append("%s: %r, expected %r" % (key, record[key], value))
    title = data[0xA0:0xAC].rstrip(b"\0").decode("cp437")
    if record["title"] != title:
        faults.append("title %r, expected %r" % (record["title"], title))
    if record["game_code"] != data[0xAC:0xB0].decode("cp437"):
        faults.append("game code %r" % record["game_code"])
    return faults


def main(command):
    with tempfile.TemporaryDirectory(prefix="veldram-records-") as folder:
        files = {
            b"plain.gba": image(1, 1 << 20),
            b"odd size.gba": image(2, 777777),
            b"saves.gba": image(3, 65536)[:4096] + b"EEPROM_V124" + image(4, 8192),
            b"packed.gba.gz": gzip.compress(image(5, 300000, b"\x1b[2J\x9b\xe2", b"\x00Z\x7fA"), mtime=0),
            b"not utf-8 \xff\x9b.gba": image(6, 4096),
            "ポケモン \u202e.gba".encode(): image(7, 4096),
        }
        for name, data in files.items():
            with open(os.path.join(os.fsencode(folder), name), "wb") as f:
                f.write(data)
        done = subprocess.run(command + ["-js"] + [os.fsdecode(n) for n in files], cwd=folder, check=True,
                              capture_output=True)
        lines = done.stdout.decode("utf-8").splitlines()
        assert len(lines) == len(files), lines
        failed = False
        for line in lines:
            record = json.loads(line)
            faults = check(record, folder)
            for fault in faults:
                print("%s: %s" % (record["file"], fault))
            failed = failed or bool(faults)
            # The check itself must catch a wrong sum.
            for key in ("crc32", "sha1"):
                wrong = dict(record, **{key: "0" * len(record[key])})
                assert check(wrong, folder), "a wrong %s passed" % key
        if failed:
            sys.exit(1)
        print("%d records parsed; sums agree with zlib, hashlib, sha1sum and crc32" % len(lines))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    main([os.path.abspath(word) if os.path.exists(word) else word for word in sys.argv[1:]])
