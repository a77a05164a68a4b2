#!/usr/bin/env python3
"""The program under Wine against what real serial ports do and pseudo-terminals normally do not:
settings left on the port by a previous program, flow control bytes on the line, a write that
fails half-way through the upload, and an open that takes seconds.

    real_port_test.py CASE"""
import json
import os
import subprocess
import sys
import termios

sys.path.insert(0, os.path.dirname(__file__))
import rig  # noqa: E402
from fault_matrix_test import SMALL_LINES, Run, answer_yes, success_run  # noqa: E402
from rig import ID, controls, expect, expect_eq, image_lines, program, upload_position  # noqa: E402

SLOW_OPEN_MS = 3000
# A window that answers within this while the scan waits on a slow open is not frozen.
PING_LIMIT_MS = 250
IFLAG, OFLAG, CFLAG, LFLAG, ISPEED, OSPEED, CC = range(7)


def change_termios(path, change):
    """Changes the termios of a pty's slave as a previous program would leave it; returns it."""
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        attributes = termios.tcgetattr(fd)
        change(attributes)
        termios.tcsetattr(fd, termios.TCSANOW, attributes)
        return termios.tcgetattr(fd)
    finally:
        os.close(fd)


def closes_seen(sim):
    try:
        return sim.report()["closes"]
    except (OSError, ValueError):
        return 0


def case_restore_silent_port(session):
    """A silent device's port at 9,600 baud 7E1, as a Windows program under Wine leaves it, has
    exactly that termios again once the scan has listened to it and closed it."""
    silent = session.simulator("--behaviour", "silent")
    sim = session.simulator()

    def previous_program(a):
        a[IFLAG] = termios.IGNBRK
        a[OFLAG] = 0
        a[CFLAG] = termios.CS7 | termios.PARENB | termios.CREAD | termios.CLOCAL
        a[LFLAG] = termios.NOFLSH
        a[ISPEED] = a[OSPEED] = termios.B9600
        a[CC][termios.VMIN] = 0
        a[CC][termios.VTIME] = 0

    before = change_termios(silent.pty, previous_program)
    expect_eq(before[OSPEED], termios.B9600, "speed given to the silent port")
    closes_before = closes_seen(silent)
    run = Run(session)
    run.start({2: silent.pty, 4: sim.pty})
    run.wait(ID.YesButton, 120, "the question")
    rig.wait_for(lambda: closes_seen(silent) > closes_before, 30, "the scan to close the silent port")
    after = change_termios(silent.pty, lambda a: None)
    expect_eq(after, before, "termios of the silent port after the scan")
    run.click_to_end(ID.NoButton)
    return {"termios": [before[IFLAG], before[OFLAG], before[CFLAG], before[LFLAG], before[OSPEED]]}


def case_xoff_on_the_line(session):
    """IXON and IXOFF left on the handset's port by a previous program (Wine shows them as fOutX
    and fInX), and an XOFF byte among the announcements the program discards: the upgrade is exact."""
    sim = session.simulator("--xoff-after-announcements", "2")
    flags = change_termios(sim.pty, lambda a: a.__setitem__(IFLAG, a[IFLAG] | termios.IXON | termios.IXOFF))
    expect(flags[IFLAG] & termios.IXON and flags[IFLAG] & termios.IXOFF, "IXON and IXOFF on the handset's pty")
    return success_run(session, sim, Run(session), {5: sim.pty})


def case_write_fails_at_the_last_line(session):
    """The handset closes its port right after acknowledging the next-to-last line: the write of
    the last line fails, and the upload ends without success."""
    sim = session.simulator("--close-after-ack", str(SMALL_LINES - 1))
    run = answer_yes(session, sim)
    rig.wait_for(lambda: sim.process.poll() is not None, 120, "the handset to close its port")
    samples = run.answers(3)
    expect(all(s["position"] == SMALL_LINES - 1 for s in samples),
           f"upload bar not held at {SMALL_LINES - 1}: {[s['position'] for s in samples]}")
    window = session.window()
    expect(window is not None and ID.OkButton not in controls(window), "the success screen was shown")
    expect_eq(upload_position(window), SMALL_LINES - 1, "upload bar")
    figures = run.flat()
    run.close_box()
    expect_eq(sim.transcript(), b"YYEYP" + image_lines(True, SMALL_LINES - 1), "bytes the handset received")
    return figures


def case_slow_open(session):
    """COM2's open takes 3 s in the program's own process (a silent device behind it), the
    handset on COM4 powers up a few passes later: every ping of the window is answered at once
    while the scan waits on COM2, and the handset is found."""
    silent = session.simulator("--behaviour", "silent")
    # Quiet long enough that a slow start of Wine on a busy machine still leaves the whole watch,
    # and two passes over COM2, before the handset is heard.
    sim = session.simulator("--quiet-ms", "20000")
    log = os.path.join(session.folder, "slow-open.log")
    shim = os.path.join(rig.native_build(), "tests", "libslow_open_shim.so")
    expect(os.path.exists(shim), f"no shim at {shim}")
    session.map_ports({2: silent.pty, 4: sim.pty})
    env = dict(session.env, LD_PRELOAD=shim, ZORVAK_SLOW_PATH=silent.pty, ZORVAK_SLOW_PROCESS="zorvak8-upgrade",
               ZORVAK_SLOW_MS=str(SLOW_OPEN_MS), ZORVAK_SLOW_LOG=log)
    process = subprocess.Popen(["wine", program(True)], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    session.processes.append(process)
    session.wait_window(lambda w: True, 120, "the window")

    # A pass of the scan takes about 5.5 s, 3 of them on COM2: ten seconds of pings span one.
    watched = session.probe("watch", rig.CAPTION, "50", "200", timeout=120)
    samples = [json.loads(line) for line in watched.stdout.splitlines() if line.startswith("{")]
    expect(len(samples) >= 150, f"only {len(samples)} pings")
    span_ms = samples[-1]["t"] - samples[0]["t"]
    worst = max(s["reply_ms"] for s in samples)
    expect(all(s["answered"] for s in samples), "a ping went unanswered")
    expect(worst < PING_LIMIT_MS, f"window froze during the scan: worst reply {worst:.0f} ms")

    session.wait_window(lambda w: ID.YesButton in controls(w), 120, "the handset found on COM4")
    with open(log) as f:
        delays = [line.split() for line in f.read().splitlines()]
    expect(len(delays) >= 2, f"the shim delayed {len(delays)} opens")
    for words in delays:
        expect_eq(words[-1], str(process.pid), "process the shim delayed")
        expect(int(words[3]) >= SLOW_OPEN_MS - 10, f"a delay of only {words[3]} ms")
    session.click(ID.NoButton)
    expect_eq(session.wait_exit(process, 60), 0, "exit code after No")
    return {"pings": len(samples), "span_ms": span_ms, "worst_reply_ms": round(worst, 1),
            "slow_opens": len(delays)}


if __name__ == "__main__":
    rig.main(rig.cases_named("case_", globals()), in_session=True)
