#!/usr/bin/env python3
"""End-to-end runs of the real program under Wine against the handset simulator on a pty.

    upgrade_e2e_test.py SCENARIO      full | small | exit | interrupt | window | window_at_150 |
                                      keyboard_space_yes | keyboard_enter_yes | keyboard_enter_no |
                                      keyboard_exit

Each scenario prints what it saw and exits non-zero on the first failed expectation."""
import errno
import json
import os
import re
import subprocess
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
import rig  # noqa: E402
from rig import ID, controls, expect, expect_eq, image, program, upload_position  # noqa: E402

HANDSET_PORT = 5
# The machine's own serial port, which Wine makes a COM port of unless it is kept from it.
MACHINE_PORT = "/dev/ttyS0"


def wait_for_control(session, control_id, timeout, what):
    return session.wait_window(lambda w: control_id in controls(w), timeout, what)


def start_with_handset(session, small=False, sim_options=()):
    sim = session.simulator(*sim_options)
    session.map_ports({HANDSET_PORT: sim.pty})
    process = session.start(program(small))
    return sim, process


def check_question(window, version):
    c = controls(window)
    expect_eq(sorted(c), sorted([ID.TitleLabel, ID.MessageLine1, ID.MessageLine2, ID.YesButton, ID.NoButton,
                                 ID.LogoImage]), "controls on the question screen")
    expect_eq(c[ID.MessageLine1]["text"], " Would you like to upgrade V1.05", "question, first line")
    expect_eq(c[ID.MessageLine2]["text"], f" to version {version}?", "question, second line")
    expect_eq(window["default_id"], ID.NoButton, "default button on the question screen")


ERASE_MS = 4000
WATCH_PERIOD_MS = 250


def finish_upload(session, sim, process, small, port=HANDSET_PORT):
    """From the question to the end: Yes, watch the upload, OK. Returns figures."""
    watch = None
    if not small:
        # From before Yes, through the erase and into the upload, the window answers at once and
        # the display only moves forward.
        watch = session.watch(WATCH_PERIOD_MS, 60)
    started = time.monotonic()
    session.click(ID.YesButton)
    figures = {}
    if watch is not None:
        samples = watch.finish(120)
        expect_eq(samples[0]["position"], -1, "the first sample, on the question screen before Yes")
        positions = [s["position"] for s in samples if s["position"] >= 0]
        expect(positions and positions == sorted(positions) and positions[-1] > positions[0],
               f"upload bar did not advance: {positions}")
        # Each sample takes its period and at most the longest write's hold: whatever the load,
        # the erase is seen this often.
        limit = rig.longest_write_ms(small)
        erasing = [s for s in samples if s["position"] == 0 and s["text"] == ""]
        least = ERASE_MS // (WATCH_PERIOD_MS + limit)
        expect(len(erasing) >= least, f"only {len(erasing)} samples while the handset erased, wanted {least}")
        figures["samples_while_erasing"] = len(erasing)
        pattern = re.compile(r"^ Uploading firmware \.\.\.  (\d|[1-9]\d)%$")
        for s in samples:
            expect(s["answered"] and s["reply_ms"] < limit, f"the window did not answer within {limit} ms: {s}")
            if s["text"]:
                expect(pattern.match(s["text"]), f"upload text {s['text']!r}")
        figures["worst_reply_ms"] = max(s["reply_ms"] for s in samples)
    done = wait_for_control(session, ID.OkButton, 900, "the success screen")
    figures["yes_to_success_s"] = round(time.monotonic() - started, 1)
    c = controls(done)
    expect_eq(sorted(c), sorted([ID.TitleLabel, ID.MessageLine1, ID.MessageLine2, ID.OkButton, ID.LogoImage]),
              "controls on the success screen")
    expect_eq(c[ID.MessageLine1]["text"], " Programming was successful", "success, first line")
    expect_eq(c[ID.MessageLine2]["text"], " Click OK to Exit", "success, second line")
    expect_eq(done["default_id"], ID.OkButton, "default button on the success screen")
    expect_eq(done["caption"], rig.port_caption(port), "caption once the handset is found")
    session.click(ID.OkButton)
    expect_eq(session.wait_exit(process, 60), 0, "exit code after OK")
    # One line in the record, every line of the image sent.
    rows = rig.record_rows(session)
    lines = str(image_line_count(small))
    expect_eq([[r["outcome"], r["port"], r["lines sent"], r["lines in image"]] for r in rows],
              [["upgraded", f"COM{port}", lines, lines]], "the record after the upgrade")
    sim.stop()
    report = sim.report()
    expect_eq(sim.transcript(), b"YYEYP" + image(small), "bytes the handset received")
    expect_eq(report["bad_lines"], 0, "records the handset found damaged")
    times = report["line_times_ms"]
    if len(times) > 1:
        gaps = [b - a for a, b in zip(times, times[1:])]
        figures["lines"] = len(times)
        figures["upload_s"] = round((times[-1] - times[0]) / 1000.0, 1)
        figures["ms_per_line"] = round((times[-1] - times[0]) / (len(times) - 1), 2)
        figures["longest_gap_ms"] = max(gaps)
    return figures


def image_line_count(small=False):
    return rig.image(small).count(b"\r\n")


def scenario_full():
    with rig.WineSession("full") as session:
        sim, process = start_with_handset(session, sim_options=("--erase-ms", str(ERASE_MS)))
        question = wait_for_control(session, ID.YesButton, 120, "the question")
        check_question(question, "V2.007")
        figures = finish_upload(session, sim, process, small=False)
        figures["nominal_s"] = round(2 * image_line_count() * 0.015, 1)
        return figures


def scenario_small():
    """A silent device on COM3 and one chattering other text on COM4, the handset on COM5."""
    with rig.WineSession("small") as session:
        silent = session.simulator("--behaviour", "silent")
        chatter = session.simulator("--behaviour", "chatter")
        sim = session.simulator()
        session.map_ports({3: silent.pty, 4: chatter.pty, HANDSET_PORT: sim.pty})
        process = session.start(program(True))
        question = wait_for_control(session, ID.YesButton, 120, "the question")
        check_question(question, "V9.001")
        figures = finish_upload(session, sim, process, small=True)
        for other in (silent, chatter):
            other.stop()
            report = other.report()
            expect(report["opens"] >= 1 and report["closes"] == report["opens"], f"other device: {report}")
            expect_eq(other.transcript(), b"", "bytes sent to another device")
        return figures


# ---- what the searching screen's line tells (COM1 is the machine's own port unless mapped) -------

def search_line(window):
    return controls(window).get(ID.SearchLineLabel, {}).get("text")


def scenario_search_no_port_at_all():
    """No serial port at all: the machine's own port and the handset's are both kept from Wine (a
    shim refuses their open in every Wine process, so the opens fail as for a name with no device):
    "No serial port on this PC. ..." within one pass. Then both ports appear, as when an adapter is
    plugged in: their names replace the text, and the handset, powered up in its boot mode only
    then, is found on COM3 and upgraded exactly."""
    with rig.WineSession("search-no-port") as session:
        shim = os.path.join(rig.native_build(), "tests", "librefuse_open_shim.so")
        expect(os.path.exists(shim), f"no shim at {shim}")
        sim = session.simulator("--behaviour", "off")
        log = os.path.join(session.folder, "refused.txt")
        unplugged = os.path.join(session.folder, "unplugged")
        open(unplugged, "w").close()
        session.env.update(LD_PRELOAD=shim, ZORVAK_REFUSE_PATH=f"{MACHINE_PORT},{sim.pty}",
                           ZORVAK_REFUSE_PROCESS="wine", ZORVAK_REFUSE_ERRNO=str(errno.ENOENT),
                           ZORVAK_REFUSE_LOG=log, ZORVAK_REFUSE_WHILE=unplugged)
        session.map_ports({3: sim.pty})
        process = session.start(program(True))
        wanted = "No serial port on this PC. Plug in the cable's adapter."
        window = session.wait_window(lambda w: search_line(w) == wanted, 120, f"the line {wanted!r}")
        expect(os.path.exists(log), "the shim refused nothing: Wine's search never looked at the port")
        expect(ID.ScanProgressBar in controls(window), "the searching screen under the line")
        with open(log) as f:
            refusals = f.read()
        expect("dosdevices/com3" in refusals, f"COM3 was never tried while unplugged: {refusals[-300:]}")
        os.unlink(unplugged)
        plugged = "Serial ports on this PC: COM1 and COM3."
        session.wait_window(lambda w: search_line(w) == plugged, 120, f"the line {plugged!r}")
        sim.process.send_signal(signal.SIGUSR1)
        question = wait_for_control(session, ID.YesButton, 120, "the question")
        check_question(question, "V9.001")
        figures = finish_upload(session, sim, process, small=True, port=3)
        figures["refusals"] = len(refusals.splitlines())
        return figures


def scenario_search_lists_the_ports():
    """A handset that never announces on COM4, beside the machine's own COM1: the line names both."""
    with rig.WineSession("search-lists") as session:
        never = session.simulator("--behaviour", "silent")
        session.map_ports({4: never.pty})
        process = session.start(program(True))
        wanted = "Serial ports on this PC: COM1 and COM4."
        window = session.wait_window(lambda w: search_line(w) == wanted, 120, f"the line {wanted!r}")
        expect(ID.ScanProgressBar in controls(window), "the searching screen under the line")
        session.click(ID.ExitButton)
        expect_eq(session.wait_exit(process, 60), 0, "exit code after Exit")
        never.stop()
        expect(never.report()["opens"] >= 1, f"COM4 was listened to: {never.report()}")
        expect_eq(never.transcript(), b"", "bytes sent to the handset that never announced")


def scenario_search_tells_a_talker():
    """A device streaming other text on COM1 is told after two passes; the handset on COM3, powered
    up once the line tells the talker, is found and upgraded exactly."""
    with rig.WineSession("search-talker") as session:
        talker = session.simulator("--behaviour", "chatter")
        sim = session.simulator("--behaviour", "off")
        session.map_ports({1: talker.pty, 3: sim.pty})
        process = session.start(program(True))
        wanted = "COM1 sends data, but not Zorvak-8's announcement."
        seen = []

        def told(window):
            line = search_line(window)
            if line and (not seen or seen[-1] != line):
                seen.append(line)
            return line == wanted
        session.wait_window(told, 180, f"the line {wanted!r}")
        # One pass is not enough: the ports come first, the talker only from the next pass on. With
        # COM1 mapped here, Wine gives the machine's own port COM2.
        expect_eq(seen[0], "Serial ports on this PC: COM1, COM2 and 1 more.", f"the line before the talker: {seen}")
        expect(talker.report()["opens"] >= 2, f"COM1 listened to on two passes: {talker.report()}")
        sim.process.send_signal(signal.SIGUSR1)
        question = wait_for_control(session, ID.YesButton, 120, "the question")
        check_question(question, "V9.001")
        figures = finish_upload(session, sim, process, small=True, port=3)
        talker.stop()
        expect_eq(talker.transcript(), b"", "bytes sent to the device on COM1")
        figures["lines_seen"] = seen
        return figures


def scenario_question_same_version():
    """A handset that already has the image's version: the question says so, and No stays the
    default."""
    with rig.WineSession("same-version") as session:
        sim, process = start_with_handset(session, small=True, sim_options=("--version-line", "ZQ-8 V9.001"))
        question = wait_for_control(session, ID.YesButton, 120, "the question")
        c = controls(question)
        expect_eq(c[ID.MessageLine1]["text"], " Would you like to upgrade V9.001", "question, first line")
        expect_eq(c.get(ID.SameVersionLabel, {}).get("text"), " The handset already has this version.",
                  "the line under the question")
        expect_eq(question["default_id"], ID.NoButton, "default button on the question screen")
        session.click(ID.NoButton)
        expect_eq(session.wait_exit(process, 60), 0, "exit code after No")
        sim.stop()
        expect_eq(sim.transcript(), b"Y", "bytes the handset received")


def scenario_exit():
    """No handset anywhere: the scan walks the ports, the bar follows, Exit ends the program."""
    with rig.WineSession("exit") as session:
        session.map_ports({})
        process = session.start(program(True))
        first = wait_for_control(session, ID.ScanProgressBar, 120, "the first screen")
        c = controls(first)
        # The line under the bar comes with the end of the first pass, which a probe on a loaded
        # machine may read after: it is checked on its own.
        expect_eq(sorted(i for i in c if i != ID.SearchLineLabel),
                  sorted([ID.TitleLabel, ID.MessageLine1, ID.MessageLine2, ID.SearchingLabel,
                          ID.ScanProgressBar, ID.ExitButton, ID.PowerUpLabel, ID.LogoImage]),
                  "controls on the first screen")
        told = session.wait_window(lambda w: search_line(w) is not None, 60, "the line under the bar")
        expect_eq(search_line(told), "Serial ports on this PC: COM1.", "the line under the bar")
        expect_eq(c[ID.MessageLine1]["text"], "Connect Zorvak-8 to a Serial Port", "first line")
        expect_eq(c[ID.PowerUpLabel]["text"], "Power-up Zorvak-8 while holding the RUN button", "power-up line")
        expect_eq(c[ID.SearchingLabel]["text"], "Searching for Zorvak-8...", "searching line")
        expect_eq(c[ID.ScanProgressBar]["range"], [0, 50], "scan bar range")
        positions = set()
        deadline = time.monotonic() + 60
        while len(positions) < 3 and time.monotonic() < deadline:
            w = session.window()
            if w and ID.ScanProgressBar in controls(w):
                positions.add(controls(w)[ID.ScanProgressBar]["position"])
        expect(len(positions) >= 3 and all(1 <= p <= 49 for p in positions), f"scan bar positions {positions}")
        session.click(ID.ExitButton)
        expect_eq(session.wait_exit(process, 60), 0, "exit code after Exit")


def scenario_interrupt():
    """Enter and Esc during the upload change nothing; the title bar's close asks, and Yes ends
    the program."""
    with rig.WineSession("interrupt") as session:
        sim, process = start_with_handset(session)
        wait_for_control(session, ID.YesButton, 120, "the question")
        session.click(ID.YesButton)
        uploading = session.wait_window(lambda w: upload_position(w) > 20, 60, "the upload under way")
        press(session, "return")
        press(session, "escape")
        later = session.wait_window(lambda w: upload_position(w) > upload_position(uploading) + 50, 60,
                                    "the upload to go on after Enter and Esc")
        expect(process.poll() is None, "the program ended on Enter or Esc")
        rig.close_and_stop_upload(session, process)
        sim.stop()
        lines = sim.report()["image_lines"]
        expect(upload_position(later) <= lines < image_line_count(), f"lines received: {lines}")
        return {"lines_before_close": lines}


def scaled(length, dpi):
    """A 96-DPI length at the screen's DPI, rounded as the program rounds (halves up)."""
    return (length * dpi + 48) // 96


def scaled_box(x, y, width, height, dpi):
    """[x, y, width, height] of a 96-DPI box at the DPI: its edges scaled, its size what they leave."""
    left, top = scaled(x, dpi), scaled(y, dpi)
    return [left, top, scaled(x + width, dpi) - left, scaled(y + height, dpi) - top]


def window_at(dpi):
    """The fixed window as the user sees it, read from outside and on the screen, on a screen of
    the given DPI: at 96 the layout's own pixels, at any other each box scaled by its edges."""
    with rig.WineSession("window", dpi=None if dpi == 96 else dpi) as session:
        session.map_ports({})
        process = session.start(program())
        w = wait_for_control(session, ID.ExitButton, 120, "the window")
        expect_eq(w["caption"], rig.CAPTION, "caption")
        expect_eq(w["client"][2:], [scaled(500, dpi), scaled(240, dpi)], "client size")
        left, top, width, height = w["window"]
        wl, wt, ww, wh = w["work_area"]
        expect_eq([left, top], [wl + (ww - width) // 2, wt + (wh - height) // 2], "window position (centred)")
        c = controls(w)
        expect_eq(c[ID.TitleLabel]["text"], "V e l t r a n e", "title")
        expect_eq(c[ID.TitleLabel]["rect"], scaled_box(26, 8, 488, 18, dpi), "title rectangle")
        expect_eq(c[ID.LogoImage]["rect"], [scaled(5, dpi), scaled(48, dpi), scaled(150, dpi), scaled(123, dpi)],
                  "picture rectangle")
        expect_eq(c[ID.ExitButton]["rect"], scaled_box(230, 200, 94, 24, dpi), "Exit button rectangle")
        expect(c[ID.LogoImage].get("has_bitmap"), "the picture shows a bitmap")
        # The title's dark blue, read off the screen inside the title's rectangle.
        shot = os.path.join(session.folder, "window.png")
        session.screenshot(shot)
        x0, y0 = w["client"][0] + scaled(26, dpi), w["client"][1] + scaled(8, dpi)
        pixels = subprocess.run(["convert", shot, "-crop", f"{scaled(200, dpi)}x{scaled(18, dpi)}+{x0}+{y0}",
                                 "+repage", "txt:-"], capture_output=True, text=True, check=True).stdout
        blue = pixels.count("#00008C")
        expect(blue >= 20, f"dark blue pixels in the title: {blue}")
        session.close_box(process)
        expect_eq(session.wait_exit(process, 60), 0, "exit code after the close box")
        return {"title_pixels_00008C": blue}


def scenario_window():
    return window_at(96)


def scenario_window_at_150():
    """The program's own manifest makes it per-monitor aware, so Wine hands it the screen's DPI and
    the whole window is laid out at 150 %."""
    return window_at(144)


# ---- the keyboard alone: keys posted to the focused control, as the keyboard delivers them ----

# More Tabs than there are tab stops on any screen: a button not reached by then never will be.
TAB_LIMIT = 6


def focus(session):
    """The id of the control that has the focus. A probe whose Wine process failed or ran out of
    time on a loaded machine tells nothing, and is run again for up to two probes' time."""
    deadline = time.monotonic() + 2 * rig.PROBE_TIMEOUT_S
    while True:
        try:
            result = session.probe("focus", rig.WINDOW)
            if result.returncode == 0:
                return json.loads(result.stdout)["focus"]
            failed = f"exit {result.returncode}: {result.stdout.strip()[:200]} {result.stderr.strip()[-200:]}"
        except subprocess.TimeoutExpired:
            failed = "timed out"
        expect(time.monotonic() < deadline, f"probe focus: {failed}")


def press(session, key):
    result = session.probe("press", rig.WINDOW, key)
    expect_eq(result.returncode, 0, f"probe press {key}")


def wait_focus(session, control_id, what):
    return rig.wait_for(lambda: focus(session) == control_id, 10, what, period=0.1)


def tab_to(session, control_id):
    """Presses Tab until the control has the focus; returns the keys it took."""
    keys = []
    while focus(session) != control_id:
        expect(len(keys) < TAB_LIMIT, f"{len(keys)} Tabs never reached control {control_id}")
        before = focus(session)
        press(session, "tab")
        keys.append("Tab")
        # Tab moves the focus somewhere else, unless the control that has it is the only tab stop.
        try:
            rig.wait_for(lambda: focus(session) != before, 3, "Tab to move the focus", period=0.1)
        except rig.RigError:
            break
    expect_eq(focus(session), control_id, f"focus after {' '.join(keys) or 'no key'}")
    return keys


def keyboard_upgrade(key):
    """The question answered Yes by Tab and then the key, the success screen ended by Enter: the
    upgrade runs to the end and the handset gets exactly the image."""
    with rig.WineSession(f"keyboard-{key}") as session:
        sim, process = start_with_handset(session, small=True)
        wait_for_control(session, ID.YesButton, 120, "the question")
        # The focus goes with the default button: No, so a plain Enter answers No.
        wait_focus(session, ID.NoButton, "the focus on No")
        to_yes = tab_to(session, ID.YesButton)
        expect_eq(to_yes, ["Tab"], "keys from No to Yes")
        # Only the two buttons take the focus: Tab goes round them and nothing else.
        expect_eq(tab_to(session, ID.NoButton), ["Tab"], "keys from Yes back to No")
        expect_eq(tab_to(session, ID.YesButton), ["Tab"], "keys from No to Yes again")
        press(session, key)
        done = wait_for_control(session, ID.OkButton, 120, "the success screen")
        expect_eq(done["default_id"], ID.OkButton, "default button on the success screen")
        wait_focus(session, ID.OkButton, "the focus on OK")
        press(session, "return")
        expect_eq(session.wait_exit(process, 60), 0, "exit code after Enter on OK")
        sim.stop()
        expect_eq(sim.transcript(), b"YYEYP" + image(True), "bytes the handset received")
        expect_eq(sim.report()["bad_lines"], 0, "records the handset found damaged")
        return {"keys_to_yes": " ".join(to_yes + [key.capitalize()])}


def scenario_keyboard_space_yes():
    return keyboard_upgrade("space")


def scenario_keyboard_enter_yes():
    """Enter on the focused Yes presses Yes, not the default No."""
    return keyboard_upgrade("return")


def scenario_keyboard_enter_no():
    """The plain Enter on the question, delivered to the focused control, answers No: the program
    ends with 0, having let go of the handset's port while the handset still runs."""
    with rig.WineSession("keyboard-no") as session:
        sim, process = start_with_handset(session, small=True)
        wait_for_control(session, ID.YesButton, 120, "the question")
        press(session, "return")
        expect_eq(session.wait_exit(process, 60), 0, "exit code after Enter")
        # The simulator, still running, must have seen the port let go before it is stopped.
        sim.wait_closed()
        expect(sim.process.poll() is None, "the simulator ended early")
        sim.stop()
        report = sim.report()
        expect_eq(sim.transcript(), b"Y", "bytes the handset received")
        expect(report["opens"] >= 1 and report["closes"] == report["opens"] and not report["open_at_end"],
               f"the handset's port was not closed: {report}")


def scenario_keyboard_exit():
    """No handset: on the first screen the focus is on Exit, Tab keeps it there, Space presses it."""
    with rig.WineSession("keyboard-exit") as session:
        session.map_ports({})
        process = session.start(program(True))
        wait_for_control(session, ID.ExitButton, 120, "the first screen")
        wait_focus(session, ID.ExitButton, "the focus on Exit")
        # One Tab that leaves the focus where it was shows Exit is the only tab stop (two would go
        # round a second one and back).
        press(session, "tab")
        # Space held down pushes the button it reaches, and arrives after the Tab: once Exit shows
        # pushed, the Tab has been handled, and the focus read then is where it left it.
        press(session, "space-down")
        session.wait_window(lambda w: controls(w)[ID.ExitButton].get("pushed"), 10, "Exit pushed by Space")
        expect_eq(focus(session), ID.ExitButton, "focus after Tab on the first screen")
        press(session, "space-up")
        expect_eq(session.wait_exit(process, 60), 0, "exit code after Space on Exit")


if __name__ == "__main__":
    rig.main(rig.cases_named("scenario_", globals()))
