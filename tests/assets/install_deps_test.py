#!/usr/bin/env python3
"""scripts/install-deps.sh, run on a fresh Debian, installs everything the builds take from the
system: every file of the fuzz targets' link (libFuzzer's and the sanitizers' runtimes above all)
Wine's Marlett font, with which Wine draws the title bar's close box (without it the box shows a
letter "r"), and Liberation Sans, which Wine shows for the program's Arial at Arial's widths. apt-get installs the listed packages without their recommendations, so each
file's package must be listed or be a dependency of a listed one.

    install_deps_test.py ROOT
"""
import os
import shlex
import subprocess
import sys
import tempfile

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
FUZZ_COMPILER = "clang++"
FUZZ_SANITIZERS = "-fsanitize=fuzzer,address,undefined"
# Files that no link line names but the program's runs need.
OTHER_FILES = {"Wine's Marlett font (the close box)": "/usr/share/wine/fonts/marlett.ttf",
               "Liberation Sans (Arial's widths)": "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
               # The release's NOTICES.txt is made from the copyright files of the runtime's packages.
               "mingw-w64's runtime and winpthreads' notices": "/usr/share/doc/mingw-w64-x86-64-dev/copyright",
               "GCC's runtime libraries' notices": "/usr/share/doc/gcc-mingw-w64-base/copyright"}


def listed_packages():
    """The script's package list, as bash reads it (comments and line breaks dropped)."""
    script = os.path.join(ROOT, "scripts", "install-deps.sh")
    program = f'eval "$(sed -n "/^packages=(/,/^)/p" {shlex.quote(script)})"; printf "%s\\n" "${{packages[@]}}"'
    return subprocess.run(["bash", "-c", program], capture_output=True, text=True, check=True).stdout.split()


def installed_with(packages):
    """Every package apt-get install --no-install-recommends brings along with these."""
    output = subprocess.run(["apt-cache", "depends", "--recurse", "--no-recommends", "--no-suggests", "--no-conflicts",
                             "--no-breaks", "--no-replaces", "--no-enhances"] + packages,
                            capture_output=True, text=True, check=True).stdout
    names = {line.strip() for line in output.splitlines() if line and not line.startswith(" ")}
    # A virtual package stands for whichever package provides it; apt-cache names the providers.
    names |= {line.strip() for line in output.splitlines() if line.startswith("    ")}
    return {name.split(":")[0] for name in names if not name.startswith("<")}


def fuzz_link_files(folder):
    """The files that the fuzz targets' link reads from the system, as the compiler driver names them."""
    output = os.path.join(folder, "fuzz_target")
    source = os.path.join(folder, "empty.cpp")
    open(source, "w").close()
    driver = subprocess.run([FUZZ_COMPILER, FUZZ_SANITIZERS, "-###", source, "-o", output],
                            capture_output=True, text=True, check=True).stderr
    link = shlex.split(driver.strip().splitlines()[-1])
    files = [os.path.normpath(arg) for arg in link[1:] if arg.startswith("/") and os.path.splitext(arg)[1] in (".a", ".o")]
    return {os.path.basename(path): path for path in files if not path.startswith(("/tmp", folder))}


def owner(path):
    """The Debian package that holds the file, trying the names a merged /usr gives it."""
    candidates = [path, os.path.realpath(path)]
    candidates += [candidate[4:] if candidate.startswith("/usr/") else "/usr" + candidate for candidate in candidates]
    for candidate in candidates:
        found = subprocess.run(["dpkg", "-S", candidate], capture_output=True, text=True)
        if found.returncode == 0:
            return found.stdout.split(":")[0].split(",")[0].strip()
    return None


def main():
    listed = listed_packages()
    installed = installed_with(listed)
    with tempfile.TemporaryDirectory() as folder:
        needed = fuzz_link_files(folder)
    needed.update(OTHER_FILES)
    failures = []
    if not any("fuzzer" in name for name in needed):
        failures.append(f"the fuzz link names no libFuzzer runtime: {sorted(needed)}")
    for what, path in sorted(needed.items()):
        package = owner(path)
        if package is None:
            failures.append(f"{what}: no installed package holds {path}")
        elif package not in installed:
            failures.append(f"{what}: {path} comes from {package}, which install-deps.sh does not install")
        else:
            print(f"{path}: {package}")
    for failure in failures:
        print("FAIL", failure)
    print(f"{len(needed)} files, {len(listed)} packages listed ({len(installed)} with their dependencies), "
          f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
