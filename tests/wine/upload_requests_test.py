#!/usr/bin/env python3
"""What the program asks of Windows around the upload, seen from Wine's side: the
SetThreadExecutionState calls in order (Wine logs each one it is given), and the taskbar button
with Wine's own taskbar object, with none, or without ever being told the button exists.

    upload_requests_test.py CASE    success | done_early | failed_line | close_box | no | no_taskbar_object

Wine's shell never sends "TaskbarButtonCreated"; the probe sends it where a case needs the
taskbar. Wine's taskbar object logs only the first call of each kind, so the whole order of the
taskbar calls is checked in-process (taskbar_awake_win32_test.cpp); here each case checks that the
program runs as it always did, to the byte on the wire."""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
import rig  # noqa: E402
from rig import ID, controls, expect, expect_eq, image, image_lines, program, upload_position  # noqa: E402

HANDSET_PORT = 5
SMALL_LINES = len(image(True).split(b"\r\n")) - 1
HOLD = 0x80000003  # ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED
RELEASE = 0x80000000  # ES_CONTINUOUS
# Wine's log of the calls: every execution state it is given (a warning of ntdll), the first
# call of each kind on its taskbar object (a fixme of explorerframe), the message filter (msg).
WINEDEBUG = "-all,warn+ntdll,fixme+explorerframe,fixme+msg"


class Run:
    """The small-image program with Wine's log of its calls going to a file."""

    def __init__(self, session, sim, overrides=""):
        self.session = session
        session.map_ports({HANDSET_PORT: sim.pty})
        self.log_path = os.path.join(session.folder, "wine.log")
        env = dict(session.env, WINEDEBUG=WINEDEBUG)
        if overrides:
            env["WINEDLLOVERRIDES"] = env.get("WINEDLLOVERRIDES", "") + ";" + overrides
        with open(self.log_path, "w") as log:
            self.process = subprocess.Popen(["wine", program(True)], env=env, stdout=subprocess.DEVNULL, stderr=log)
        session.processes.append(self.process)

    def log(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def states(self):
        """The execution states the program has asked for so far, in order."""
        return [int(flags, 16) for flags in re.findall(r"NtSetThreadExecutionState \(0x([0-9a-f]+),", self.log())]

    def taskbar(self):
        """Wine's taskbar object's calls so far: (method, arguments)."""
        return re.findall(r"taskbar_list_(\w+) iface \S+, hwnd \S+, (.*?) stub", self.log())

    def wait_states(self, wanted, what, timeout=60):
        rig.wait_for(lambda: self.states() == wanted, timeout, f"{what}: execution states {wanted}, "
                     f"last seen {self.states()}")

    def question(self):
        return self.session.wait_window(rig.has_control(ID.YesButton), 120, "the question")

    def close_box(self):
        self.session.probe("close", rig.CAPTION)
        expect_eq(self.session.wait_exit(self.process, 60), 0, "exit code after the close box")


def upgrade(session, run, sim):
    """Yes, the upload, the success screen and OK: the release comes with success, before OK."""
    run.question()
    expect_eq(run.states(), [], "execution states before the Yes")
    session.click(ID.YesButton)
    session.wait_window(rig.has_control(ID.OkButton), 120, "the success screen")
    run.wait_states([HOLD, RELEASE], "on the success screen")
    session.click(ID.OkButton)
    expect_eq(session.wait_exit(run.process, 60), 0, "exit code after OK")
    sim.stop()
    expect_eq(sim.transcript(), b"YYEYP" + image(True), "bytes the handset received")
    expect_eq(run.states(), [HOLD, RELEASE], "execution states after OK")


def case_success(session):
    """Told of the button, the program takes Wine's taskbar object: its first value is 0 of all
    the lines in the normal state (2); the run is as it always was."""
    sim = session.simulator()
    run = Run(session, sim)
    run.question()
    session.probe("taskbar", rig.CAPTION)
    upgrade(session, run, sim)
    calls = run.taskbar()
    # Wine writes the two 64-bit values in hexadecimal.
    expect_eq(calls[:2], [("SetProgressValue", f"ullCompleted 0, ullTotal {SMALL_LINES:x}"),
                          ("SetProgressState", "flags 2")], "first calls on Wine's taskbar object")
    # The taskbar's message is let through to a program run as administrator (MSGFLT_ALLOW), the
    # filter found though the program does not import it.
    filters = re.findall(r"ChangeWindowMessageFilterEx \S+ ([0-9a-f]+) (\d+)", run.log())
    expect(len(filters) == 1 and int(filters[0][0], 16) >= 0xC000 and filters[0][1] == "1",
           f"message filter calls {filters}")
    return {"execution_states": [hex(s) for s in run.states()], "taskbar": calls}


def case_no_taskbar_object(session):
    """Wine's taskbar object taken away: told of the button, the program finds no object and
    runs as it always did."""
    sim = session.simulator()
    run = Run(session, sim, overrides="explorerframe=d")
    run.question()
    session.probe("taskbar", rig.CAPTION)
    upgrade(session, run, sim)
    expect_eq(run.taskbar(), [], "calls on a taskbar object")


def case_done_early(session):
    """"Done" after line 10: released at once, the window stays on the frozen upload screen."""
    sim = session.simulator("--done-after-line", "10")
    run = Run(session, sim)
    run.question()
    session.click(ID.YesButton)
    session.wait_window(lambda w: upload_position(w) == 10, 60, "the bar at 10")
    run.wait_states([HOLD, RELEASE], "after Done")
    expect(run.process.poll() is None, "the program ended by itself")
    run.close_box()
    sim.stop()
    expect_eq(sim.transcript(), b"YYEYP" + image_lines(True, 10), "bytes the handset received")
    expect_eq(run.states(), [HOLD, RELEASE], "execution states after the close box")


def case_failed_line(session):
    """The handset closes its port after the next-to-last line: the last line's write fails, the
    upload ends without success and the request is released."""
    sim = session.simulator("--close-after-ack", str(SMALL_LINES - 1))
    run = Run(session, sim)
    run.question()
    session.click(ID.YesButton)
    rig.wait_for(lambda: sim.process.poll() is not None, 120, "the handset to close its port")
    run.wait_states([HOLD, RELEASE], "after the failed line")
    window = session.window()
    expect(window is not None and ID.OkButton not in controls(window), "the success screen was shown")
    run.close_box()
    expect_eq(sim.transcript(), b"YYEYP" + image_lines(True, SMALL_LINES - 1), "bytes the handset received")
    expect_eq(run.states(), [HOLD, RELEASE], "execution states after the close box")


def case_close_box(session):
    """The handset falls silent after line 5: held while the upload waits, released by the close box."""
    sim = session.simulator("--stop-after-line", "5")
    run = Run(session, sim)
    run.question()
    session.click(ID.YesButton)
    session.wait_window(lambda w: upload_position(w) == 5, 60, "the bar at 5")
    # However long the upload waits, the request stays.
    for _ in range(3):
        expect_eq(run.states(), [HOLD], "execution states while the upload waits")
        session.window()
    run.close_box()
    sim.stop()
    expect_eq(sim.transcript(), b"YYEYP" + image_lines(True, 5), "bytes the handset received")
    expect_eq(run.states(), [HOLD, RELEASE], "execution states after the close box")


def case_no(session):
    """No: nothing is ever asked of Windows, even with the taskbar's button made."""
    sim = session.simulator()
    run = Run(session, sim)
    run.question()
    session.probe("taskbar", rig.CAPTION)
    session.click(ID.NoButton)
    expect_eq(session.wait_exit(run.process, 60), 0, "exit code after No")
    sim.stop()
    expect_eq(sim.transcript(), b"Y", "bytes the handset received")
    expect_eq(run.states(), [], "execution states")
    expect_eq(run.taskbar(), [], "calls on the taskbar object")


if __name__ == "__main__":
    rig.main(rig.cases_named("case_", globals()), in_session=True)
