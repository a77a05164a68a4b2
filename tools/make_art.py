#!/usr/bin/env python3
"""Draws the window's artwork deterministically: the handset bitmap and the icon group.

handset.bmp: 150 x 123, 24 bits, uncompressed, a handheld controller on a box of the colour that
ui/handset_art.h gives (kArtBoxColor), which the program shows in the face colour of the user's scheme.
app.ico: 16 and 32 pixels in 4, 8 and 32 bits, 48 in 8 and 32 bits, and 20, 24, 28, 36, 40, 56,
64, 72, 80, 96, 112 and 256 in 32 bits: a drawn image for the title bar (16 at 100 % to 56 at
350 %), Alt+Tab and the taskbar (32 to 112) and Explorer at every scaling from 100 to 350 %, so
Windows never stretches a neighbouring size. Every image is an uncompressed DIB.
"""
import os
import re
import struct
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
ART_HEADER = os.path.join("ui", "handset_art.h")


def box_colour(root=ROOT):
    """The box colour as the program's header gives it: its one home."""
    with open(os.path.join(root, ART_HEADER)) as f:
        found = re.search(r"kArtBoxColor = \{(\d+), (\d+), (\d+)\};", f.read())
    if not found:
        raise SystemExit(f"{ART_HEADER}: no kArtBoxColor = {{red, green, blue}};")
    return tuple(int(value) for value in found.groups())


BODY = (52, 58, 72)
BODY_EDGE = (24, 28, 36)
SCREEN = (120, 200, 160)
SCREEN_TEXT = (20, 70, 50)
KEY = (200, 204, 212)
KEY_RED = (200, 40, 40)
KEY_GREEN = (40, 160, 70)
CABLE = (30, 30, 30)


def inside_rounded(x, y, left, top, right, bottom, radius):
    if x < left or x >= right or y < top or y >= bottom:
        return False
    cx = min(max(x, left + radius), right - 1 - radius)
    cy = min(max(y, top + radius), bottom - 1 - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def handset(width, height, background):
    """A handheld controller drawn into a width x height canvas; returns rows of RGBA."""
    s = min(width / 150.0, height / 123.0)
    ox = (width - 150 * s) / 2
    oy = (height - 123 * s) / 2

    def box(x0, y0, x1, y1):
        return (ox + x0 * s, oy + y0 * s, ox + x1 * s, oy + y1 * s)

    shapes = []
    # The coiled cable leaving the top of the handset.
    shapes.append(("rect", box(70, 2, 80, 14), CABLE, 0))
    shapes.append(("round", box(40, 12, 110, 121), BODY_EDGE, 12 * s))
    shapes.append(("round", box(42, 14, 108, 119), BODY, 11 * s))
    shapes.append(("round", box(50, 22, 100, 52), (10, 30, 20), 3 * s))
    shapes.append(("round", box(52, 24, 98, 50), SCREEN, 2 * s))
    for row in range(3):
        shapes.append(("rect", box(56, 29 + row * 7, 56 + 26 - row * 8, 32 + row * 7), SCREEN_TEXT, 0))
    shapes.append(("round", box(52, 58, 70, 66), KEY_GREEN, 3 * s))
    shapes.append(("round", box(80, 58, 98, 66), KEY_RED, 3 * s))
    for row in range(4):
        for col in range(3):
            x0 = 52 + col * 16
            y0 = 72 + row * 11
            shapes.append(("round", box(x0, y0, x0 + 13, y0 + 8), KEY, 2 * s))
    shapes.append(("round", box(66, 116, 84, 119), (90, 96, 110), 1 * s))

    pixels = []
    for y in range(height):
        row = []
        for x in range(width):
            colour = background
            for kind, (x0, y0, x1, y1), rgb, radius in shapes:
                px, py = x + 0.5, y + 0.5
                if kind == "rect":
                    hit = x0 <= px < x1 and y0 <= py < y1
                else:
                    hit = inside_rounded(px, py, x0, y0, x1, y1, max(radius, 0.0))
                if hit:
                    colour = rgb
            row.append(colour)
        pixels.append(row)
    return pixels


def bmp_file(pixels):
    height = len(pixels)
    width = len(pixels[0])
    stride = (width * 3 + 3) & ~3
    body = bytearray()
    for row in reversed(pixels):
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        line += b"\0" * (stride - len(line))
        body += line
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(body), 2835, 2835, 0, 0)
    file_header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(body), 0, 0, 14 + 40)
    return file_header + header + bytes(body)


VGA16 = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
         (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255), (255, 0, 255),
         (0, 255, 255), (255, 255, 255)]


def palette256():
    colours = list(VGA16)
    for r in range(6):
        for g in range(6):
            for b in range(6):
                colours.append((r * 51, g * 51, b * 51))
    while len(colours) < 256:
        grey = (len(colours) - 232) * 10 + 8
        colours.append((grey, grey, grey))
    return colours[:256]


def nearest(palette, rgb, cache):
    if rgb not in cache:
        cache[rgb] = min(range(len(palette)),
                         key=lambda i: sum((palette[i][k] - rgb[k]) ** 2 for k in range(3)))
    return cache[rgb]


TRANSPARENT = None


def icon_image(size, bits):
    canvas = handset(size, size, TRANSPARENT)
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(canvas):
        line = bytearray(mask_stride)
        for x, colour in enumerate(row):
            if colour is TRANSPARENT:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    if bits == 32:
        body = bytearray()
        for row in reversed(canvas):
            for colour in row:
                body += bytes((0, 0, 0, 0)) if colour is TRANSPARENT else bytes((colour[2], colour[1], colour[0], 255))
        palette = b""
        colours = 0
    else:
        palette_rgb = VGA16 if bits == 4 else palette256()
        cache = {}
        stride = ((size * bits + 31) // 32) * 4
        body = bytearray()
        for row in reversed(canvas):
            indices = [0 if c is TRANSPARENT else nearest(palette_rgb, c, cache) for c in row]
            line = bytearray(stride)
            for x, index in enumerate(indices):
                if bits == 8:
                    line[x] = index
                else:
                    line[x // 2] |= index << (4 if x % 2 == 0 else 0)
            body += line
        palette = b"".join(bytes((b, g, r, 0)) for r, g, b in palette_rgb)
        colours = len(palette_rgb)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0, len(body) + len(mask), 0, 0,
                         colours if bits != 32 else 0, 0)
    return header + palette + bytes(body) + bytes(mask), colours


def ico_file():
    entries = [(16, 4), (16, 8), (16, 32), (20, 32), (24, 32), (28, 32), (32, 4), (32, 8), (32, 32), (36, 32),
               (40, 32), (48, 8), (48, 32), (56, 32), (64, 32), (72, 32), (80, 32), (96, 32), (112, 32), (256, 32)]
    images = [(size, bits) + icon_image(size, bits) for size, bits in entries]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, bits, data, colours in images:
        dim = 0 if size == 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, colours if colours < 256 else 0, 0, 1, bits, len(data), offset)
        offset += len(data)
    for _, _, data, _ in images:
        out += data
    return bytes(out)


def main(argv):
    folder = argv[1] if len(argv) > 1 else "resources"
    with open(f"{folder}/handset.bmp", "wb") as f:
        f.write(bmp_file(handset(150, 123, box_colour())))
    with open(f"{folder}/app.ico", "wb") as f:
        f.write(ico_file())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
