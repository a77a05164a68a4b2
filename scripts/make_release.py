#!/usr/bin/env python3
"""Packs a built program for release: a zip of the exe, SHA256SUMS and a plain-text readme for the
person who runs it, byte-identical for the same exe and commit (fixed dates, order, attributes).

    make_release.py EXE VERSION OUTDIR      writes OUTDIR/zorvak8-upgrade-VERSION.zip

With ZORVAK_SIGN_PFX naming a PKCS#12 file (certificate and key) and ZORVAK_SIGN_PASSWORD holding
its password, the exe is signed (Authenticode, SHA-256, osslsigncode) before the sums are taken.
The signature carries the commit's time as its signing time, so signing the same exe with the
same key again (and the same osslsigncode) gives the same bytes. The password reaches osslsigncode
through a pipe, never on a command line or in a file.
"""
import hashlib
import os
import subprocess
import sys
import tempfile
import time
import zipfile

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
README_TEMPLATE = os.path.join(ROOT, "resources", "release-readme.txt.in")
EARLIEST_ZIP_TIME = 315532800  # 1980-01-01, the first date a zip entry can hold
README_NAME, SUMS_NAME = "README.txt", "SHA256SUMS"
SIGN_PFX, SIGN_PASSWORD = "ZORVAK_SIGN_PFX", "ZORVAK_SIGN_PASSWORD"
SIGNED_DESCRIPTION = "Zorvak-8 firmware upgrade"


def package_time():
    """When the commit was made (or SOURCE_DATE_EPOCH): the same for every build of a commit."""
    if os.environ.get("SOURCE_DATE_EPOCH"):
        return int(os.environ["SOURCE_DATE_EPOCH"])
    try:
        stamp = subprocess.run(["git", "-C", ROOT, "log", "-1", "--format=%ct"], capture_output=True,
                               text=True, check=True).stdout.strip()
        return max(int(stamp), EARLIEST_ZIP_TIME)
    except (OSError, subprocess.CalledProcessError, ValueError):
        return EARLIEST_ZIP_TIME


def crlf(text):
    """Windows users read the package's text files in Notepad, which before Windows 10 showed bare
    LF as one long line; sha256sum -c reads CR LF lines as well."""
    return text.replace("\r\n", "\n").replace("\n", "\r\n").encode("ascii")


def sign(program, exe_name):
    """The exe signed with the key in ZORVAK_SIGN_PFX, or as it is when that is not set."""
    pfx = os.environ.get(SIGN_PFX)
    if not pfx:
        return program
    if not os.path.isfile(pfx):
        sys.exit(f"{SIGN_PFX}={pfx}: no such file")
    with tempfile.TemporaryDirectory(prefix="zorvak-sign-") as folder:
        unsigned, signed = os.path.join(folder, exe_name), os.path.join(folder, "signed-" + exe_name)
        with open(unsigned, "wb") as f:
            f.write(program)
        # The password goes through a pipe that osslsigncode reads as a file (Debian 12's 2.5 cannot
        # read it from standard input), so it is on no command line and in no file.
        reading, writing = os.pipe()
        os.write(writing, os.environ.get(SIGN_PASSWORD, "").encode())
        os.close(writing)
        try:
            result = subprocess.run(["osslsigncode", "sign", "-pkcs12", pfx, "-readpass", f"/dev/fd/{reading}",
                                     "-h", "sha256", "-n", SIGNED_DESCRIPTION, "-time", str(package_time()),
                                     "-in", unsigned, "-out", signed],
                                    pass_fds=(reading,), capture_output=True, text=True)
        finally:
            os.close(reading)
        if result.returncode != 0:
            sys.exit(f"signing {exe_name} failed:\n{result.stdout}{result.stderr}")
        with open(signed, "rb") as f:
            return f.read()


def readme(version):
    with open(README_TEMPLATE, encoding="ascii") as f:
        return crlf(f.read().replace("@ZORVAK_IMAGE_VERSION@", version))


def make_package(exe, version, folder):
    with open(exe, "rb") as f:
        program = f.read()
    exe_name = os.path.basename(exe)
    os.makedirs(folder, exist_ok=True)
    program = sign(program, exe_name)
    notes = readme(version)
    sums = crlf("".join(f"{hashlib.sha256(data).hexdigest()}  {name}\n"
                        for name, data in ((exe_name, program), (README_NAME, notes))))
    path = os.path.join(folder, f"zorvak8-upgrade-{version}.zip")
    date_time = time.gmtime(package_time())[:6]
    with zipfile.ZipFile(path + ".part", "w") as archive:
        for name, data in ((exe_name, program), (README_NAME, notes), (SUMS_NAME, sums)):
            entry = zipfile.ZipInfo(name, date_time)
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.create_system = 0  # MS-DOS attributes, the same whichever machine packs it
            entry.external_attr = 0
            archive.writestr(entry, data, compresslevel=9)
    os.replace(path + ".part", path)
    return path


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    path = make_package(*sys.argv[1:])
    signed = "signed" if os.environ.get(SIGN_PFX) else "not signed"
    print(f"Release package ({signed}); publish its SHA-256 beside it:")
    with open(path, "rb") as f:
        print(f"{hashlib.sha256(f.read()).hexdigest()}  {os.path.abspath(path)}")


if __name__ == "__main__":
    main()
