#!/usr/bin/env python3
"""Soak benchmark of the real program under Wine: first it scans with no handset anywhere (a
silent device on COM3) for a while, then it upgrades a simulated handset several times over,
each time a fresh process. Prints memory, open handles and CPU share; with --check it fails when
memory or handles grow or the idle scan takes a noticeable share of the CPU.

    soak.py [--scan-seconds N] [--upgrades N] [--full-image] [--check]"""
import argparse
import os
import sys
import time

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "wine"))
import rig  # noqa: E402

from rig import ID  # noqa: E402

IDLE_CPU_LIMIT = 0.25


def grew(before, after):
    """Memory or descriptors grew past the limits that every Wine test holds the program to."""
    return (after[0] - before[0] > rig.MEMORY_GROWTH_LIMIT_KB
            or after[1] - before[1] > rig.DESCRIPTOR_GROWTH_LIMIT)


def scan_soak(seconds, problems):
    with rig.WineSession("soak-scan") as session:
        silent = session.simulator("--behaviour", "silent")
        session.map_ports({3: silent.pty})
        process = session.start(rig.program(small=True))
        session.wait_window(rig.has_control(ID.ScanProgressBar), 120, "the first screen")
        time.sleep(2)
        rss0, fds0, cpu0 = rig.process_usage(process.pid)
        started = time.monotonic()
        time.sleep(seconds)
        rss1, fds1, cpu1 = rig.process_usage(process.pid)
        wall = time.monotonic() - started
        share = (cpu1 - cpu0) / wall
        print(f"scanning {wall:.0f} s: memory {rss0} -> {rss1} KiB, open handles {fds0} -> {fds1}, "
              f"CPU {100 * share:.1f}% of one core")
        if grew((rss0, fds0), (rss1, fds1)):
            problems.append("memory or handles grew while scanning")
        if share > IDLE_CPU_LIMIT:
            problems.append(f"scanning took {100 * share:.1f}% of a core")
        session.click(ID.ExitButton)
        if session.wait_exit(process, 60) != 0:
            problems.append("Exit did not end with code 0")


def upgrade_soak(count, full, problems):
    with rig.WineSession("soak-upgrade") as session:
        for run in range(1, count + 1):
            sim = session.simulator()
            session.map_ports({5: sim.pty})
            process = session.start(rig.program(small=not full))
            session.wait_window(rig.has_control(ID.YesButton), 120, "the question")
            rss0, fds0, _ = rig.process_usage(process.pid)
            session.click(ID.YesButton)
            session.wait_window(rig.has_control(ID.OkButton), 900, "the success screen")
            rss1, fds1, cpu = rig.process_usage(process.pid)
            session.click(ID.OkButton)
            code = session.wait_exit(process, 60)
            sim.stop()
            report = sim.report()
            print(f"upgrade {run}: exit {code}, {report['image_lines']} lines, {report['bad_lines']} damaged; "
                  f"memory {rss0} -> {rss1} KiB, open handles {fds0} -> {fds1}, CPU {cpu:.1f} s")
            if code != 0 or report["bad_lines"] or grew((rss0, fds0), (rss1, fds1)):
                problems.append(f"upgrade {run} failed or grew")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scan-seconds", type=int, default=600)
    parser.add_argument("--upgrades", type=int, default=3)
    parser.add_argument("--full-image", action="store_true")
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    problems = []
    scan_soak(args.scan_seconds, problems)
    upgrade_soak(args.upgrades, args.full_image, problems)
    for problem in problems:
        print("PROBLEM", problem)
    return 1 if problems and args.check else 0


if __name__ == "__main__":
    sys.exit(main())
