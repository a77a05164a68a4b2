#!/usr/bin/env python3
"""Fails, naming file, line and include, when a program folder includes a header of a folder that is
not beneath it (upwards or sideways), or anything of tests/ or tools/. The layers are read from the
one table the build makes its libraries from, ZORVAK_LAYERS in CMakeLists.txt.

    check_layering.py [ROOT]

Exit 0: every include follows the layers; 1: some do not; 2: the table cannot be read.
"""
import os
import re
import sys

TABLE_VARIABLE = "ZORVAK_LAYERS"
# Folders of the repository that the program must never reach into.
OFF_LIMITS = ("tests", "tools")
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp")
QUOTED_INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
FOLDER_NAME = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")


class TableError(Exception):
    pass


def table_text(cmake_text):
    """The words of `set(ZORVAK_LAYERS ...)`, with CMake comments taken out."""
    start = re.search(r"^\s*set\s*\(\s*" + TABLE_VARIABLE + r"(?=[\s)#])", cmake_text, re.M)
    if not start:
        raise TableError(f"no set({TABLE_VARIABLE} ...) in CMakeLists.txt")
    words = []
    for token in re.finditer(r'"([^"]*)"|#[^\n]*|\)|\(|[^\s"#()]+', cmake_text[start.end():]):
        text = token.group(0)
        if text == ")":
            return words
        if text == "(" or text.startswith("${"):
            raise TableError(f"set({TABLE_VARIABLE} must list plain entries, not expressions")
        if not text.startswith("#"):
            words.append(token.group(1) if token.group(1) is not None else text)
    raise TableError(f"set({TABLE_VARIABLE} is not closed")


def parse_layers(cmake_text):
    """{folder: set of folders it may include}, beneath it directly or through another layer.

    Entries read "folder:below,below", bottom first, so a layer can only build on one listed before it
    and the table cannot make a cycle."""
    allowed = {}
    for entry in table_text(cmake_text):
        folder, colon, below_text = entry.partition(":")
        if not colon or not FOLDER_NAME.match(folder):
            raise TableError(f'"{entry}" is not of the form folder:below,below')
        if folder in allowed:
            raise TableError(f"{folder} is listed twice")
        below = [name for name in below_text.split(",") if name]
        reach = set()
        for name in below:
            if name not in allowed:
                raise TableError(f"{folder} builds on {name}, which is not a layer listed before it")
            reach |= {name} | allowed[name]
        allowed[folder] = reach
    if not allowed:
        raise TableError(f"{TABLE_VARIABLE} lists no layers")
    return allowed


def target_folder(root, source, included):
    """The top folder of the repository that `#include "included"` in `source` reaches, or None.

    A quoted include is looked for beside the including file first, then from the source root."""
    beside = os.path.normpath(os.path.join(os.path.dirname(source), included))
    path = beside if os.path.exists(beside) else os.path.normpath(os.path.join(root, included))
    relative = os.path.relpath(path, root)
    if relative.startswith(os.pardir) or os.sep not in relative:
        return None
    return relative.split(os.sep, 1)[0]


def faults(root, allowed):
    """(file:line, include, why) for every include against the layers, and the count of files read."""
    found, files = [], 0
    for folder in allowed:
        top = os.path.join(root, folder)
        if not os.path.isdir(top):
            raise TableError(f"the layer {folder} has no folder {top}")
        for directory, subdirectories, names in os.walk(top):
            subdirectories.sort()
            for name in sorted(names):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                source = os.path.join(directory, name)
                files += 1
                with open(source, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, start=1):
                        match = QUOTED_INCLUDE.match(line)
                        if not match:
                            continue
                        reached = target_folder(root, source, match.group(1))
                        where = f"{os.path.relpath(source, root)}:{number}"
                        if reached in OFF_LIMITS:
                            found.append((where, match.group(1), f"{reached}/ is not part of the program"))
                        elif reached in allowed and reached != folder and reached not in allowed[folder]:
                            beneath = ", ".join(sorted(allowed[folder])) or "nothing"
                            found.append((where, match.group(1), f"{reached}/ is not beneath {folder}/ "
                                          f"({folder}/ builds on {beneath})"))
    return found, files


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir)
    root = os.path.abspath(root)
    try:
        with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as f:
            allowed = parse_layers(f.read())
        found, files = faults(root, allowed)
    except (OSError, TableError) as error:
        print(f"layer table: {error}", file=sys.stderr)
        return 2
    for where, included, why in found:
        print(f'{where}: #include "{included}": {why}')
    print(f"layering: {files} files in {len(allowed)} layers; includes against the layers: {len(found)}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
