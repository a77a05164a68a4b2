#!/usr/bin/env python3
"""The window in the user's colour scheme under Wine, read off the screen and in-process.

    colour_scheme_test.py layer_dpi96|layer_dpi144|light_scheme|dark_scheme|change_while_running

layer_dpiN runs the dialog layer in-process at that DPI (colour_scheme_win32_test.exe): the title's
colour and the picture's box before and after SetSysColors, WM_SYSCOLORCHANGE handed on to the
controls, and the whole window drawn anew on each message that announces a new scheme.

The other rows read the program's first screen off the screen: dark_scheme with the prefix's
registry set to a dark scheme (HKCU\\Control Panel\\Colors: ButtonFace black, ButtonText and
WindowText white) before Wine starts, light_scheme with Wine's own, and change_while_running with
the dark scheme set by another program (SetSysColors) while the window is up. In each, the title
is dark blue where that reads on the face and the scheme's text colour where it does not, the
picture is the art with its box in the face colour, and every label reads at 4.5:1 or better.

Wine cannot show the high-contrast flag itself (SystemParametersInfo's SPI_GETHIGHCONTRAST) nor
Windows 11's contrast themes; those are left to the unit tests and the bench test."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
import rig  # noqa: E402
from rig import ID, controls, expect, expect_eq, program  # noqa: E402

ROOT = rig.ROOT
DARK_BLUE = (0, 0, 140)
BLACK = (0, 0, 0)
WHITE = (255, 255, 255)
DARK_SCHEME = {"ButtonFace": BLACK, "ButtonText": WHITE, "WindowText": WHITE}
# WCAG 2's least contrast for normal text.
MINIMUM_CONTRAST = 4.5
# A title drawn in a colour has at least this many pixels of exactly that colour (Arial 12 bold,
# "V e l t r a n e", measured 200 or more under Wine; a handful would be noise).
TITLE_PIXELS_AT_LEAST = 20
WINDOW_TIMEOUT_S = 120
# How long a repaint may take to show after the scheme changed: a probe and a screenshot on a
# loaded machine, several times over.
REPAINT_TIMEOUT_S = 60


# ---- colours -------------------------------------------------------------------------------------

def luminance(colour):
    """WCAG 2's relative luminance of an sRGB colour."""
    def linear(channel):
        value = channel / 255
        return value / 12.92 if value <= 0.04045 else ((value + 0.055) / 1.055) ** 2.4
    red, green, blue = (linear(c) for c in colour)
    return 0.2126 * red + 0.7152 * green + 0.0722 * blue


def contrast(first, second):
    lighter, darker = sorted((luminance(first), luminance(second)), reverse=True)
    return (lighter + 0.05) / (darker + 0.05)


def art():
    """The handset picture as committed: (width, height, rows of (r, g, b))."""
    import screens_dpi_test
    width, height, rows = screens_dpi_test.read_bmp(os.path.join(ROOT, "resources", "handset.bmp"))
    return width, height, [[tuple(row[x:x + 3]) for x in range(0, len(row), 3)] for row in rows]


def art_box_colour():
    import re
    with open(os.path.join(ROOT, "ui", "handset_art.h")) as f:
        found = re.search(r"kArtBoxColor = \{(\d+), (\d+), (\d+)\};", f.read())
    return tuple(int(v) for v in found.groups())


class Screen:
    """A screenshot of the session's display, read as RGB pixels."""

    def __init__(self, session, name):
        shot = os.path.join(session.folder, name + ".png")
        session.screenshot(shot)
        self.path = shot
        size = subprocess.run(["identify", "-format", "%w %h", shot], capture_output=True, text=True,
                              check=True).stdout.split()
        self.width, self.height = int(size[0]), int(size[1])
        raw = subprocess.run(["convert", shot, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
        expect_eq(len(raw), self.width * self.height * 3, "bytes of the screenshot")
        self.raw = raw

    def pixel(self, x, y):
        at = (y * self.width + x) * 3
        return tuple(self.raw[at:at + 3])

    def box(self, left, top, width, height):
        """Rows of pixels of a rectangle, cut to the screen."""
        return [[self.pixel(x, y) for x in range(max(left, 0), min(left + width, self.width))]
                for y in range(max(top, 0), min(top + height, self.height))]


def counts(rows):
    found = {}
    for row in rows:
        for colour in row:
            found[colour] = found.get(colour, 0) + 1
    return found


# ---- the first screen, read off the screen --------------------------------------------------------

def client_box(window, rect):
    """A control's rectangle [x, y, w, h] in the client area, on the screen, cut to the client."""
    cx, cy, cw, ch = window["client"]
    x, y, w, h = rect
    return cx + x, cy + y, max(0, min(w, cw - x)), max(0, min(h, ch - y))


def read_window(session, window, name):
    """What the first screen shows: the face, the title's colours, the picture against the art,
    and each label's contrast. Returns (figures, problems) for the row to judge."""
    # A window shown is not yet painted, nor, on a loaded machine, always laid out at its size: the
    # window and the screen are read again until the title is drawn on it (its box holds more than
    # its background), for as long as a repaint may take.
    seen = {"window": window}

    def drawn():
        fresh = session.window() or seen["window"]
        seen["window"] = fresh
        seen["box"] = client_box(fresh, controls(fresh)[ID.TitleLabel]["rect"])
        screen = Screen(session, name)
        title = counts(screen.box(*seen["box"]))
        seen["title"] = dict(sorted(title.items(), key=lambda i: -i[1])[:3])
        return (screen, title) if len(title) > 1 else None
    try:
        screen, title = rig.wait_for(drawn, REPAINT_TIMEOUT_S, f"the title drawn on the screen ({name})", period=0.3)
    except rig.RigError as error:
        raise rig.RigError(f"{error}: the title's box {seen.get('box')} last showed {seen.get('title')}") from None
    window = seen["window"]
    c = controls(window)
    cx, cy, cw, ch = window["client"]
    # The face: a corner of the client area, where nothing is drawn.
    face = screen.pixel(cx + 2, cy + ch - 3)
    background = max(title, key=title.get)
    text = {colour: n for colour, n in title.items() if colour != background}
    figures = {"face": face, "title_background": background,
               "title_colours": {"%02X%02X%02X" % k: v for k, v in sorted(text.items(), key=lambda i: -i[1])[:3]}}

    # The picture: at 96 DPI the art pixel for pixel, its box in the face colour.
    width, height, pixels = art()
    box = art_box_colour()
    left, top, w, h = c[ID.LogoImage]["rect"]
    expect_eq([w, h], [width, height], "the picture's size at 96 DPI")
    shown = screen.box(cx + left, cy + top, width, height)
    differing = sum(1 for y in range(height) for x in range(width)
                    if shown[y][x] != (face if pixels[y][x] == box else pixels[y][x]))
    figures["picture_pixels_differing"] = differing

    # Every label with text: its most common colour is the face, its next the text; they read at
    # 4.5:1 or better.
    ratios = {}
    for control in window["controls"]:
        if control["class"].lower() != "static" or not control["text"].strip():
            continue
        found = counts(screen.box(*client_box(window, control["rect"])))
        ranked = sorted(found, key=found.get, reverse=True)
        if len(ranked) < 2:
            ratios[control["id"]] = 0.0
            continue
        ratios[control["id"]] = round(contrast(ranked[0], ranked[1]), 2)
    figures["label_contrast"] = ratios
    return screen, figures


def judge(figures, face, title_colour):
    """The row's expectations on what read_window found."""
    expect_eq(figures["face"], face, "the face colour on the screen")
    expect_eq(figures["title_background"], face, "the title's background")
    title = figures["title_colours"]
    wanted = "%02X%02X%02X" % title_colour
    expect(title.get(wanted, 0) >= TITLE_PIXELS_AT_LEAST,
           f"the title's pixels: {title}, wanted at least {TITLE_PIXELS_AT_LEAST} of {wanted}")
    for other in (DARK_BLUE, WHITE):
        if other != title_colour:
            expect(title.get("%02X%02X%02X" % other, 0) == 0, f"the title shows {other}: {title}")
    expect_eq(figures["picture_pixels_differing"], 0, "pixels of the picture not the art on the face colour")
    low = {label: ratio for label, ratio in figures["label_contrast"].items() if ratio < MINIMUM_CONTRAST}
    expect(figures["label_contrast"] and not low, f"labels below {MINIMUM_CONTRAST}:1: {low} "
                                                  f"(all: {figures['label_contrast']})")


def set_scheme_in_registry(session, colours):
    """The scheme as the prefix's registry gives it, read by every Wine process as it starts."""
    lines = ["REGEDIT4", "", "[HKEY_CURRENT_USER\\Control Panel\\Colors]"]
    lines += [f'"{name}"="{r} {g} {b}"' for name, (r, g, b) in sorted(colours.items())]
    reg = os.path.join(session.folder, "colours.reg")
    with open(reg, "w") as f:
        f.write("\r\n".join(lines) + "\r\n")
    expect_eq(session.run_wine(["regedit", "/S", reg], timeout=120).returncode, 0, "regedit of the colours")
    session.stop_server()
    session.warm_up()


def first_screen(session):
    process = session.start(program(small=True))
    # The first screen's controls are made while the window is still hidden: it is read once shown.
    window = session.wait_window(lambda w: w["visible"] and rig.has_control(ID.ExitButton)(w), WINDOW_TIMEOUT_S,
                                 "the first screen shown")
    return process, window


def close(session, process):
    session.close_box(process)
    expect_eq(session.wait_exit(process, 60), 0, "exit code after the close box")


def row_light_scheme():
    """Wine's own light scheme: the title keeps its dark blue, the picture's box is the face."""
    with rig.WineSession("colours-light") as session:
        session.map_ports({})
        process, window = first_screen(session)
        screen, figures = read_window(session, window, "light")
        expect(contrast(DARK_BLUE, figures["face"]) >= MINIMUM_CONTRAST, f"a light face: {figures['face']}")
        judge(figures, figures["face"], DARK_BLUE)
        close(session, process)
        return figures


def row_dark_scheme():
    """A dark scheme in the registry: the title in WindowText's white, the box in ButtonFace's black."""
    with rig.WineSession("colours-dark") as session:
        session.map_ports({})
        set_scheme_in_registry(session, DARK_SCHEME)
        process, window = first_screen(session)
        screen, figures = read_window(session, window, "dark")
        judge(figures, DARK_SCHEME["ButtonFace"], DARK_SCHEME["WindowText"])
        close(session, process)
        return figures


def row_change_while_running():
    """The dark scheme set by another program while the window is up (SetSysColors, which sends
    every top-level window WM_SYSCOLORCHANGE): the window makes its picture again at once and
    reads in the scheme it then sees. Wine keeps the system colours per process, so the program
    goes on seeing its own (the light scheme) where Windows would give it the new one; the change
    of colours itself is shown in-process by the layer rows."""
    with rig.WineSession("colours-change") as session:
        session.map_ports({})
        process, window = first_screen(session)
        screen, before = read_window(session, window, "before")
        judge(before, before["face"], DARK_BLUE)
        picture = controls(window)[ID.LogoImage]["bitmap"]
        setter = os.path.join(rig.windows_build(), "tests", "wine", "set_sys_colors.exe")
        result = session.run_wine([setter] + [f"{name}={r},{g},{b}" for name, (r, g, b) in DARK_SCHEME.items()])
        expect_eq(result.returncode, 0, f"set_sys_colors: {result.stdout.strip()} {result.stderr.strip()[-300:]}")
        expect("ButtonFace=0,0,0" in result.stdout, f"the setter's own colours: {result.stdout.strip()}")
        remade = session.wait_window(lambda w: controls(w)[ID.LogoImage]["bitmap"] not in (0, picture),
                                     REPAINT_TIMEOUT_S, "the picture made again on WM_SYSCOLORCHANGE")
        screen, after = read_window(session, remade, "after")
        face = after["face"]
        judge(after, face, DARK_BLUE if contrast(DARK_BLUE, face) >= MINIMUM_CONTRAST else DARK_SCHEME["WindowText"])
        close(session, process)
        return {"before": before, "after": after, "setter": result.stdout.split()}


def layer(dpi):
    def case():
        with rig.WineSession(f"colours-layer-{dpi}", dpi=None if dpi == 96 else dpi) as session:
            session.map_ports({})
            exe = os.path.join(rig.windows_build(), "tests", "wine", "colour_scheme_win32_test.exe")
            result = session.run_wine([exe], timeout=300)
            print(result.stdout, end="")
            expect_eq(result.returncode, 0, f"failed checks of the layer at {dpi} DPI {result.stderr[-300:]}")
    return case


if __name__ == "__main__":
    rig.main({"layer_dpi96": layer(96), "layer_dpi144": layer(144), "light_scheme": row_light_scheme,
              "dark_scheme": row_dark_scheme, "change_while_running": row_change_while_running})
