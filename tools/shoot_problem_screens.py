#!/usr/bin/env python3
"""Screenshots of what the window shows when the search finds no handset or the upload goes wrong,
for docs/: the searching screen listing the ports (a handset on COM4 powered up without RUN); a
handset that goes quiet after line 1000 for 12 s (the wait notice), then answers "Done" after line 1500 (the
stopped screen); and a handset that falls silent after Yes and whose port then goes away before
it was asked to erase (the screen of an upgrade that did not start). Runs the real program under
Wine in a private Xvfb.

    shoot_problem_screens.py [--dpi N] [FOLDER]   (default docs/; N as for demo_upgrade.py)"""
import os
import sys
import time

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "wine"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rig  # noqa: E402
from demo_upgrade import desktop, options, shoot  # noqa: E402
from rig import ID, controls  # noqa: E402


def status(window):
    shown = controls(window)
    return shown[ID.UploadStatusLabel]["text"] if ID.UploadStatusLabel in shown else ""


def main():
    dpi, arguments = options(sys.argv[1:])
    folder = os.path.abspath(arguments[0] if arguments else os.path.join(ROOT, "docs"))
    with rig.WineSession("problem-screens", desktop=desktop(dpi or 96), dpi=dpi) as session:
        # A handset powered up without RUN on COM4, beside the machine's own COM1: the searching
        # screen lists the ports it sees.
        never = session.simulator("--behaviour", "silent")
        session.map_ports({4: never.pty})
        program = session.start(rig.program())
        listed = "Serial ports on this PC: COM1 and COM4."
        session.wait_window(lambda w: controls(w).get(ID.SearchLineLabel, {}).get("text") == listed, 120,
                            "the ports listed")
        shoot(session, folder, "searching-ports.png")
        session.click(ID.ExitButton)
        code = session.wait_exit(program, 60)
        never.stop()

        sim = session.simulator("--pause-after-line", "1000", "--pause-ms", "12000", "--done-after-line", "1500")
        session.map_ports({9: sim.pty})
        program = session.start(rig.program())
        session.wait_window(rig.has_control(ID.YesButton), 120, "the question")
        session.click(ID.YesButton)
        session.wait_window(lambda w: status(w).startswith(" Waiting 11 s"), 300, "the wait notice")
        shoot(session, folder, "waiting.png")
        session.wait_window(rig.has_control(ID.ExitButton), 300, "the stopped screen")
        shoot(session, folder, "stopped.png")
        session.click(ID.ExitButton)
        code = max(code, session.wait_exit(program, 60))
        sim.stop()

        # Two commands ("Y" for the version, "Y" after Yes), then silence, then the adapter pulled.
        sim = session.simulator("--stop-after-command", "2")
        session.map_ports({9: sim.pty})
        program = session.start(rig.program())
        session.wait_window(rig.has_control(ID.YesButton), 120, "the question")
        session.click(ID.YesButton)
        # The simulator reports its commands only as the port opens or closes, and at its end: give
        # the "Y" after Yes time to arrive, then pull the adapter.
        time.sleep(3)
        sim.stop()
        session.wait_window(rig.has_control(ID.ExitButton), 60, "the screen of an upgrade that did not start")
        shoot(session, folder, "not-started.png")
        session.click(ID.ExitButton)
        code = max(code, session.wait_exit(program, 60))
        return 0 if code == 0 and sim.report()["commands"] == "YY" else 1


if __name__ == "__main__":
    sys.exit(main())
