#!/usr/bin/env python3
"""What the packer packs from: a committed tree packs under the release's name (with a warning when
the commit has no tag); a changed or untracked file, or no git checkout at all, stops it with a
message that names the cause and leaves no zip, not even an earlier one, under the release's name;
ZORVAK_ALLOW_DIRTY=1 packs such a tree under a name that says it was dirty."""
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "wine"))
from exe_contents_test import SMALL_BUILD_VERSION  # noqa: E402
import packer  # noqa: E402
import rig  # noqa: E402

CLEAN, DIRTY = f"zorvak8-upgrade-{SMALL_BUILD_VERSION}.zip", f"zorvak8-upgrade-{SMALL_BUILD_VERSION}-dirty.zip"


def modify(tree):
    with open(os.path.join(tree, "resources", "release-readme.txt.in"), "a") as f:
        f.write("changed after the commit\n")


def add_untracked(tree):
    open(os.path.join(tree, "scripts", "forgotten.py"), "w").close()


def add_ignored(tree):
    with open(os.path.join(tree, ".gitignore"), "w") as f:
        f.write("build/\n")
    packer.git(tree, "add", ".gitignore")
    packer.git(tree, "commit", "-q", "-m", "Ignore the build")
    packer.git(tree, "tag", "-f", "v-test")
    os.makedirs(os.path.join(tree, "build"))
    open(os.path.join(tree, "build", "leftover.o"), "w").close()


def remove_git(tree):
    shutil.rmtree(os.path.join(tree, ".git"))


# name, tagged, change to the tree, ZORVAK_ALLOW_DIRTY, zip expected (None: refused), words the
# packer must say on stderr
CASES = [
    ("tagged and clean", True, None, None, CLEAN, []),
    ("clean, no tag", False, None, None, CLEAN, ["warning", "no tag"]),
    ("ignored file only", True, add_ignored, None, CLEAN, []),
    ("tracked file changed", True, modify, None, None, ["uncommitted", "release-readme.txt.in", "ZORVAK_ALLOW_DIRTY"]),
    ("untracked file", True, add_untracked, None, None, ["uncommitted", "forgotten.py"]),
    ("not a git checkout", True, remove_git, None, None, ["not a git checkout"]),
    ("changed, allowed", True, modify, "1", DIRTY, ["warning", "-dirty"]),
    ("untracked, allowed only by 1", True, add_untracked, "yes", None, ["uncommitted"]),
]


def main():
    exe = os.path.join(rig.windows_build(), "tests", "wine", "zorvak8-upgrade-small.exe")
    failures = []
    with tempfile.TemporaryDirectory(prefix="zorvak-release-tree-") as folder:
        for number, (name, tagged, change, allow, expected, words) in enumerate(CASES):
            tree = os.path.join(folder, f"tree{number}")
            script = packer.committed_tree(tree, tag="v-test" if tagged else None)
            if change:
                change(tree)
            out = os.path.join(folder, f"out{number}")
            # An earlier package under both names, as a previous run would have left it.
            os.makedirs(out)
            for earlier in (CLEAN, DIRTY):
                with open(os.path.join(out, earlier), "w") as f:
                    f.write("an earlier package")
            env = {key: value for key, value in os.environ.items() if not key.startswith("ZORVAK_")}
            if allow is not None:
                env["ZORVAK_ALLOW_DIRTY"] = allow
            result = subprocess.run(packer.command(script, exe, SMALL_BUILD_VERSION, out), env=env,
                                    capture_output=True, text=True, timeout=300)
            left = sorted(os.listdir(out))
            problems = []
            if expected is None and (result.returncode == 0 or left):
                problems.append(f"not refused: exit {result.returncode}, left {left}")
            if expected is not None and (result.returncode != 0 or left != [expected]):
                problems.append(f"exit {result.returncode}, left {left}, not [{expected}]")
            if expected in left and os.path.getsize(os.path.join(out, expected)) < 1000:
                problems.append(f"{expected} is the earlier file, not a new package")
            problems += [f"does not say {word!r}" for word in words if word not in result.stderr]
            if not any("warning" in word for word in words) and "warning" in result.stderr:
                problems.append("warns")
            print(f"{name}: {'ok' if not problems else '; '.join(problems)}")
            if problems:
                print("    " + result.stderr.strip().replace("\n", "\n    "))
            failures += [f"{name}: {problem}" for problem in problems]
    rig.expect(not failures, f"{len(failures)} checks failed")


if __name__ == "__main__":
    rig.main(main)
