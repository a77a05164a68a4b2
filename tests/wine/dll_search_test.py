#!/usr/bin/env python3
"""A DLL planted beside the program, as a web page can drop one into a Downloads folder, is never
loaded: tests/wine/planted_marker.dll, which writes a marker file when loaded, sits beside the
program under its own name and under the names of Windows DLLs loaded on demand.

    dll_search_test.py CASE     in_process

The program itself, run from such a folder, shows nothing under Wine either way: every DLL it
loads on demand there is loaded by one of Wine's own DLLs, which take Wine's copy whatever lies
beside the program, so that run could not fail and is not made. The exe-contents test checks that
the program makes the call first; this test shows what the call does."""
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(__file__))
import rig  # noqa: E402
from rig import expect, expect_eq  # noqa: E402

MARKER = os.path.join("tests", "wine", "planted_marker.dll")
# DLLs that Windows loads on demand, by bare name, into a program like this one.
SYSTEM_NAMES = ("uxtheme.dll", "version.dll", "dwmapi.dll", "cryptbase.dll")


def downloads(session, exe, names):
    """A folder holding the program and the marker DLL under each name; returns the copy's path."""
    folder = os.path.join(session.folder, "downloads")
    os.makedirs(folder, exist_ok=True)
    copy = os.path.join(folder, os.path.basename(exe))
    shutil.copy(exe, copy)
    for name in names:
        shutil.copy(os.path.join(rig.windows_build(), MARKER), os.path.join(folder, name))
    return copy


def unix_to_wine(path):
    return "Z:" + path.replace("/", "\\")


def loaded(log):
    if not os.path.exists(log):
        return []
    with open(log) as f:
        return f.read().splitlines()


def case_in_process(session):
    """After the start-up's call, a bare-name load finds none of the planted copies; without it,
    the one under its own name loads from the program's folder."""
    session.map_ports({})
    exe = downloads(session, os.path.join(rig.windows_build(), "tests", "wine", "dll_search_win32_test.exe"),
                    ("planted_marker.dll",) + SYSTEM_NAMES)
    figures = {}
    for mode in ("unprotected", "protected"):
        log = os.path.join(session.folder, f"{mode}.log")
        session.env["ZORVAK_PLANTED_LOG"] = unix_to_wine(log)
        result = session.run_wine([exe] + (["unprotected"] if mode == "unprotected" else []), timeout=120)
        print(f"{mode}:\n{result.stdout}", end="")
        expect_eq(result.returncode, 0, f"failed checks, {mode}")
        if mode == "unprotected":
            # The proof needs a Windows name whose planted copy Wine would take from this folder.
            taken = [n for n in SYSTEM_NAMES if f"{n} by bare name: the planted copy" in result.stdout]
            expect(taken, "Wine took no planted copy of a Windows DLL even without the call")
            figures["taken_without_the_call"] = taken
        figures[mode] = [line.split(": ", 1)[1] for line in result.stdout.splitlines() if line.startswith("planted")][0]
        figures[f"{mode}_marker_lines"] = len(loaded(log))
    return figures


if __name__ == "__main__":
    rig.main(rig.cases_named("case_", globals()), in_session=True)
