#!/usr/bin/env python3
"""What the program asks of Windows around the upload, seen from Wine's side, in order: every
SetThreadExecutionState call (Wine logs each execution state it is given) and every call on the
taskbar object, which here is tests/wine/taskbar_recorder.cpp put in place of Wine's
explorerframe.dll (Wine's own object logs only the first call of each kind). Wine's shell never
sends "TaskbarButtonCreated"; the probe sends it where a case needs the taskbar. Further cases run
with Wine's own object, with none, and never told of the button. In every case the handset must
receive exactly the bytes of the conversation, whatever the taskbar does.

    upload_requests_test.py CASE

CASE: success | done_early | failed_line | close_box | no | wine_taskbar_object |
      no_taskbar_object | never_told"""
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
import rig  # noqa: E402
from rig import ID, controls, expect, expect_eq, image, image_lines, program, upload_position  # noqa: E402

HANDSET_PORT = 5
SMALL_LINES = len(image(True).split(b"\r\n")) - 1
HOLD = ("awake", 0x80000003)  # ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED
RELEASE = ("awake", 0x80000000)  # ES_CONTINUOUS
TAKEN = [("taskbar", "created"), ("taskbar", "HrInit")]
LET_GO = ("taskbar", "Release")
# Wine's log: execution states (a warning of ntdll), what the recorder says (debugstr), the first
# call of each kind on Wine's own taskbar object (a fixme of explorerframe), the message filter (msg).
WINEDEBUG = "-all,warn+ntdll,warn+debugstr,fixme+explorerframe,fixme+msg"


def value(k, n=SMALL_LINES):
    return ("taskbar", f"SetProgressValue {k}/{n}")


def state(flags):
    return ("taskbar", f"SetProgressState {flags}")


def values(first, last):
    return [value(k) for k in range(first, last + 1)]


class Run:
    """The small-image program with Wine's log of its calls going to a file. taskbar: "recorder"
    (the recording object in place of Wine's), "wine" (Wine's own) or "none" (no object at all)."""

    def __init__(self, session, sim, taskbar="recorder"):
        self.session = session
        session.map_ports({HANDSET_PORT: sim.pty})
        self.log_path = os.path.join(session.folder, "wine.log")
        env = dict(session.env, WINEDEBUG=WINEDEBUG)
        if taskbar == "recorder":
            shutil.copy(os.path.join(rig.windows_build(), "tests", "wine", "explorerframe.dll"),
                        os.path.join(session.prefix, "drive_c", "windows", "system32", "explorerframe.dll"))
            env["WINEDLLOVERRIDES"] = env.get("WINEDLLOVERRIDES", "") + ";explorerframe=n"
        elif taskbar == "none":
            env["WINEDLLOVERRIDES"] = env.get("WINEDLLOVERRIDES", "") + ";explorerframe=d"
        with open(self.log_path, "w") as log:
            self.process = subprocess.Popen(["wine", program(True)], env=env, stdout=subprocess.DEVNULL, stderr=log)
        session.processes.append(self.process)

    def log(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def events(self):
        """The execution states and the recorder's calls so far, in the order they were made."""
        found = []
        for line in self.log().splitlines():
            awake = re.search(r"NtSetThreadExecutionState \(0x([0-9a-f]+),", line)
            said = re.search(r'OutputDebugStringA "zorvak-taskbar ([^"]*)"', line)
            if awake:
                found.append(("awake", int(awake.group(1), 16)))
            elif said:
                found.append(("taskbar", said.group(1)))
        return found

    def wine_taskbar(self):
        """Wine's own taskbar object's calls: (method, arguments)."""
        return re.findall(r"taskbar_list_(\w+) iface \S+, hwnd \S+, (.*?) stub", self.log())

    def wait_events(self, wanted, what, timeout=60):
        rig.wait_for(lambda: self.events() == wanted, timeout, f"{what}: calls {wanted}, last seen {self.events()}")

    def question(self, tell_taskbar=True):
        self.session.wait_window(rig.has_control(ID.YesButton), 120, "the question")
        if tell_taskbar:
            self.session.probe("taskbar", rig.WINDOW)

    def close_box(self):
        self.session.close_box(self.process)
        expect_eq(self.session.wait_exit(self.process, 60), 0, "exit code after the close box")


def upgrade(session, run, sim, taken):
    """Yes, the upload, the success screen and OK: the release comes with success, before OK."""
    wanted = taken + [HOLD] + ([value(0), state(2)] + values(1, SMALL_LINES - 1) if taken else []) + [RELEASE] + \
        ([state(0)] if taken else [])
    rig.wait_for(lambda: run.events() == taken, 30, f"the taskbar object taken: {run.events()}")
    session.click(ID.YesButton)
    session.wait_window(rig.has_control(ID.OkButton), 120, "the success screen")
    run.wait_events(wanted, "on the success screen")
    session.click(ID.OkButton)
    expect_eq(session.wait_exit(run.process, 60), 0, "exit code after OK")
    sim.stop()
    expect_eq(sim.transcript(), b"YYEYP" + image(True), "bytes the handset received")
    expect_eq(run.events(), wanted + ([LET_GO] if taken else []), "calls after OK")
    return run.events()


def case_success(session):
    sim = session.simulator()
    run = Run(session, sim)
    run.question()
    events = upgrade(session, run, sim, TAKEN)
    # The taskbar's message is let through to a program run as administrator (MSGFLT_ALLOW), the
    # filter found though the program does not import it.
    filters = re.findall(r"ChangeWindowMessageFilterEx \S+ ([0-9a-f]+) (\d+)", run.log())
    expect(len(filters) == 1 and int(filters[0][0], 16) >= 0xC000 and filters[0][1] == "1",
           f"message filter calls {filters}")
    return {"calls": len(events)}


def case_done_early(session):
    """"Done" after line 10: released at once, the button paused at 10; the window stays on the
    stopped screen until the close box, which asks nothing more."""
    sim = session.simulator("--done-after-line", "10")
    run = Run(session, sim)
    run.question()
    session.click(ID.YesButton)
    session.wait_window(rig.has_control(ID.ExitButton), 60, "the stopped screen")
    wanted = TAKEN + [HOLD, value(0), state(2)] + values(1, 10) + [RELEASE, state(8)]
    run.wait_events(wanted, "after Done")
    expect(run.process.poll() is None, "the program ended by itself")
    run.close_box()
    sim.stop()
    expect_eq(sim.transcript(), b"YYEYP" + image_lines(True, 10), "bytes the handset received")
    expect_eq(run.events(), wanted + [LET_GO], "calls after the close box")


def case_failed_line(session):
    """The handset closes its port after the next-to-last line: the last line's write fails, the
    upload ends without success, released, the button red at the lines sent."""
    last = SMALL_LINES - 1
    sim = session.simulator("--close-after-ack", str(last))
    run = Run(session, sim)
    run.question()
    session.click(ID.YesButton)
    rig.wait_for(lambda: sim.process.poll() is not None, 120, "the handset to close its port")
    wanted = TAKEN + [HOLD, value(0), state(2)] + values(1, last) + [RELEASE, state(4)]
    run.wait_events(wanted, "after the failed line")
    window = session.window()
    expect(window is not None and ID.OkButton not in controls(window), "the success screen was shown")
    run.close_box()
    expect_eq(sim.transcript(), b"YYEYP" + image_lines(True, last), "bytes the handset received")
    expect_eq(run.events(), wanted + [LET_GO], "calls after the close box")


def case_close_box(session):
    """The handset falls silent after line 5: held while the upload waits, released when the close
    box's question is answered Yes and the window goes, before the taskbar object is let go."""
    sim = session.simulator("--stop-after-line", "5")
    run = Run(session, sim)
    run.question()
    session.click(ID.YesButton)
    session.wait_window(lambda w: upload_position(w) == 5, 60, "the bar at 5")
    waiting = TAKEN + [HOLD, value(0), state(2)] + values(1, 5)
    run.wait_events(waiting, "while the upload waits")
    for _ in range(3):
        session.window()
        expect_eq(run.events(), waiting, "calls while the upload waits")
    rig.close_and_stop_upload(session, run.process)
    sim.stop()
    expect_eq(sim.transcript(), b"YYEYP" + image_lines(True, 5), "bytes the handset received")
    expect_eq(run.events(), waiting + [RELEASE, LET_GO], "calls after the close box")


def case_no(session):
    """No: nothing is asked of Windows; the taskbar object, taken when told, is only let go."""
    sim = session.simulator()
    run = Run(session, sim)
    run.question()
    rig.wait_for(lambda: run.events() == TAKEN, 30, f"the taskbar object taken: {run.events()}")
    session.click(ID.NoButton)
    expect_eq(session.wait_exit(run.process, 60), 0, "exit code after No")
    sim.stop()
    expect_eq(sim.transcript(), b"Y", "bytes the handset received")
    expect_eq(run.events(), TAKEN + [LET_GO], "calls")


def case_wine_taskbar_object(session):
    """Wine's own taskbar object: its first calls are 0 of all the lines, normal (Wine writes the
    two 64-bit values in hexadecimal); the upgrade is exact."""
    sim = session.simulator()
    run = Run(session, sim, taskbar="wine")
    run.question()
    upgrade(session, run, sim, [])
    expect_eq(run.wine_taskbar()[:2], [("SetProgressValue", f"ullCompleted 0, ullTotal {SMALL_LINES:x}"),
                                       ("SetProgressState", "flags 2")], "first calls on Wine's taskbar object")


def case_no_taskbar_object(session):
    """No taskbar object at all (Wine's taken away): told of the button, the program finds none and
    upgrades exactly as with one."""
    sim = session.simulator()
    run = Run(session, sim, taskbar="none")
    run.question()
    upgrade(session, run, sim, [])
    expect_eq(run.wine_taskbar(), [], "calls on a taskbar object")


def case_never_told(session):
    """Never told the button exists, as under Wine's own shell: the object is never asked for."""
    sim = session.simulator()
    run = Run(session, sim)
    run.question(tell_taskbar=False)
    upgrade(session, run, sim, [])


if __name__ == "__main__":
    rig.main(rig.cases_named("case_", globals()), in_session=True)
