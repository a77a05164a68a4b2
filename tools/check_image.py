#!/usr/bin/env python3
"""Refuses, at build time, an image the program could not send as it is.

Every line must end with CR LF, hold one Intel HEX record with a valid checksum, and the
image must have at most 7001 lines. A refusal names the file and line and exits 1.
"""
import re
import sys

MAX_LINES = 7001
RECORD = re.compile(rb"^:([0-9A-Fa-f]{2})+$")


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


def main(argv):
    if len(argv) != 2:
        print("usage: check_image.py IMAGE.hex", file=sys.stderr)
        return 2
    path = argv[1]
    with open(path, "rb") as f:
        data = f.read()
    found = list(problems(data))
    for number, message in found[:20]:
        print(f"{path}:{number}: error: {message}", file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
