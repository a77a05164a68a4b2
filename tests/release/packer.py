"""The release packer as the release tests run it: from a committed copy of itself and the readme,
so that it packs the same way whether or not the working tree it comes from has uncommitted
changes, and with the compiler that linked the Windows build."""
import glob
import os
import re
import shutil
import subprocess
import sys

ROOT = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "wine"))
import rig  # noqa: E402

PACKER_FILES = ["scripts/make_release.py", "resources/release-readme.txt.in"]
COMMIT_TIME = "@1767225600 +0000"  # 2026-01-01: any fixed time, so two checkouts pack alike


def git(tree, *arguments):
    env = dict(os.environ, GIT_AUTHOR_DATE=COMMIT_TIME, GIT_COMMITTER_DATE=COMMIT_TIME)
    subprocess.run(["git", "-C", tree, "-c", "user.name=Release test", "-c", "user.email=test@invalid",
                    "-c", "init.defaultBranch=main", "-c", "commit.gpgsign=false", "-c", "tag.gpgsign=false"]
                   + list(arguments), env=env, check=True, capture_output=True)


def committed_tree(folder, tag=None):
    """A git checkout in folder holding the packer and the readme, all committed (and tagged)."""
    for name in PACKER_FILES:
        os.makedirs(os.path.join(folder, os.path.dirname(name)), exist_ok=True)
        shutil.copyfile(os.path.join(ROOT, name), os.path.join(folder, name))
    git(folder, "init", "-q")
    git(folder, "add", "-A")
    git(folder, "commit", "-q", "-m", "Release under test")
    if tag:
        git(folder, "tag", tag)
    return os.path.join(folder, "scripts", "make_release.py")


def compiler():
    """The C++ compiler of the Windows build: a toolchain file sets it, so the cache does not hold
    it, but CMake's record of the compiler it found does."""
    for found in sorted(glob.glob(os.path.join(rig.windows_build(), "CMakeFiles", "*", "CMakeCXXCompiler.cmake"))):
        with open(found) as f:
            named = re.search(r'^set\(CMAKE_CXX_COMPILER "([^"]+)"\)', f.read(), re.MULTILINE)
        if named:
            return named.group(1)
    raise rig.RigError(f"the Windows build in {rig.windows_build()} records no C++ compiler")


def command(packer, exe, version, outdir, revision=None):
    extra = ["--revision", str(revision)] if revision is not None else []
    return [sys.executable, packer, "--compiler", compiler()] + extra + [exe, version, outdir]
