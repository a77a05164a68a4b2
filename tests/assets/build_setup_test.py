#!/usr/bin/env python3
"""How the builds are set up: every test of a build carries one of the five labels, so that
`ctest -L unit` picks the fast ones; CMakePresets.json gives the four builds and their test runs,
and the scripts and the README use them instead of repeating configure lines; warnings are
errors through CMAKE_COMPILE_WARNING_AS_ERROR, so `--compile-no-warning-as-error` can lift it.

    build_setup_test.py ROOT BUILD [--labels-only]
"""
import glob
import json
import os
import re
import subprocess
import sys
import tempfile

LABELS = {"unit", "assets", "fuzz", "wine", "windows"}
CONFIGURE_PRESETS = {"native", "windows", "release", "fuzz"}
TEST_PRESETS = {"native", "unit", "windows", "release", "fuzz"}
# A configure line written out by hand: a source folder, or the toolchain file given on the command line.
CONFIGURE_LINE = re.compile(r"cmake\s+(-S|.*-DCMAKE_TOOLCHAIN_FILE)")


def label_problems(build):
    listing = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"], capture_output=True, text=True,
                             check=True).stdout
    tests = json.loads(listing)["tests"]
    problems = []
    for test in tests:
        labels = next((p["value"] for p in test.get("properties", []) if p["name"] == "LABELS"), [])
        if len(labels) != 1 or labels[0] not in LABELS:
            problems.append(f"{test['name']}: labels {labels}, not one of {sorted(LABELS)}")
    unit = subprocess.run(["ctest", "--test-dir", build, "-N", "-L", "unit"], capture_output=True, text=True,
                          check=True).stdout
    slow = [name for name in re.findall(r"Test +#\d+: (\S+)", unit) if name.startswith(("wine_", "windows_", "fuzz_"))]
    if slow:
        problems.append(f"ctest -L unit also runs {slow}")
    print(f"{build}: {len(tests)} tests, {len(problems)} without a proper label")
    return problems


def preset_problems(root):
    listing = subprocess.run(["cmake", "--list-presets=all"], cwd=root, capture_output=True, text=True)
    if listing.returncode != 0:
        return [f"cmake --list-presets: {listing.stderr.strip()}"]
    sections = re.split(r"Available (\w+) presets:", listing.stdout)
    found = {kind: set(re.findall(r'^\s+"([^"]+)"', body, re.M)) for kind, body in zip(sections[1::2], sections[2::2])}
    problems = [f"no {kind} preset {name}" for kind, wanted in (("configure", CONFIGURE_PRESETS), ("build", CONFIGURE_PRESETS),
                                                                 ("test", TEST_PRESETS))
                for name in sorted(wanted - found.get(kind, set()))]
    for path in sorted(glob.glob(os.path.join(root, "scripts", "*.sh"))) + [os.path.join(root, "README.md")]:
        with open(path) as f:
            for number, line in enumerate(f, start=1):
                if CONFIGURE_LINE.search(line):
                    problems.append(f"{os.path.relpath(path, root)}:{number}: a configure line instead of a preset")
    return problems


def warning_problems(root):
    """The compile lines of a configured native build, with warnings as errors and without."""
    problems = []
    with tempfile.TemporaryDirectory(prefix="zorvak-warnings-") as build:
        for lifted in (False, True):
            command = ["cmake", "-S", root, "-B", build, "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON"]
            configure = subprocess.run(command + (["--compile-no-warning-as-error"] if lifted else []),
                                       capture_output=True, text=True)
            if configure.returncode != 0:
                return [f"configure failed: {configure.stderr.strip()}"]
            with open(os.path.join(build, "compile_commands.json")) as f:
                commands = [entry["command"] for entry in json.load(f)]
            strict = [c for c in commands if re.search(r"(^|\s)-Werror(\s|$)", c)]
            if not lifted and len(strict) != len(commands):
                problems.append(f"{len(commands) - len(strict)} of {len(commands)} compiles without -Werror")
            if lifted and strict:
                problems.append(f"--compile-no-warning-as-error leaves -Werror in {len(strict)} compiles")
    return problems


def main():
    args = [arg for arg in sys.argv[1:] if not arg.startswith("--")]
    if len(args) != 2:
        sys.exit(__doc__)
    root, build = args
    problems = label_problems(build)
    if "--labels-only" not in sys.argv:
        problems += preset_problems(root) + warning_problems(root)
    for problem in problems:
        print("FAIL", problem)
    print(f"{len(problems)} failures")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
