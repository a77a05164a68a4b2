#!/usr/bin/env python3
"""The release package of each program: named by its version, holding exactly the exe, a readme
for Notepad (CR LF, ASCII, the version filled in, what a bench technician must know) and
SHA256SUMS (CR LF too) that match; packing again, elsewhere and later, gives the same bytes."""
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

ROOT = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "wine"))
from exe_contents_test import SMALL_BUILD_VERSION, build_option  # noqa: E402
import rig  # noqa: E402

PACKER = os.path.join(ROOT, "scripts", "make_release.py")
# What the person at the PC must find in the readme, however it is worded around these.
README_MUST_SAY = ["RUN", "serial port", "Searching for Zorvak-8", "Yes", "No", "Uploading firmware",
                   "Programming was successful", "OK", "Close the window", "power it up again while holding RUN",
                   "start zorvak8-upgrade.exe again",
                   # the ports searched, and how to move an adapter into them
                   "COM1 to COM49", "COM50 to COM255 that Windows lists", "COM256 or higher", "Device Manager",
                   "Ports (COM & LPT)", "COM Port Number",
                   # drivers, ports held by other programs, Bluetooth
                   "driver", "terminal programs", "Bluetooth",
                   # when an upload counts as stuck
                   "same number for 15 seconds",
                   # checking the download against the published sum
                   "Get-FileHash", "certutil -hashfile", "published SHA-256", "only show that the files were unpacked"]


def pack(exe, version, folder):
    output = subprocess.run([sys.executable, PACKER, exe, version, folder], capture_output=True, text=True, check=True)
    return output.stdout.split()[-1]


def lines_end_in_crlf(data):
    return data.endswith(b"\r\n") and data.count(b"\n") == data.count(b"\r\n") == data.count(b"\r")


def check_package(path, exe, version):
    failures = []
    if os.path.basename(path) != f"zorvak8-upgrade-{version}.zip":
        failures.append(f"package is named {os.path.basename(path)}")
    with open(exe, "rb") as f:
        program = f.read()
    with zipfile.ZipFile(path) as archive:
        names = archive.namelist()
        contents = {name: archive.read(name) for name in names}
    exe_name = os.path.basename(exe)
    if sorted(names) != sorted([exe_name, "README.txt", "SHA256SUMS"]):
        return failures + [f"package holds {names}"]
    if contents[exe_name] != program:
        failures.append("the exe in the package is not the one built")
    if not lines_end_in_crlf(contents["SHA256SUMS"]):
        failures.append("SHA256SUMS lines do not all end in CR LF")
    sums = dict(reversed(line.split("  ", 1)) for line in contents["SHA256SUMS"].decode("ascii").splitlines())
    for name in (exe_name, "README.txt"):
        if sums.get(name) != hashlib.sha256(contents[name]).hexdigest():
            failures.append(f"SHA256SUMS has no matching sum for {name}")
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
    return failures


def main():
    programs = [(os.path.join(rig.windows_build(), "zorvak8-upgrade.exe"), build_option("ZORVAK_IMAGE_VERSION")),
                (os.path.join(rig.windows_build(), "tests", "wine", "zorvak8-upgrade-small.exe"), SMALL_BUILD_VERSION)]
    failed = []
    with tempfile.TemporaryDirectory(prefix="zorvak-release-") as folder:
        for exe, version in programs:
            first = pack(exe, version, os.path.join(folder, "first"))
            # The same exe copied elsewhere, so its folder and file times differ from the first.
            copy = os.path.join(folder, "copy", os.path.basename(exe))
            os.makedirs(os.path.dirname(copy), exist_ok=True)
            shutil.copyfile(exe, copy)
            second = pack(copy, version, os.path.join(folder, "second"))
            failures = check_package(first, exe, version)
            with open(first, "rb") as a, open(second, "rb") as b:
                if a.read() != b.read():
                    failures.append("packing the same exe again gives a different zip")
            print(f"{os.path.basename(first)}: {len(failures)} failures")
            for failure in failures:
                print("  ", failure)
            failed += failures
    rig.expect(not failed, f"{len(failed)} checks failed")


if __name__ == "__main__":
    rig.main(main)
