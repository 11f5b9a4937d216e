#!/usr/bin/env python3
"""Writes the fuzzer's seed archives into tests/fuzz/seeds: small, valid
archives that reach every method the library decodes with Python's own
writer (stored and deflated), with data descriptors, folders and empty
entries, ZIP64 sizes, bytes in front of the archive and an archive comment
that holds the end-record signature. Deterministic: run it again and
nothing changes."""
import io
import os
import struct
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SEEDS = os.path.join(HERE, "seeds")
STAMP = (2020, 6, 15, 13, 45, 30)

TEXT = b"".join(b"line %d of a small text, repeated and repeated\r\n" % i for i in range(60))
BINARY = bytes((i * 37 + (i >> 5)) & 0xFF for i in range(3000))


def archive(name, entries):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as z:
        for entry_name, data, method, level in entries:
            info = zipfile.ZipInfo(entry_name, STAMP)
            info.compress_type = method
            info.external_attr = 0x10 if entry_name.endswith("/") else 0x20
            info.create_system = 0
            z.writestr(info, data, compresslevel=level)
    with open(os.path.join(SEEDS, name), "wb") as f:
        f.write(buffer.getvalue())


def raw_deflate(data, level, strategy=zlib.Z_DEFAULT_STRATEGY):
    c = zlib.compressobj(level, zlib.DEFLATED, -15, 9, strategy)
    return c.compress(data) + c.flush()


def with_descriptor(name, data, level, strategy=zlib.Z_DEFAULT_STRATEGY):
    """One deflated entry whose local header leaves CRC and sizes to a
    descriptor behind the data."""
    packed = raw_deflate(data, level, strategy)
    crc = zlib.crc32(data)
    entry = b"e.txt"
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 8, 8, 0x6DAF, 0x50CF, 0, 0, 0,
                        len(entry), 0) + entry + packed
    local += struct.pack("<IIII", 0x08074B50, crc, len(packed), len(data))
    central = struct.pack("<IBBHHHHHIIIHHHHHII", 0x02014B50, 20, 0, 20, 8, 8, 0x6DAF, 0x50CF,
                          crc, len(packed), len(data), len(entry), 0, 0, 0, 0, 0x20, 0) + entry
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(local), 0)
    with open(os.path.join(SEEDS, name), "wb") as f:
        f.write(local + central + end)


def zip64(name):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as z:
        for entry_name, data, method in (("s.bin", BINARY[:500], zipfile.ZIP_STORED),
                                         ("d.txt", TEXT[:500], zipfile.ZIP_DEFLATED)):
            info = zipfile.ZipInfo(entry_name, STAMP)
            info.compress_type = method
            with z.open(info, "w", force_zip64=True) as out:
                out.write(data)
    with open(os.path.join(SEEDS, name), "wb") as f:
        f.write(buffer.getvalue())


def behind_stub(name):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as z:
        info = zipfile.ZipInfo("a.txt", STAMP)
        z.writestr(info, TEXT[:200])
        z.comment = b"note PK\x05\x06 inside the comment"
    with open(os.path.join(SEEDS, name), "wb") as f:
        f.write(b"MZ" + bytes(98) + buffer.getvalue())


def main():
    os.makedirs(SEEDS, exist_ok=True)
    archive("stored.zip", [("a.txt", TEXT[:300], zipfile.ZIP_STORED, None),
                           ("empty.txt", b"", zipfile.ZIP_STORED, None)])
    archive("deflated-levels.zip", [("l1.txt", TEXT, zipfile.ZIP_DEFLATED, 1),
                                    ("l9.bin", BINARY, zipfile.ZIP_DEFLATED, 9),
                                    ("l0.txt", TEXT[:500], zipfile.ZIP_DEFLATED, 0)])
    archive("folders.zip", [("dir/", b"", zipfile.ZIP_STORED, None),
                            ("dir/sub/file.txt", TEXT[:100], zipfile.ZIP_DEFLATED, 6)])
    archive("single-byte.zip", [("one", b"x", zipfile.ZIP_DEFLATED, 6)])
    with_descriptor("descriptor-dynamic.zip", TEXT, 6)
    with_descriptor("descriptor-fixed.zip", TEXT[:400], 6, zlib.Z_FIXED)
    with_descriptor("descriptor-huffman.zip", BINARY[:800], 6, zlib.Z_HUFFMAN_ONLY)
    with_descriptor("descriptor-rle.zip", b"\0" * 700 + BINARY[:200], 6, zlib.Z_RLE)
    zip64("zip64.zip")
    behind_stub("stub-and-comment.zip")


if __name__ == "__main__":
    main()
