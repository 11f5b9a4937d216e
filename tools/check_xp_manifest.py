#!/usr/bin/env python3
"""Checks the application manifest of a built Windows executable.

    check_xp_manifest.py EXE LEVEL [--dpi-aware]

Reads the manifest from the executable's resources (type RT_MANIFEST,
identifier 1), parses it as XML and checks that it is in the form Windows XP
SP2 and SP3 accept, and that it says what the program needs:

- the root is an asm.v1 assembly, manifestVersion 1.0, with an
  assemblyIdentity of type win32, a name and a four-part version;
- every child of the assembly in the asm.v1 namespace is one XP knows (XP
  refuses to start a program whose manifest puts trustInfo or application
  there); the others are in namespaces of their own, which XP skips;
- no start tag declares the same namespace twice (XP SP2 fails on that);
- requestedExecutionLevel is LEVEL with uiAccess false, in trustInfo;
- dpiAware is true with --dpi-aware, absent without.
"""
import re
import struct
import sys
import xml.etree.ElementTree as ET

RT_MANIFEST = 24
ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
XP_ASM_V1_CHILDREN = {"assemblyIdentity", "dependency", "file", "description", "noInherit",
                      "noInheritable", "comInterfaceExternalProxyStub", "windowClass"}


def manifest_of(image):
    """The bytes of resource RT_MANIFEST/1 (any language), or None."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    sections, optional_size = struct.unpack_from("<H12xH", image, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", image, optional)[0]
    directories = optional + (96 if magic == 0x10B else 112)
    resource_rva = struct.unpack_from("<I", image, directories + 2 * 8)[0]
    table = optional + optional_size
    spans = [struct.unpack_from("<8xIIII", image, table + 40 * i) for i in range(sections)]

    def offset(rva):
        for size, address, raw_size, raw in spans:
            if address <= rva < address + max(size, raw_size):
                return raw + rva - address
        raise ValueError(f"RVA {rva:#x} outside every section")

    base = offset(resource_rva)

    def entries(directory):
        named, numbered = struct.unpack_from("<12xHH", image, base + directory)
        for i in range(named + numbered):
            ident, target = struct.unpack_from("<II", image, base + directory + 16 + 8 * i)
            yield ident, target

    for type_id, type_dir in entries(0):
        if type_id != RT_MANIFEST or not type_dir & 0x80000000:
            continue
        for name_id, name_dir in entries(type_dir & 0x7FFFFFFF):
            if name_id != 1 or not name_dir & 0x80000000:
                continue
            for _, data in entries(name_dir & 0x7FFFFFFF):
                rva, size = struct.unpack_from("<II", image, base + data)
                start = offset(rva)
                return image[start:start + size]
    return None


def main():
    if len(sys.argv) not in (3, 4) or (len(sys.argv) == 4 and sys.argv[3] != "--dpi-aware"):
        print(__doc__)
        return 2
    path, level, dpi_aware = sys.argv[1], sys.argv[2], len(sys.argv) == 4
    failures = []

    def check(condition, message):
        if not condition:
            failures.append(message)

    text = manifest_of(open(path, "rb").read())
    if text is None:
        print(f"FAIL: {path}: no manifest resource")
        return 1
    root = ET.fromstring(text)

    check(root.tag == f"{{{ASM_V1}}}assembly", f"root element {root.tag}")
    check(root.get("manifestVersion") == "1.0", "manifestVersion is not 1.0")
    identity = root.find(f"{{{ASM_V1}}}assemblyIdentity")
    check(identity is not None and identity.get("type") == "win32" and identity.get("name")
          and re.fullmatch(r"\d+\.\d+\.\d+\.\d+", identity.get("version", "")),
          "assemblyIdentity without type win32, a name and a four-part version")
    for child in root:
        namespace, _, name = child.tag[1:].partition("}")
        check(namespace != ASM_V1 or name in XP_ASM_V1_CHILDREN,
              f"<{name}> in the assembly's own namespace: Windows XP refuses it")
    for tag in re.findall(rb"<[A-Za-z][^>]*>", text):
        uris = re.findall(rb'xmlns(?::\w+)?="([^"]*)"', tag)
        check(len(uris) == len(set(uris)), f"a namespace declared twice in {tag.decode()}")

    levels = [e for e in root.iter() if e.tag.endswith("}requestedExecutionLevel")]
    check(len(levels) == 1, f"{len(levels)} requestedExecutionLevel elements")
    for e in levels:
        check(e.get("level") == level, f"execution level {e.get('level')}, not {level}")
        check(e.get("uiAccess") == "false", "uiAccess is not false")
    trust = [e for e in root if e.tag.endswith("}trustInfo")]
    check(len(trust) == 1 and any(e in levels for e in trust[0].iter()),
          "requestedExecutionLevel outside trustInfo")
    aware = [e.text for e in root.iter() if e.tag.endswith("}dpiAware")]
    check(aware == (["true"] if dpi_aware else []), f"dpiAware {aware}")
    supported = [e for e in root.iter() if e.tag.endswith("}supportedOS")]
    check(len(supported) == 5, f"{len(supported)} supportedOS entries, not Vista to 10")

    for f in failures:
        print("FAIL:", f)
    print(f"{path}: manifest of {len(text)} bytes, level {level}, "
          f"{'DPI-aware' if dpi_aware else 'not DPI-aware'}, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
