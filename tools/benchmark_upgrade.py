#!/usr/bin/env python3
"""Times a complete upgrade of the simulated handset by the real program under Wine, once with
the handset taking the program's bytes the moment the pty hands them over and once at the speed
of a real 57,600 baud line, and prints each run's figures against the floors that the 15 ms tick
and the line allow (a benchmark, not a test: it checks only that each run succeeded).

    benchmark_upgrade.py [--models pty,wire]    (after scripts/build.sh)

The floors, for the handset's programming delay and erase time as the simulator reports them:
  pacing floor    2 ticks a line: one to send it, one to see its "*";
  wire floor      every byte of the upload at 10 bits a byte, back to back;
  combined floor  for each exchange, the tick that sends, then the whole ticks that the bytes'
                  time on the wire plus the handset's work take before the reply can be seen;
                  from the tick that sends the first "Y" to the tick that sends the last line,
                  in which the program declares success."""
import argparse
import math
import os
import statistics
import sys
import time

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "wine"))
import rig  # noqa: E402

IMAGE = os.path.join(ROOT, "resources", "firmware.hex")
TICK_S = 0.015
# SetTimer on Windows rounds 15 ms up to the system timer's resolution, 1/64 s.
WINDOWS_TICK_S = 1 / 64
BAUD = 57600
BITS_PER_BYTE = 10  # 8N1
HANDSET_PORT = 5
SUCCESS_POLL_S = 10
# How late the simulator may write a reply and still count as on time.
HANDSET_SLACK_MS = 1.0
MODELS = {
    "pty": ("pty (bytes arrive at once)", ()),
    "wire": (f"wire speed ({BAUD:,} baud 8N1)", ("--line-rate", str(BAUD))),
}


def image_line_sizes():
    """Bytes of each image line as the program writes it, CR LF included."""
    with open(IMAGE, "rb") as f:
        return [len(line) + len(b"\r\n") for line in f.read().split(b"\r\n")[:-1]]


def wire_s(size, rate):
    return size * BITS_PER_BYTE / rate if rate else 0.0


def combined_floor_s(sizes, rate, program_s, erase_s, tick_s):
    def exchange(size, work_s):
        # The sending tick, then at least one more: a reply is seen no earlier than the next tick.
        return 1 + max(1, math.ceil((wire_s(size, rate) + work_s) / tick_s - 1e-9))

    ticks = exchange(1, 0) + exchange(1, erase_s) + exchange(1, 0) + exchange(1, 0)  # Y, E, Y, P
    ticks += sum(exchange(size, program_s) for size in sizes[:-1])
    return ticks * tick_s


def run(model):
    name, options = MODELS[model]
    with rig.WineSession(f"benchmark-{model}") as session:
        sim = session.simulator(*options)
        session.map_ports({HANDSET_PORT: sim.pty})
        program = session.start(os.path.join(rig.windows_build(), "zorvak8-upgrade.exe"))
        session.wait_window(rig.has_control(111), 120, "the question")
        cpu_at_question = rig.process_usage(program.pid)[2]
        session.click(111)
        yes = time.monotonic()
        load_before = os.getloadavg()[0]
        # Every look at the window starts a Wine process whose messages the program must answer
        # between its ticks: looking every 0.3 s, as the tests do, cost up to one line in ten a
        # tick of its own. So look seldom, and time the upload by the handset's clock.
        rig.wait_for(lambda: rig.has_control(113)(session.window() or {"controls": []}), 1800,
                     "the success screen", period=SUCCESS_POLL_S)
        elapsed = time.monotonic() - yes
        # The 5-minute figure at the end covers most of an upload.
        load = (load_before, os.getloadavg()[1])
        cpu_upload = rig.process_usage(program.pid)[2] - cpu_at_question
        session.click(113)
        code = session.wait_exit(program, 60)
        sim.stop()
        report = sim.report()
    return name, code, elapsed, cpu_upload, load, report


def figures(name, code, elapsed, cpu_upload, load, report, sizes):
    rate = report["line_rate_baud"]
    program_s = report["program_ms"] / 1000
    erase_s = report["erase_ms"] / 1000
    pacing = 2 * len(sizes) * TICK_S
    wire = wire_s(4 + sum(sizes), BAUD)
    combined = combined_floor_s(sizes, rate, program_s, erase_s, TICK_S)
    on_windows = combined_floor_s(sizes, rate, program_s, erase_s, WINDOWS_TICK_S)
    # The handset's own clock: from the first "Y" after Yes to the program's write of the last line.
    handset_s = (report["line_written_ms"][-1] - report["command_times_ms"][1]) / 1000
    times = report["line_times_ms"]
    gaps = [b - a for a, b in zip(times, times[1:])]
    # A line over its floor lost its tick either at the handset (the "*" went out later than its
    # wire time and programming allow) or in the program (the tick that sent the line ran late
    # enough that the tick two later came before the "*").
    written = report["line_written_ms"]
    acks = report["reply_written_ms"][1:]  # the first answers "P"
    over, handset_late = 0, 0
    for i, size in enumerate(sizes[:-1]):
        due_ms = 1000 * (wire_s(size - 1, rate) + program_s)
        allowed_ticks = 1 + max(1, math.ceil((wire_s(size, rate) + program_s) / TICK_S - 1e-9))
        if written[i + 1] - written[i] > (allowed_ticks + 0.5) * TICK_S * 1000:
            over += 1
            handset_late += acks[i] - written[i] > due_ms + HANDSET_SLACK_MS
    print(f"== {name}: handset programs a line in {report['program_ms']} ms, erases in {report['erase_ms']} ms; "
          f"load average {load[0]:.1f} at Yes, {load[1]:.1f} over the upload, on {os.cpu_count()} CPUs")
    print(f"exit code                             {code}")
    print(f"lines received / damaged              {report['image_lines']} / {report['bad_lines']}")
    print(f"Yes to success                        {handset_s:.1f} s (handset's clock: first Y to last line)")
    print(f"  success screen seen after           {elapsed:.1f} s (window looked at every {SUCCESS_POLL_S} s)")
    print(f"pacing floor (2 ticks a line)         {pacing:.1f} s")
    print(f"wire floor ({BAUD:,} baud, 10 bits)     {wire:.1f} s")
    print(f"combined floor                        {combined:.1f} s")
    print(f"measured / combined floor             {handset_s / combined:.3f}")
    print(f"gap between lines at the handset      median {statistics.median(gaps):.1f} ms, "
          f"largest {max(gaps):.1f} ms")
    print(f"lines that took a tick over the floor {over} ({100 * over / (len(sizes) - 1):.1f}%): "
          f"{handset_late} with the handset's \"*\" late, {over - handset_late} with the program's tick late")
    print(f"same floor with Windows' 15.6 ms tick {on_windows:.1f} s (+{100 * (on_windows / combined - 1):.1f}%)")
    print(f"program CPU time during upload        {cpu_upload:.1f} s ({100 * cpu_upload / handset_s:.1f}% of one core)")
    return code == 0 and report["image_lines"] == len(sizes) and report["bad_lines"] == 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--models", default="pty,wire", help="comma-separated: pty, wire")
    models = parser.parse_args().models.split(",")
    sizes = image_line_sizes()
    ok = True
    for model in models:
        ok = figures(*run(model), sizes) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
