#!/usr/bin/env python3
"""Runs one Win32 test program from the cross build in a Wine session of its own and exits
with its exit code.   run_in_wine.py PROGRAM [ARGS...]   (PROGRAM relative to the build)"""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
import rig  # noqa: E402


def main():
    with rig.WineSession(os.path.basename(sys.argv[1]).split(".")[0]) as session:
        session.map_ports({})
        result = session.run_wine([os.path.join(rig.windows_build(), sys.argv[1]), *sys.argv[2:]], timeout=300)
        print(result.stdout, end="")
        return result.returncode


if __name__ == "__main__":
    sys.exit(main())
