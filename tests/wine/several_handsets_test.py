#!/usr/bin/env python3
"""Several handsets on one bench under Wine: as many programs side by side in one prefix, each
upgrading its own handset exactly once, each window naming its handset's port and opening at a
place of its own.

    several_handsets_test.py CASE"""
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
import rig  # noqa: E402
from rig import ID, controls, expect, expect_eq, image, program  # noqa: E402

# The ports of the bench as a technician described it.
BENCH_PORTS = (4, 6, 9)
# A Wine process started on a loaded machine, then a scan of COM1 (a real, silent UART) up to COM9.
FOUND_TIMEOUT_S = 180
UPLOAD_TIMEOUT_S = 300


def program_windows(session):
    """Every window of the program: caption and outer rectangle, as the probe lists them."""
    result = session.probe("list", rig.WINDOW)
    expect_eq(result.returncode, 0, f"probe list: {result.stdout} {result.stderr[-200:]}")
    return json.loads(result.stdout)["windows"]


def check_places(session, ports):
    """The windows lie on one diagonal from the centred place, a title bar apart: places 0, 1, 2."""
    dumps = [session.window(rig.port_window(port)) for port in ports]
    expect(all(dumps), f"a window went while its place was read: {session.last_probe}")
    title_bar = dumps[0]["client"][1] - dumps[0]["window"][1]
    expect(title_bar > 0, f"title bar of {title_bar} px")
    left, top, width, height = dumps[0]["window"]
    wl, wt, ww, wh = dumps[0]["work_area"]
    centred = (wl + (ww - width) // 2, wt + (wh - height) // 2)
    offsets = sorted((w["window"][0] - centred[0], w["window"][1] - centred[1]) for w in dumps)
    expect_eq(offsets, [(n * title_bar, n * title_bar) for n in range(len(ports))], "places of the windows")
    return title_bar


def case_three_programs(session):
    """Three programs and three handsets: each handset is upgraded exactly once, byte for byte,
    and each window's caption names its own port."""
    sims = {port: session.simulator() for port in BENCH_PORTS}
    session.map_ports({port: sim.pty for port, sim in sims.items()})
    processes = []
    # Started one after another, each once the window before has found a handset and asks its
    # question: under Wine a second open of a pty succeeds, so a window that found its handset
    # must not be searched through by the next.
    for count in range(1, len(BENCH_PORTS) + 1):
        processes.append(session.start(program(True)))
        rig.wait_for(lambda: sum(w["caption"] != rig.CAPTION for w in program_windows(session)) == count,
                     FOUND_TIMEOUT_S, f"window {count} to find a handset", period=0.5)
    captions = sorted(w["caption"] for w in program_windows(session))
    expect_eq(captions, sorted(rig.port_caption(port) for port in BENCH_PORTS), "the captions")
    for port in BENCH_PORTS:
        session.wait_window(rig.has_control(ID.YesButton), FOUND_TIMEOUT_S, f"the question on COM{port}",
                            which=rig.port_window(port))
    title_bar = check_places(session, BENCH_PORTS)
    for port in BENCH_PORTS:
        session.click(ID.YesButton, which=rig.port_window(port))
    started = time.monotonic()
    for port in BENCH_PORTS:
        done = session.wait_window(rig.has_control(ID.OkButton), UPLOAD_TIMEOUT_S, f"success on COM{port}",
                                   which=rig.port_window(port))
        expect_eq(done["caption"], rig.port_caption(port), f"caption of the window on COM{port}")
        expect_eq(controls(done)[ID.MessageLine1]["text"], " Programming was successful", f"COM{port}")
    uploads_s = time.monotonic() - started
    for port in BENCH_PORTS:
        session.click(ID.OkButton, which=rig.port_window(port))
    for process in processes:
        expect_eq(session.wait_exit(process, 60), 0, "exit code after OK")
    for port, sim in sims.items():
        sim.stop()
        expect_eq(sim.transcript(), b"YYEYP" + image(True), f"bytes the handset on COM{port} received")
        expect_eq(sim.report()["bad_lines"], 0, f"records the handset on COM{port} found damaged")
    return {"title_bar_px": title_bar, "three_uploads_s": round(uploads_s, 1)}


if __name__ == "__main__":
    rig.main(rig.cases_named("case_", globals()), in_session=True)
