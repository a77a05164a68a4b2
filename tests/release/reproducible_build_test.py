#!/usr/bin/env python3
"""Builds the Windows program a second time, from a copy of the sources in another folder into
another build folder, and checks that the exe is byte-identical to the one the Windows build made:
no link timestamp, no folder names, deterministic resources and archives. Prints both SHA-256."""
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "wine"))
from exe_contents_test import PeFile  # noqa: E402
import rig  # noqa: E402
from rig import windows_build  # noqa: E402

PROGRAM = "zorvak8-upgrade"


def cached_options(build):
    """The first build's options, so the second is configured the same way."""
    options = {}
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            name, _, value = line.strip().partition("=")
            options[name.split(":")[0]] = value
    return options


def differences(first, second):
    """Where two exes of equal length differ, by section, to say what leaked into the file."""
    if len(first) != len(second):
        return f"lengths {len(first)} and {len(second)}"
    offsets = [i for i in range(len(first)) if first[i] != second[i]]
    places, spans = {}, PeFile(first).file_spans
    for offset in offsets:
        section = next((name for name, start, size in spans if start <= offset < start + size), "headers")
        places[section] = places.get(section, 0) + 1
    return f"{len(offsets)} bytes differ, from offset {offsets[0]:#x}: {places}"


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def main():
    first_build = windows_build()
    options = cached_options(first_build)
    with open(os.path.join(first_build, PROGRAM + ".exe"), "rb") as f:
        first = f.read()
    with tempfile.TemporaryDirectory(prefix="zorvak-second-build-") as folder:
        sources = os.path.join(folder, "checkout")
        build = os.path.join(folder, "out", "windows")
        shutil.copytree(ROOT, sources, ignore=shutil.ignore_patterns("build", ".git", "__pycache__"))
        image = options["ZORVAK_IMAGE"]
        if os.path.realpath(image).startswith(ROOT + os.sep):
            image = os.path.join(sources, os.path.relpath(os.path.realpath(image), ROOT))
        started = time.monotonic()
        subprocess.run(["cmake", "--preset", "windows", "-B", build,
                        "-DCMAKE_BUILD_TYPE=" + options["CMAKE_BUILD_TYPE"],
                        "-DZORVAK_IMAGE=" + image, "-DZORVAK_IMAGE_VERSION=" + options["ZORVAK_IMAGE_VERSION"]],
                       cwd=sources, check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", build, "-j", "2", "--target", PROGRAM], check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(build, PROGRAM + ".exe"), "rb") as f:
            second = f.read()
        print(f"second build in {folder}: {time.monotonic() - started:.0f} s")
    print(f"{sha256(first)}  {os.path.join(first_build, PROGRAM + '.exe')}")
    print(f"{sha256(second)}  second build")
    if first != second:
        raise rig.RigError(f"the two builds differ: {differences(first, second)}")


if __name__ == "__main__":
    rig.main(main)
