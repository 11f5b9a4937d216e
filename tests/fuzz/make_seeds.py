#!/usr/bin/env python3
"""Writes the fuzzer's seed archives into tests/fuzz/seeds: small, valid
archives that reach every method the library decodes with Python's own
writer (stored and deflated), with data descriptors, folders and empty
entries, ZIP64 sizes, bytes in front of the archive, an archive comment
that holds the end-record signature, entries encrypted with the fuzzer's
password, and names and times in the extra fields. Deterministic: run it again and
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


def zipcrypto(data, password, check):
    """The traditional PKWARE encryption: a 12-byte header ending in the
    check byte, then the data."""
    keys = [0x12345678, 0x23456789, 0x34567890]

    def crc(value, byte):
        return zlib.crc32(bytes([byte]), value ^ 0xFFFFFFFF) ^ 0xFFFFFFFF

    def advance(byte):
        keys[0] = crc(keys[0], byte)
        keys[1] = ((keys[1] + (keys[0] & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
        keys[2] = crc(keys[2], keys[1] >> 24)

    for byte in password:
        advance(byte)
    out = bytearray()
    for byte in bytes(range(40, 51)) + bytes([check]) + data:
        t = (keys[2] & 0xFFFF) | 2
        out.append(byte ^ (((t * (t ^ 1)) >> 8) & 0xFF))
        advance(byte)
    return bytes(out)


def encrypted(name):
    """Encrypted with the fuzzer's password: a deflated entry (check byte
    from the CRC-32), a stored one with its sizes in the descriptor only
    (check byte from the time), and a deflated one with a descriptor."""
    password = b"fuzz"
    time, date = 0x6DAF, 0x50CF
    local = central = b""
    entries = []
    for entry_name, data, method, descriptor in ((b"d.txt", TEXT[:900], 8, False),
                                                 (b"s.bin", BINARY[:600], 0, True),
                                                 (b"dd.txt", TEXT[:700], 8, True)):
        crc = zlib.crc32(data)
        packed = raw_deflate(data, 6) if method == 8 else data
        check = (time >> 8) if descriptor else (crc >> 24)
        body = zipcrypto(packed, password, check)
        flags = 1 | (8 if descriptor else 0)
        header_sizes = (0, 0, 0) if descriptor and method == 0 else (crc, len(body), len(data))
        entries.append((entry_name, len(local), flags, method, crc, len(body), len(data)))
        local += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, method, time, date,
                             *header_sizes, len(entry_name), 0) + entry_name + body
        if descriptor:
            local += struct.pack("<IIII", 0x08074B50, crc, len(body), len(data))
    for entry_name, offset, flags, method, crc, packed_size, size in entries:
        central += struct.pack("<IBBHHHHHIIIHHHHHII", 0x02014B50, 20, 0, 20, flags, method, time,
                               date, crc, packed_size, size, len(entry_name), 0, 0, 0, 0, 0x20,
                               offset) + entry_name
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central),
                      len(local), 0)
    with open(os.path.join(SEEDS, name), "wb") as f:
        f.write(local + central + end)


def names_and_times(name):
    """A DOS name in code page 850 with a Unicode Path field, a UTF-8 name,
    and the NTFS and extended timestamp fields."""
    dos_name = b"R\x90SUM\x90.TXT"
    utf8_name = "RÉSUMÉ.TXT".encode("utf-8")
    unicode_path = struct.pack("<HHBI", 0x7075, 5 + len(utf8_name), 1,
                               zlib.crc32(dos_name)) + utf8_name
    ntfs = struct.pack("<HHIHHQQQ", 0x000A, 32, 0, 1, 24, 132000000001234567,
                       132000000001234567, 132000000001234567)
    stamp = struct.pack("<HHBI", 0x5455, 5, 1, 1600000000)
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as z:
        info = zipfile.ZipInfo("été/d\u00e9j\u00e0.txt", STAMP)
        info.extra = ntfs + stamp
        z.writestr(info, TEXT[:100])
    data = buffer.getvalue()
    # A second entry with the DOS name, written by hand.
    body = TEXT[:50]
    crc = zlib.crc32(body)
    extra = unicode_path + stamp
    head = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 0, 0x6DAF, 0x50CF, crc, len(body),
                       len(body), len(dos_name), len(extra)) + dos_name + extra + body
    # Rebuild: the zipfile archive's entry, then the hand-made one.
    local_end = data.index(b"PK\x01\x02")
    central_end = data.index(b"PK\x05\x06")
    central_first = data[local_end:central_end]
    central_second = struct.pack("<IBBHHHHHIIIHHHHHII", 0x02014B50, 20, 0, 20, 0, 0, 0x6DAF,
                                 0x50CF, crc, len(body), len(body), len(dos_name), len(extra), 0,
                                 0, 0, 0x20, local_end) + dos_name + extra
    central = central_first + central_second
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 2, 2, len(central), local_end + len(head), 0)
    with open(os.path.join(SEEDS, name), "wb") as f:
        f.write(data[:local_end] + head + central + end)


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
    encrypted("encrypted.zip")
    names_and_times("names-and-times.zip")


if __name__ == "__main__":
    main()
