#!/usr/bin/env python3
"""Every way out of the real program under Wine while the handset is at stake: the close box and
another program's close ask first during the upload and end at once outside it; a shutdown is
asked to wait during the upload and not after it (by a probe, and by wineboot --end-session, Wine's
own shutdown path); a session that ends anyway gives both ports back.

    ways_out_test.py CASE"""
import json
import os
import sys
import termios
import time

sys.path.insert(0, os.path.dirname(__file__))
import rig  # noqa: E402
from fault_matrix_test import Run, finish_with_success  # noqa: E402
from real_port_test import change_termios, closes_seen  # noqa: E402
from rig import ID, expect, expect_eq, image, upload_position  # noqa: E402

IDYES, IDNO = 6, 7
QUESTION_TITLE = "Stop the upgrade?"


def probe_json(session, *args):
    result = session.probe(*args, rig.WINDOW)
    expect_eq(result.returncode, 0, f"probe {args[0]}")
    return json.loads(result.stdout)


def uploading(session, slow=False):
    """The small image's upload under way (the handset taking its time over each line when slow,
    so that it lasts while the test looks), past its fifth line."""
    sim = session.simulator(*(["--program-ms", "600"] if slow else []))
    run = Run(session)
    run.start({5: sim.pty})
    run.wait(ID.YesButton, 120, "the question")
    session.click(ID.YesButton)
    session.wait_window(lambda w: upload_position(w) >= 5, 60, "the upload past line 5")
    return sim, run


def asked(session):
    """Waits for the question box and checks what it says and that No is its default."""
    box = rig.wait_for(lambda: (lambda q: q if q["asked"] else None)(probe_json(session, "question")), 30,
                       "the question box")
    expect_eq(box["title"], QUESTION_TITLE, "the question's title")
    text = " ".join(box["texts"])
    expect("no working firmware" in text, f"the question does not say what is at stake: {box['texts']}")
    expect_eq(box["default"], IDNO, "the question's default button")
    return box


def answer(session, which):
    result = session.probe("answer", rig.WINDOW, which)
    expect_eq(result.returncode, 0, f"answering {which}")
    rig.wait_for(lambda: not probe_json(session, "question")["asked"], 30, "the question to go")


def case_close_box_no_keeps_going(session):
    """The close box during the upload asks; lines keep going meanwhile; No (the default) lets
    the upgrade finish, exact to the byte."""
    sim, run = uploading(session, slow=True)
    session.close_box(run.process)
    asked(session)
    before = upload_position(session.window())
    rig.wait_for(lambda: upload_position(session.window()) > before + 2, 30, "lines to go on while asked")
    expect(run.process.poll() is None, "the program ended while asking")
    answer(session, "no")
    return finish_with_success(run, sim)


def case_close_box_yes_stops(session):
    """Yes to the question stops the upload: the program ends with 0 and lets go of the port."""
    sim, run = uploading(session, slow=True)
    closes = closes_seen(sim)
    session.close_box(run.process)
    asked(session)
    session.probe("answer", rig.WINDOW, "yes")
    expect_eq(session.wait_exit(run.process, 60), 0, "exit code after Yes")
    rig.wait_for(lambda: closes_seen(sim) > closes, 10, "the handset's port to be closed")
    sim.stop()
    return {"lines_sent": sim.report()["image_lines"]}


def case_other_program_close(session):
    """A close posted by another program (as taskkill without /F does) ends the program at once
    while it scans, and asks during the upload."""
    sim = session.simulator("--behaviour", "silent")
    run = Run(session)
    run.start({5: sim.pty})
    expect_eq(session.probe("wmclose", rig.WINDOW).returncode, 0, "posting WM_CLOSE")
    expect_eq(session.wait_exit(run.process, 60), 0, "exit code after WM_CLOSE while scanning")
    sim.stop()

    sim, run = uploading(session, slow=True)
    expect_eq(session.probe("wmclose", rig.WINDOW).returncode, 0, "posting WM_CLOSE")
    asked(session)
    session.probe("answer", rig.WINDOW, "yes")
    expect_eq(session.wait_exit(run.process, 60), 0, "exit code after Yes")
    return {}


def case_upload_ends_while_asked(session):
    """The upload ends while the question is up: the question goes by itself and the success
    screen shows; the program goes on running until OK."""
    sim, run = uploading(session, slow=True)
    session.close_box(run.process)
    asked(session)
    run.wait(ID.OkButton, 120, "the success screen")
    rig.wait_for(lambda: not probe_json(session, "question")["asked"], 30, "the question to go by itself")
    expect(run.process.poll() is None, "the program ended by itself")
    run.click_to_end(ID.OkButton)
    sim.stop()
    expect_eq(sim.transcript(), b"YYEYP" + image(True), "bytes the handset received")
    return {}


def case_shutdown_waits_for_the_upload(session):
    """Asked whether the session may end: no during the upload, yes once it succeeded."""
    sim, run = uploading(session, slow=True)
    expect_eq(probe_json(session, "queryend")["allowed"], False, "a shutdown during the upload")
    run.wait(ID.OkButton, 120, "the success screen")
    expect_eq(probe_json(session, "queryend")["allowed"], True, "a shutdown after success")
    run.click_to_end(ID.OkButton)
    sim.stop()
    expect_eq(sim.transcript(), b"YYEYP" + image(True), "bytes the handset received")
    return {}


def case_session_ends_while_listening(session):
    """The session ends while a silent device's port is listened to: its termios is back as a
    previous program left it, and the scan opens nothing more."""
    silent = session.simulator("--behaviour", "silent")

    def previous_program(a):
        # What Wine itself sets again on every SetCommState is left as Wine sets it.
        a[0] = termios.IGNBRK
        a[1] = 0
        a[2] = termios.CS7 | termios.PARENB | termios.CREAD | termios.CLOCAL
        a[3] = termios.NOFLSH
        a[4] = a[5] = termios.B9600
        a[6][termios.VMIN] = 0
        a[6][termios.VTIME] = 0

    before = change_termios(silent.pty, previous_program)
    run = Run(session)
    run.start({2: silent.pty})

    def listening():
        try:
            report = silent.report()
        except (OSError, ValueError):
            return False
        return report["opens"] > report["closes"]

    rig.wait_for(listening, 60, "the scan to listen to the silent port", period=0.02)
    expect_eq(session.probe("endsession", rig.WINDOW).returncode, 0, "sending WM_ENDSESSION")
    rig.wait_for(lambda: not listening(), 10, "the port to be let go")
    opens = silent.report()["opens"]
    time.sleep(3)
    expect_eq(silent.report()["opens"], opens, "opens after the session ended")
    expect_eq(change_termios(silent.pty, lambda a: None), before, "termios of the silent port")
    run.process.kill()
    return {"opens": opens}


def case_session_ends_during_the_upload(session):
    """The session ends during the upload: the handset's port is closed at once, nothing more is
    written to it."""
    sim, run = uploading(session, slow=True)
    closes = closes_seen(sim)
    expect_eq(session.probe("endsession", rig.WINDOW).returncode, 0, "sending WM_ENDSESSION")
    rig.wait_for(lambda: closes_seen(sim) > closes, 10, "the handset's port to be closed")
    sent = len(sim.transcript())
    time.sleep(2)
    expect_eq(len(sim.transcript()), sent, "bytes written after the session ended")
    run.process.kill()
    return {"lines_before_the_end": sim.report()["image_lines"]}


def case_wineboot_ends_the_session(session):
    """Wine's own shutdown path (wineboot --end-session): while the program scans, the session
    ends and so does the program, with every port it listened to closed; during the upload the
    program refuses, wineboot reports it, and the upgrade goes on to success."""
    silent = session.simulator("--behaviour", "silent")
    run = Run(session)
    run.start({2: silent.pty})
    result = session.run_wine(["wineboot", "--end-session"], timeout=120)
    expect_eq(result.returncode, 0, "wineboot --end-session while scanning")
    expect_eq(session.wait_exit(run.process, 60), 0, "exit code when the session ended")
    silent.stop()
    report = silent.report()
    expect_eq(report["closes"], report["opens"], "the listened port's closes")

    sim, run = uploading(session, slow=True)
    result = session.run_wine(["wineboot", "--end-session"], timeout=120)
    expect(result.returncode != 0, "wineboot ended the session during the upload")
    expect(run.process.poll() is None, "the program ended during the upload")
    figures = finish_with_success(run, sim)
    figures["wineboot_exit_during_upload"] = result.returncode
    return figures


if __name__ == "__main__":
    rig.main(rig.cases_named("case_", globals()), in_session=True)
