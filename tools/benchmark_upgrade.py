#!/usr/bin/env python3
"""Times a complete upgrade of the simulated handset by the real program under Wine and prints
figures (a benchmark, not a test: it checks only that the run succeeded).

    benchmark_upgrade.py    (after scripts/build.sh)"""
import os
import statistics
import sys
import time

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "wine"))
import rig  # noqa: E402

LINES = 5283
PACING_FLOOR_S = 2 * LINES * 0.015
WIRE_TIME_S = 130.0  # the image's 743,735 bytes at 57,600 baud, 10 bits a byte


def main():
    with rig.WineSession("benchmark") as session:
        sim = session.simulator()
        session.map_ports({5: sim.pty})
        program = session.start(os.path.join(rig.windows_build(), "zorvak8-upgrade.exe"))
        session.wait_window(rig.has_control(111), 120, "the question")
        cpu_at_question = rig.process_usage(program.pid)[2]
        session.click(111)
        yes = time.monotonic()
        session.wait_window(rig.has_control(113), 900, "the success screen")
        elapsed = time.monotonic() - yes
        cpu_upload = rig.process_usage(program.pid)[2] - cpu_at_question
        session.click(113)
        code = session.wait_exit(program, 60)
        sim.stop()
        report = sim.report()
    times = report["line_times_ms"]
    gaps = [b - a for a, b in zip(times, times[1:])]
    print(f"exit code                         {code}")
    print(f"lines received / damaged          {report['image_lines']} / {report['bad_lines']}")
    print(f"Yes to success screen             {elapsed:.1f} s (polled every 0.3 s)")
    print(f"  / pacing floor 2 x {LINES} x 15 ms  {elapsed / PACING_FLOOR_S:.3f}  ({PACING_FLOOR_S:.1f} s)")
    print(f"  / wire time at 57,600 baud      {elapsed / WIRE_TIME_S:.3f}  ({WIRE_TIME_S:.1f} s)")
    print(f"gap between lines at the handset  median {statistics.median(gaps):.0f} ms, largest {max(gaps)} ms")
    print(f"program CPU time during upload    {cpu_upload:.1f} s ({100 * cpu_upload / elapsed:.1f}% of one core)")
    return 0 if code == 0 and report["image_lines"] == LINES and report["bad_lines"] == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
