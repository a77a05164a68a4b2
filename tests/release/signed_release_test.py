#!/usr/bin/env python3
"""Signing a release: with a certificate and key (a throwaway self-signed one, made here with
openssl) and its password in the environment, the packer signs the exe before it takes the sums.
osslsigncode must find the signature and a digest that covers the file (a byte changed anywhere in
the code breaks it); taking the signature off must give back the unsigned exe byte for byte; two
signed packages of one exe must be byte-identical; a wrong password must stop the packing and leave
no zip under the release's name, not even an earlier unsigned one; an unset password or file
variable must be named; an empty password, which a .pfx may have, must sign."""
import hashlib
import os
import re
import secrets
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

ROOT = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "wine"))
from exe_contents_test import PeFile, build_option  # noqa: E402
import packer  # noqa: E402
import rig  # noqa: E402

SIGNER = "Zorvak test signer, thrown away after the test"


def run(command, **options):
    return subprocess.run(command, capture_output=True, text=True, timeout=300, **options)


def throwaway_key(folder, password):
    os.makedirs(folder, exist_ok=True)
    key, cert, pfx = (os.path.join(folder, name) for name in ("key.pem", "cert.pem", "signer.pfx"))
    made = run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                "-days", "2", "-subj", f"/CN={SIGNER}", "-addext", "extendedKeyUsage=codeSigning"])
    rig.expect(made.returncode == 0, f"openssl req: {made.stderr}")
    made = run(["openssl", "pkcs12", "-export", "-inkey", key, "-in", cert, "-out", pfx, "-passout", "env:PFX_PASSWORD"],
               env=dict(os.environ, PFX_PASSWORD=password))
    rig.expect(made.returncode == 0, f"openssl pkcs12: {made.stderr}")
    return cert, pfx


def pack(tree, exe, version, folder, pfx, password):
    """Packs with the signing variables given; None leaves one unset."""
    env = {name: value for name, value in os.environ.items() if not name.startswith("ZORVAK_SIGN_")}
    env.update({name: value for name, value in (("ZORVAK_SIGN_PFX", pfx), ("ZORVAK_SIGN_PASSWORD", password))
                if value is not None})
    return run(packer.command(tree, exe, version, folder), env=env)


def verify(path, cert):
    result = run(["osslsigncode", "verify", "-CAfile", cert, "-in", path])
    return result.returncode, result.stdout + result.stderr


def digests(report):
    current = re.search(r"Current message digest\s*:\s*([0-9A-F]+)", report)
    calculated = re.search(r"Calculated message digest\s*:\s*([0-9A-F]+)", report)
    return current and current.group(1), calculated and calculated.group(1)


def main():
    exe = os.path.join(rig.windows_build(), "zorvak8-upgrade.exe")
    version = build_option("ZORVAK_IMAGE_VERSION")
    with open(exe, "rb") as f:
        unsigned = f.read()
    password = secrets.token_hex(12)
    with tempfile.TemporaryDirectory(prefix="zorvak-signing-") as folder:
        cert, pfx = throwaway_key(folder, password)
        tree = packer.committed_tree(os.path.join(folder, "tree"), tag="v-test")
        first = pack(tree, exe, version, os.path.join(folder, "first"), pfx, password)
        rig.expect(first.returncode == 0, f"signed packing failed: {first.stdout}{first.stderr}")
        copy = os.path.join(folder, "copy", os.path.basename(exe))
        os.makedirs(os.path.dirname(copy))
        shutil.copyfile(exe, copy)
        time.sleep(1.1)  # a signing time taken from the clock would now differ
        second = pack(tree, copy, version, os.path.join(folder, "second"), pfx, password)
        rig.expect(second.returncode == 0, f"second signed packing failed: {second.stderr}")
        zips = [first.stdout.split()[-1], second.stdout.split()[-1]]
        with open(zips[0], "rb") as a, open(zips[1], "rb") as b:
            rig.expect(a.read() == b.read(), "two signed packages of one exe differ")
        print(f"two signed packages, byte-identical: {first.stdout.split()[0]}")

        with zipfile.ZipFile(zips[0]) as archive:
            signed = archive.read(os.path.basename(exe))
            sums = archive.read("SHA256SUMS.txt").decode("ascii")
        rig.expect(signed != unsigned and len(signed) > len(unsigned), "the packaged exe is not signed")
        signed_sum, unsigned_sum = hashlib.sha256(signed).hexdigest(), hashlib.sha256(unsigned).hexdigest()
        rig.expect(f"{signed_sum}  {os.path.basename(exe)}" in sums, "SHA256SUMS.txt does not give the signed exe's sum")
        # What the pack prints is what the zip holds: the signed exe's sum, never the unsigned one's.
        rig.expect(signed_sum in first.stdout and unsigned_sum not in first.stdout,
                   f"the signed pack prints other sums than the zip's: {first.stdout}")
        signed_path = os.path.join(folder, "signed.exe")
        with open(signed_path, "wb") as f:
            f.write(signed)

        code, report = verify(signed_path, cert)
        print(report)
        current, calculated = digests(report)
        rig.expect(code == 0 and "Signature verification: ok" in report, "osslsigncode does not verify the signature")
        rig.expect(f"Subject: /CN={SIGNER}" in report, "the signature does not name the throwaway signer")
        rig.expect(current and current == calculated, f"the signed digest {current} is not the file's {calculated}")

        # The digest covers the code: one byte changed in the first section breaks the signature.
        _, start, size = PeFile(signed).file_spans[0]
        tampered = bytearray(signed)
        tampered[start + size // 2] ^= 0xFF
        tampered_path = os.path.join(folder, "tampered.exe")
        with open(tampered_path, "wb") as f:
            f.write(tampered)
        code, report = verify(tampered_path, cert)
        current, calculated = digests(report)
        rig.expect(code != 0 and current != calculated, "a changed byte in the code still verifies")
        print(f"one byte changed at {start + size // 2:#x}: verify exits {code}, digests {current} and {calculated}")

        removed_path = os.path.join(folder, "removed.exe")
        removed = run(["osslsigncode", "remove-signature", "-in", signed_path, "-out", removed_path])
        rig.expect(removed.returncode == 0, f"osslsigncode remove-signature: {removed.stdout}{removed.stderr}")
        with open(removed_path, "rb") as f:
            rig.expect(f.read() == unsigned, "the exe without its signature is not the unsigned exe")
        print(f"signature removed: {len(unsigned)} bytes, identical to the unsigned exe "
              f"(sha256 {hashlib.sha256(unsigned).hexdigest()})")

        # A wrong password where an earlier unsigned pack of this release lies: nothing may be left
        # there that someone could publish as the signed release.
        wrong_folder = os.path.join(folder, "wrong")
        earlier = pack(tree, exe, version, wrong_folder, None, None)
        rig.expect(earlier.returncode == 0 and os.listdir(wrong_folder), f"unsigned packing failed: {earlier.stderr}")
        wrong = pack(tree, exe, version, wrong_folder, pfx, password + "x")
        rig.expect(wrong.returncode != 0, "a wrong password did not stop the packing")
        rig.expect(not os.listdir(wrong_folder), f"a failed signed pack left {os.listdir(wrong_folder)}")
        rig.expect(password not in wrong.stdout + wrong.stderr, "the password shows in the packer's output")
        print("a wrong password stops the packing and leaves no zip: " + wrong.stderr.strip().splitlines()[0])

        # Each signing variable unset alone is named; an empty password is a password.
        for pfx_given, password_given, named in ((pfx, None, "ZORVAK_SIGN_PASSWORD"), (None, password, "ZORVAK_SIGN_PFX")):
            missing = pack(tree, exe, version, os.path.join(folder, "missing"), pfx_given, password_given)
            rig.expect(missing.returncode != 0 and named in missing.stderr,
                       f"with {named} unset the packer says: {missing.stderr}")
            rig.expect(password not in missing.stdout + missing.stderr, "the password shows in the packer's output")
            print(f"{named} unset: " + missing.stderr.strip().splitlines()[0])
        rig.expect(not os.path.exists(os.path.join(folder, "missing")) or not os.listdir(os.path.join(folder, "missing")),
                   "a pack with a signing variable unset wrote a zip")
        _, open_pfx = throwaway_key(os.path.join(folder, "open"), "")
        empty = pack(tree, exe, version, os.path.join(folder, "empty"), open_pfx, "")
        rig.expect(empty.returncode == 0, f"a .pfx with an empty password did not sign: {empty.stderr}")
        with zipfile.ZipFile(empty.stdout.split()[-1]) as archive:
            rig.expect(archive.read(os.path.basename(exe)) != unsigned, "the empty-password pack is not signed")
        print("a .pfx with an empty password signs")


if __name__ == "__main__":
    rig.main(main)
