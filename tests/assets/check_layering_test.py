#!/usr/bin/env python3
"""The include layering check on small trees of its own: which includes it refuses and which it lets
through, the exit codes, and how it reads the layer table out of CMakeLists.txt.

    check_layering_test.py ROOT
"""
import importlib.util
import os
import subprocess
import sys
import tempfile

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
SCRIPT = os.path.join(ROOT, "scripts", "check_layering.py")
module_source = importlib.util.spec_from_file_location("check_layering", SCRIPT)
layering = importlib.util.module_from_spec(module_source)
module_source.loader.exec_module(layering)

# Written as CMakeLists.txt would be: over several lines, with comments, with a transitive layer
# left out (protocol reaches core only through serial).
TABLE = """cmake_minimum_required(VERSION 3.24)
set(ZORVAK_LAYERS  # bottom first (core under all)
    "core:"
    "image:core"
    serial:core
    "ui:core"   # beside image
    "protocol:serial"
    "app:protocol,ui,image")
set(OTHER "ui:app")
"""
HEADERS = ["core/text.h", "image/lines.h", "serial/channel.h", "ui/dialog.h", "ui/detail/metrics.h",
           "protocol/talk.h", "app/run.h", "tests/fakes/fake.h", "tools/model.h"]

# (file, what it includes, the fault the check reports or None)
CASES = [
    ("app/a.cpp", '#include "core/text.h"', None),
    ("app/b.cpp", '#include "protocol/talk.h"\n#include "ui/dialog.h"\n#include "image/lines.h"', None),
    ("protocol/a.cpp", '#include "core/text.h"', None),  # through serial
    ("ui/a.cpp", '#include "ui/detail/metrics.h"', None),
    ("ui/b.cpp", '#include "dialog.h"', None),  # beside itself
    ("ui/detail/a.cpp", '#include "../dialog.h"', None),
    ("core/a.cpp", "#include <ui/dialog.h>", None),  # system headers are not ours to check
    ("core/b.cpp", '// #include "ui/dialog.h"', None),
    ("serial/a.cpp", '#include "gtest/gtest.h"', None),  # not a folder of the repository
    ("core/up.h", '#include "ui/dialog.h"', "ui/ is not beneath core/"),
    ("serial/up.cpp", '#include "protocol/talk.h"', "protocol/ is not beneath serial/"),
    ("ui/sideways.cpp", '#include "image/lines.h"', "image/ is not beneath ui/"),
    ("image/sideways.h", '#  include "serial/channel.h"', "serial/ is not beneath image/"),
    ("core/deep/up.cpp", '#include "app/run.h"', "app/ is not beneath core/"),
    ("serial/relative.cpp", '#include "../ui/dialog.h"', "ui/ is not beneath serial/"),
    ("ui/detail/relative.cpp", '#include "../../app/run.h"', "app/ is not beneath ui/"),
    ("app/fake.cpp", '#include "tests/fakes/fake.h"', "tests/ is not part of the program"),
    ("core/model.h", '#include "tools/model.h"', "tools/ is not part of the program"),
]

# (table, the layers it gives or the error it raises)
TABLES = [
    ('set(ZORVAK_LAYERS "core:" "ui:core" "app:ui")', {"core": set(), "ui": {"core"}, "app": {"ui", "core"}}),
    ('set(ZORVAK_LAYERS\n  core: # (bottom)\n  "a:core"\n  "b:core"\n  "c:a,b")',
     {"core": set(), "a": {"core"}, "b": {"core"}, "c": {"a", "b", "core"}}),
    ('set(ZORVAK_LAYERS "core:" "app:ui" "ui:core")', "app builds on ui, which is not a layer listed before it"),
    ('set(ZORVAK_LAYERS "core:core")', "core builds on core"),
    ('set(ZORVAK_LAYERS "core:" "core:")', "core is listed twice"),
    ('set(ZORVAK_LAYERS "core")', "is not of the form"),
    ("set(ZORVAK_LAYERS ${OTHER})", "plain entries"),
    ("set(ZORVAK_LAYERS)", "lists no layers"),
    ('set(ZORVAK_LAYERS "core:"', "is not closed"),
    ('set(ZORVAK_LAYERS_OLD "core:")', "no set(ZORVAK_LAYERS"),
]


def write(root, path, text):
    os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
    with open(os.path.join(root, path), "w") as f:
        f.write(text)


def run(root):
    result = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
    return result.returncode, result.stdout + result.stderr


def include_problems():
    problems = []
    with tempfile.TemporaryDirectory(prefix="zorvak-layering-") as root:
        write(root, "CMakeLists.txt", TABLE)
        for header in HEADERS:
            write(root, header, "#pragma once\n")
        code, output = run(root)
        if code != 0:
            problems.append(f"a tree of headers only: exit {code}\n{output}")
        for path, includes, _ in CASES:
            write(root, path, f"// {path}\n{includes}\nint x;\n")
        code, output = run(root)
        if code != 1:
            problems.append(f"exit {code}, not 1, with faults in the tree")
        reported = {line.split(":", 1)[0]: line for line in output.splitlines() if ': #include "' in line}
        for path, includes, fault in CASES:
            line = reported.pop(path, None)
            if fault is None and line:
                problems.append(f"{path} ({includes!r}) refused: {line}")
            elif fault and not (line and line.startswith(f"{path}:2: ") and fault in line):
                problems.append(f"{path} ({includes!r}): expected {path}:2 and {fault!r}, got {line!r}")
        problems += [f"reported a file that is no case: {line}" for line in reported.values()]
        os.remove(os.path.join(root, "CMakeLists.txt"))
        code, output = run(root)
        if code != 2 or "CMakeLists.txt" not in output:
            problems.append(f"no CMakeLists.txt: exit {code}, not 2 naming it\n{output}")
    print(f"includes: {len(CASES)} cases")
    return problems


def table_problems():
    problems = []
    for text, expected in TABLES:
        try:
            got = layering.parse_layers("project(x)\n" + text + "\n")
        except layering.TableError as error:
            got = error
        if isinstance(expected, dict) and got != expected:
            problems.append(f"{text!r}: {got!r}, not {expected!r}")
        if isinstance(expected, str) and not (isinstance(got, layering.TableError) and expected in str(got)):
            problems.append(f"{text!r}: {got!r}, not an error saying {expected!r}")
    with tempfile.TemporaryDirectory(prefix="zorvak-layering-") as root:
        write(root, "CMakeLists.txt", 'set(ZORVAK_LAYERS "core:" "ui:core")\n')
        write(root, "core/a.h", "#pragma once\n")
        code, output = run(root)
        if code != 2 or "ui has no folder" not in output:
            problems.append(f"a layer without its folder: exit {code}, not 2\n{output}")
    print(f"tables: {len(TABLES) + 1} cases")
    return problems


def main():
    problems = include_problems() + table_problems()
    for problem in problems:
        print(f"FAIL: {problem}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
