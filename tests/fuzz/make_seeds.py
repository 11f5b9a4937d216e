#!/usr/bin/env python3
"""Writes the fuzzer's seed archives into tests/fuzz/seeds: small, valid
archives that reach every method the library decodes with Python's own
writer (stored and deflated), with data descriptors, folders and empty
entries, ZIP64 sizes, bytes in front of the archive, an archive comment
that holds the end-record signature, entries encrypted with the fuzzer's
password, and names and times in the extra fields; entries of the older methods
(shrunk, reduced, imploded) made by the small encoders below; and damaged
archives, each broken in one place, so that the replay reaches the library's
failure answers too (scripts/fuzz-coverage reports which it reaches).
Deterministic: run it again and nothing changes."""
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


# ---- Older methods and damaged archives ------------------------------------------

CENTRAL = "<IBBHHHHHIIIHHHHHII"


def write_seed(name, data):
    with open(os.path.join(SEEDS, name), "wb") as f:
        f.write(data)


def raw_archive(entries, declared=None, disk=0, directory_offset=None):
    """An archive written field by field. Each entry is a dict: name, body
    (the bytes behind the local header), method, flags, data (what the
    body stands for, for the CRC-32 and the size), and overrides of any
    field: crc, packed, size, local_sizes, extra_length, offset, after (bytes
    behind the body), central_extra."""
    local = central = b""
    for e in entries:
        entry_name, body = e["name"], e["body"]
        data = e.get("data", body)
        flags, method = e.get("flags", 0), e.get("method", 0)
        crc = e.get("crc", zlib.crc32(data))
        packed, size = e.get("packed", len(body)), e.get("size", len(data))
        extra = e.get("extra", b"")
        offset = e.get("offset", len(local))
        local += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, method, 0x6DAF, 0x50CF,
                             *e.get("local_sizes", (crc, packed, size)), len(entry_name),
                             e.get("extra_length", len(extra))) + entry_name + extra + body
        local += e.get("after", b"")
        central_extra = e.get("central_extra", b"")
        central += struct.pack(CENTRAL, 0x02014B50, 20, 0, 20, flags, method, 0x6DAF, 0x50CF,
                               crc, packed, size, len(entry_name), len(central_extra), 0, 0, 0,
                               0x20, offset) + entry_name + central_extra
    count = len(entries) if declared is None else declared
    start = len(local) if directory_offset is None else directory_offset
    end = struct.pack("<IHHHHIIH", 0x06054B50, disk, disk, count, count, len(central), start, 0)
    return local + central + end


def one_entry(name, **fields):
    fields.setdefault("name", b"e.bin")
    write_seed(name, raw_archive([fields]))


class Bits:
    """A bit stream filled from the least significant bit of each byte."""

    def __init__(self):
        self.value = self.count = 0
        self.out = bytearray()

    def put(self, value, width):
        self.value |= value << self.count
        self.count += width
        while self.count >= 8:
            self.out.append(self.value & 0xFF)
            self.value >>= 8
            self.count -= 8

    def put_code(self, code, width):
        """A Huffman code, first bit first."""
        self.put(int(format(code, "0%db" % width)[::-1], 2), width)

    def align(self):
        if self.count:
            self.put(0, 8 - self.count)

    def data(self):
        self.align()
        return bytes(self.out)


def canonical(lengths):
    """symbol -> (code, width) for a dict of symbol -> code length."""
    codes, code = {}, 0
    for width in range(1, 16):
        for symbol in sorted(s for s, w in lengths.items() if w == width):
            codes[symbol] = (code, width)
            code += 1
        code <<= 1
    return codes


def fixed_literal(bits, symbol):
    if symbol < 144:
        bits.put_code(0x30 + symbol, 8)
    elif symbol < 256:
        bits.put_code(0x190 + symbol - 144, 9)
    elif symbol < 280:
        bits.put_code(symbol - 256, 7)
    else:
        bits.put_code(0xC0 + symbol - 280, 8)


CODE_LENGTH_ORDER = (16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15)


def dynamic_header(bits, literals, distances, code_lengths, sequence):
    """A dynamic block's header: the code-length code (symbol -> length),
    then the sequence of (symbol, repeat bits) that gives the lengths."""
    bits.put(1, 1)
    bits.put(2, 2)
    bits.put(literals - 257, 5)
    bits.put(distances - 1, 5)
    listed = max(4, max(CODE_LENGTH_ORDER.index(s) for s in code_lengths) + 1)
    bits.put(listed - 4, 4)
    for symbol in CODE_LENGTH_ORDER[:listed]:
        bits.put(code_lengths.get(symbol, 0), 3)
    codes = canonical(code_lengths)
    for symbol, repeat in sequence:
        bits.put_code(*codes[symbol])
        if symbol >= 16:
            bits.put(repeat, {16: 2, 17: 3, 18: 7}[symbol])


def zeros(count):
    """Code-length symbols for count zero lengths."""
    out = []
    while count >= 11:
        run = min(count, 138)
        out.append((18, run - 11))
        count -= run
    out += [(0, None)] * count
    return out


# The decoders read their input in chunks of this size.
CHUNK = 2048


def deflated_seed(name, stream, size=100):
    one_entry(name, method=8, body=stream, data=bytes(size), size=size)


def damaged_deflate():
    bits = Bits()
    bits.put(1, 1)
    bits.put(0, 2)
    bits.align()
    bits.put(5, 16)
    bits.put(5, 16)  # the complement is missing
    deflated_seed("inflate-stored-length.zip", bits.data() + b"hello")

    bits = Bits()
    bits.put(1, 1)
    bits.put(3, 2)
    deflated_seed("inflate-block-type.zip", bits.data() + bytes(4))

    for name, ending in (("inflate-fixed-literal-286.zip", [286]),
                         ("inflate-fixed-distance-30.zip", [257, ("distance", 30)])):
        bits = Bits()
        bits.put(1, 1)
        bits.put(1, 2)
        fixed_literal(bits, ord("a"))
        for symbol in ending:
            if isinstance(symbol, tuple):
                bits.put_code(symbol[1], 5)
            else:
                fixed_literal(bits, symbol)
        deflated_seed(name, bits.data() + bytes(4))

    # The same damage at the end of an input chunk, where the careful loop
    # decodes: literals fill the chunk up to it.
    for name, ending in (("inflate-fixed-literal-286-chunk-end.zip", [286]),
                         ("inflate-fixed-distance-30-chunk-end.zip", [257, ("distance", 30)])):
        bits = Bits()
        bits.put(1, 1)
        bits.put(1, 2)
        while len(bits.out) < CHUNK - 6:
            fixed_literal(bits, ord("a"))
        for symbol in ending:
            if isinstance(symbol, tuple):
                bits.put_code(symbol[1], 5)
            else:
                fixed_literal(bits, symbol)
        deflated_seed(name, bits.data() + bytes(40), size=3000)

    # Literals without an end: the data run out.
    bits = Bits()
    bits.put(1, 1)
    bits.put(1, 2)
    for byte in b"the data end here":
        fixed_literal(bits, byte)
    deflated_seed("inflate-cut.zip", bits.data(), size=200)

    # Far more output than the header declares.
    bits = Bits()
    bits.put(1, 1)
    bits.put(1, 2)
    fixed_literal(bits, 0)
    for _ in range(300):
        fixed_literal(bits, 285)  # length 258
        bits.put_code(0, 5)  # distance 1
    fixed_literal(bits, 256)
    deflated_seed("inflate-longer-than-declared.zip", bits.data(), size=40000)

    # A code-length code that claims more codes than there is room for.
    bits = Bits()
    bits.put(1, 1)
    bits.put(2, 2)
    bits.put(0, 5)
    bits.put(0, 5)
    bits.put(15, 4)
    for _ in range(19):
        bits.put(1, 3)
    deflated_seed("inflate-code-length-code-oversubscribed.zip", bits.data() + bytes(8))

    # A code-length code of one code: its other half is no code.
    bits = Bits()
    dynamic_header(bits, 257, 1, {18: 1}, [])
    bits.put(1, 1)
    deflated_seed("inflate-code-length-code-half.zip", bits.data() + bytes(8))

    # A repeat that runs past the lengths the header counts.
    bits = Bits()
    dynamic_header(bits, 257, 1, {0: 1, 18: 1}, [(18, 127), (18, 127)])
    deflated_seed("inflate-lengths-repeat-past-end.zip", bits.data() + bytes(8))

    cl = {18: 1, 0: 3, 1: 3, 2: 3, 3: 3}
    # A literal/length code with room left over.
    bits = Bits()
    dynamic_header(bits, 257, 1, cl, [(2, None)] + zeros(255) + [(2, None), (0, None)])
    deflated_seed("inflate-literal-code-incomplete.zip", bits.data() + bytes(8))

    # Three distance codes of one bit.
    bits = Bits()
    dynamic_header(bits, 257, 3, cl,
                   [(1, None)] + zeros(255) + [(1, None), (1, None), (1, None), (1, None)])
    deflated_seed("inflate-distance-code-oversubscribed.zip", bits.data() + bytes(8))

    # A match in a block without distance codes.
    bits = Bits()
    dynamic_header(bits, 258, 1, cl,
                   [(2, None)] + zeros(255) + [(2, None), (1, None), (0, None)])
    codes = canonical({0: 2, 256: 2, 257: 1})
    bits.put_code(*codes[0])
    bits.put_code(*codes[257])
    deflated_seed("inflate-match-without-distances.zip", bits.data() + bytes(8))
    bits = Bits()
    dynamic_header(bits, 258, 1, cl,
                   [(2, None)] + zeros(255) + [(2, None), (1, None), (0, None)])
    while len(bits.out) < CHUNK - 6:
        bits.put_code(*codes[0])
    bits.put_code(*codes[257])
    deflated_seed("inflate-match-without-distances-chunk-end.zip", bits.data() + bytes(40),
                  size=20000)

    # Zero bits are a literal here, so the block goes on past the data.
    bits = Bits()
    dynamic_header(bits, 258, 1, cl, zeros(97) + [(1, None)] + zeros(158) +
                   [(2, None), (2, None), (1, None)])
    deflated_seed("inflate-past-the-data.zip", bits.data() + bytes(3000), size=100000)

    # A stored block longer than the entry's declared size.
    bits = Bits()
    bits.put(1, 1)
    bits.put(0, 2)
    bits.align()
    bits.put(33000, 16)
    bits.put(33000 ^ 0xFFFF, 16)
    deflated_seed("inflate-stored-longer-than-declared.zip", bits.data() + bytes(33000),
                  size=1000)


def shrink(codes):
    bits = Bits()
    for code in codes:
        bits.put(code, 9)
    return bits.data()


def reduce_stream(data):
    """Reduced data whose follower sets are all empty: every byte is read
    as it is (the data must not hold the escape byte 144)."""
    bits = Bits()
    for _ in range(256):
        bits.put(0, 6)
    for byte in data:
        bits.put(byte, 8)
    return bits.data()


def implode_stream(data, trees=b"\x03\xF5\xF5\xF5\xF5" * 2):
    """Imploded data made of literals only, without a literal tree: the
    length and distance trees give 64 codes of 6 bits each."""
    bits = Bits()
    for byte in data:
        bits.put(1, 1)
        bits.put(byte, 8)
    return trees + bits.data()


def older_methods():
    text = TEXT[:300]
    one_entry("shrunk.zip", method=1, body=shrink(text), data=text)
    for method in (2, 5):
        one_entry("reduced-%d.zip" % method, method=method, body=reduce_stream(text), data=text)
    one_entry("imploded.zip", method=6, body=implode_stream(text), data=text)

    one_entry("shrunk-bad-control.zip", method=1, body=shrink(list(b"ab") + [256, 3]), size=20)
    one_entry("shrunk-unknown-code.zip", method=1, body=shrink([97, 400, 401]), size=20)
    filler = [97] * ((CHUNK - 4) * 8 // 9)
    one_entry("shrunk-unknown-code-chunk-end.zip", method=1,
              body=shrink(filler + [500, 97]) + bytes(40), size=5000)
    one_entry("shrunk-bad-control-chunk-end.zip", method=1,
              body=shrink(filler + [256, 3, 97]) + bytes(40), size=5000)
    one_entry("shrunk-longer-than-declared.zip", method=1, body=shrink(TEXT[:2500]), size=100)
    one_entry("shrunk-one-byte.zip", method=1, body=b"a", size=5)
    one_entry("shrunk-sizes-follow.zip", method=1, flags=8, body=shrink(text), data=text,
              local_sizes=(0, 0, 0))
    one_entry("reduced-cut.zip", method=3, body=reduce_stream(b"short"), size=100)
    one_entry("imploded-cut.zip", method=6, body=implode_stream(b"short"), size=100)
    # Sixty-four codes of one bit: more than a code can hold.
    one_entry("imploded-tree-oversubscribed.zip", method=6,
              body=implode_stream(text, b"\x03\xF0\xF0\xF0\xF0" * 2), data=text)
    # Codes of seven bits: half the room unused.
    one_entry("imploded-tree-incomplete.zip", method=6,
              body=implode_stream(text, b"\x03\xF6\xF6\xF6\xF6" * 2), data=text)
    # A tree that lists more codes than it has, and one that lists fewer.
    one_entry("imploded-tree-too-long.zip", method=6,
              body=implode_stream(text, b"\x04\xF5\xF5\xF5\xF5\xF5" + b"\x03\xF5\xF5\xF5\xF5"),
              data=text)
    one_entry("imploded-tree-too-short.zip", method=6,
              body=implode_stream(text, b"\x02\xF5\xF5\xF5" + b"\x03\xF5\xF5\xF5\xF5"), data=text)


def damaged_entries():
    text = TEXT[:200]
    one_entry("method-unsupported.zip", method=12, body=text)
    one_entry("aes-encrypted.zip", method=99, flags=1, body=bytes(40), size=28)
    crc = zlib.crc32(text)
    one_entry("wrong-password.zip", flags=1, crc=crc, data=text,
              body=zipcrypto(text, b"fuzz", (crc >> 24) ^ 0x5A), packed=len(text) + 12)
    one_entry("encrypted-too-short.zip", flags=1, body=bytes(6))
    one_entry("sizes-too-large.zip", body=text, local_sizes=(crc, 0x80000000, 0x80000000))
    one_entry("header-elsewhere.zip", body=text, offset=7)
    one_entry("stored-descriptor-missing.zip", flags=8, body=text, local_sizes=(0, 0, 0))
    one_entry("stored-cut.zip", body=text, local_sizes=(crc, len(text) + 500, len(text) + 500))
    one_entry("stored-crc-wrong.zip", body=text, crc=crc ^ 1)
    one_entry("stored-longer-than-declared.zip", body=text,
              local_sizes=(crc, len(text), len(text) - 50))
    one_entry("local-extra-past-end.zip", body=b"", extra_length=5000)
    # Sizes escaped for a ZIP64 field the local header lacks, no descriptor.
    one_entry("local-sizes-escaped-without-zip64.zip", body=text,
              local_sizes=(crc, 0xFFFFFFFF, 0xFFFFFFFF))


def damaged_directories():
    text = TEXT[:100]
    entry = {"name": b"a.txt", "body": text}
    good = raw_archive([entry])
    at = good.index(b"PK\x01\x02")
    write_seed("directory-record-signature.zip", good[:at] + b"PK\x01\x09" + good[at + 4:])
    # A name long enough that the directory's size could hold two records.
    write_seed("directory-fewer-records.zip",
               raw_archive([dict(entry, name=b"a" * 60 + b".txt")], declared=2))
    two = raw_archive([entry, dict(entry, name=b"b.txt")])
    second = two.index(b"PK\x01\x02", two.index(b"PK\x01\x02") + 4)
    write_seed("directory-second-record-signature.zip",
               two[:second] + b"PK\x01\x09" + two[second + 4:])
    write_seed("directory-name-past-end.zip",
               good[:at + 28] + struct.pack("<H", 900) + good[at + 30:])
    write_seed("directory-elsewhere.zip", raw_archive([entry], directory_offset=3))
    write_seed("split-part.zip", raw_archive([entry], disk=1))
    write_seed("split-first-part.zip", b"PK\x07\x08" + good[:at])
    write_seed("end-record-alone.zip", struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, 46, 0, 0))
    write_seed("no-end-record.zip", good[:at])
    # Sizes that send the reader to a ZIP64 field the record does not have.
    write_seed("directory-zip64-field-missing.zip",
               raw_archive([dict(entry, local_sizes=(zlib.crc32(text), len(text), len(text)),
                                 packed=0xFFFFFFFF)]))
    # The directory's own signature record, cut.
    sig = struct.pack("<IH", 0x05054B50, 40) + b"signature"
    full = raw_archive([entry])
    end = full.index(b"PK\x05\x06")
    central = full[at:end] + sig
    tail = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), at, 0)
    write_seed("directory-signature-record-cut.zip", full[:at] + central + tail)


def untrusted_records():
    """Records that disagree with the entries they point at, or share their
    bytes, and the cases other readers read where this one did not."""
    text = TEXT[:120]
    first = {"name": b"first.txt", "body": text}
    second = {"name": b"second.txt", "body": b"second"}
    write_seed("overlap-misdirected.zip", raw_archive([first, dict(second, offset=0)]))
    two = raw_archive([first, second])
    at = two.index(b"PK\x01\x02")
    end = two.index(b"PK\x05\x06")
    copy = two[at:at + 46 + 9].replace(b"first.txt", b"third.txt")
    tail = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 3, 3, end - at + len(copy), at, 0)
    write_seed("overlap-copied-record.zip", two[:end] + copy + tail)
    # Offsets that do not ascend, and spans apart: the sorted check.
    at = two.index(b"PK\x01\x02")
    end = two.index(b"PK\x05\x06")
    write_seed("records-descending.zip",
               two[:at] + two[at + 46 + 9:end] + two[at:at + 46 + 9] + two[end:])
    write_seed("span-into-directory.zip",
               raw_archive([dict(first, packed=len(text) + 40,
                                 local_sizes=(zlib.crc32(text), len(text), len(text)))]))
    # A local extra field grown over the entry's own data and the next local
    # header: its data are the next entry's, though the spans lie apart.
    pad = struct.pack("<HH4s", 0xCAFE, 4, b"pad!")
    write_seed("local-extra-into-next-span.zip",
               raw_archive([dict(second, name=b"first.txt", extra=pad,
                                 extra_length=len(pad) + 6 + 30 + 10),
                            second]))
    named = raw_archive([first])
    at = named.index(b"PK\x01\x02")
    write_seed("local-name-differs.zip",
               named[:at] + named[at:].replace(b"first.txt", b"other.txt"))
    crc = zlib.crc32(text)
    write_seed("record-crc-differs.zip",
               raw_archive([dict(first, crc=crc ^ 1, local_sizes=(crc, len(text), len(text)))]))
    write_seed("record-size-differs.zip",
               raw_archive([dict(first, size=len(text) + 1,
                                 local_sizes=(crc, len(text), len(text)))]))
    # A count of 2^64 - 1 in a ZIP64 end record, and a size that misses.
    one = raw_archive([dict(first, name=b"\x01\x02\x03")])
    at = one.index(b"PK\x01\x02")
    end = one.index(b"PK\x05\x06")
    zip64_end = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, 2**64 - 1, 2**64 - 1,
                            end - at, at)
    locator = struct.pack("<IIQI", 0x07064B50, 0, end, 1)
    escaped = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF,
                          0xFFFFFFFF, 0)
    write_seed("count-impossible.zip", one[:end] + zip64_end + locator + escaped)
    write_seed("directory-size-misses.zip",
               one[:end + 12] + struct.pack("<I", end - at + 5) + one[end + 16:])
    write_seed("strong-encrypted.zip", raw_archive([dict(first, flags=0x41, method=8,
                                                         body=bytes(40), size=28)]))
    strong_header = struct.pack("<HHHHHH", 0x0017, 8, 2, 0x6603, 168, 1)
    write_seed("strong-encrypted-extra.zip",
               raw_archive([dict(first, flags=1, body=bytes(40), size=28, extra=strong_header)]))
    # Sizes left to a ZIP64 field the local header lacks; a ZIP64 descriptor.
    zip64_sizes = struct.pack("<HHQQ", 1, 16, len(text), len(text))
    write_seed("sizes-only-in-directory.zip",
               raw_archive([dict(first, flags=8, packed=0xFFFFFFFF, size=0xFFFFFFFF,
                                 local_sizes=(0, 0xFFFFFFFF, 0xFFFFFFFF),
                                 after=struct.pack("<IIQQ", 0x08074B50, crc, len(text),
                                                   len(text)),
                                 central_extra=zip64_sizes)]))
    write_seed("stub-and-trailing-bytes.zip",
               b"MZ" + b"s" * 298 + raw_archive([first]) + b"bytes behind the archive")
    old_unix = struct.pack("<HHIIHH", 0x5855, 12, 1000000000, 1614834368, 1000, 1000)
    pkware_unix = struct.pack("<HHIIHH", 0x000D, 12, 1000000000, 1668244220, 1000, 1000)
    write_seed("unix-times.zip",
               raw_archive([dict(first, extra=old_unix, central_extra=old_unix[:12]),
                            dict(second, extra=pkware_unix, central_extra=pkware_unix)]))
    write_seed("empty-name.zip", raw_archive([dict(first, name=b"")]))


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
    older_methods()
    damaged_deflate()
    damaged_entries()
    damaged_directories()
    untrusted_records()


if __name__ == "__main__":
    main()
