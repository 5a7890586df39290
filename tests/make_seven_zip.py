"""Writes a 7z archive byte by byte, as the tests of its header need one:
make_seven_zip.py OUT LAYOUT, where LAYOUT is a JSON object:

  members     list of members, in order, each an object:
                name        its name (absent: the archive has no names)
                fill        [BYTE, COUNT]: its data, COUNT bytes of BYTE
                            (absent: the member has no data stream)
                file        instead, its data: the bytes of that file
                attributes  its attributes (unix mode in the high 16 bits
                            with 0x8000 set); absent: 0
                folder      true: without data, a folder (default: an
                            empty file)
  emptyMembers  that many members more: empty files named x (where the
              others have names), without attributes
  data        "lzma" (default) or "copy": the coder of the one solid folder
              that holds every member's data
  header      how the header is stored: "plain", "lzma" (default), "lzma2",
              "copy", or a list of coder IDs in hex (the first one's input
              is the packed stream; the bytes are stored as they are)
  unpackStreams  the count the folder declares instead of its members' (its
              sizes are then left out)
  extraFolders  that many folders more, each of no stream, declared after
              the data's folder
  listSize    the list's size in bytes, as stored or unpacked: padded to
              it with a dummy property of the files
  damage      "nextHeaderCrc", "headerCrc" (the encoded header's folder
              CRC) or "offsetPastEnd"
"""
import json
import lzma
import os
import struct
import sys
import zlib

SIGNATURE = b"7z\xbc\xaf\x27\x1c\x00\x04"
LZMA_ID, LZMA2_ID, COPY_ID = "030101", "21", "00"
LZMA_DICT = 1 << 20


def number(n):
    """A 7z NUMBER: the count of leading one bits of the first byte tells
    how many little-endian bytes follow it."""
    for extra in range(8):
        if n < 1 << (7 * (extra + 1)):
            high = n >> (8 * extra)
            first = (0xFF << (8 - extra)) & 0xFF | high
            return bytes([first]) + (n & ((1 << (8 * extra)) - 1)).to_bytes(extra, "little")
    return b"\xff" + n.to_bytes(8, "little")


def bit_vector(flags, ones=0):
    """The flags, then that many set bits, eight to a byte from the high bit."""
    bits = "".join("1" if flag else "0" for flag in flags)
    lead = min(ones, -len(bits) % 8)
    bits += "1" * lead
    ones -= lead
    bits += "0" * (-len(bits) % 8)
    out = int(bits, 2).to_bytes(len(bits) // 8, "big") if bits else b""
    out += b"\xff" * (ones // 8)
    if ones % 8:
        out += bytes([(0xFF << (8 - ones % 8)) & 0xFF])
    return out


def lzma_props(dict_size):
    return bytes([(2 * 5 + 0) * 9 + 3]) + dict_size.to_bytes(4, "little")


def lzma2_props(dict_size):
    bits = 0
    while (2 | (bits & 1)) << (bits // 2 + 11) < dict_size:
        bits += 1
    return bytes([bits])


def coder(coder_id, props=b""):
    ident = bytes.fromhex(coder_id)
    flags = len(ident) | (0x20 if props else 0)
    return bytes([flags]) + ident + (number(len(props)) + props if props else b"")


def folder(coders):
    """A chain of simple coders: the first reads the packed stream, each
    later one the output of the one before; the last gives the folder's
    output. coders: (id, props) pairs."""
    out = number(len(coders)) + b"".join(coder(i, p) for i, p in coders)
    for k in range(len(coders) - 1):
        out += number(k + 1) + number(k)  # in stream k+1 is bound to out stream k
    return out


def streams_info(pack_pos, pack_sizes, folders, substreams=None):
    """folders: (folder bytes, unpack sizes of its out streams, crc or None)."""
    out = b"\x06" + number(pack_pos) + number(len(pack_sizes)) + b"\x09"
    out += b"".join(number(s) for s in pack_sizes) + b"\x00"
    out += b"\x07\x0b" + number(len(folders)) + b"\x00" + b"".join(f[0] for f in folders)
    out += b"\x0c" + b"".join(number(s) for f in folders for s in f[1])
    crcs = [f[2] for f in folders]
    if any(c is not None for c in crcs):
        out += b"\x0a\x01" + b"".join(struct.pack("<I", c or 0) for c in crcs)
    out += b"\x00"
    if substreams is not None:
        counts, sizes = substreams
        out += b"\x08\x0d" + b"".join(number(n) for n in counts)
        if sizes:
            out += b"\x09" + b"".join(number(s) for s in sizes)
        out += b"\x00"
    return out + b"\x00"


def files_info(members, extra, padding=0):
    """extra: that many members more, empty files named x where the others
    have names; padding: bytes of a dummy property, its head included."""
    out = b"\x05" + number(len(members) + extra)
    if padding:
        # its size in four bytes, as a NUMBER may be written
        size = padding - 5
        out += b"\x19" + bytes([0xE0 | size >> 24]) + (size & 0xFFFFFF).to_bytes(3, "little") + b"\0" * size
    empty = [not has_data(m) for m in members]
    if any(empty) or extra:
        vector = bit_vector(empty, extra)
        out += b"\x0e" + number(len(vector)) + vector
        files = [not m.get("folder", False) for m in members if not has_data(m)]
        vector = bit_vector(files, extra)
        out += b"\x0f" + number(len(vector)) + vector
    if any("name" in m for m in members):
        names = b"".join(m.get("name", "").encode("utf-16-le") + b"\0\0" for m in members) + b"x\0\0\0" * extra
        out += b"\x11" + number(len(names) + 1) + b"\x00" + names
    if any("attributes" in m for m in members):
        attributes = b"".join(struct.pack("<I", m.get("attributes", 0)) for m in members) + b"\0" * 4 * extra
        out += b"\x15" + number(len(attributes) + 2) + b"\x01\x00" + attributes
    return out + b"\x00"


def data_of(member):
    """The member's data in pieces, or None when it has no data stream."""
    if "file" in member:
        with open(member["file"], "rb") as source:
            yield source.read()
        return
    byte, count = member["fill"]
    piece = bytes([byte]) * min(count, 1 << 22)
    while count > 0:
        yield piece[:count]
        count -= len(piece[:count])


def size_of(member):
    return os.path.getsize(member["file"]) if "file" in member else member["fill"][1]


def has_data(member):
    return "file" in member or "fill" in member


def write_data(target, members, method):
    """Writes every member's data as one stream; returns its packed size."""
    compressor = None
    if method == "lzma":
        compressor = lzma.LZMACompressor(lzma.FORMAT_RAW, filters=[
            {"id": lzma.FILTER_LZMA1, "dict_size": LZMA_DICT, "lc": 3, "lp": 0, "pb": 2, "preset": 0}])
    written = 0
    for member in filter(has_data, members):
        for part in data_of(member):
            out = compressor.compress(part) if compressor else part
            target.write(out)
            written += len(out)
    if compressor:
        out = compressor.flush()
        target.write(out)
        written += len(out)
    return written


def main_streams(layout, members, packed_size):
    sizes = [size_of(m) for m in members if has_data(m)]
    if not sizes and not layout.get("extraFolders") and "unpackStreams" not in layout:
        return b""
    method = layout.get("data", "lzma")
    coders = [(LZMA_ID, lzma_props(LZMA_DICT))] if method == "lzma" else [(COPY_ID, b"")]
    folders = [(folder(coders), [sum(sizes)], None)]
    folders += [(folder([(COPY_ID, b"")]), [0], None)] * layout.get("extraFolders", 0)
    counts = [len(sizes)] + [0] * layout.get("extraFolders", 0)
    substream_sizes = sizes[:-1]
    if "unpackStreams" in layout:
        counts[0] = layout["unpackStreams"]
        substream_sizes = []
    pack_sizes = [packed_size] + [0] * layout.get("extraFolders", 0)
    return b"\x04" + streams_info(0, pack_sizes, folders, (counts, substream_sizes))


def encode_header(header, form):
    """The packed header and its coders."""
    if form == "lzma":
        return lzma.compress(header, lzma.FORMAT_RAW, filters=[
            {"id": lzma.FILTER_LZMA1, "dict_size": LZMA_DICT, "lc": 3, "lp": 0, "pb": 2}]), [
            (LZMA_ID, lzma_props(LZMA_DICT))]
    if form == "lzma2":
        return lzma.compress(header, lzma.FORMAT_RAW, filters=[
            {"id": lzma.FILTER_LZMA2, "dict_size": LZMA_DICT}]), [(LZMA2_ID, lzma2_props(LZMA_DICT))]
    if form == "copy":
        return header, [(COPY_ID, b"")]
    return header, [(ident, b"\x01" if ident != COPY_ID else b"") for ident in form]


def main():
    out, layout = sys.argv[1], json.loads(sys.argv[2])
    members = layout.get("members", [])
    with open(out, "wb") as target:
        target.write(b"\0" * 32)
        packed_size = write_data(target, members, layout.get("data", "lzma"))
        streams = main_streams(layout, members, packed_size)
        header = b"\x01" + streams + files_info(members, layout.get("emptyMembers", 0)) + b"\x00"
        if "listSize" in layout:
            padding = layout["listSize"] - len(header)
            header = b"\x01" + streams + files_info(members, layout.get("emptyMembers", 0), padding) + b"\x00"
        form = layout.get("header", "lzma")
        if form != "plain":
            packed, coders = encode_header(header, form)
            crc = zlib.crc32(header) ^ (1 if layout.get("damage") == "headerCrc" else 0)
            target.write(packed)
            sizes = [len(header)] * len(coders)
            header = b"\x17" + streams_info(packed_size, [len(packed)], [(folder(coders), sizes, crc)])
        offset = target.tell() - 32
        target.write(header)
        if layout.get("damage") == "offsetPastEnd":
            offset += 1
        crc = zlib.crc32(header) ^ (1 if layout.get("damage") == "nextHeaderCrc" else 0)
        start = struct.pack("<QQI", offset, len(header), crc)
        target.seek(0)
        target.write(SIGNATURE + struct.pack("<I", zlib.crc32(start)) + start)


main()
