#!/usr/bin/env python3
"""The release package of each program: named by its version (and the program's revision when it is
not 0), holding exactly the exe, a readme for Notepad (CR LF, ASCII, lines that fit, the version
filled in, a section for each thing a bench technician must know, figures that are the program's),
the licence notices of the runtime linked into the exe and SHA256SUMS.txt (CR LF too) that match,
each unpacking as an ordinary file; packing again, elsewhere and later, gives the same bytes."""
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

ROOT = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "wine"))
from exe_contents_test import SMALL_BUILD_VERSION, build_option  # noqa: E402
import packer  # noqa: E402
import rig  # noqa: E402

# A section of its own for each thing the bench asks about, found by words of its heading.
README_SECTIONS = {"connecting": "Connecting", "SmartScreen": "Windows protected your PC", "the ports": "serial port",
                   "power, sleep and restarts": "sleep", "how long": "How long", "the screens": "screens",
                   "the keys": "keys", "checking a version": "version", "closing during the upload": "Closing",
                   "no firmware until success": "no working firmware", "restarting without RUN": "After the upgrade",
                   "a stopped upload": "upload stops", "a handset not found": "not found",
                   "checking the download": "Checking the download", "licences": "Licences",
                   "several handsets side by side": "Several handsets"}
NOTEPAD_COLUMNS = 78  # what a default Notepad window shows without wrapping or scrolling
TICKS_PER_SECOND = 64  # a 15 ms Windows timer ticks every 15.6 ms
# Ticks a line costs on a cable (docs/performance.md), and with a USB adapter's latency on top.
CABLE_TICKS_PER_LINE, ADAPTER_TICKS_PER_LINE = 3, 4
NOTICES_SOURCE = "/usr/share/doc/mingw-w64-x86-64-dev/copyright"
# Lines of the runtime's licence that its copies must carry, as Debian's copyright file words them.
RUNTIME_LICENCE = ["Files: mingw-w64-libraries/winpthreads/*",
                   "Redistributions in binary form must reproduce the accompanying"]
# What the person at the PC must find in the readme, however it is worded around these.
README_MUST_SAY = ["RUN", "serial port", "Searching for Zorvak-8", "Yes", "No", "Uploading firmware",
                   "Programming was successful", "OK", "Close the window", "power it up again while holding RUN",
                   "start zorvak8-upgrade.exe again",
                   # the ports searched, and how to move an adapter into them
                   "COM1 to COM49", "COM50 to COM255 that Windows lists", "COM256 or higher", "Device Manager",
                   "Ports (COM & LPT)", "COM Port Number",
                   # drivers, ports held by other programs (as the window names them), Bluetooth
                   "driver", "terminal programs", "is in use by another program.",
                   "are in use by other programs.", "is in use by another window of this program.", "Bluetooth",
                   # what the searching screen's line says when the handset is not found
                   "When the handset is not found", "No serial port on this PC. Plug in the cable's adapter.",
                   "has no working driver (Device Manager code", "A USB serial adapter is disabled in Device Manager.",
                   "sends data, but not Zorvak-8's announcement.", "Serial ports on this PC:", "counterfeit",
                   # what to do when an upload stops
                   "The upgrade stopped at",
                   # checking the download against the published sum
                   "Get-FileHash", "certutil -hashfile", "published SHA-256", "only show that the files were unpacked"]


def pack(tree, exe, version, folder, revision=None):
    output = subprocess.run(packer.command(tree, exe, version, folder, revision), capture_output=True, text=True)
    rig.expect(output.returncode == 0, f"packing {exe} failed: {output.stdout}{output.stderr}")
    rig.expect("warning" not in output.stderr, f"packing a tagged commit warned: {output.stderr}")
    return output.stdout.split()[-1]


def lines_end_in_crlf(data):
    return data.endswith(b"\r\n") and data.count(b"\n") == data.count(b"\r\n") == data.count(b"\r")


def sections(text):
    """{heading: body} of a readme whose headings are underlined with dashes."""
    lines = text.splitlines()
    starts = [i for i in range(1, len(lines)) if lines[i] and lines[i] == "-" * len(lines[i - 1])]
    ends = [start - 1 for start in starts[1:]] + [len(lines)]
    return {lines[start - 1]: "\n".join(lines[start + 1:end]) for start, end in zip(starts, ends)}


def program_figures():
    """The figures the readme gives, from where the program and the image define them."""
    with open(os.path.join(ROOT, "serial", "detection_scan.h")) as f:
        scan = f.read()
    with open(os.path.join(ROOT, "ui", "fixed_window.h")) as f:
        caption = re.search(r'kDialogCaption = "([^"]*)"', f.read()).group(1)
    with open(os.path.join(ROOT, "core", "tick_period.h")) as f:
        period = int(re.search(r"kTickPeriodInMs = (\d+);", f.read()).group(1))
    settle = int(re.search(r"kSettleTicks = (\d+);", scan).group(1))
    with open(build_option("ZORVAK_IMAGE")) as f:
        lines = sum(1 for line in f if line.strip())
    return {"listen": (settle + 1, period), "phone": re.search(r"Phone\s+([0-9-]+)", caption).group(1),
            "minutes": tuple(round(lines * ticks / TICKS_PER_SECOND / 60)
                             for ticks in (CABLE_TICKS_PER_LINE, ADAPTER_TICKS_PER_LINE))}


def check_readme_for_bench(text, figures):
    """What a technician would trip over: a line Notepad cuts, a topic with no section, a figure
    that is no longer the program's."""
    failures = [f"README.txt line {number} is {len(line)} columns, over {NOTEPAD_COLUMNS}"
                for number, line in enumerate(text.splitlines(), 1) if len(line) > NOTEPAD_COLUMNS]
    found = sections(text)
    for topic, words in README_SECTIONS.items():
        if not any(words.lower() in heading.lower() for heading in found):
            failures.append(f"README.txt has no section on {topic} (a heading with {words!r})")
    # A pointer to a section that is not there (renamed, or taken out) leaves the reader stranded.
    for pointer in re.findall(r'\b(?:[Ss]ee|described under) "([^"]+)"', " ".join(text.split())):
        if pointer not in found:
            failures.append(f"README.txt points to a section {pointer!r} that it does not have")
    timing = next((body for heading, body in found.items() if "How long" in heading), "")
    listen = re.search(r"(\d+) ticks of (\d+) ms", timing)
    if not listen or tuple(map(int, listen.groups())) != figures["listen"]:
        failures.append(f"README.txt gives the listening time per port as {listen and listen.group(0)!r}, "
                        f"the program {figures['listen'][0]} ticks of {figures['listen'][1]} ms")
    cable, adapter = figures["minutes"]
    said = (re.search(r"about\s+(\d+)\s+minutes", timing), re.search(r"(\d+)\s+to\s+(\d+)\s+minutes", timing))
    if not said[0] or int(said[0].group(1)) != cable or not said[1] or said[1].groups() != (str(cable), str(adapter)):
        failures.append(f"README.txt's upgrade time is not about {cable} minutes, {cable} to {adapter} with an adapter")
    if figures["phone"] not in text:
        failures.append(f"README.txt does not give the number in the title bar, {figures['phone']}")
    return failures


def check_package(path, exe, version, zip_name=None, figures=None):
    failures = []
    if os.path.basename(path) != (zip_name or f"zorvak8-upgrade-{version}.zip"):
        failures.append(f"package is named {os.path.basename(path)}")
    with open(exe, "rb") as f:
        program = f.read()
    with zipfile.ZipFile(path) as archive:
        names = archive.namelist()
        contents = {name: archive.read(name) for name in names}
        modes = {entry.filename: (entry.create_system, entry.external_attr >> 16) for entry in archive.infolist()}
    exe_name = os.path.basename(exe)
    if sorted(names) != sorted([exe_name, "README.txt", "NOTICES.txt", "SHA256SUMS.txt"]):
        return failures + [f"package holds {names}"]
    # unzip on Linux gives an entry the mode its Unix attributes carry, and 0600 without them.
    failures += [f"{name} unpacks as {oct(mode)} (made by system {system})" for name, (system, mode) in modes.items()
                 if system != 3 or mode != 0o100644]
    if contents[exe_name] != program:
        failures.append("the exe in the package is not the one built")
    if not lines_end_in_crlf(contents["SHA256SUMS.txt"]):
        failures.append("SHA256SUMS.txt lines do not all end in CR LF")
    sums = dict(reversed(line.split("  ", 1)) for line in contents["SHA256SUMS.txt"].decode("ascii").splitlines())
    for name in (exe_name, "README.txt", "NOTICES.txt"):
        if sums.get(name) != hashlib.sha256(contents[name]).hexdigest():
            failures.append(f"SHA256SUMS.txt has no matching sum for {name}")
    failures += check_notices(contents["NOTICES.txt"])
    readme = contents["README.txt"]
    if not lines_end_in_crlf(readme):
        failures.append("README.txt lines do not all end in CR LF")
    try:
        text = readme.decode("ascii")
    except UnicodeDecodeError:
        return failures + ["README.txt is not plain ASCII"]
    if f"firmware {version}" not in text or f"to version {version}?" not in text or "@" in text:
        failures.append(f"README.txt does not name version {version} throughout")
    failures += [f"README.txt does not say {phrase!r}" for phrase in README_MUST_SAY
                 if phrase.lower() not in " ".join(text.split()).lower()]
    if figures:
        failures += check_readme_for_bench(text, figures)
    return failures


def check_notices(data):
    """The runtime's licence text, whole, as the installed package words it, and readable in Notepad."""
    try:
        text = data.decode("utf-8-sig")
    except UnicodeDecodeError:
        return ["NOTICES.txt is not UTF-8"]
    failures = [] if lines_end_in_crlf(data) else ["NOTICES.txt lines do not all end in CR LF"]
    with open(NOTICES_SOURCE, encoding="utf-8") as f:
        source = f.read().replace("\r\n", "\n").replace("\n", "\r\n")
    if source not in text:
        failures.append(f"NOTICES.txt does not hold {NOTICES_SOURCE} whole")
    failures += [f"NOTICES.txt does not say {line!r}" for line in RUNTIME_LICENCE if line not in text]
    return failures


def check_notices_required(tree, program, folder):
    """A runtime library whose notice cannot be found stops the packing: a compiler that does not
    find the library (it answers with the bare name, as GCC does), and one that finds it in a file
    no Debian package holds."""
    unowned = os.path.join(folder, "unowned.a")
    open(unowned, "w").close()
    failures = []
    for case, answer, says in (("not found", '"${1#-print-file-name=}"', "does not find"),
                               ("no package", f'"{unowned}"', "no Debian package holds")):
        compiler = os.path.join(folder, f"compiler-{len(failures)}-{case.replace(' ', '-')}")
        with open(compiler, "w") as f:
            f.write(f"#!/bin/sh\necho {answer}\n")
        os.chmod(compiler, 0o755)
        out = os.path.join(folder, "no-notices-" + case.replace(" ", "-"))
        command = packer.command(tree, program[0], program[1], out)
        command[command.index("--compiler") + 1] = compiler
        result = subprocess.run(command, capture_output=True, text=True)
        left = os.listdir(out) if os.path.isdir(out) else []
        if result.returncode == 0 or left or says not in result.stderr:
            failures.append(f"runtime notice {case}: exit {result.returncode}, left {left}, said {result.stderr!r}")
        print(f"runtime notice {case}: {result.stderr.strip().splitlines()[0] if result.stderr.strip() else '-'}")
    return failures


def main():
    programs = [(os.path.join(rig.windows_build(), "zorvak8-upgrade.exe"), build_option("ZORVAK_IMAGE_VERSION")),
                (os.path.join(rig.windows_build(), "tests", "wine", "zorvak8-upgrade-small.exe"), SMALL_BUILD_VERSION)]
    failed = []
    figures = program_figures()
    print(f"figures: {figures}")
    with tempfile.TemporaryDirectory(prefix="zorvak-release-") as folder:
        # Two checkouts of one commit in different folders, so the second pack is made elsewhere.
        trees = [packer.committed_tree(os.path.join(folder, name), tag="v-test") for name in ("tree", "other-tree")]
        for exe, version in programs:
            first = pack(trees[0], exe, version, os.path.join(folder, "first"))
            # The same exe copied elsewhere, so its folder and file times differ from the first.
            copy = os.path.join(folder, "copy", os.path.basename(exe))
            os.makedirs(os.path.dirname(copy), exist_ok=True)
            shutil.copyfile(exe, copy)
            second = pack(trees[1], copy, version, os.path.join(folder, "second"))
            # The readme's figures are the shipped image's; the small test image's would differ.
            failures = check_package(first, exe, version, figures=figures if version != SMALL_BUILD_VERSION else None)
            with open(first, "rb") as a, open(second, "rb") as b:
                if a.read() != b.read():
                    failures.append("packing the same exe again gives a different zip")
            print(f"{os.path.basename(first)}: {len(failures)} failures")
            for failure in failures:
                print("  ", failure)
            failed += failures
        # A fixed program for the same image: its revision tells its zip from the first one's.
        exe, version = programs[0]
        revised = pack(trees[0], exe, version, os.path.join(folder, "revised"), revision=3)
        failures = check_package(revised, exe, version, zip_name=f"zorvak8-upgrade-{version}-r3.zip")
        print(f"{os.path.basename(revised)}: {len(failures)} failures")
        for failure in failures:
            print("  ", failure)
        failed += failures
        failed += check_notices_required(trees[0], programs[0], folder)
    rig.expect(not failed, f"{len(failed)} checks failed")


if __name__ == "__main__":
    rig.main(main)
