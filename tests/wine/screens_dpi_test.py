#!/usr/bin/env python3
"""Every screen of the window at one screen DPI a row: the dialog layer's own checks in-process
(its client size and picture scaled from 96 DPI, its fonts, every text inside the client area),
and at 96 DPI each screen pixel for pixel against the committed references in data/screens-96.

   screens_dpi_test.py dpi96|dpi120|dpi144|dpi168|dpi192    one row
   screens_dpi_test.py --regenerate                   writes the references from a 96-DPI run

A screen that differs is kept, with the reference beside it, in the build folder's
screens-dpiN-fresh, and the message names it and how many pixels differ."""
import os
import shutil
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(__file__))
import rig  # noqa: E402

REFERENCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "screens-96")
DPI_ROWS = (96, 120, 144, 168, 192)
REFERENCE_DPI = 96
PROGRAM_TIMEOUT_S = 300
FAILED_LINES_SHOWN = 12  # the program's own output above has them all

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
PNG_RGB_8BIT = (8, 2, 0, 0, 0)  # bit depth, colour type RGB, deflate, adaptive filters, no interlace
BMP_HEADERS_BYTES = 54
BYTES_PER_PIXEL = 3


# ---- pictures: the program's BMPs, and PNGs for the references ---------------------------------

def read_bmp(path):
    """(width, height, rows top-down as RGB bytes) of an uncompressed 24-bit BMP."""
    with open(path, "rb") as f:
        data = f.read()
    rig.expect(len(data) >= BMP_HEADERS_BYTES and data[:2] == b"BM", f"{path}: not a BMP")
    offset, = struct.unpack_from("<I", data, 10)
    width, height, planes, bits, compression = struct.unpack_from("<iiHHI", data, 18)
    rig.expect((planes, bits, compression) == (1, 24, 0), f"{path}: not an uncompressed 24-bit BMP")
    rig.expect(0 < width and height != 0, f"{path}: empty picture {width} x {height}")
    stride = (width * BYTES_PER_PIXEL + 3) // 4 * 4
    rig.expect(len(data) >= offset + stride * abs(height), f"{path}: {len(data)} bytes is short")
    rows = []
    for y in range(abs(height)):
        at = offset + stride * y
        bgr = data[at:at + width * BYTES_PER_PIXEL]
        rgb = bytearray(len(bgr))
        rgb[0::3], rgb[1::3], rgb[2::3] = bgr[2::3], bgr[1::3], bgr[0::3]
        rows.append(bytes(rgb))
    if height > 0:  # stored bottom row first
        rows.reverse()
    return width, abs(height), rows


def write_png(path, width, height, rows):
    """An 8-bit RGB PNG, every row unfiltered: the same picture gives the same file."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    raw = b"".join(b"\0" + row for row in rows)
    header = struct.pack(">II", width, height) + bytes(PNG_RGB_8BIT)
    with open(path, "wb") as f:
        f.write(PNG_SIGNATURE + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
                chunk(b"IEND", b""))


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else (b if pb <= pc else c)


def read_png(path):
    """(width, height, rows as RGB bytes) of an 8-bit RGB PNG without interlace, with any of the
    five row filters (another tool may have written it)."""
    with open(path, "rb") as f:
        data = f.read()
    rig.expect(data.startswith(PNG_SIGNATURE), f"{path}: not a PNG")
    at, header, compressed = len(PNG_SIGNATURE), None, b""
    while at + 8 <= len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed += body
        elif kind == b"IEND":
            break
        at += 12 + length
    rig.expect(header is not None and tuple(header[2:]) == PNG_RGB_8BIT, f"{path}: not an 8-bit RGB PNG")
    width, height = header[0], header[1]
    raw = zlib.decompress(compressed)
    stride = width * BYTES_PER_PIXEL
    rig.expect(len(raw) == (stride + 1) * height, f"{path}: {len(raw)} bytes of pixels for {width} x {height}")
    rows, prior = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = row[x - BYTES_PER_PIXEL] if x >= BYTES_PER_PIXEL else 0
            up_left = prior[x - BYTES_PER_PIXEL] if x >= BYTES_PER_PIXEL else 0
            row[x] = (row[x] + (0, left, prior[x], (left + prior[x]) // 2,
                                _paeth(left, prior[x], up_left))[kind]) & 0xFF
        rows.append(bytes(row))
        prior = row
    return width, height, rows


def differing_pixels(fresh, reference):
    """How many pixels of two pictures of the same size differ."""
    count = 0
    for new_row, old_row in zip(fresh[2], reference[2]):
        if new_row != old_row:
            count += sum(new_row[x:x + 3] != old_row[x:x + 3] for x in range(0, len(new_row), 3))
    return count


# ---- the rows -----------------------------------------------------------------------------------

def capture(session, dpi):
    """Runs the dialog layer's in-process test at the session's DPI with pictures of every screen;
    returns the folder they are in. Any failed check of the program fails the row with its lines."""
    folder = os.path.join(session.folder, "screens")
    os.makedirs(folder)
    exe = os.path.join(rig.windows_build(), "tests", "wine", "dialog_win32_test.exe")
    result = session.run_wine([exe, "--dpi", str(dpi), "--capture", "Z:" + folder.replace("/", "\\")],
                              timeout=PROGRAM_TIMEOUT_S)
    print(result.stdout, end="")
    if result.returncode != 0:
        failed = [line for line in result.stdout.splitlines() if "check failed" in line or " is " in line
                  or " cut: " in line]
        distinct = list(dict.fromkeys(failed))
        raise rig.RigError(f"the dialog layer's checks at {dpi} DPI failed ({result.returncode}), the first "
                           f"{min(len(distinct), FAILED_LINES_SHOWN)} of {len(distinct)} distinct lines:\n" +
                           "\n".join(distinct[:FAILED_LINES_SHOWN] or [result.stderr[-600:]]))
    return folder


def kept_folder(dpi):
    """A folder in the build that outlives the session, for a look at the fresh pictures."""
    kept = os.path.normpath(os.path.join(rig.windows_build(), f"screens-dpi{dpi}-fresh"))
    os.makedirs(kept, exist_ok=True)
    return kept


def compare_with_references(folder, dpi):
    references = sorted(name[:-4] for name in os.listdir(REFERENCES) if name.endswith(".png"))
    captured = sorted(name[:-4] for name in os.listdir(folder) if name.endswith(".bmp"))
    rig.expect(references, f"no references in {REFERENCES}")
    rig.expect_eq(captured, references, "screens captured against the references")
    # Only the last run's differences are kept.
    shutil.rmtree(kept_folder(dpi), ignore_errors=True)
    problems, kept = [], None
    for name in references:
        fresh = read_bmp(os.path.join(folder, name + ".bmp"))
        reference = read_png(os.path.join(REFERENCES, name + ".png"))
        if fresh[:2] != reference[:2]:
            problem = f"{name}: {fresh[0]} x {fresh[1]}, the reference is {reference[0]} x {reference[1]}"
        else:
            count = differing_pixels(fresh, reference)
            if count == 0:
                continue
            problem = f"{name}: {count} of {fresh[0] * fresh[1]} pixels differ"
        kept = kept or kept_folder(dpi)
        write_png(os.path.join(kept, name + ".png"), *fresh)
        shutil.copy(os.path.join(REFERENCES, name + ".png"), os.path.join(kept, name + ".reference.png"))
        problems.append(problem)
    rig.expect(not problems, f"screens differ from the references at {dpi} DPI (fresh pictures in {kept}): " +
               "; ".join(problems))
    return len(references)


def row(dpi):
    """One row: a session whose prefix has the row's DPI, the in-process checks and, at 96, the
    comparison."""
    def case():
        with rig.WineSession(f"screens-dpi{dpi}", dpi=dpi) as session:
            session.map_ports({})
            folder = capture(session, dpi)
            figures = {"dpi": dpi, "screens": len([n for n in os.listdir(folder) if n.endswith(".bmp")])}
            if dpi == REFERENCE_DPI:
                figures["compared"] = compare_with_references(folder, dpi)
            return figures
    return case


def regenerate():
    """Writes the references anew from today's program at 96 DPI."""
    with rig.WineSession("screens-regenerate", dpi=REFERENCE_DPI) as session:
        session.map_ports({})
        folder = capture(session, REFERENCE_DPI)
        os.makedirs(REFERENCES, exist_ok=True)
        for name in os.listdir(REFERENCES):
            if name.endswith(".png"):
                os.unlink(os.path.join(REFERENCES, name))
        for name in sorted(os.listdir(folder)):
            if name.endswith(".bmp"):
                write_png(os.path.join(REFERENCES, name[:-4] + ".png"), *read_bmp(os.path.join(folder, name)))
                print(f"wrote {name[:-4]}.png")


if __name__ == "__main__":
    if sys.argv[1:] == ["--regenerate"]:
        regenerate()
        sys.exit(0)
    rig.main({f"dpi{dpi}": row(dpi) for dpi in DPI_ROWS})
