#!/usr/bin/env python3
"""Refuses, at build time, an image the program could not send as it is, and, when the
program's version text is given, an image that carries another version.

Every line must end with CR LF, hold one Intel HEX record with a valid checksum, and the
image must have at most 7001 lines. A refusal names the file and line and exits 1.

    check_image.py IMAGE.hex                     the whole image
    check_image.py --version V2.007 IMAGE.hex    only the version it carries (quick, for the configure)

An image names its version in its first data bytes: the handset's identification, a blank and the
version, then CR LF ("ZQ-8 V2.007\r\n"). The question screen offers the program's version text,
so a text that differs would offer the user one version while the handset gets another.
"""
import re
import sys

MAX_LINES = 7001
RECORD = re.compile(rb"^:([0-9A-Fa-f]{2})+$")
VERSION_MARK = b"ZQ-8 "
DATA_RECORD = 0


def problems(data):
    if not data:
        yield 0, "the image is empty"
        return
    lines = data.split(b"\r\n")
    tail = lines.pop()
    count = len(lines)
    if tail:
        yield count + 1, "the last line does not end with CR LF"
    if count > MAX_LINES:
        yield MAX_LINES + 1, f"the image has {count} lines; at most {MAX_LINES} fit the line table"
    for number, line in enumerate(lines, start=1):
        if b"\r" in line or b"\n" in line:
            yield number, "a lone CR or LF inside the line"
            continue
        if not RECORD.match(line):
            yield number, "not an Intel HEX record"
            continue
        body = bytes.fromhex(line[1:].decode("ascii"))
        if len(body) < 5 or body[0] != len(body) - 5:
            yield number, "the record's length byte does not match its data"
            continue
        if sum(body) & 0xFF:
            yield number, "wrong checksum"


def first_data(data, wanted):
    """The first `wanted` bytes of the data records, in the order of the text, with the line of the
    first record; records that do not parse end the search (the whole check names them)."""
    collected, first_line = b"", None
    for number, line in enumerate(data.split(b"\r\n"), start=1):
        if len(collected) >= wanted:
            break
        if not RECORD.match(line):
            break
        body = bytes.fromhex(line[1:].decode("ascii"))
        if len(body) < 5 or body[0] != len(body) - 5:
            break
        if body[3] == DATA_RECORD:
            first_line = first_line or number
            collected += body[4:-1]
    return collected, first_line or 1


def version_problems(data, version):
    expected = VERSION_MARK + version.encode("ascii", "replace") + b"\r\n"
    head, line = first_data(data, len(expected) + 16)
    if head.startswith(expected):
        return
    if head.startswith(VERSION_MARK) and b"\r\n" in head:
        carried = head[len(VERSION_MARK):head.index(b"\r\n")].decode("ascii", "replace")
        yield line, f"the image carries version {carried}, not {version}: give the version text it carries"
    else:
        yield line, f"the image does not begin with \"ZQ-8 {version}\" CR LF, so it does not carry version {version}"


def main(argv):
    version = None
    if len(argv) == 4 and argv[1] == "--version":
        version, argv = argv[2], argv[:1] + argv[3:]
    if len(argv) != 2:
        print("usage: check_image.py [--version V2.007] IMAGE.hex", file=sys.stderr)
        return 2
    path = argv[1]
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as error:
        print(f"{path}:0: error: {error.strerror}", file=sys.stderr)
        return 1
    found = list(version_problems(data, version) if version is not None else problems(data))
    for number, message in found[:20]:
        print(f"{path}:{number}: error: {message}", file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
