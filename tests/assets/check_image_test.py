#!/usr/bin/env python3
"""The build-time image check: which images it refuses, that it names the line, and that a
build given such an image really fails."""
import os
import subprocess
import sys
import tempfile

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
CHECK = os.path.join(ROOT, "tools", "check_image.py")
GOOD = b":020000040000FA\r\n:0400000001020304F2\r\n:00000001FF\r\n"
EOF_LINE = b":00000001FF\r\n"

CASES = [
    # name, image, expected line in the message (None: accepted)
    ("good", GOOD, None),
    ("the present image", open(os.path.join(ROOT, "resources", "firmware.hex"), "rb").read(), None),
    ("7001 lines", EOF_LINE * 7001, None),
    ("7002 lines", EOF_LINE * 7002, 7002),
    ("last line without CR LF", GOOD + b":00000001FF", 4),
    ("wrong checksum", GOOD.replace(b"F2", b"F3"), 2),
    ("lone LF", b":00000001FF\n:00000001FF\r\n", 1),
    ("blank line", b":00000001FF\r\n\r\n", 2),
    ("lower-case digits are fine", b":0400000001020304f2\r\n", None),
    ("empty", b"", 0),
]


def run_check(data):
    with tempfile.NamedTemporaryFile(suffix=".hex", delete=False) as f:
        f.write(data)
        path = f.name
    try:
        result = subprocess.run([sys.executable, CHECK, path], capture_output=True, text=True)
        return result.returncode, result.stdout + result.stderr, path
    finally:
        os.unlink(path)


def main():
    failures = []
    for name, data, line in CASES:
        code, output, path = run_check(data)
        if line is None:
            if code != 0:
                failures.append(f"{name}: refused: {output.strip()}")
        elif code != 1 or f"{path}:{line}: error:" not in output:
            failures.append(f"{name}: expected refusal at line {line}, got {code}: {output.strip()}")

    # A configured build with a refused image fails at its image check and names the line.
    with tempfile.TemporaryDirectory() as work:
        bad = os.path.join(work, "bad.hex")
        with open(bad, "wb") as f:
            f.write(GOOD.replace(b"F2", b"F3"))
        build = os.path.join(work, "build")
        configure = subprocess.run(["cmake", "-S", ROOT, "-B", build, f"-DZORVAK_IMAGE={bad}"],
                                   capture_output=True, text=True)
        if configure.returncode != 0:
            failures.append("configure failed: " + configure.stdout + configure.stderr)
        else:
            built = subprocess.run(["cmake", "--build", build, "--target", "zorvak_image_check"],
                                   capture_output=True, text=True)
            if built.returncode == 0 or f"{bad}:2: error: wrong checksum" not in built.stdout + built.stderr:
                failures.append("build with a bad image did not fail as expected:\n" + built.stdout + built.stderr)

    for failure in failures:
        print("FAIL", failure)
    print(f"{len(CASES)} images checked, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
