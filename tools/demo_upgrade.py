#!/usr/bin/env python3
"""Upgrades a simulated handset with the real program under Wine, as a user would: the handset
on a pty mapped to COM9, the program scanning for it, Yes to the question, the upload, OK.
A silent device sits on COM3, below the handset. Without a display (or with --auto) it runs in
a private Xvfb, answers Yes and OK itself and saves a screenshot of each screen in the folder
given (default build/screens); on a display, the window is yours to click. With --dpi N the
private display's screen has N dots per inch (120 is 125 %, 144 is 150 %), and the desktop and
the screenshots grow with it.

    demo_upgrade.py [--auto] [--dpi N] [FOLDER]"""
import os
import subprocess
import sys
import time

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "wine"))
import rig  # noqa: E402
from rig import ID  # noqa: E402

PORT = 9
DESKTOP_AT_96 = (640, 360)


def desktop(dpi=96):
    """The virtual desktop's size at the screen's DPI, as WIDTHxHEIGHT."""
    return "x".join(str((side * dpi + 48) // 96) for side in DESKTOP_AT_96)


def options(argv):
    """(--dpi value or None, the other arguments)."""
    dpi, rest, given = None, [], iter(argv)
    for argument in given:
        if argument == "--dpi":
            dpi = int(next(given))
        else:
            rest.append(argument)
    return dpi, rest


def shoot(session, folder, name):
    path = os.path.join(folder, name)
    session.screenshot(path)
    # The virtual desktop sits at the top left of the display.
    subprocess.run(["convert", path, "-crop", f"{desktop(session.dpi or 96)}+0+0", "+repage", path], check=True,
                   timeout=60)
    print(f"  screenshot {path}")


def interactive(session, sim, program):
    print("The window is on your display: click Yes to upgrade, then OK.")
    code = program.wait()
    sim.stop()
    report = sim.report()
    print(f"Program exit code {code}; the handset received {report['image_lines']} image lines, "
          f"{report['bad_lines']} damaged")
    return 0 if code == 0 else 1


def main():
    dpi, arguments = options(a for a in sys.argv[1:] if a != "--auto")
    automatic = "--auto" in sys.argv[1:] or not os.environ.get("DISPLAY") or not sys.stdin.isatty()
    folder = os.path.abspath(arguments[0] if arguments else os.path.join(ROOT, "build", "screens"))
    os.makedirs(folder, exist_ok=True)
    started = time.monotonic()
    display = None if automatic else os.environ["DISPLAY"]
    with rig.WineSession("demo", desktop=desktop(dpi or 96) if automatic else None, display=display,
                         dpi=dpi) as session:
        silent = session.simulator("--behaviour", "silent")
        sim = session.simulator()
        print(f"Handset simulator on {sim.pty}, mapped to COM{PORT}; a silent device on COM3")
        session.map_ports({3: silent.pty, PORT: sim.pty})
        program = session.start(rig.program())
        if not automatic:
            return interactive(session, sim, program)
        session.wait_window(rig.has_control(ID.ScanProgressBar), 120, "the program's window")
        print("Searching the serial ports for the handset")
        shoot(session, folder, "1-searching.png")
        question = session.wait_window(rig.has_control(ID.YesButton), 120, "the question")
        texts = {c["id"]: c["text"] for c in question["controls"]}
        print(f"Found it; the program asks:{texts[ID.MessageLine1]}{texts[ID.MessageLine2]}")
        shoot(session, folder, "2-question.png")
        session.click(ID.YesButton)
        print("Yes: erasing and uploading")
        session.wait_window(lambda w: rig.upload_position(w) > 2600, 600, "the upload half-way")
        shoot(session, folder, "3-uploading.png")
        done = session.wait_window(rig.has_control(ID.OkButton), 900, "the success screen")
        texts = {c["id"]: c["text"] for c in done["controls"]}
        print(f"Finished:{texts[ID.MessageLine1]} /{texts[ID.MessageLine2]}")
        shoot(session, folder, "4-success.png")
        session.click(ID.OkButton)
        code = session.wait_exit(program, 60)
        sim.stop()
        report = sim.report()
        print(f"Program exit code {code}; the handset received {report['image_lines']} image lines, "
              f"{report['bad_lines']} damaged; {time.monotonic() - started:.0f} s in all")
        whole = report["image_lines"] == rig.image().count(b"\r\n")
        return 0 if code == 0 and whole and report["bad_lines"] == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
