#!/usr/bin/env python3
"""The build-time image check: which images it refuses, that it names the line, and that a
build given such an image really fails; which version an image carries, and that a configure
given another version text stops."""
import os
import subprocess
import sys
import tempfile

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
CHECK = os.path.join(ROOT, "tools", "check_image.py")
GOOD = b":020000040000FA\r\n:0400000001020304F2\r\n:00000001FF\r\n"
EOF_LINE = b":00000001FF\r\n"


def record(kind, address, data):
    body = bytes([len(data), address >> 8, address & 0xFF, kind]) + data
    return b":" + (body + bytes([-sum(body) & 0xFF])).hex().upper().encode("ascii") + b"\r\n"


def versioned(text, split_at=None):
    """An image whose first data bytes name a version, in one record or split over two."""
    data = text.encode("ascii")
    parts = [data] if split_at is None else [data[:split_at], data[split_at:]]
    records, address = [record(4, 0, b"\0\0")], 0x4000
    for part in parts:
        records.append(record(0, address, part))
        address += len(part)
    return b"".join(records) + EOF_LINE


VERSION_CASES = [
    # name, image, version text, expected refusal line (None: accepted)
    ("the present image", open(os.path.join(ROOT, "resources", "firmware.hex"), "rb").read(), "V2.007", None),
    ("the present image, another text", open(os.path.join(ROOT, "resources", "firmware.hex"), "rb").read(), "V2.008", 2),
    ("the small test image", open(os.path.join(ROOT, "tests", "wine", "data", "small.hex"), "rb").read(), "V9.001",
     None),
    ("split over two records", versioned("ZQ-8 V3.010\r\nmore", split_at=7), "V3.010", None),
    ("a longer version only begins alike", versioned("ZQ-8 V2.0071\r\n"), "V2.007", 2),
    ("a shorter version", versioned("ZQ-8 V2.00\r\n"), "V2.007", 2),
    ("no line end after the version", versioned("ZQ-8 V2.007 build 5"), "V2.007", 2),
    ("no identification", versioned("V2.007\r\n"), "V2.007", 2),
    ("lower case", versioned("zq-8 v2.007\r\n"), "V2.007", 2),
    ("no data records", EOF_LINE, "V2.007", 1),
    ("empty", b"", "V2.007", 1),
]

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


def run_check(data, *options):
    with tempfile.NamedTemporaryFile(suffix=".hex", delete=False) as f:
        f.write(data)
        path = f.name
    try:
        result = subprocess.run([sys.executable, CHECK, *options, path], capture_output=True, text=True)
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

    for name, data, version, line in VERSION_CASES:
        code, output, path = run_check(data, "--version", version)
        if line is None:
            if code != 0:
                failures.append(f"version {name}: refused: {output.strip()}")
        elif code != 1 or f"{path}:{line}: error:" not in output or version not in output:
            failures.append(f"version {name}: expected refusal at line {line}, got {code}: {output.strip()}")

    # A configured build with a refused image fails at its image check and names the line.
    with tempfile.TemporaryDirectory() as work:
        bad = os.path.join(work, "bad.hex")
        with open(bad, "wb") as f:
            f.write(versioned("ZQ-8 V2.007\r\n")[:-len(EOF_LINE)] + GOOD.replace(b"F2", b"F3"))
        build = os.path.join(work, "build")
        configure = subprocess.run(["cmake", "-S", ROOT, "-B", build, f"-DZORVAK_IMAGE={bad}"],
                                   capture_output=True, text=True)
        if configure.returncode != 0:
            failures.append("configure failed: " + configure.stdout + configure.stderr)
        else:
            built = subprocess.run(["cmake", "--build", build, "--target", "zorvak_image_check"],
                                   capture_output=True, text=True)
            if built.returncode == 0 or f"{bad}:4: error: wrong checksum" not in built.stdout + built.stderr:
                failures.append("build with a bad image did not fail as expected:\n" + built.stdout + built.stderr)

        # Another version text for the present image stops the configure, naming both versions,
        # and leaves no build behind.
        other = os.path.join(work, "other")
        configure = subprocess.run(["cmake", "-S", ROOT, "-B", other, "-DZORVAK_IMAGE_VERSION=V2.008"],
                                   capture_output=True, text=True)
        said = configure.stdout + configure.stderr
        if configure.returncode == 0 or "carries version V2.007, not V2.008" not in said:
            failures.append(f"configure with version text V2.008 did not stop: {configure.returncode} {said[-600:]}")

    for failure in failures:
        print("FAIL", failure)
    print(f"{len(CASES)} images and {len(VERSION_CASES)} versions checked, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
