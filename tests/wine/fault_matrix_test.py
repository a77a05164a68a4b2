#!/usr/bin/env python3
"""The real program under Wine against misbehaving devices: one row of the fault matrix per run.

    fault_matrix_test.py ROW

In every row the window must keep answering, the program's memory and open handles must stay
flat, and what the handset received must be exactly what the program was meant to send."""
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
import rig  # noqa: E402
from rig import ID, controls, expect, expect_eq, image, image_lines, program, upload_position  # noqa: E402

SMALL_LINES = image(True).count(b"\r\n")


class Run:
    def __init__(self, session, small=True):
        self.session = session
        self.small = small
        self.process = None
        self.usage = None

    def start(self, ports):
        self.session.map_ports(ports)
        self.process = self.session.start(program(self.small))
        self.session.wait_window(rig.screen_shown, 120, "the first screen or a later one")
        with open(f"/proc/{self.process.pid}/cmdline", "rb") as f:
            expect(b"zorvak8-upgrade" in f.read(), "the started process is not the program itself")
        self.usage = rig.UsageWatch(self.process.pid)

    def answers(self, seconds=3):
        """The window answers every probe within a second over the period."""
        watched = self.session.probe("watch", rig.CAPTION, "200", str(int(seconds * 5)), timeout=60)
        samples = [json.loads(line) for line in watched.stdout.splitlines() if line.startswith("{")]
        expect(len(samples) >= seconds * 4, f"only {len(samples)} samples")
        worst = max(s["reply_ms"] for s in samples)
        expect(all(s["answered"] for s in samples) and worst < 1000, f"window slow or hung: worst {worst} ms")
        return samples

    def flat(self):
        return self.usage.check()

    def wait(self, control_id, timeout, what):
        return self.session.wait_window(lambda w: control_id in controls(w), timeout, what)

    def close_box(self):
        self.session.close_box(self.process)
        expect_eq(self.session.wait_exit(self.process, 60), 0, "exit code after the close box")

    def click_to_end(self, control_id):
        self.session.click(control_id)
        expect_eq(self.session.wait_exit(self.process, 60), 0, f"exit code after {control_id}")


def answer_yes(session, sim):
    """Starts the program with the handset on COM5 and answers Yes to the question."""
    run = Run(session)
    run.start({5: sim.pty})
    run.wait(ID.YesButton, 120, "the question")
    session.click(ID.YesButton)
    return run


def success_run(session, sim, run, ports):
    """From the question to the success screen, checking the handset got the whole image."""
    run.start(ports)
    run.wait(ID.YesButton, 120, "the question")
    run.session.click(ID.YesButton)
    run.answers()
    try:
        # The small image needs a few seconds; a run that has not finished in two minutes has
        # stalled, and what the handset got by then tells where.
        run.wait(ID.OkButton, 120, "the success screen")
    except rig.RigError as error:
        sim.stop()
        received = sim.transcript()
        raise rig.RigError(f"{error}; the handset got {len(received)} bytes, ending {received[-60:]!r}")
    figures = run.flat()
    run.click_to_end(ID.OkButton)
    sim.stop()
    expect_eq(sim.transcript(), b"YYEYP" + image(run.small), "bytes the handset received")
    expect_eq(sim.report()["bad_lines"], 0, "damaged records")
    return figures


def row_chatter_below(session):
    chatter = session.simulator("--behaviour", "chatter")
    sim = session.simulator()
    figures = success_run(session, sim, Run(session), {2: chatter.pty, 5: sim.pty})
    chatter.stop()
    report = chatter.report()
    expect(report["opens"] >= 1 and report["closes"] == report["opens"], f"chattering device: {report}")
    expect_eq(chatter.transcript(), b"", "bytes sent to the chattering device")
    return figures


def row_two_digit_port(session):
    sim = session.simulator()
    return success_run(session, sim, Run(session), {12: sim.pty})


def row_com49_never_com50(session):
    sim = session.simulator()
    beyond = session.simulator()
    figures = success_run(session, sim, Run(session), {49: sim.pty, 50: beyond.pty})
    beyond.stop()
    expect_eq(beyond.report()["opens"], 0, "opens of COM50")
    return figures


def never_found(session, behaviour):
    sim = session.simulator("--behaviour", behaviour)
    run = Run(session)
    run.start({5: sim.pty})
    # A pass over COM1 to COM49 takes under two seconds; for twelve the first screen stays.
    deadline = time.monotonic() + 12
    while time.monotonic() < deadline:
        w = session.window()
        expect(w is not None and ID.ExitButton in controls(w) and ID.YesButton not in controls(w),
               "the first screen went away")
        time.sleep(1)
    run.answers()
    figures = run.flat()
    run.click_to_end(ID.ExitButton)
    sim.stop()
    report = sim.report()
    expect(report["opens"] >= 2, f"the scan did not keep cycling: {report}")
    expect_eq(sim.transcript(), b"", "bytes sent to the device")
    figures["passes_seen"] = report["opens"]
    return figures


def row_lower_case(session):
    return never_found(session, "lowercase")


def row_no_carriage_return(session):
    return never_found(session, "nocr")


def row_silent_after_erase(session):
    sim = session.simulator("--stop-after-command", "3")
    run = answer_yes(session, sim)
    samples = run.answers(5)
    last = samples[-1]
    expect(last["position"] == 0 and last["text"] == "", f"upload screen moved: {last}")
    figures = run.flat()
    run.close_box()
    sim.stop()
    expect_eq(sim.transcript(), b"YYE", "bytes the handset received")
    return figures


def row_done_early(session):
    sim = session.simulator("--done-after-line", "10")
    run = answer_yes(session, sim)
    frozen = session.wait_window(lambda w: upload_position(w) == 10, 60, "the bar at 10")
    samples = run.answers(3)
    expect(all(s["position"] == 10 for s in samples), "the display did not stay frozen at 10")
    expect_eq(controls(frozen)[ID.UploadStatusLabel]["text"], f" Uploading firmware ...  {10 * 100 // SMALL_LINES}%",
              "frozen text")
    figures = run.flat()
    run.close_box()
    sim.stop()
    expect_eq(sim.transcript(), b"YYEYP" + image_lines(True, 10), "bytes the handset received")
    return figures


def row_glued_replies(session):
    sim = session.simulator("--glue-at-line", "5")
    return success_run(session, sim, Run(session), {5: sim.pty})


def row_garbage_flood(session):
    sim = session.simulator("--garbage-while-erasing", "2000000")
    return success_run(session, sim, Run(session), {5: sim.pty})


def row_handset_vanishes(session):
    sim = session.simulator("--vanish-after-line", "10")
    run = answer_yes(session, sim)
    rig.wait_for(lambda: sim.process.poll() is not None, 60, "the handset to vanish")
    samples = run.answers(3)
    expect(run.process.poll() is None, "the program ended by itself")
    expect(all(s["position"] >= 0 for s in samples), "the upload screen went away")
    figures = run.flat()
    run.close_box()
    expect_eq(sim.transcript(), b"YYEYP" + image_lines(True, 11)[:len(sim.transcript()) - 5],
              "bytes before the handset vanished")
    expect(sim.report()["image_lines"] == 10, "lines before vanishing")
    return figures


if __name__ == "__main__":
    rig.main(rig.cases_named("row_", globals()), in_session=True)
