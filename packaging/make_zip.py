#!/usr/bin/env python3
"""Writes a zip that two builds of one commit write byte for byte the same:
members in the order given, every time from SOURCE_DATE_EPOCH, fixed modes,
no owner fields.

    make_zip.py OUTPUT.zip BASE_DIR MEMBER...

Each MEMBER is a path relative to BASE_DIR and is stored under that name.
"""
import os
import sys
import time
import zipfile

# The zip format counts from 1980.
EARLIEST = (1980, 1, 1, 0, 0, 0)


def member_time():
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    seconds = int(epoch) if epoch else int(time.time())
    return max(time.gmtime(seconds)[:6], EARLIEST)


def main(output, base, members):
    stamp = member_time()
    with zipfile.ZipFile(output + ".tmp", "w") as archive:
        for name in members:
            path = os.path.join(base, name)
            with open(path, "rb") as source:
                data = source.read()
            info = zipfile.ZipInfo(name, stamp)
            info.create_system = 3  # Unix, so that the modes below are read
            mode = 0o755 if os.access(path, os.X_OK) else 0o644
            info.external_attr = (0o100000 | mode) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data, compresslevel=9)
    os.replace(output + ".tmp", output)


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2], sys.argv[3:])
