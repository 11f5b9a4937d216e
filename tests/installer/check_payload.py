#!/usr/bin/env python3
"""Checks the installer's payload archive against its source files.

    check_payload.py PAYLOAD.zip SOURCE_DATE_EPOCH SERVER_NAME CLIENT_EXE SERVER_FILE ACTIVE
                     DESACTIVE DISQUES

Every entry must carry SOURCE_DATE_EPOCH (seconds) as its MS-DOS time in UTC.

Reads the archive twice: with Python's zipfile (an independent reader) and
field by field from the raw bytes, so that the layout itself is checked:
five local headers with their data back to back, then five directory
records, then the end record, nothing in between and nothing behind.
"""
import struct
import sys
import time
import zipfile
import zlib

NAMES = ["Palvex.exe", "adresse_serveur.txt", "active.bat", "desactive.bat", "disques.txt"]
METHODS = [8, 0, 0, 0, 0]
FIXED_TEXT = {2: b"Palvex.exe ON", 3: b"Palvex.exe OFF", 4: b"p:\r\nq:"}

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def dos_time_of(seconds):
    t = time.gmtime(seconds)
    return (((t.tm_year - 1980) << 25) | (t.tm_mon << 21) | (t.tm_mday << 16)
            | (t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec // 2))


def main():
    archive_path, epoch = sys.argv[1], int(sys.argv[2])
    server_name = sys.argv[3].encode("cp1252")
    sources = sys.argv[4:9]
    source_time = dos_time_of(epoch)
    contents = [open(p, "rb").read() for p in sources]
    data = open(archive_path, "rb").read()

    check(contents[1] == server_name, "adresse_serveur.txt differs from the server name")
    for index, text in FIXED_TEXT.items():
        check(contents[index] == text, f"{NAMES[index]} source is {contents[index]!r}")

    # Independent reader.
    with zipfile.ZipFile(archive_path) as z:
        check(z.testzip() is None, "zipfile finds a bad CRC")
        check(z.comment == b"", "archive comment present")
        infos = z.infolist()
        check([i.filename for i in infos] == NAMES, f"names {[i.filename for i in infos]}")
        for i, info in enumerate(infos[:5]):
            check(z.read(info) == contents[i], f"{info.filename}: content differs from source")
            check(info.compress_type == METHODS[i], f"{info.filename}: method {info.compress_type}")

    # Raw layout.
    pos = 0
    offsets = []
    for i, name in enumerate(NAMES):
        offsets.append(pos)
        (sig, needed, flags, method, dtime, ddate, crc, csize, usize, nlen,
         xlen) = struct.unpack_from("<IHHHHHIIIHH", data, pos)
        check(sig == 0x04034B50, f"{name}: local signature at {pos}")
        check(needed == (20 if method == 8 else 10), f"{name}: version needed {needed}")
        check(flags == 0, f"{name}: local flags {flags:#x}")
        check(method == METHODS[i], f"{name}: local method {method}")
        check((ddate << 16 | dtime) == source_time, f"{name}: local time")
        check(crc == zlib.crc32(contents[i]), f"{name}: local CRC")
        check(usize == len(contents[i]), f"{name}: local size")
        check(xlen == 0, f"{name}: local extra field")
        check(data[pos + 30:pos + 30 + nlen] == name.encode(), f"{name}: local name")
        payload = data[pos + 30 + nlen:pos + 30 + nlen + csize]
        if method == 0:
            check(csize == usize and payload == contents[i], f"{name}: stored data")
        else:
            check(zlib.decompress(payload, -15) == contents[i], f"{name}: deflated data")
        pos += 30 + nlen + csize

    directory_start = pos
    for i, name in enumerate(NAMES):
        (sig, made_by, needed, flags, method, dtime, ddate, crc, csize, usize, nlen, xlen, clen,
         disk, internal, external, offset) = struct.unpack_from("<IHHHHHHIIIHHHHHII", data, pos)
        check(sig == 0x02014B50, f"{name}: directory signature at {pos}")
        check(made_by == 20, f"{name}: made by {made_by:#x}")
        check(needed == (20 if method == 8 else 10), f"{name}: directory version needed")
        check(flags == 0 and method == METHODS[i], f"{name}: directory flags/method")
        check((ddate << 16 | dtime) == source_time, f"{name}: directory time")
        check(crc == zlib.crc32(contents[i]) and usize == len(contents[i]), f"{name}: CRC/size")
        check(xlen == 0 and clen == 0 and disk == 0 and internal == 0, f"{name}: extra/comment")
        check(external == 0x20, f"{name}: external attributes {external:#x}")
        check(offset == offsets[i], f"{name}: header offset {offset} != {offsets[i]}")
        check(data[pos + 46:pos + 46 + nlen] == name.encode(), f"{name}: directory name")
        check(46 + nlen + xlen + clen == 46 + len(name), f"{name}: record length")
        pos += 46 + nlen

    (sig, disk, cd_disk, here, total, size, start, clen) = struct.unpack_from("<IHHHHIIH", data, pos)
    check(sig == 0x06054B50, "end record signature")
    check((disk, cd_disk, here, total) == (0, 0, 5, 5), "end record counts")
    check(size == pos - directory_start and start == directory_start, "end record directory")
    check(clen == 0 and pos + 22 == len(data), "bytes after the end record")

    for f in failures:
        print("FAIL:", f)
    print(f"{archive_path}: {len(data)} bytes, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
