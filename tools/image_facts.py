#!/usr/bin/env python3
"""Writes what the tests expect of an image as a C++ header: its CR LF line count, its size and its
first and last lines, read from the image itself, so that another image changes them with it.

usage: image_facts.py IMAGE HEADER   (the header is rewritten only when its content changes)
"""
import os
import sys


def facts(data):
    lines = data.split(b"\r\n")
    count = data.count(b"\r\n")
    first = lines[0] if count else b""
    last = lines[count - 1] if count else b""
    return count, len(data), first.decode("ascii"), last.decode("ascii")


def header(image, data):
    count, size, first, last = facts(data)
    return (f"// Written by the build from {os.path.basename(image)}: what the tests expect of it.\n"
            "#pragma once\n\n#include <cstddef>\n#include <cstdint>\n\nnamespace zorvak {\n\n"
            f"constexpr std::int32_t kImageLineCount = {count};\n"
            f"constexpr std::size_t kImageSizeInBytes = {size};\n"
            f"constexpr const char* kImageFirstLine = \"{first}\";\n"
            f"constexpr const char* kImageLastLine = \"{last}\";\n\n"
            "}  // namespace zorvak\n")


def main(argv):
    image, out = argv[1], argv[2]
    with open(image, "rb") as f:
        text = header(image, f.read())
    if os.path.exists(out):
        with open(out) as f:
            if f.read() == text:
                return 0
    os.makedirs(os.path.dirname(out), exist_ok=True)
    with open(out, "w") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
