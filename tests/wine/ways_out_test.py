#!/usr/bin/env python3
"""Every way out of the real program under Wine while the handset is at stake: the close box and
another program's close ask first during the upload and end at once outside it; a shutdown is
asked to wait during the upload and not after it (by a probe, and by wineboot --end-session, Wine's
own shutdown path); a session that ends anyway gives both ports back, and the program ends with 0.

    ways_out_test.py CASE"""
import json
import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
import rig  # noqa: E402
from fault_matrix_test import Run, finish_with_success, opens  # noqa: E402
from real_port_test import closes_seen  # noqa: E402
from rig import ID, controls, expect, expect_eq, image, upload_position  # noqa: E402

IDYES, IDNO = 6, 7
QUESTION_TITLE = "Stop the upgrade?"

# The line at which the handset holds its acknowledgement until released.
HELD_AT = 5
SESSION_NOTICE = " Waiting: Windows is ending the session."
# How long a pending session end is watched for an "E" that must not come.
HOLD_WATCHED_S = 3


def probe_json(session, *args):
    result = session.probe(*args, rig.WINDOW)
    expect_eq(result.returncode, 0, f"probe {args[0]}")
    return json.loads(result.stdout)


def uploading(session, holds=(HELD_AT,)):
    """The small image's upload under way, at its fifth line. The handset keeps the
    acknowledgement of each line in holds until release() lets it go, so that the upload lasts
    while the test looks, however slow the machine."""
    sim = session.simulator(*[option for line in holds for option in ("--hold-at-line", str(line))])
    run = Run(session)
    run.start({5: sim.pty})
    run.wait(ID.YesButton, 120, "the question")
    session.click(ID.YesButton)
    session.wait_window(lambda w: upload_position(w) >= HELD_AT, 60, f"the upload at line {HELD_AT}")
    return sim, run


def release(sim):
    """Lets the handset's held acknowledgement go."""
    sim.process.send_signal(signal.SIGUSR2)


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
    again = HELD_AT + 5
    sim, run = uploading(session, holds=(HELD_AT, again))
    session.close_box(run.process)
    asked(session)
    release(sim)
    session.wait_window(lambda w: upload_position(w) == again, 60, "lines to go on while asked")
    expect(run.process.poll() is None, "the program ended while asking")
    answer(session, "no")
    release(sim)
    return finish_with_success(run, sim)


def case_close_box_yes_stops(session):
    """Yes to the question stops the upload: the program ends with 0 and lets go of the port."""
    sim, run = uploading(session)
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

    sim, run = uploading(session)
    expect_eq(session.probe("wmclose", rig.WINDOW).returncode, 0, "posting WM_CLOSE")
    asked(session)
    session.probe("answer", rig.WINDOW, "yes")
    expect_eq(session.wait_exit(run.process, 60), 0, "exit code after Yes")
    return {}


def case_upload_ends_while_asked(session):
    """The upload ends while the question is up: the question goes by itself and the success
    screen shows; the program goes on running until OK."""
    sim, run = uploading(session)
    session.close_box(run.process)
    asked(session)
    release(sim)
    run.wait(ID.OkButton, 120, "the success screen")
    rig.wait_for(lambda: not probe_json(session, "question")["asked"], 30, "the question to go by itself")
    expect(run.process.poll() is None, "the program ended by itself")
    run.click_to_end(ID.OkButton)
    sim.stop()
    expect_eq(sim.transcript(), b"YYEYP" + image(True), "bytes the handset received")
    return {}


def case_shutdown_waits_for_the_upload(session):
    """Asked whether the session may end: no during the upload, yes once it succeeded."""
    sim, run = uploading(session)
    expect_eq(probe_json(session, "queryend")["allowed"], False, "a shutdown during the upload")
    release(sim)
    run.wait(ID.OkButton, 120, "the success screen")
    expect_eq(probe_json(session, "queryend")["allowed"], True, "a shutdown after success")
    run.click_to_end(ID.OkButton)
    sim.stop()
    expect_eq(sim.transcript(), b"YYEYP" + image(True), "bytes the handset received")
    return {}


def case_session_ends_while_searching(session):
    """The session ends while the program searches: the program ends with 0 by itself, every port
    it listened to closed. Whether a port is held at that moment is up to timing here; the
    in-process way-out table of wine_serial_channel sends the session end at a tick at which it is,
    from another thread as Windows does, and checks its line state comes back."""
    silent = session.simulator("--behaviour", "silent")
    run = Run(session)
    run.start({2: silent.pty})
    rig.wait_for(lambda: opens(silent) >= 1, 60, "the scan to listen to the silent port", period=0.02)
    expect_eq(session.probe("endsession", rig.WINDOW).returncode, 0, "sending WM_ENDSESSION")
    expect_eq(session.wait_exit(run.process, 60), 0, "exit code after the session ended")
    silent.stop()
    report = silent.report()
    expect_eq(report["closes"], report["opens"], "the listened port's closes")
    expect_eq(silent.transcript(), b"", "bytes sent to the silent device")
    return {"opens": report["opens"]}


def case_session_ends_during_the_upload(session):
    """The Restart Manager ends the session during the upload (WM_ENDSESSION with
    ENDSESSION_CLOSEAPP, then its WM_CLOSE): the handset's port is closed at once, nothing more is
    written to it, and the program ends with 0, asking nothing."""
    sim, run = uploading(session)
    closes = closes_seen(sim)
    expect_eq(session.probe("endsession", rig.WINDOW, "restart").returncode, 0, "sending WM_ENDSESSION")
    rig.wait_for(lambda: closes_seen(sim) > closes, 10, "the handset's port to be closed")
    sent = len(sim.transcript())
    expect_eq(session.wait_exit(run.process, 60), 0, "exit code after the session ended")
    time.sleep(1)
    expect_eq(len(sim.transcript()), sent, "bytes written after the session ended")
    return {"lines_before_the_end": sim.report()["image_lines"]}


def yes_after_a_query(session):
    """The question up, Windows asks whether the session may end and is told yes, then Yes is
    clicked."""
    sim = session.simulator()
    run = Run(session)
    run.start({5: sim.pty})
    run.wait(ID.YesButton, 120, "the question")
    expect_eq(probe_json(session, "queryend")["allowed"], True, "a shutdown at the question")
    session.click(ID.YesButton)
    return sim, run


def case_query_alone_holds_the_erase(session):
    """Windows asks whether the session may end while the question is up, and is told yes; Yes is
    clicked: no "E" leaves while Windows has not said whether the session ends, the status line
    says why, and a cancelled end lets the upgrade go on to an exact success."""
    sim, run = yes_after_a_query(session)
    session.wait_window(lambda w: controls(w).get(ID.UploadStatusLabel, {}).get("text") == SESSION_NOTICE, 60,
                        "the status line to say why the upload waits")
    rig.wait_for(lambda: sim.transcript() == b"YY", 60, "the prompt before the erase")
    # Windows may show its list of programs that ask to wait for as long as the user lets it.
    held_since = time.monotonic()
    while time.monotonic() - held_since < HOLD_WATCHED_S:
        expect_eq(sim.transcript(), b"YY", "bytes the handset received while the session end was pending")
        time.sleep(0.2)
    expect_eq(session.probe("endsession", rig.WINDOW, "cancel").returncode, 0, "cancelling the session end")
    session.wait_window(lambda w: controls(w).get(ID.UploadStatusLabel, {}).get("text") != SESSION_NOTICE, 60,
                        "the notice to go")
    return finish_with_success(run, sim)


def case_query_then_session_ends_unchanged(session):
    """The same query, then the session really ends: the handset never got the "E"."""
    sim, run = yes_after_a_query(session)
    rig.wait_for(lambda: sim.transcript() == b"YY", 60, "the prompt before the erase")
    expect_eq(session.probe("endsession", rig.WINDOW).returncode, 0, "sending WM_ENDSESSION")
    expect_eq(session.wait_exit(run.process, 60), 0, "exit code after the session ended")
    sim.stop()
    expect_eq(sim.transcript(), b"YY", "bytes the handset received")
    return {}


def case_pulled_before_the_version(session):
    """The handset's adapter is pulled after its announcement, before its version: the window says
    the upgrade did not start and the handset was not changed, lets the port go, and Exit ends it."""
    sim = session.simulator("--stop-after-command", "1")
    run = Run(session)
    run.start({5: sim.pty})
    rig.wait_for(lambda: sim.transcript() == b"Y", 120, "the request for the version")
    sim.stop()
    pulled = time.monotonic()
    window = session.wait_window(lambda w: ID.AdviceLine1 in controls(w) and ID.ExitButton in controls(w), 60,
                                 "the did-not-start screen")
    seconds = time.monotonic() - pulled
    shown = controls(window)
    expect_eq(shown[ID.MessageLine1]["text"], " The upgrade did not start.", "the first line")
    expect_eq(shown[ID.MessageLine2]["text"], " The handset was not changed.", "the second line")
    expect_eq(shown[ID.UploadStatusLabel]["text"], " The serial port stopped responding.", "the reason")
    for gone in (ID.ScanProgressBar, ID.SearchingLabel, ID.PowerUpLabel, ID.YesButton):
        expect(gone not in shown, f"control {gone} left on the did-not-start screen: {sorted(shown)}")
    run.click_to_end(ID.ExitButton)
    return {"seconds_to_the_screen": round(seconds, 1)}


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

    sim, run = uploading(session)
    result = session.run_wine(["wineboot", "--end-session"], timeout=120)
    expect(result.returncode != 0, "wineboot ended the session during the upload")
    expect(run.process.poll() is None, "the program ended during the upload")
    release(sim)
    figures = finish_with_success(run, sim)
    figures["wineboot_exit_during_upload"] = result.returncode
    return figures


if __name__ == "__main__":
    rig.main(rig.cases_named("case_", globals()), in_session=True)
