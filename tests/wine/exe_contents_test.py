#!/usr/bin/env python3
"""What the built program carries: imports only from Windows' own DLLs, the GUI subsystem, and
its resources (icon group 201 of nine images, bitmap 202, the image as RCDATA 203, manifest)."""
import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
import rig  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SYSTEM_DLLS = {"KERNEL32.DLL", "USER32.DLL", "GDI32.DLL", "COMCTL32.DLL", "MSVCRT.DLL"}
RT_ICON, RT_BITMAP, RT_RCDATA, RT_GROUP_ICON, RT_MANIFEST = 3, 2, 10, 14, 24


def resources(data):
    """{(type, name): bytes} from the PE's resource directory (first language of each)."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections = struct.unpack_from("<H", data, pe + 6)[0]
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    rsrc_rva = struct.unpack_from("<I", data, optional + 112 + 2 * 8)[0]  # data directory 2 (PE32+)
    table = optional + optional_size
    spans = []
    for i in range(sections):
        virtual_size, virtual_address, raw_size, raw_pointer = struct.unpack_from("<IIII", data, table + 40 * i + 8)
        spans.append((virtual_address, max(virtual_size, raw_size), raw_pointer))

    def offset(rva):
        for address, size, pointer in spans:
            if address <= rva < address + size:
                return rva - address + pointer
        raise ValueError(f"rva {rva:#x} outside every section")

    base = offset(rsrc_rva)

    def entries(directory):
        named, numbered = struct.unpack_from("<HH", data, base + directory + 12)
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", data, base + directory + 16 + 8 * i)
            yield name, target

    found = {}
    for kind, type_target in entries(0):
        for name, name_target in entries(type_target & 0x7FFFFFFF):
            _, language_target = next(entries(name_target & 0x7FFFFFFF))
            rva, size = struct.unpack_from("<II", data, base + language_target)
            found[(kind, name)] = data[offset(rva):offset(rva) + size]
    return found


def main():
    exe = os.path.join(rig.windows_build(), "zorvak8-upgrade.exe")
    failures = []
    dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", exe], capture_output=True, text=True, check=True).stdout
    dlls = {line.split(":", 1)[1].strip().upper() for line in dump.splitlines() if "DLL Name:" in line}
    if not dlls or not dlls <= SYSTEM_DLLS:
        failures.append(f"imports {sorted(dlls)}")
    if "(Windows GUI)" not in dump:
        failures.append("not a GUI-subsystem program")

    with open(exe, "rb") as f:
        found = resources(f.read())
    group = found.get((RT_GROUP_ICON, 201))
    if group is None:
        failures.append("no icon group 201")
    else:
        count = struct.unpack_from("<H", group, 4)[0]
        images = sorted(struct.unpack_from("<BBBBHH", group, 6 + 14 * i)[0:6:5] for i in range(count))
        sizes = sorted((w or 256, bits) for w, bits in images)
        wanted = sorted([(16, 4), (16, 8), (16, 32), (32, 4), (32, 8), (32, 32), (48, 8), (48, 32), (256, 32)])
        if sizes != wanted:
            failures.append(f"icon images {sizes}")
    bitmap = found.get((RT_BITMAP, 202))
    if bitmap is None:
        failures.append("no bitmap 202")
    else:
        width, height, _, bits, compression = struct.unpack_from("<iiHHI", bitmap, 4)
        if (width, abs(height), bits, compression) != (150, 123, 24, 0):
            failures.append(f"bitmap 202 is {width}x{height}, {bits} bits, compression {compression}")
    with open(os.path.join(ROOT, "resources", "firmware.hex"), "rb") as f:
        image = f.read()
    if found.get((RT_RCDATA, 203)) != image or len(image) != 743735:
        failures.append(f"RCDATA 203 is not the 743,735-byte image ({len(found.get((RT_RCDATA, 203), b''))} bytes)")
    manifest = found.get((RT_MANIFEST, 1), b"")
    if b"Microsoft.Windows.Common-Controls" not in manifest or b'version="6.0.0.0"' not in manifest:
        failures.append("manifest does not ask for common controls 6.0.0.0")

    for failure in failures:
        print("FAIL", failure)
    print(f"imports {sorted(dlls)}; resources {sorted(found)}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
