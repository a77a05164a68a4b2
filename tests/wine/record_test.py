#!/usr/bin/env python3
"""The upgrade record and the window's copy under Wine: the line each run leaves in the prefix's
local application data, a record held by another program, and Ctrl+C and "Copy details".

    record_test.py CASE"""
import json
import os
import re
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
import rig  # noqa: E402
from rig import ID, controls, expect, expect_eq, program  # noqa: E402

HANDSET_PORT = 5
SMALL_LINES = 22
SMALL_VERSION = "V9.001"
HELD_NOTICE = " The record waits: upgrades.csv is open in another program."
FOUND_TIMEOUT_S = 120
UPLOAD_TIMEOUT_S = 300
# A handset that says "Done" after this line: the stopped screen.
DONE_AFTER = 7


def window_menu_id(name):
    source = open(os.path.join(rig.ROOT, "ui", "window_constants.h")).read()
    return int(re.search(rf"{name} = (0x[0-9A-Fa-f]+);", source).group(1), 16)


def holder_exe():
    return os.path.join(rig.windows_build(), "tests", "wine", "file_holder.exe")


def start_small(session, *sim_options, before=None):
    """The small program and its handset, at the question; before runs once the ports are mapped
    (mapping them restarts the wineserver, which ends every Wine process of the prefix)."""
    sim = session.simulator(*sim_options)
    session.map_ports({HANDSET_PORT: sim.pty})
    if before is not None:
        before()
    process = session.start(program(True))
    session.wait_window(rig.has_control(ID.YesButton), FOUND_TIMEOUT_S, "the question")
    return sim, process


def one_line(session, what):
    rows = rig.record_rows(session)
    expect_eq(len(rows), 1, f"lines in the record {what}: {rows}")
    return rows[0]


def clipboard(session):
    result = session.probe("clipboard", "10000")
    expect_eq(result.returncode, 0, f"probe clipboard: {result.stdout} {result.stderr[-200:]}")
    return json.loads(result.stdout)


def case_upgraded(session):
    """A whole upgrade of the small image leaves one line, upgraded, 22 of 22, with the header."""
    sim, process = start_small(session)
    expect_eq(rig.record_bytes(session), b"", "the record before any run")
    session.click(ID.YesButton)
    session.wait_window(rig.has_control(ID.OkButton), UPLOAD_TIMEOUT_S, "success")
    # Handed over as the success screen shows, written while it shows.
    line = rig.wait_for(lambda: rig.record_rows(session), 30, "the record's line")[0]
    session.click(ID.OkButton)
    expect_eq(session.wait_exit(process, 60), 0, "exit code after OK")
    expect_eq(one_line(session, "after OK"), line, "the line after the window ended")
    expect_eq([line["port"], line["handset version"], line["image version"], line["outcome"], line["lines sent"],
               line["lines in image"], line["reason"]],
              [f"COM{HANDSET_PORT}", "V1.05", SMALL_VERSION, "upgraded", str(SMALL_LINES), str(SMALL_LINES), ""],
              "the line's columns")
    expect(line["question shown"] <= line["run ended"], f"the run ended before its question: {line}")
    sim.stop()
    return {"line": line}


def case_stopped_and_copied(session):
    """A handset that ends the upload early: the stopped screen, one line with stopped, the lines it
    sent and the reason. Ctrl+C there copies the screen's texts and the run's facts, and "Copy
    details" on the window menu copies the same."""
    sim, process = start_small(session, "--done-after-line", str(DONE_AFTER))
    session.click(ID.YesButton)
    stopped = session.wait_window(rig.has_control(ID.ExitButton), UPLOAD_TIMEOUT_S, "the stopped screen")
    texts = controls(stopped)
    line = rig.wait_for(lambda: rig.record_rows(session), 30, "the record's line")[0]
    expect_eq([line["outcome"], line["lines sent"], line["lines in image"], line["reason"]],
              ["stopped", str(DONE_AFTER), str(SMALL_LINES), texts[ID.UploadStatusLabel]["text"].strip()],
              "the stopped line's columns")

    before = clipboard(session)
    result = session.probe("copykey", rig.WINDOW, "10000")
    expect_eq(result.returncode, 0, f"probe copykey: {result.stdout} {result.stderr[-200:]}")
    expect(json.loads(result.stdout)["copied"], f"Ctrl+C copied nothing: {result.stdout}")
    copied = clipboard(session)
    expect(copied["sequence"] != before["sequence"] and copied["text"], f"the clipboard after Ctrl+C: {copied}")
    text = copied["text"]
    expect(text.endswith("\r\n") and text.count("\n") == text.count("\r\n"), f"lines not ended in CR LF: {text!r}")
    lines = text.split("\r\n")[:-1]
    expect_eq(lines[0], stopped["caption"].strip(), "the copy's first line, the caption")
    for control_id in (ID.MessageLine1, ID.MessageLine2, ID.AdviceLine1, ID.AdviceLine2, ID.UploadStatusLabel):
        expect(texts[control_id]["text"].strip() in lines, f"{texts[control_id]['text']!r} not copied: {lines}")
    for fact in (f"Port: COM{HANDSET_PORT}", "Handset version: V1.05", f"Image version: {SMALL_VERSION}",
                 f"Lines sent: {DONE_AFTER} of {SMALL_LINES}"):
        expect(fact in lines, f"{fact!r} not copied: {lines}")
    expect(any(re.match(r"^Program version: \d+\.\d+\.\d+\.\d+$", x) for x in lines), f"no program version: {lines}")
    expect(any(x.startswith("Time: ") and rig.RECORD_TIME.match(x[6:]) for x in lines), f"no time: {lines}")
    # The screen itself stays as it was.
    expect_eq(sorted(controls(session.window())), sorted(texts), "controls after the copy")

    # The window menu's "Copy details", chosen: the same text, but for the time.
    result = session.probe("syscommand", rig.WINDOW, str(window_menu_id("kWindowMenuCopyDetails")))
    expect_eq(result.returncode, 0, "choosing Copy details")
    again = rig.wait_for(lambda: (lambda c: c if c["sequence"] != copied["sequence"] else None)(clipboard(session)),
                         30, "the copy of Copy details")
    untimed = [x for x in lines if not x.startswith("Time: ")]
    expect_eq([x for x in again["text"].split("\r\n")[:-1] if not x.startswith("Time: ")], untimed,
              "what Copy details copied, but for the time")
    session.click(ID.ExitButton)
    expect_eq(session.wait_exit(process, 60), 0, "exit code after Exit")
    expect_eq(len(rig.record_rows(session)), 1, "lines in the record after Exit")
    sim.stop()
    return {"copied_lines": len(lines)}


def case_held_during_the_upload(session):
    """Another program holds the record open with no write sharing through the upload: the upgrade
    succeeds as ever, the success screen says the record waits, and once the file is let go the
    line is written, once, and the text goes."""
    folder = rig.record_folder(session)
    os.makedirs(folder)
    earlier = b",".join(x.encode() for x in rig.RECORD_HEADER) + b"\r\n"
    with open(rig.record_path(session), "wb") as f:
        f.write(earlier)
    holder = []
    sim, process = start_small(session, before=lambda: holder.append(hold_record(session)))
    holder = holder[0]
    started = time.monotonic()
    session.click(ID.YesButton)
    done = session.wait_window(rig.has_control(ID.OkButton), UPLOAD_TIMEOUT_S, "success with the record held")
    upload_s = time.monotonic() - started
    notice = session.wait_window(rig.has_control(ID.RecordNoticeLabel), 30, "the record's notice")
    expect_eq(controls(notice)[ID.RecordNoticeLabel]["text"], HELD_NOTICE, "the notice on the success screen")
    expect_eq(controls(notice)[ID.MessageLine1]["text"], " Programming was successful", "the success screen's line")
    expect_eq(rig.record_bytes(session), earlier, "the record while it is held")
    sim.stop()
    expect_eq(sim.transcript(), b"YYEYP" + rig.image(True), "bytes the handset received")

    holder.stdin.write(b"go\n")
    holder.stdin.flush()
    expect_eq(rig.readline(holder.stdout, 60, "the holder letting go").strip(), b"let go", "the holder")
    # Tried again each second: written soon after, and the notice goes.
    session.wait_window(lambda w: ID.RecordNoticeLabel not in controls(w), 30, "the notice to go")
    line = one_line(session, "once the file was let go")
    expect_eq([line["outcome"], line["lines sent"]], ["upgraded", str(SMALL_LINES)], "the line written")
    expect(controls(done)[ID.OkButton], "OK on the success screen")
    session.click(ID.OkButton)
    expect_eq(session.wait_exit(process, 60), 0, "exit code after OK")
    expect_eq(len(rig.record_rows(session)), 1, "lines in the record after OK: never twice")
    return {"upload_s_with_the_record_held": round(upload_s, 1)}


def hold_record(session):
    """Another program holds the record open for reading, sharing only reading, until let go."""
    holder = subprocess.Popen(["wine", holder_exe(), "hold", windows_record_path(session)], env=session.env,
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    session.processes.append(holder)
    expect_eq(rig.readline(holder.stdout, 60, "the holder's word").strip(), b"held", "the holder")
    # Wine must refuse a writer while the file is held, as Windows does, or these cases show nothing.
    tried = session.run_wine([holder_exe(), "try", windows_record_path(session)])
    expect_eq(tried.stdout.strip(), "32", "a writer's open of the held record (32: a sharing violation)")
    return holder


def windows_record_path(session):
    user = os.path.basename(os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
        rig.record_folder(session))))))
    return f"C:\\users\\{user}\\AppData\\Local\\Veltrane\\Zorvak-8 Upgrade\\upgrades.csv"


def case_held_to_the_end(session):
    """A record held past the window's end: the line goes to a pending file beside it, and the next
    window that writes the record puts it in first and deletes the file."""
    folder = rig.record_folder(session)
    os.makedirs(folder)
    with open(rig.record_path(session), "wb") as f:
        f.write(b",".join(x.encode() for x in rig.RECORD_HEADER) + b"\r\n")
    holder = []
    sim, process = start_small(session, before=lambda: holder.append(hold_record(session)))
    holder = holder[0]
    session.click(ID.NoButton)
    expect_eq(session.wait_exit(process, 60), 0, "exit code after No")
    pending = [name for name in os.listdir(folder) if name.startswith("upgrades-pending-")]
    expect_eq(len(pending), 1, f"pending files {os.listdir(folder)}; the record: {rig.record_bytes(session)!r}")
    expect(re.match(r"^upgrades-pending-\d{8}T\d{6}-\d+\.csv$", pending[0]), f"pending file's name {pending[0]}")
    with open(os.path.join(folder, pending[0]), "rb") as f:
        kept = f.read()
    expect(b",declined," in kept and kept.endswith(b"\r\n"), f"the pending line {kept!r}")
    holder.stdin.write(b"go\n")
    holder.stdin.flush()
    expect_eq(rig.readline(holder.stdout, 60, "the holder letting go").strip(), b"let go", "the holder")

    # The next window: the handset powered up again, declined again.
    sim.process.send_signal(signal.SIGUSR1)
    process = session.start(program(True))
    session.wait_window(rig.has_control(ID.YesButton), FOUND_TIMEOUT_S, "the question of the next window")
    session.click(ID.NoButton)
    expect_eq(session.wait_exit(process, 60), 0, "exit code of the next window after No")
    rows = rig.record_rows(session)
    expect_eq([r["outcome"] for r in rows], ["declined", "declined"], "the record after the next window")
    expect_eq(rig.record_bytes(session).split(b"\r\n")[1] + b"\r\n", kept, "the pending line, first")
    expect_eq([n for n in os.listdir(folder) if n != "upgrades.csv"], [], "files beside the record")
    sim.stop()
    return {"pending": pending[0]}


if __name__ == "__main__":
    rig.main(rig.cases_named("case_", globals()), in_session=True)
