#!/usr/bin/env python3
"""The committed image and art are exactly what their generators make, and the image and the icon
group have the properties the program, the handset and Windows rely on (checked independently of
the generators)."""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")


def read(path):
    with open(path, "rb") as f:
        return f.read()


# (pixels, bits per pixel) of every image in the icon group: a drawn image at each size the title
# bar, the taskbar and Explorer ask for from 100 to 350 % scaling (16 and 32 at 125, 150, 175,
# 200, 225, 250, 300 and 350 % are 20, 24, 28, 32, 36, 40, 48, 56 and 40, 48, 56, 64, 72, 80, 96,
# 112), the paletted ones for displays of 256 or 16 colours.
ICON_IMAGES = [(16, 4), (16, 8), (16, 32), (20, 32), (24, 32), (28, 32), (32, 4), (32, 8), (32, 32), (36, 32),
               (40, 32), (48, 8), (48, 32), (56, 32), (64, 32), (72, 32), (80, 32), (96, 32), (112, 32),
               (256, 32)]
ICON_HEADER_SIZE, ICON_ENTRY_SIZE, DIB_HEADER_SIZE = 6, 16, 40


def icon_failures(data):
    """What is wrong with an .ico file's directory and images, read without the generator."""
    try:
        reserved, kind, count = struct.unpack_from("<HHH", data, 0)
        if (reserved, kind) != (0, 1):
            return [f"app.ico: header says reserved {reserved}, type {kind}: not an icon file"]
        failures, found = [], []
        for i in range(count):
            width, height, colours, _, planes, bits, size, offset = struct.unpack_from(
                "<BBBBHHII", data, ICON_HEADER_SIZE + ICON_ENTRY_SIZE * i)
            pixels = width or 256
            found.append((pixels, bits))
            image = data[offset:offset + size]
            if (height or 256) != pixels or planes != 1 or len(image) != size:
                failures.append(f"app.ico: entry {pixels}x{height or 256}, {bits} bits: planes {planes}, "
                                f"{len(image)} of {size} bytes in the file")
                continue
            # Each image is a DIB whose header agrees with its entry (its height counts the mask).
            header_size, dib_width, dib_height, _, dib_bits, compression = struct.unpack_from("<IiiHHI", image, 0)
            if (header_size, dib_width, dib_height, dib_bits, compression) != (DIB_HEADER_SIZE, pixels, 2 * pixels,
                                                                              bits, 0):
                failures.append(f"app.ico: the {pixels} px, {bits}-bit image is not an uncompressed DIB of its size "
                                f"(header {header_size}, {dib_width}x{dib_height}, {dib_bits} bits, "
                                f"compression {compression})")
            if colours != (1 << bits if bits < 8 else 0):
                failures.append(f"app.ico: the {pixels} px, {bits}-bit entry gives {colours} colours")
        if found != ICON_IMAGES:
            failures.append(f"app.ico holds {found}, want {ICON_IMAGES}")
        return failures
    except struct.error as error:
        return [f"app.ico is cut short: {error}"]


def header_box_colour():
    """kArtBoxColor as ui/handset_art.h writes it, read here without the generator."""
    with open(os.path.join(ROOT, "ui", "handset_art.h")) as f:
        found = re.search(r"constexpr Rgb kArtBoxColor = \{(\d+), (\d+), (\d+)\};", f.read())
    return tuple(int(v) for v in found.groups()) if found else None


def bmp_rows(data):
    """Rows, top first, of (r, g, b) pixels of an uncompressed 24-bit BMP."""
    offset, = struct.unpack_from("<I", data, 10)
    width, height, _, bits, compression = struct.unpack_from("<iiHHI", data, 18)
    if (bits, compression) != (24, 0):
        raise ValueError(f"{bits} bits, compression {compression}")
    stride = (width * 3 + 3) // 4 * 4
    rows = []
    for y in range(abs(height)):
        at = offset + stride * y
        rows.append([(data[at + 3 * x + 2], data[at + 3 * x + 1], data[at + 3 * x]) for x in range(width)])
    return rows[::-1] if height > 0 else rows


def box_failures(data, box):
    """The program shows every pixel of the box colour in the face colour: the picture's corners
    must be the box, and no pixel of that colour may lie inside the drawing, cut off from the box
    around it, or the handset itself would change colour with the scheme."""
    try:
        rows = bmp_rows(data)
    except (ValueError, struct.error) as error:
        return [f"handset.bmp: {error}"]
    height, width = len(rows), len(rows[0])
    failures = []
    corners = {rows[0][0], rows[0][-1], rows[-1][0], rows[-1][-1]}
    if corners != {box}:
        failures.append(f"handset.bmp: corners {sorted(corners)}, the box colour is {box}")
    reached = set()
    todo = [(x, y) for y in range(height) for x in (0, width - 1)] + \
           [(x, y) for x in range(width) for y in (0, height - 1)]
    while todo:
        x, y = todo.pop()
        if (x, y) in reached or not (0 <= x < width and 0 <= y < height) or rows[y][x] != box:
            continue
        reached.add((x, y))
        todo += [(x + 1, y), (x - 1, y), (x, y + 1), (x, y - 1)]
    inside = sum(row.count(box) for row in rows) - len(reached)
    if inside:
        failures.append(f"handset.bmp: {inside} pixels of the box colour {box} inside the drawing")
    return failures


def generator_follows_header(work):
    """The generator takes the box colour from the program's header: with another colour there,
    the picture's box changes with it."""
    other = (12, 34, 56)
    tree = os.path.join(work, "tree")
    os.makedirs(os.path.join(tree, "tools"))
    os.makedirs(os.path.join(tree, "ui"))
    shutil.copy(os.path.join(ROOT, "tools", "make_art.py"), os.path.join(tree, "tools"))
    with open(os.path.join(ROOT, "ui", "handset_art.h")) as f:
        text = re.sub(r"kArtBoxColor = \{[^}]*\}", "kArtBoxColor = {%d, %d, %d}" % other, f.read())
    with open(os.path.join(tree, "ui", "handset_art.h"), "w") as f:
        f.write(text)
    out = os.path.join(work, "other")
    os.makedirs(out)
    subprocess.run([sys.executable, os.path.join(tree, "tools", "make_art.py"), out], check=True)
    corner = bmp_rows(read(os.path.join(out, "handset.bmp")))[0][0]
    if corner != other:
        return [f"tools/make_art.py drew the box {corner} with kArtBoxColor set to {other} in ui/handset_art.h"]
    return []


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

    failures += icon_failures(read(os.path.join(ROOT, "resources", "app.ico")))

    box = header_box_colour()
    if box is None:
        failures.append("ui/handset_art.h: no constexpr Rgb kArtBoxColor = {red, green, blue};")
    else:
        failures += box_failures(read(os.path.join(ROOT, "resources", "handset.bmp")), box)
    with tempfile.TemporaryDirectory() as work:
        failures += generator_follows_header(work)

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
