#!/usr/bin/env python3
"""The program under Wine against what real serial ports do and pseudo-terminals normally do not:
settings left on the port by a previous program, flow control bytes on the line, a write that
fails half-way through the upload, an open that takes seconds, and writes that the link holds
back for a while or for good.

    real_port_test.py CASE"""
import errno
import json
import os
import re
import subprocess
import sys
import termios

sys.path.insert(0, os.path.dirname(__file__))
import rig  # noqa: E402
from fault_matrix_test import SMALL_LINES, Run, answer_yes, success_run  # noqa: E402
from rig import ID, controls, expect, expect_eq, image_lines, program  # noqa: E402

SLOW_OPEN_MS = 3000
# A window that waited on the slow open would miss a ping for the open's whole 3 s; a busy machine
# alone can hold a ping back for some hundreds of milliseconds, so the limit is a third of the open.
PING_LIMIT_MS = SLOW_OPEN_MS / 3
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
    window = run.wait(ID.ExitButton, 60, "the stopped screen")
    expect(ID.OkButton not in controls(window), "the success screen was shown")
    expect_eq(controls(window)[ID.UploadStatusLabel]["text"], " A line could not be sent to the handset.",
              "why the upload stopped")
    expect_eq(controls(window)[ID.MessageLine1]["text"],
              f" The upgrade stopped at {(SMALL_LINES - 1) * 100 // SMALL_LINES}%.", "how far it got")
    run.answers(3)
    figures = run.flat()
    run.click_to_end(ID.ExitButton)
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
    watched = session.probe("watch", rig.WINDOW, "50", "200", timeout=120)
    samples = [json.loads(line) for line in watched.stdout.splitlines() if line.startswith("{")]
    expect(len(samples) >= 150, f"only {len(samples)} pings")
    span_ms = samples[-1]["t"] - samples[0]["t"]
    worst = max(s["reply_ms"] for s in samples)
    expect(all(s["answered"] for s in samples), "a ping went unanswered")
    expect(worst < PING_LIMIT_MS, f"window froze during the scan: worst reply {worst:.0f} ms")

    session.wait_window(lambda w: ID.YesButton in controls(w), 120, "the handset found on COM4")
    with open(log) as f:
        delays = [line.split() for line in f.read().splitlines()]
    # One delayed open shows the shim at work in the program's process; how many passes fit into
    # the handset's quiet time depends on how fast Wine started, so no more is asked.
    expect(len(delays) >= 1, f"the shim delayed {len(delays)} opens")
    for words in delays:
        expect_eq(words[-1], str(process.pid), "process the shim delayed")
        expect(int(words[3]) >= SLOW_OPEN_MS - 10, f"a delay of only {words[3]} ms")
    session.click(ID.NoButton)
    expect_eq(session.wait_exit(process, 60), 0, "exit code after No")
    return {"pings": len(samples), "span_ms": span_ms, "worst_reply_ms": round(worst, 1),
            "slow_opens": len(delays)}


# A link that holds a write back this long is slow, not stalled: the write must go through.
HELD_MS = 400
# Longer than the bound of any write the program makes at 57,600 baud.
STALLED_MS = 3000
# The writes the program makes, in order: "Y" (identify), "Y", "E", "Y", "P", then image lines.
# The "Y" that answers the question, the erase command, the third image line: each goes out while
# the handset waits quietly for it. The first "Y" is not held: the handset announces every 100 ms
# until it gets it, and a held one lets announcements pile up in front of the version reply.
HELD_WRITES = (2, 3, 8)
STALLED_WRITE = 8


def write_bound_ms(length):
    """A second plus twice the write's time on the wire at 57,600 baud 8N1, in whole ms."""
    return 1000 + 2 * -(-length * 10 * 1000 // 57600)


def start_with_held_writes(session, sim, writes, hold_ms):
    log = os.path.join(session.folder, "held-writes.log")
    shim = os.path.join(rig.native_build(), "tests", "libwrite_hold_shim.so")
    expect(os.path.exists(shim), f"no shim at {shim}")
    session.map_ports({5: sim.pty})
    env = dict(session.env, LD_PRELOAD=shim, ZORVAK_HOLD_PATH=sim.pty, ZORVAK_HOLD_PROCESS="zorvak8-upgrade",
               ZORVAK_HOLD_WRITES=",".join(map(str, writes)), ZORVAK_HOLD_MS=str(hold_ms), ZORVAK_HOLD_LOG=log)
    process = subprocess.Popen(["wine", program(True)], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    session.processes.append(process)
    return process, log


def holds(log):
    """{write number: (bytes, [(event, ms after the hold began)])} from the shim's log."""
    found = {}
    with open(log) as f:
        for words in (line.split() for line in f):
            number, size, elapsed = int(words[2]), int(words[4]), int(words[7])
            found.setdefault(number, (size, []))[1].append((words[0], elapsed))
    return found


def case_write_held_back(session):
    """The link holds the second "Y", the erase command and an image line back for 400 ms each
    (before the erase, and after it): every one of them goes through, and the handset gets the
    image byte for byte."""
    sim = session.simulator()
    process, log = start_with_held_writes(session, sim, HELD_WRITES, HELD_MS)
    run = Run(session)
    run.process = process
    run.wait(ID.YesButton, 120, "the question")
    run.session.click(ID.YesButton)
    run.wait(ID.OkButton, 120, "the success screen")
    run.click_to_end(ID.OkButton)
    sim.stop()
    expect_eq(sim.transcript(), b"YYEYP" + image_lines(True, SMALL_LINES), "bytes the handset received")
    expect_eq(sim.report()["bad_lines"], 0, "damaged records")
    seen = holds(log)
    expect_eq(sorted(seen), list(HELD_WRITES), "writes the link held back")
    figures = {}
    for number, (size, events) in seen.items():
        released = [ms for event, ms in events if event == "released"]
        expect(len(released) == 1 and released[0] >= HELD_MS, f"write {number}: {events[-3:]}")
        expect(released[0] < write_bound_ms(size), f"write {number} held past its bound: {released[0]} ms")
        figures[f"write_{number}_{size}_bytes_ms"] = released[0]
    return figures


def case_write_stalled_past_the_bound(session):
    """The link holds an image line back for 3 s, past the write's bound: the write fails at the
    bound, the upload ends there without success, and the window keeps answering."""
    sim = session.simulator()
    process, log = start_with_held_writes(session, sim, (STALLED_WRITE,), STALLED_MS)
    run = Run(session)
    run.process = process
    run.wait(ID.YesButton, 120, "the question")
    run.usage = rig.UsageWatch(process.pid)
    run.session.click(ID.YesButton)
    rig.wait_for(lambda: os.path.exists(log) and STALLED_WRITE in holds(log) or None, 60, "the stalled write")
    size = holds(log)[STALLED_WRITE][0]
    bound = write_bound_ms(size)
    # The window thread is in the write until the bound; from then on it must answer at once.
    rig.wait_for(lambda: max(ms for _, ms in holds(log)[STALLED_WRITE][1]) >= bound - 50 or None, 30,
                 "the stalled write to reach its bound", period=0.05)
    # Past the hold's end: had the program gone on, a later line would have got out by now.
    samples = run.answers(STALLED_MS / 1000 + 2)
    sent = STALLED_WRITE - 6
    window = run.wait(ID.ExitButton, 60, "the stopped screen")
    expect(ID.OkButton not in controls(window), "the success screen was shown")
    expect_eq(controls(window)[ID.UploadStatusLabel]["text"], " A line could not be sent to the handset.",
              "why the upload stopped")
    expect_eq(controls(window)[ID.MessageLine1]["text"], f" The upgrade stopped at {sent * 100 // SMALL_LINES}%.",
              "how far it got")
    events = holds(log)[STALLED_WRITE][1]
    expect(not any(event == "released" for event, _ in events), f"the stalled write went out: {events[-3:]}")
    # Wine retries until the port's write time-out has passed, then fails the write; a later
    # write of the program would show here as retries past the bound.
    gave_up_ms = max(ms for _, ms in events)
    expect(bound <= gave_up_ms + 20 < bound + 500, f"write given up after {gave_up_ms} ms, bound {bound} ms")
    figures = run.flat()
    run.click_to_end(ID.ExitButton)
    sim.stop()
    expect_eq(sim.transcript(), b"YYEYP" + image_lines(True, sent), "bytes the handset received")
    figures.update({"line_bytes": size, "bound_ms": bound, "given_up_after_ms": gave_up_ms,
                    "worst_reply_ms": max(s["reply_ms"] for s in samples)})
    return figures


# What Windows answers an open of a COM port that another program holds: ERROR_ACCESS_DENIED.
ERROR_ACCESS_DENIED = 5


def refusals_seen_by_the_program(trace, name):
    """The Windows error that each refused CreateFileW of the port named got, from a relay trace
    of CreateFileW and GetLastError: on the thread that made the call, the GetLastError after it."""
    calls = re.compile(r'^([0-9a-f]+):Call KERNEL32\.CreateFileW\([0-9a-f]+ L"' + re.escape(name) + r'",')
    errors = re.compile(r"^([0-9a-f]+):Ret  KERNEL32\.GetLastError\(\) retval=([0-9a-f]+)")
    waiting, seen = set(), []
    with open(trace, errors="replace") as f:
        for line in f:
            call = calls.match(line)
            if call:
                waiting.add(call.group(1))
                continue
            error = errors.match(line)
            if error and error.group(1) in waiting:
                waiting.discard(error.group(1))
                seen.append(int(error.group(2), 16))
    return seen


def case_port_in_use_is_named(session):
    """COM2 is held by another program: every open of it is refused, as Windows refuses a port
    already open (Wine itself lets a second open through). The searching screen names it from the
    end of a pass, the program saw ERROR_ACCESS_DENIED for it, and once the other program lets go
    the line goes in the pass that opens COM2."""
    held = session.simulator("--behaviour", "silent")
    log = os.path.join(session.folder, "refused.log")
    holding = os.path.join(session.folder, "holding")
    open(holding, "w").close()
    shim = os.path.join(rig.native_build(), "tests", "librefuse_open_shim.so")
    expect(os.path.exists(shim), f"no shim at {shim}")
    # The wineserver opens every device for the Wine processes, so it is the one that refuses: it
    # turns EACCES into STATUS_ACCESS_DENIED, which reaches the program as ERROR_ACCESS_DENIED. It
    # starts with the mapping, so the shim is in the session's environment from then on.
    session.env.update(LD_PRELOAD=shim, ZORVAK_REFUSE_PATH=held.pty, ZORVAK_REFUSE_PROCESS="wineserver",
                       ZORVAK_REFUSE_ERRNO=str(errno.EACCES), ZORVAK_REFUSE_LOG=log, ZORVAK_REFUSE_WHILE=holding)
    session.map_ports({2: held.pty})
    # A relay trace of the two calls that show what the program got for each open.
    relay = os.path.join(session.folder, "relay.reg")
    with open(relay, "w") as f:
        f.write('REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Debug]\r\n'
                '"RelayInclude"="KERNEL32.CreateFileW;KERNEL32.GetLastError"\r\n')
    expect_eq(session.run_wine(["regedit", "/S", relay]).returncode, 0, "regedit of the relay filter")
    trace = os.path.join(session.folder, "relay.txt")
    with open(trace, "w") as err:
        process = subprocess.Popen(["wine", program(True)], env=dict(session.env, WINEDEBUG="+relay"),
                                   stdout=subprocess.DEVNULL, stderr=err)
    session.processes.append(process)

    def line(window):
        return controls(window).get(ID.SearchLineLabel, {}).get("text")

    window = session.wait_window(lambda w: line(w) is not None, 120, "the line naming the port in use")
    expect_eq(line(window), "COM2 is in use by another program.", "the line on the searching screen")
    expect(ID.ExitButton in controls(window), "the searching screen's Exit button")
    with open(log) as f:
        refused = f.read().splitlines()
    expect(refused, "the shim refused no open")
    seen = refusals_seen_by_the_program(trace, "COM2")
    expect(seen, "no refused open of COM2 in the relay trace")
    expect_eq(set(seen), {ERROR_ACCESS_DENIED}, "the Windows errors the program got for COM2")

    # The other program lets go: the next pass opens COM2, and the line tells the ports there are
    # (COM1 is the machine's own, which Wine gives the lowest free number).
    os.unlink(holding)
    window = session.wait_window(lambda w: line(w) != "COM2 is in use by another program.", 60,
                                 "the line to change once COM2 opens")
    expect_eq(line(window), "Serial ports on this PC: COM1 and COM2.", "the line once COM2 opens")
    expect(held.report()["opens"] >= 1, "COM2 was never opened once free")
    session.click(ID.ExitButton)
    expect_eq(session.wait_exit(process, 60), 0, "exit code after Exit")
    return {"refused_opens": len(refused), "errors_seen": len(seen)}


if __name__ == "__main__":
    rig.main(rig.cases_named("case_", globals()), in_session=True)
