#!/usr/bin/env python3
"""The real program under Wine against misbehaving devices: one row of the fault matrix per run.

    fault_matrix_test.py ROW

In every row the window must keep answering, the program's memory and open handles must stay
flat, and what the handset received must be exactly what the program was meant to send."""
import json
import os
import re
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

    def start(self, ports, unlisted=()):
        """ports: COM number -> device path; unlisted: mapped numbers taken out of the system's
        list of serial ports, which Wine fills with every mapped port."""
        self.session.map_ports(ports)
        for number in unlisted:
            self.session.unlist_port(number)
        listed = set(self.session.listed_ports(including=[n for n in ports if n not in unlisted]).values())
        for number in ports:
            expect((f"COM{number}" in listed) == (number not in unlisted), f"COM{number} listed: {sorted(listed)}")
        self.process = self.session.start(program(self.small))
        self.session.wait_window(rig.screen_shown, 120, "the first screen or a later one")
        with open(f"/proc/{self.process.pid}/cmdline", "rb") as f:
            expect(b"zorvak8-upgrade" in f.read(), "the started process is not the program itself")
        self.usage = rig.UsageWatch(self.process.pid)

    def answers(self, seconds=3):
        """The window answers every probe over the period, each within the longest a write of
        the image may hold its thread."""
        samples = self.watch(seconds)
        expect(len(samples) >= seconds * 4, f"only {len(samples)} samples")
        return self.answered(samples)

    def watch(self, seconds):
        """One probe samples the window every 200 ms for the period."""
        watched = self.session.probe("watch", rig.WINDOW, "200", str(int(seconds * 5)), timeout=seconds + 60)
        expect_eq(watched.returncode, 0, "probe watch")
        return [json.loads(line) for line in watched.stdout.splitlines() if line.startswith("{")]

    def answered(self, samples):
        limit = rig.longest_write_ms(self.small)
        worst = max(s["reply_ms"] for s in samples)
        expect(all(s["answered"] for s in samples) and worst < limit,
               f"window slow or hung: worst {worst} ms, allowed {limit} ms")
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


def finish_with_success(run, sim):
    """The upload runs to the success screen; OK ends the program, and the handset got exactly
    the small image."""
    run.wait(ID.OkButton, 120, "the success screen")
    figures = run.flat()
    run.click_to_end(ID.OkButton)
    sim.stop()
    expect_eq(sim.transcript(), b"YYEYP" + image(run.small), "bytes the handset received")
    return figures


def answer_yes(session, sim):
    """Starts the program with the handset on COM5 and answers Yes to the question."""
    run = Run(session)
    run.start({5: sim.pty})
    run.wait(ID.YesButton, 120, "the question")
    session.click(ID.YesButton)
    return run


def success_run(session, sim, run, ports, unlisted=()):
    """From the question to the success screen, checking the handset got the whole image."""
    run.start(ports, unlisted)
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


def opens(sim):
    """How often the simulator's port has been opened so far (0 before its first report)."""
    try:
        return sim.report()["opens"]
    except (OSError, ValueError):
        return 0


def silent_left_alone(silent):
    """A silent device the scan listened to: every open closed, nothing sent to it."""
    silent.stop()
    report = silent.report()
    expect(report["opens"] >= 1 and report["closes"] == report["opens"], f"silent device: {report}")
    expect_eq(silent.transcript(), b"", "bytes sent to the silent device")


def row_com50_only_when_listed(session):
    # A handset on COM50 that no driver lists is never opened, though it comes before COM51's in
    # the pass and COM49 is tried before both; the listed COM51's handset is found and upgraded.
    silent = session.simulator("--behaviour", "silent")
    unlisted = session.simulator()
    sim = session.simulator()
    figures = success_run(session, sim, Run(session), {49: silent.pty, 50: unlisted.pty, 51: sim.pty},
                          unlisted=(50,))
    unlisted.stop()
    expect_eq(opens(unlisted), 0, "opens of the unlisted COM50")
    silent_left_alone(silent)
    return figures


def row_handset_on_com57(session):
    silent = session.simulator("--behaviour", "silent")
    sim = session.simulator()
    figures = success_run(session, sim, Run(session), {3: silent.pty, 57: sim.pty})
    silent_left_alone(silent)
    return figures


def row_appears_as_com60(session):
    # The adapter is listed only once the search has gone past it at least once: its handset is
    # found on a later pass, and only then is its port opened.
    silent = session.simulator("--behaviour", "silent")
    sim = session.simulator()
    run = Run(session)
    run.start({3: silent.pty, 60: sim.pty}, unlisted=(60,))
    # One pass is about 85 ticks (COM3 listened to, the rest absent); wait for two of COM3's opens.
    rig.wait_for(lambda: opens(silent) >= 2, 60, "a second pass over COM3")
    expect(ID.YesButton not in controls(session.window()), "found before the port was listed")
    expect_eq(opens(sim), 0, "opens of COM60 before it was listed")
    listed_at = time.monotonic()
    session.list_port(60)
    run.wait(ID.YesButton, 60, "the question once COM60 is listed")
    figures = {"found_after_listing_s": round(time.monotonic() - listed_at, 1)}
    session.click(ID.YesButton)
    run.answers()
    run.wait(ID.OkButton, 120, "the success screen")
    figures.update(run.flat())
    run.click_to_end(ID.OkButton)
    sim.stop()
    expect_eq(sim.transcript(), b"YYEYP" + image(run.small), "bytes the handset received")
    silent_left_alone(silent)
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


NOTICE_FROM_S = 10
ERASE_NOTICE = " for the handset to erase"


def notice_seconds(samples, notice):
    """The seconds of the wait notice in each sample (None where the status line shows none),
    each notice checked to say what is waited for."""
    seconds = []
    for sample in samples:
        found = re.match(r"^ Waiting (\d+) s(.*)$", sample["text"] or "")
        if found:
            expect_eq(found.group(2), notice, f"what the notice waits for in {sample['text']!r}")
        seconds.append(int(found.group(1)) if found else None)
    return seconds


def notice_counts_up(samples, notice):
    """One watch, begun before the notice was due: the notice comes at 10 s and its seconds count
    up one by one, none skipped or repeated out of order. Returns the seconds shown."""
    seconds = notice_seconds(samples, notice)
    expect(seconds and seconds[0] is None, f"the watch began after the notice: {samples[:1]}")
    shown = [n for i, n in enumerate(seconds) if n is not None and (i == 0 or seconds[i - 1] != n)]
    expect(shown, f"no notice {notice!r} in {len(samples)} samples")
    expect_eq(shown[0], NOTICE_FROM_S, f"the notice's first seconds (then {shown})")
    expect_eq(shown, list(range(shown[0], shown[0] + len(shown))), "the notice's seconds")
    expect(len(shown) >= 2, f"the seconds did not count up: {shown}")
    return shown


def row_silent_after_erase(session):
    # The handset erases and never answers: from the click on, one watch sees the window answer
    # and the upload screen stay still, then the wait notice at 10 s counting up.
    sim = session.simulator("--stop-after-command", "3")
    run = answer_yes(session, sim)
    samples = run.answers(NOTICE_FROM_S + 4)
    expect(all(s["position"] == 0 for s in samples), f"upload bar moved: {[s['position'] for s in samples]}")
    shown = notice_counts_up(samples, ERASE_NOTICE)
    expect(all(s["text"] == "" for s in samples if notice_seconds([s], ERASE_NOTICE)[0] is None),
           f"status line before the notice: {sorted(set(s['text'] for s in samples))}")
    figures = run.flat()
    rig.close_and_stop_upload(session, run.process)
    sim.stop()
    expect_eq(sim.transcript(), b"YYE", "bytes the handset received")
    figures["notices_seen"] = len(shown)
    return figures


def stopped_screen(session, run, lines, reason):
    """The upload stopped after this many lines: the window says so, why and what to do, and Exit
    (the default button) ends the program."""
    window = run.wait(ID.ExitButton, 120, "the stopped screen")
    shown = controls(window)
    percent = lines * 100 // SMALL_LINES
    expect_eq(shown[ID.MessageLine1]["text"], f" The upgrade stopped at {percent}%.", "how far it got")
    expect_eq(shown[ID.UploadStatusLabel]["text"], reason, "why it stopped")
    expect(ID.AdviceLine1 in shown and ID.AdviceLine2 in shown, f"no advice on the stopped screen: {shown}")
    expect(ID.UploadProgressBar not in shown and ID.OkButton not in shown, f"stopped screen: {shown}")
    samples = run.answers(3)
    expect(all(s["text"] == reason for s in samples), "the stopped screen changed")
    figures = run.flat()
    run.click_to_end(ID.ExitButton)
    return figures


def row_done_early(session):
    sim = session.simulator("--done-after-line", "10")
    run = answer_yes(session, sim)
    figures = stopped_screen(session, run, 10, " The handset ended the upload early.")
    sim.stop()
    expect_eq(sim.transcript(), b"YYEYP" + image_lines(True, 10), "bytes the handset received")
    return figures


def waits_then_succeeds(session, options, quiet_s, notice):
    """The handset goes quiet for quiet_s seconds, longer than 10: the status line says what the
    upload waits for, with the seconds counting up; the notice goes when the handset answers, and
    the upgrade ends as it always does. One watch, begun at the click, sees it all."""
    sim = session.simulator(*options)
    run = Run(session)
    run.start({5: sim.pty})
    run.wait(ID.YesButton, 120, "the question")
    session.click(ID.YesButton)
    # Long enough for the erase, the quiet and a few seconds after it, however late it begins.
    samples = run.answered(run.watch(quiet_s + 8))
    shown = notice_counts_up(samples, notice)
    seconds = notice_seconds(samples, notice)
    last = max(i for i, n in enumerate(seconds) if n is not None)
    expect(last + 1 < len(samples), f"the notice was still up at the watch's end: {samples[-1]}")
    figures = finish_with_success(run, sim)
    figures["notices_seen"] = len(shown)
    return figures


def row_long_erase(session):
    return waits_then_succeeds(session, ["--erase-ms", "13000"], 13, ERASE_NOTICE)


def row_silent_mid_upload(session):
    return waits_then_succeeds(session, ["--pause-after-line", "5", "--pause-ms", "15000"], 15,
                               " for the handset to take line 5")


def late_version(session, *options):
    """However the announcements cross the first "Y", the question shows the real version, and
    the upgrade after it is exact."""
    sim = session.simulator(*options)
    run = Run(session)
    run.start({5: sim.pty})
    window = run.wait(ID.YesButton, 120, "the question")
    expect_eq(controls(window)[ID.MessageLine1]["text"], " Would you like to upgrade V1.05", "the question")
    session.click(ID.YesButton)
    run.answers()
    return finish_with_success(run, sim)


def row_announcement_crosses_yes(session):
    return late_version(session, "--cross-first-yes-ms", "150")


def row_announcements_byte_by_byte(session):
    return late_version(session, "--announce-byte-ms", "20")


def row_glued_replies(session):
    sim = session.simulator("--glue-at-line", "5")
    return success_run(session, sim, Run(session), {5: sim.pty})


def row_ack_line_end_with_next(session):
    # Each "*" is written alone and its CR LF only with the next "*", so the program reads CR LF
    # "*" together after every line but the first: each is still an acknowledgement.
    sim = session.simulator("--ack-line-end-with-next")
    return success_run(session, sim, Run(session), {5: sim.pty})


def row_garbage_flood(session):
    sim = session.simulator("--garbage-while-erasing", "2000000")
    return success_run(session, sim, Run(session), {5: sim.pty})


def row_handset_vanishes(session):
    """The handset's end of the line goes away after line 10, as a USB adapter pulled out does:
    the upload stops, and the window says the port stopped responding."""
    sim = session.simulator("--vanish-after-line", "10")
    run = answer_yes(session, sim)
    rig.wait_for(lambda: sim.process.poll() is not None, 60, "the handset to vanish")
    figures = stopped_screen(session, run, 10, " The serial port stopped responding.")
    expect_eq(sim.transcript(), b"YYEYP" + image_lines(True, 11)[:len(sim.transcript()) - 5],
              "bytes before the handset vanished")
    expect(sim.report()["image_lines"] == 10, "lines before vanishing")
    return figures


if __name__ == "__main__":
    rig.main(rig.cases_named("row_", globals()), in_session=True)
