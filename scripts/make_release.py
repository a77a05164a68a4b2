#!/usr/bin/env python3
"""Packs a built program for release: a zip of the exe, SHA256SUMS.txt, the licence notices of the
runtime linked into it and a plain-text readme for the person who runs it, byte-identical for the
same exe and commit (fixed dates, order, attributes).

    make_release.py [--revision N] --compiler CXX EXE VERSION OUTDIR
    make_release.py --check-tree            only checks that the tree may be packed

writes OUTDIR/zorvak8-upgrade-VERSION.zip (VERSION-rN when the program's revision N is not 0).
CXX is the compiler that linked EXE: the notices come from the Debian packages that hold its
runtime libraries.

The tree must be committed: uncommitted changes, untracked files that are not ignored included,
stop the packing unless ZORVAK_ALLOW_DIRTY=1, and the zip's name then ends in -dirty. A commit
without a tag packs with a warning.

With ZORVAK_SIGN_PFX naming a PKCS#12 file (certificate and key) and ZORVAK_SIGN_PASSWORD holding
its password (empty for a file without one), the exe is signed (Authenticode, SHA-256,
osslsigncode) before the sums are taken. The signature carries the commit's time as its signing
time, so signing the same exe with the same key again (and the same osslsigncode) gives the same
bytes. The password reaches osslsigncode through a pipe, never on a command line or in a file.
"""
import argparse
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
README_NAME, SUMS_NAME, NOTICES_NAME = "README.txt", "SHA256SUMS.txt", "NOTICES.txt"
SIGN_PFX, SIGN_PASSWORD = "ZORVAK_SIGN_PFX", "ZORVAK_SIGN_PASSWORD"
ALLOW_DIRTY = "ZORVAK_ALLOW_DIRTY"
SIGNED_DESCRIPTION = "Zorvak-8 firmware upgrade"
# What a static link with mingw-w64 puts into the exe from the system, and what each is.
RUNTIME_LIBRARIES = [("libmingwex.a", "the mingw-w64 C runtime"), ("libmingw32.a", "the mingw-w64 start-up code"),
                     ("libwinpthread.a", "winpthreads, the threads under the C++ runtime"),
                     ("libstdc++.a", "the GNU C++ library"), ("libgcc.a", "GCC's support library"),
                     ("libssp.a", "GCC's fortified string functions")]
DOC_ROOT = "/usr/share/doc"
UTF8_BOM = b"\xef\xbb\xbf"  # so that Notepad before Windows 10 does not take the names in them for ANSI
ENTRY_MODE = 0o100644  # a regular file, rw-r--r--, as unzip on Linux then creates it


class PackingError(Exception):
    pass


def git(*arguments):
    return subprocess.run(["git", "-C", ROOT] + list(arguments), capture_output=True, text=True)


def package_time():
    """When the commit was made (or SOURCE_DATE_EPOCH): the same for every build of a commit."""
    if os.environ.get("SOURCE_DATE_EPOCH"):
        return int(os.environ["SOURCE_DATE_EPOCH"])
    try:
        return max(int(git("log", "-1", "--format=%ct").stdout.strip()), EARLIEST_ZIP_TIME)
    except (OSError, ValueError):
        return EARLIEST_ZIP_TIME


def tree_is_dirty(warn=True):
    """True when the zip would not be what the commit gives: changed or untracked files (ignored
    ones aside) or no commit at all, which would stamp it with a date it has nothing to do with.
    Refused unless ZORVAK_ALLOW_DIRTY=1; a commit without a tag gets a warning."""
    status = git("status", "--porcelain", "--untracked-files=normal")
    if status.returncode != 0:
        problem = "is not a git checkout, so nothing shows what it was packed from"
    elif status.stdout.strip():
        changed = status.stdout.rstrip("\n").splitlines()
        shown = "\n".join("    " + line for line in changed[:10]) + ("\n    ..." if len(changed) > 10 else "")
        problem = f"has uncommitted changes:\n{shown}"
    else:
        if warn and git("describe", "--tags", "--exact-match", "HEAD").returncode != 0:
            commit = git("rev-parse", "--short", "HEAD").stdout.strip()
            print(f"warning: commit {commit} has no tag; a release is packed from a tagged commit "
                  "(docs/release.md)", file=sys.stderr)
        return False
    if os.environ.get(ALLOW_DIRTY) == "1":
        if warn:
            print(f"warning: the source tree {problem}\nPacking it anyway ({ALLOW_DIRTY}=1): "
                  "the zip's name ends in -dirty.", file=sys.stderr)
        return True
    raise PackingError(f"the source tree {problem}\n\nCommit the changes (or remove the files) and pack again; "
                       f"{ALLOW_DIRTY}=1 packs it anyway, with -dirty in the zip's name.")


def crlf(text):
    """Windows users read the package's text files in Notepad, which before Windows 10 showed bare
    LF as one long line; sha256sum -c reads CR LF lines as well."""
    return text.replace("\r\n", "\n").replace("\n", "\r\n").encode("ascii")


def signing_key():
    """The .pfx and its password, or None when signing was not asked for. A password set without
    a file, or a file without a password, is a mistake to name, not a reason to pack unsigned."""
    pfx, password = os.environ.get(SIGN_PFX), os.environ.get(SIGN_PASSWORD)
    if pfx is None and password is None:
        return None
    if not pfx:
        raise PackingError(f"{SIGN_PASSWORD} is set but {SIGN_PFX} is {'empty' if pfx == '' else 'not set'}: "
                           "name the .pfx file to sign with, or unset both to pack unsigned")
    if password is None:
        raise PackingError(f"{SIGN_PFX} is set but {SIGN_PASSWORD} is not: export the .pfx file's password "
                           "(export it empty for a file without one)")
    if not os.path.isfile(pfx):
        raise PackingError(f"{SIGN_PFX}={pfx}: no such file")
    return pfx, password


def sign(program, exe_name, key):
    """The exe signed with the key, or as it is when there is none."""
    if key is None:
        return program
    pfx, password = key
    with tempfile.TemporaryDirectory(prefix="zorvak-sign-") as folder:
        unsigned, signed = os.path.join(folder, exe_name), os.path.join(folder, "signed-" + exe_name)
        with open(unsigned, "wb") as f:
            f.write(program)
        # The password goes through a pipe that osslsigncode reads as a file (Debian 12's 2.5 cannot
        # read it from standard input), so it is on no command line and in no file. An empty one
        # cannot be read that way ("Failed to read password"), and on a command line it shows nothing.
        reading, writing = os.pipe()
        os.write(writing, password.encode())
        os.close(writing)
        given = ["-readpass", f"/dev/fd/{reading}"] if password else ["-pass", ""]
        try:
            result = subprocess.run(["osslsigncode", "sign", "-pkcs12", pfx] + given +
                                    ["-h", "sha256", "-n", SIGNED_DESCRIPTION, "-time", str(package_time()),
                                     "-in", unsigned, "-out", signed],
                                    pass_fds=(reading,), capture_output=True, text=True)
        finally:
            os.close(reading)
        if result.returncode != 0:
            raise PackingError(f"signing {exe_name} with {pfx} failed (a wrong {SIGN_PASSWORD}?):\n"
                               f"{result.stdout}{result.stderr}".rstrip())
        with open(signed, "rb") as f:
            return f.read()


def copyright_file(library, compiler):
    """The Debian copyright file of the package that holds the library the compiler links."""
    found = subprocess.run([compiler, f"-print-file-name={library}"], capture_output=True, text=True)
    path = os.path.realpath(found.stdout.strip()) if found.returncode == 0 else ""
    if not os.path.isabs(path) or not os.path.isfile(path):
        raise PackingError(f"{compiler} does not find {library}, so its licence notice cannot be packed")
    owner = subprocess.run(["dpkg", "-S", path], capture_output=True, text=True)
    if owner.returncode != 0:
        raise PackingError(f"no Debian package holds {path}, so {library}'s licence notice cannot be packed")
    package = owner.stdout.split(":")[0].split(",")[0].strip()
    notice = os.path.join(DOC_ROOT, package, "copyright")
    if not os.path.isfile(notice):
        raise PackingError(f"{notice} is missing: {library} is linked into the exe and its licence asks "
                           f"for its notice to go with it (reinstall {package} with its documentation)")
    return package, notice


def notices(compiler):
    """The licence texts of what the link took from the system, from the packages' own copyright
    files, so they follow the installed libraries rather than a copy that could go stale."""
    packages = {}
    for library, what in RUNTIME_LIBRARIES:
        package, notice = copyright_file(library, compiler)
        packages.setdefault(os.path.realpath(notice), (package, []))[1].append(f"{library} ({what})")
    parts = ["The exe is linked statically: besides the program's own code it contains these\n"
             "libraries, under the licences below (the Debian packages' copyright files, as\n"
             "installed where it was built).\n"]
    parts += [f"  {package}: {', '.join(libraries)}\n" for package, libraries in packages.values()]
    for notice, (package, libraries) in packages.items():
        with open(notice, encoding="utf-8") as f:
            text = f.read()
        parts.append(f"\n\n{'=' * 78}\n{package}: {', '.join(libraries)}\n{'=' * 78}\n\n{text}")
    return UTF8_BOM + "".join(parts).replace("\r\n", "\n").replace("\n", "\r\n").encode("utf-8")


def readme(version):
    with open(README_TEMPLATE, encoding="ascii") as f:
        return crlf(f.read().replace("@ZORVAK_IMAGE_VERSION@", version))


def package_name(version, revision, dirty):
    return f"zorvak8-upgrade-{version}{f'-r{revision}' if revision else ''}{'-dirty' if dirty else ''}.zip"


def make_package(exe, version, folder, compiler, revision=0):
    """Writes the zip and returns its path and its entries. Whatever stands under the names it
    would write goes first, so that a run that fails leaves nothing to be taken for its result."""
    os.makedirs(folder, exist_ok=True)
    for dirty in (False, True):
        for stale in (package_name(version, revision, dirty), package_name(version, revision, dirty) + ".part"):
            if os.path.lexists(os.path.join(folder, stale)):
                os.remove(os.path.join(folder, stale))
    dirty = tree_is_dirty()
    key = signing_key()
    with open(exe, "rb") as f:
        program = f.read()
    exe_name = os.path.basename(exe)
    program = sign(program, exe_name, key)
    contents = [(exe_name, program), (README_NAME, readme(version)), (NOTICES_NAME, notices(compiler))]
    sums = crlf("".join(f"{hashlib.sha256(data).hexdigest()}  {name}\n" for name, data in contents))
    contents.append((SUMS_NAME, sums))
    path = os.path.join(folder, package_name(version, revision, dirty))
    date_time = time.gmtime(package_time())[:6]
    with zipfile.ZipFile(path + ".part", "w") as archive:
        for name, data in contents:
            entry = zipfile.ZipInfo(name, date_time)
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.create_system = 3  # Unix, so that the mode below counts; Windows reads none of it
            entry.external_attr = ENTRY_MODE << 16
            archive.writestr(entry, data, compresslevel=9)
    os.replace(path + ".part", path)
    return path, contents


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--revision", type=int, default=0, help="the program's revision for this image")
    parser.add_argument("--check-tree", action="store_true",
                        help="only check that the tree may be packed, before a build that would be wasted")
    if "--check-tree" in sys.argv[1:]:
        try:
            tree_is_dirty(warn=False)
        except PackingError as error:
            sys.exit(f"make_release.py: {error}")
        return
    parser.add_argument("--compiler", required=True, help="the compiler that linked EXE")
    parser.add_argument("exe")
    parser.add_argument("version")
    parser.add_argument("outdir")
    arguments = parser.parse_args()
    if not 0 <= arguments.revision <= 65535:
        parser.error(f"revision {arguments.revision} is not from 0 to 65535")
    try:
        path, contents = make_package(arguments.exe, arguments.version, arguments.outdir, arguments.compiler,
                                      arguments.revision)
    except PackingError as error:
        sys.exit(f"make_release.py: {error}\nNo package written.")
    signed = "signed" if os.environ.get(SIGN_PFX) else "not signed"
    print(f"The zip holds ({signed}):")
    for name, data in contents:
        print(f"    {hashlib.sha256(data).hexdigest()}  {name}")
    print(f"Release package ({signed}); publish its SHA-256 beside it:")
    with open(path, "rb") as f:
        print(f"{hashlib.sha256(f.read()).hexdigest()}  {os.path.abspath(path)}")


if __name__ == "__main__":
    main()
