#!/usr/bin/env python3
"""The committed image and art are exactly what their generators make, and the image has the
properties the program and the handset rely on (checked independently of the generator)."""
import os
import subprocess
import sys
import tempfile

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def main():
    failures = []
    with tempfile.TemporaryDirectory() as work:
        hex_path = os.path.join(work, "firmware.hex")
        subprocess.run([sys.executable, os.path.join(ROOT, "tools", "make_firmware.py"), hex_path], check=True)
        if read(hex_path) != read(os.path.join(ROOT, "resources", "firmware.hex")):
            failures.append("resources/firmware.hex differs from tools/make_firmware.py's output")
        subprocess.run([sys.executable, os.path.join(ROOT, "tools", "make_art.py"), work], check=True)
        for name in ("handset.bmp", "app.ico"):
            if read(os.path.join(work, name)) != read(os.path.join(ROOT, "resources", name)):
                failures.append(f"resources/{name} differs from tools/make_art.py's output")

    image = read(os.path.join(ROOT, "resources", "firmware.hex"))
    lines = image.split(b"\r\n")
    if lines[-1] != b"":
        failures.append("image does not end with CR LF")
    lines = lines[:-1]
    facts = {
        "size": (len(image), 743735),
        "lines": (len(lines), 5283),
        "data records": (sum(1 for l in lines if l[7:9] == b"00"), 5276),
        "address records": ([i for i, l in enumerate(lines) if l[7:9] == b"04"], [0, 769, 1794, 2819, 3844, 4869]),
        "last record": (lines[-1], b":00000001FF"),
        "tail sizes": ([int(l[1:3], 16) for l in lines[-4:-1]], [16, 16, 12]),
        "upper case": (image.upper() == image, True),
    }
    for name, (got, want) in facts.items():
        if got != want:
            failures.append(f"{name}: got {got!r}, want {want!r}")

    # binutils reads it independently: 0x5266C bytes from 0x4000, starting with the identification.
    objcopy = "x86_64-w64-mingw32-objcopy"
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "image.bin")
        try:
            subprocess.run([objcopy, "-I", "ihex", "-O", "binary",
                            os.path.join(ROOT, "resources", "firmware.hex"), out], check=True)
            binary = read(out)
            if len(binary) != 0x5266C:
                failures.append(f"objcopy: {len(binary):#x} bytes, want 0x5266C")
            if not binary.startswith(b"ZQ-8 V2.007\r\n"):
                failures.append(f"objcopy: image starts {binary[:13]!r}")
        except FileNotFoundError:
            failures.append(f"{objcopy} is not installed")
        except subprocess.CalledProcessError as error:
            failures.append(f"objcopy refused the image: {error}")

    for failure in failures:
        print("FAIL", failure)
    print(f"assets checked, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
