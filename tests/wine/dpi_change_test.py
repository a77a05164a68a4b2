#!/usr/bin/env python3
"""The window moved to a monitor of another resolution in the middle of an upload: the program on
the Win32 seams (dpi_change_win32_test.exe, with the small image) upgrades the simulated handset
on COM5 while its window is moved through 150 %, 200 %, 100 %, 150 % and back to 100 % with
WM_GETDPISCALEDSIZE and WM_DPICHANGED, as Windows sends them; Wine has one resolution for every
monitor and never sends either itself. The program checks its layout
in-process; this script checks that the handset got every line, intact and in order, and prints
how the lines were paced around the changes.

    dpi_change_test.py"""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
import rig  # noqa: E402
from rig import expect_eq, image  # noqa: E402

HANDSET_PORT = 5
PROGRAM = os.path.join("tests", "wine", "dpi_change_win32_test.exe")


def mid_upload(session):
    sim = session.simulator()
    session.map_ports({HANDSET_PORT: sim.pty})
    result = session.run_wine([os.path.join(rig.windows_build(), PROGRAM)], timeout=300)
    print(result.stdout, end="")
    expect_eq(result.returncode, 0, "failed checks in the program")
    sim.stop()
    expect_eq(sim.transcript(), b"YYEYP" + image(small=True), "bytes the handset received")
    report = sim.report()
    expect_eq(report["bad_lines"], 0, "records the handset found damaged")
    times = report["line_times_ms"]
    gaps = [later - earlier for earlier, later in zip(times, times[1:])]
    return {"lines": len(times), "longest_gap_ms": max(gaps) if gaps else 0}


if __name__ == "__main__":
    rig.main(mid_upload, in_session=True)
