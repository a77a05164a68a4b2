#!/usr/bin/env python3
"""Packaging beside the ordinary build, in a copy of the sources: scripts/package.sh builds in a
folder of its own, so its options never stay in build/windows; a version text that the image
does not carry stops the configure; and a configure that changes nothing rewrites none of the
generated resource scripts, so it rebuilds nothing (the image's .rc is rewritten when the image
option changes); a program's revision goes into its file version and its zip's name, and the
packing prints the sums of what the zip holds and of no other file."""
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
from exe_contents_test import check_identity  # noqa: E402
import packer  # noqa: E402
import rig  # noqa: E402

GENERATED = ["zorvak8-upgrade_image.rc", "zorvak8-upgrade_identity.rc", "zorvak8-upgrade.manifest",
             "tests/wine/zorvak8-upgrade-small_image.rc"]


def run(command, cwd, timeout=900):
    result = subprocess.run(command, cwd=cwd, capture_output=True, text=True, timeout=timeout)
    return result.returncode, result.stdout + result.stderr


def stamps(build):
    return {name: os.stat(os.path.join(build, name)).st_mtime_ns for name in GENERATED}


def read(path):
    with open(path, "rb") as f:
        return f.read()


def main():
    with tempfile.TemporaryDirectory(prefix="zorvak-packaging-") as folder:
        sources = os.path.join(folder, "checkout")
        shutil.copytree(ROOT, sources, ignore=shutil.ignore_patterns("build", ".git", "__pycache__"))
        # Packing wants a committed tree: the copy is one commit of its own.
        packer.git(sources, "init", "-q")
        packer.git(sources, "add", "-A")
        packer.git(sources, "commit", "-q", "-m", "The sources under test")
        packer.git(sources, "tag", "v-test")
        windows = os.path.join(sources, "build", "windows")
        code, output = run(["cmake", "--preset", "windows"], sources)
        rig.expect(code == 0, f"cmake --preset windows failed: {output[-2000:]}")

        before = stamps(windows)
        code, output = run(["cmake", "--preset", "windows"], sources)
        rig.expect(code == 0, f"configuring again failed: {output[-2000:]}")
        rewritten = [name for name, stamp in stamps(windows).items() if stamp != before[name]]
        rig.expect(not rewritten, f"configuring again rewrote {rewritten}")
        print(f"configured twice: {len(GENERATED)} generated resource files left as they were")

        # The same image under another name: the .rc must then name it.
        moved = os.path.join(folder, "moved-firmware.hex")
        shutil.copyfile(os.path.join(sources, "resources", "firmware.hex"), moved)
        code, output = run(["cmake", "--preset", "windows", f"-DZORVAK_IMAGE={moved}"], sources)
        rig.expect(code == 0, f"configuring with the moved image failed: {output[-2000:]}")
        image_rc = read(os.path.join(windows, GENERATED[0]))
        rig.expect(image_rc.endswith(f' RCDATA "{moved}"\n'.encode()), f"the image's .rc reads {image_rc!r}")
        code, output = run(["cmake", "--preset", "windows", "-DZORVAK_IMAGE=" + os.path.join(sources, "resources",
                                                                                             "firmware.hex")], sources)
        rig.expect(code == 0, f"configuring back failed: {output[-2000:]}")

        cache = read(os.path.join(windows, "CMakeCache.txt"))
        # An earlier package of that release, which a run that fails must not leave to be published.
        earlier = os.path.join(sources, "build", "release", "zorvak8-upgrade-V2.008.zip")
        os.makedirs(os.path.dirname(earlier))
        with open(earlier, "w") as f:
            f.write("an earlier package")
        code, output = run([os.path.join(sources, "scripts", "package.sh"), "-DZORVAK_IMAGE_VERSION=V2.008"], sources)
        rig.expect(code != 0, "packaging with version text V2.008 for the V2.007 image went ahead")
        rig.expect(not os.path.exists(earlier), "a package.sh run that failed left the earlier zip in build/release")
        rig.expect("carries version V2.007, not V2.008" in output,
                   f"the refusal does not name both versions: {output[-2000:]}")
        rig.expect(os.path.isdir(os.path.join(sources, "build", "package")), "package.sh did not use build/package")
        rig.expect(read(os.path.join(windows, "CMakeCache.txt")) == cache, "packaging changed build/windows's cache")
        print("package.sh -DZORVAK_IMAGE_VERSION=V2.008 stops at the configure; build/windows untouched")

        # A whole package of the small test image, built in build/package.
        small = os.path.join(sources, "tests", "wine", "data", "small.hex")
        code, output = run([os.path.join(sources, "scripts", "package.sh"), f"-DZORVAK_IMAGE={small}",
                            "-DZORVAK_IMAGE_VERSION=V9.001", "-DZORVAK_PROGRAM_REVISION=2"], sources, timeout=1800)
        rig.expect(code == 0, f"packaging the small image failed: {output[-3000:]}")
        package = os.path.join(sources, "build", "release", "zorvak8-upgrade-V9.001-r2.zip")
        rig.expect(os.path.isfile(package), "package.sh made no zorvak8-upgrade-V9.001-r2.zip")
        program = os.path.join(sources, "build", "package", "zorvak8-upgrade.exe")
        rig.expect(os.path.isfile(program), "the packaged program was not built in build/package")
        failures = check_identity(program, "V9.001", 2)
        rig.expect(not failures, f"the packaged program's identity: {failures}")
        with zipfile.ZipFile(package) as archive:
            held = {hashlib.sha256(archive.read(name)).hexdigest() for name in archive.namelist()}
        with open(package, "rb") as f:
            held.add(hashlib.sha256(f.read()).hexdigest())
        printed = set(re.findall(r"\b[0-9a-f]{64}\b", output))
        rig.expect(printed and printed <= held, f"package.sh printed sums of files the zip does not hold: "
                   f"{sorted(printed - held)}")
        rig.expect(read(os.path.join(windows, "CMakeCache.txt")) == cache, "packaging changed build/windows's cache")
        rig.expect(not os.path.exists(os.path.join(windows, "zorvak8-upgrade.exe")),
                   "packaging built into build/windows")
        print(next(line for line in output.splitlines() if line.endswith(".zip")))


if __name__ == "__main__":
    rig.main(main)
