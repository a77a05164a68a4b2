#!/usr/bin/env python3
"""Writes the handset image (Intel HEX, CR LF lines) deterministically.

Load addresses 0x4000 to 0x5666B in 64-byte records, an extended linear address record
opening each 64 KiB block, the identification "ZQ-8 <version>" CR LF at 0x4000, and
pseudo-random code bytes after it.
"""
import argparse
import sys

START = 0x4000
END = 0x5666C  # one past the last byte
RECORD_BYTES = 64
TAIL_RECORDS = (16, 16, 12)


def record(kind, address, data):
    body = bytes([len(data), (address >> 8) & 0xFF, address & 0xFF, kind]) + bytes(data)
    checksum = (-sum(body)) & 0xFF
    return ":" + (body + bytes([checksum])).hex().upper()


def image_bytes(version):
    ident = b"ZQ-8 " + version.encode("ascii") + b"\r\n"
    state = 0x2545F491
    data = bytearray()
    for _ in range(END - START):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        data.append((state >> 16) & 0xFF)
    data[0:len(ident)] = ident
    return bytes(data)


def lines(version):
    data = image_bytes(version)
    sizes = []
    remaining = len(data) - sum(TAIL_RECORDS)
    sizes += [RECORD_BYTES] * (remaining // RECORD_BYTES)
    assert remaining % RECORD_BYTES == 0
    sizes += list(TAIL_RECORDS)
    out = []
    address = START
    upper = None
    offset = 0
    for size in sizes:
        if address >> 16 != upper:
            upper = address >> 16
            out.append(record(4, 0, [upper >> 8, upper & 0xFF]))
        out.append(record(0, address & 0xFFFF, data[offset:offset + size]))
        offset += size
        address += size
    out.append(record(1, 0, []))
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("output")
    parser.add_argument("--version", default="V2.007")
    args = parser.parse_args()
    text = "".join(line + "\r\n" for line in lines(args.version))
    with open(args.output, "wb") as f:
        f.write(text.encode("ascii"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
