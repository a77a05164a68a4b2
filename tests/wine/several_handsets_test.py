#!/usr/bin/env python3
"""Several handsets on one bench under Wine: as many programs side by side in one prefix, each
upgrading its own handset exactly once, each window naming its handset's port and opening at a
place of its own.

    several_handsets_test.py CASE"""
import json
import os
import shutil
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
import rig  # noqa: E402
from rig import ID, controls, expect, expect_eq, image, program  # noqa: E402

# The ports of the bench as a technician described it.
BENCH_PORTS = (4, 6, 9)
# A handset's port, and a silent device above it that a scanning program opens once a pass, so the
# opens of that device count the passes of its scan that went over the handset's port.
HANDSET_PORT = 4
SILENT_PORT = 9
# Each line of the small image takes the handset this long to program: an upload of about a minute,
# in which a second program starts and scans several passes.
SLOW_PROGRAM_MS = 3000
# Passes of a second program's scan over a port another program holds before the test goes on.
PASSES_BESIDE = 2
# A Wine process started on a loaded machine, then a scan of COM1 (a real, silent UART) up to COM9.
FOUND_TIMEOUT_S = 180
UPLOAD_TIMEOUT_S = 300


class OpenLog:
    """Every open and close of the simulators' ptys by any Wine process, logged by the open-counting
    shim. Under Wine the wineserver open()s a port for whichever program asked, and a simulator
    cannot tell a second holder from the first, so the shim goes into every Wine process: it is
    put in the session's environment before map_ports starts the wineserver."""

    def __init__(self, session, sims):
        self.path = os.path.join(session.folder, "opens.log")
        shim = os.path.join(rig.native_build(), "tests", "libopen_count_shim.so")
        expect(os.path.exists(shim), f"no shim at {shim}")
        session.env.update(LD_PRELOAD=shim, ZORVAK_COUNT_PATHS=",".join(sim.pty for sim in sims),
                           ZORVAK_COUNT_LOG=self.path)

    def events(self, sim, since_s=0.0):
        """(seconds on the monotonic clock, "open" or "close") for the sim's pty, in order."""
        if not os.path.exists(self.path):
            return []
        with open(self.path) as f:
            words = [line.split() for line in f]
        return [(int(w[0]) / 1000, w[1]) for w in words
                if len(w) == 7 and w[2] == sim.pty and int(w[0]) / 1000 >= since_s]

    def opens(self, sim, since_s=0.0):
        return sum(kind == "open" for _, kind in self.events(sim, since_s))

    def most_at_once(self, sim):
        """The most holders the sim's pty had at one time."""
        held, most = 0, 0
        for _, kind in self.events(sim):
            held += 1 if kind == "open" else -1
            most = max(most, held)
        return most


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
    opens = OpenLog(session, sims.values())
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
        # Each later window's scan went over the ports the earlier ones held: none opened them.
        expect_eq(opens.most_at_once(sim), 1, f"most programs that held COM{port} at one time")
    # One record for the bench: each window wrote its own line, whole.
    rows = rig.record_rows(session)
    expect_eq(sorted((r["port"], r["outcome"], r["lines sent"]) for r in rows),
              sorted((f"COM{port}", "upgraded", str(len(image(True).split(b"\r\n")) - 1)) for port in BENCH_PORTS),
              "the record of the bench")
    return {"title_bar_px": title_bar, "three_uploads_s": round(uploads_s, 1),
            "opens": {f"COM{port}": opens.opens(sim) for port, sim in sims.items()}}


def start_beside(session, opens, silent, what):
    """Starts another program, which finds no handset of its own, and waits until its scan has
    gone PASSES_BESIDE times over every port below the silent device's."""
    since = time.monotonic()
    process = session.start(program(True))
    rig.wait_for(lambda: opens.opens(silent, since) >= PASSES_BESIDE, FOUND_TIMEOUT_S,
                 f"{PASSES_BESIDE} passes of the scan of a program started {what}", period=0.5)
    return process


def case_second_program_beside_upload(session):
    """A second program started beside an upload scans pass after pass, and never opens the port
    the first program is upgrading on: the handset's pty is opened once, from the first program's
    search to its end, and the handset gets the image byte for byte."""
    sim = session.simulator("--program-ms", str(SLOW_PROGRAM_MS))
    silent = session.simulator("--behaviour", "silent")
    opens = OpenLog(session, (sim, silent))
    session.map_ports({HANDSET_PORT: sim.pty, SILENT_PORT: silent.pty})
    first = session.start(program(True))
    which = rig.port_window(HANDSET_PORT)
    session.wait_window(rig.has_control(ID.YesButton), FOUND_TIMEOUT_S, "the question", which=which)
    session.click(ID.YesButton, which=which)
    session.wait_window(lambda w: rig.upload_position(w) >= 0, FOUND_TIMEOUT_S, "the upload", which=which)
    second = start_beside(session, opens, silent, "beside the upload")
    # The first window still uploading once the second program has scanned: the passes were made
    # beside the upload. (The simulator's transcript is written through a buffer, so its size
    # cannot tell.)
    during = session.window(which)
    expect(during is not None and ID.OkButton not in controls(during) and rig.upload_position(during) >= 0,
           f"the upload ended before the second program had scanned beside it: {session.last_probe}")
    session.wait_window(rig.has_control(ID.OkButton), UPLOAD_TIMEOUT_S, "success", which=which)
    passes = opens.opens(silent)
    # The second program goes first: once the first has let go, its next pass may open the port.
    session.close_box(second, which=rig.CAPTION)
    expect_eq(session.wait_exit(second, 60), 0, "exit code of the second program after the close box")
    session.click(ID.OkButton, which=which)
    expect_eq(session.wait_exit(first, 60), 0, "exit code of the first program after OK")
    sim.stop()
    expect_eq(sim.transcript(), b"YYEYP" + image(True), "bytes the handset received")
    expect_eq([kind for _, kind in opens.events(sim)], ["open", "close"],
              "opens and closes of the handset's pty, from the first program's search to the end")
    return {"passes_beside": passes, "upload_position_after_passes": rig.upload_position(during)}


def closed_at_question(session, new_program_first):
    """A program finds the handset and is closed at its question; another program, started before
    the close (scanning beside it, passing over the claimed port) or after, then finds that
    handset, powered up again, and upgrades it."""
    sim = session.simulator()
    silent = session.simulator("--behaviour", "silent")
    opens = OpenLog(session, (sim, silent))
    session.map_ports({HANDSET_PORT: sim.pty, SILENT_PORT: silent.pty})
    first = session.start(program(True))
    which = rig.port_window(HANDSET_PORT)
    session.wait_window(rig.has_control(ID.YesButton), FOUND_TIMEOUT_S, "the question", which=which)
    second = start_beside(session, opens, silent, "beside the question") if new_program_first else None
    expect_eq(opens.opens(sim), 1, "opens of the handset's pty while the first program asks")
    session.close_box(first, which=which)
    expect_eq(session.wait_exit(first, 60), 0, "exit code after the close box at the question")
    # An identified handset says nothing more until the technician powers it up again.
    sim.process.send_signal(signal.SIGUSR1)
    if second is None:
        second = session.start(program(True))
    session.wait_window(rig.has_control(ID.YesButton), FOUND_TIMEOUT_S, "the question of the new program",
                        which=which)
    session.click(ID.YesButton, which=which)
    session.wait_window(rig.has_control(ID.OkButton), UPLOAD_TIMEOUT_S, "success", which=which)
    session.click(ID.OkButton, which=which)
    expect_eq(session.wait_exit(second, 60), 0, "exit code of the new program after OK")
    sim.stop()
    # The first program's identify, then the whole conversation of the new one.
    expect_eq(sim.transcript(), b"Y" + b"YYEYP" + image(True), "bytes the handset received")
    expect_eq(opens.most_at_once(sim), 1, "most programs that held the handset's port at one time")
    expect_eq(sorted(r["outcome"] for r in rig.record_rows(session)), ["closed", "upgraded"],
              "the record: the window closed at its question, then the upgrade")
    return {"handset_opens": opens.opens(sim), "silent_opens": opens.opens(silent)}


def case_closed_at_question_new_program_after(session):
    return closed_at_question(session, new_program_first=False)


def case_closed_at_question_new_program_beside(session):
    return closed_at_question(session, new_program_first=True)


# Programs with no handset that scan side by side, how long they are watched, and the port whose
# open takes seconds in every one of them (a silent device behind it).
LISTENING_PROGRAMS = 3
LISTENING_WATCH_S = 30
LISTENING_PORT = 2
LISTENING_OPEN_MS = 3000
# The probe samples every window's line this often: a line on ports in use stays for a pass at
# least, and a pass over COM1 to COM49 without the slow port takes 49 ticks of 15 ms.
LISTENING_SAMPLE_MS = 100


def case_listening_windows_never_named(session):
    """Several programs with no handset scan side by side for 30 s and never tell one another's
    ports as in use. COM2's open takes 3 s in each of them, so a window holds COM2's claim for
    3.5 s of every pass that gets it; two windows cannot both hold it that much of the time, so
    they meet each other's claim on COM2 pass after pass, and each still gets it on a later pass."""
    silent = session.simulator("--behaviour", "silent")
    log = os.path.join(session.folder, "slow-open.log")
    shim = os.path.join(rig.native_build(), "tests", "libslow_open_shim.so")
    expect(os.path.exists(shim), f"no shim at {shim}")
    # Copies under names of their own, so that the probe can tell the windows apart by process;
    # the shim slows the open in every one of them.
    names = [f"{rig.PROGRAM_NAME}-w{n}" for n in range(1, LISTENING_PROGRAMS + 1)]
    for name in names:
        shutil.copyfile(program(True), os.path.join(session.folder, name + ".exe"))
    session.env.update(LD_PRELOAD=shim, ZORVAK_SLOW_PATH=silent.pty, ZORVAK_SLOW_PROCESS=rig.PROGRAM_NAME,
                       ZORVAK_SLOW_MS=str(LISTENING_OPEN_MS), ZORVAK_SLOW_LOG=log)
    session.map_ports({LISTENING_PORT: silent.pty})
    processes = []
    for name in names:
        processes.append(session.start(os.path.join(session.folder, name + ".exe")))
        session.wait_window(lambda w: True, FOUND_TIMEOUT_S, f"the window of {name}", which=f"program:{name}")

    def delays():
        if not os.path.exists(log):
            return {}
        with open(log) as f:
            pids = [line.split()[-1] for line in f.read().splitlines()]
        return {pid: pids.count(pid) for pid in set(pids)}

    before = delays()
    began = time.monotonic()
    samples = LISTENING_WATCH_S * 1000 // LISTENING_SAMPLE_MS
    watched = session.probe("inuse", rig.WINDOW, str(LISTENING_SAMPLE_MS), str(samples),
                            timeout=LISTENING_WATCH_S + rig.PROBE_TIMEOUT_S)
    expect_eq(watched.returncode, 0, f"probe inuse: {watched.stderr[-200:]}")
    lines = [json.loads(line) for line in watched.stdout.splitlines() if line.startswith("{")]
    # The line under the bar also lists the ports the search sees; only a line on ports in use names
    # a holder.
    told = [line for line in lines if " in use " in line.get("text", "")]
    summary = lines[-1]
    expect_eq((summary["windows"], summary["alive"]), (LISTENING_PROGRAMS, LISTENING_PROGRAMS),
              "windows watched, and still there at the end")
    expect(not told, f"{len(told)} samples of a line on ports in use while no window has a handset, the first: "
           f"{told[:3]}")
    # Every program got COM2 at least once while watched: a port only listened to elsewhere is
    # tried again, and each window's claim was let go for the others. Together they held it for
    # longer than any one could have alone, so they met each other's claim.
    after = delays()
    span_s = time.monotonic() - began
    opened = {str(p.pid): after.get(str(p.pid), 0) - before.get(str(p.pid), 0) for p in processes}
    held_s = sum(opened.values()) * LISTENING_OPEN_MS / 1000
    expect(all(count >= 1 for count in opened.values()), f"opens of COM2 by each program while watched: {opened}")
    # Had a window never met another's claim, each would have held COM2 for 3 of every 3.5 s or so;
    # held one at a time, they did not.
    expect(held_s <= span_s + LISTENING_OPEN_MS / 1000,
           f"COM2 held {held_s} s in {span_s:.1f} s: its claim kept no one off")
    for process, name in zip(processes, names):
        session.close_box(process, which=f"program:{name}")
    for process in processes:
        expect_eq(session.wait_exit(process, 60), 0, "exit code after the close box")
    return {"samples": summary["samples"], "com2_opens_by_program": sorted(opened.values()),
            "com2_held_s": held_s, "span_s": round(span_s, 1)}


if __name__ == "__main__":
    rig.main(rig.cases_named("case_", globals()), in_session=True)
