"""What a user might write instead of veldram: the same fields with Python's gzip module."""
import gzip
import sys


def main():
    for path in sys.argv[1:]:
        try:
            with open(path, "rb") as raw:
                magic = raw.read(2)
                raw.seek(0)
                stream = gzip.GzipFile(fileobj=raw) if magic == b"\x1f\x8b" else raw
                header = stream.read(512)
        except OSError:
            continue
        if len(header) != 512:
            continue
        title = header[0xA0:0xAC].split(b"\0")[0].decode("latin-1")
        codes = header[0xAC:0xB0].decode("latin-1") + "/" + header[0xB0:0xB2].decode("latin-1")
        print(f"{path} {title} {codes} {header[0xB3]:02X} {header[0xB4]:02X} {header[0xBC]:02X}")


main()
