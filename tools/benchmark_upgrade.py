#!/usr/bin/env python3
"""Times a complete upgrade of the simulated handset by the real program under Wine, once with
the handset taking the program's bytes the moment the pty hands them over and once at the speed
of a real 57,600 baud line, and prints each run's figures against the floors that the 15 ms tick
and the line allow (a benchmark, not a test: it checks only that each run succeeded).

    benchmark_upgrade.py [--models pty,wire]    (after scripts/build.sh)
    benchmark_upgrade.py --bench 1,2,4 [--models pty] [--small]

--bench runs a bench instead: for each count, as many simulated handsets and as many programs side
by side in one prefix (one prefix for the whole run), all clicked Yes at once when all ask. It
prints each upload, on its handset's clock, against its floor (the pacing floor of 2 ticks a line,
with the four commands and the erase), and the whole bench, from the first upload's first "Y" to
the last upload's last line, against one upload alone in the same run (the bench of 1, run first
whether asked for or not). It fails unless every handset got the image exactly and every program
ended with 0. --small uses the program with the small test image.

The floors, for the handset's programming delay and erase time as the simulator reports them:
  pacing floor    2 ticks a line: one to send it, one to see its "*";
  wire floor      every byte of the upload at 10 bits a byte, back to back;
  combined floor  for each exchange, the tick that sends, then the whole ticks that the bytes'
                  time on the wire plus the handset's work take before the reply can be seen;
                  from the tick that sends the first "Y" to the tick that sends the last line,
                  in which the program declares success."""
import argparse
import concurrent.futures
import json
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


def image_line_sizes(path=IMAGE):
    """Bytes of each image line as the program writes it, CR LF included."""
    with open(path, "rb") as f:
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


# The simulator's defaults, which the bench keeps: programming a line, and the erase.
PROGRAM_MS = 3
ERASE_MS = 500
# The bench's ports: apart, so a scan passes over the others' ports on its way to its own.
BENCH_PORTS = (4, 6, 8, 10)
# Programs started at once on a loaded machine, each scanning from COM1 past the others' ports.
BENCH_FOUND_TIMEOUT_S = 300
# Looking at the transcripts costs the programs nothing: no Wine process is started for it. The
# simulator writes them through a buffer, so they show the upload's end only within a few KiB; the
# windows are looked at only from then on, each look starting a Wine process that the program must
# answer between its ticks.
TRANSCRIPT_POLL_S = 1.0
TRANSCRIPT_BUFFER_BYTES = 16 * 1024


def program_windows(session):
    """Caption of every window of the program, as the probe lists them."""
    result = session.probe("list", rig.WINDOW)
    if result.returncode != 0:
        return []
    return [w["caption"] for w in json.loads(result.stdout)["windows"]]


def run_bench(session, count, model, small):
    """count handsets and as many programs in the session's prefix. Returns, for each upload, when
    it began and ended on one clock (the first "Y" after Yes and the program's write of the last
    line, on the handset's clock moved onto time.monotonic()), and whether it ended well."""
    _, options = MODELS[model]
    ports = BENCH_PORTS[:count]
    sims, started_at = {}, {}
    for port in ports:
        sims[port] = session.simulator(*options)
        # handset_sim's clock starts as it prints its pty, which Simulator has just read.
        started_at[port] = time.monotonic()
    session.map_ports({port: sim.pty for port, sim in sims.items()})
    programs = [session.start(rig.program(small)) for _ in ports]
    rig.wait_for(lambda: sorted(program_windows(session)) == sorted(rig.port_caption(p) for p in ports),
                 BENCH_FOUND_TIMEOUT_S, f"{count} windows to find their handsets", period=1.0)
    for port in ports:
        session.wait_window(rig.has_control(rig.ID.YesButton), 120, f"the question on COM{port}",
                            which=rig.port_window(port))
    load_before = os.getloadavg()[0]
    cpu_before = [rig.process_usage(p.pid)[2] for p in programs]
    # All at once, each click a Wine process of its own: one after another they would start the
    # uploads a second or more apart on a loaded machine, and the bench would time the clicks.
    with concurrent.futures.ThreadPoolExecutor(len(ports)) as clicks:
        list(clicks.map(lambda port: session.click(rig.ID.YesButton, which=rig.port_window(port)), ports))
    nearly = len(b"YYEYP" + rig.image(small)) - TRANSCRIPT_BUFFER_BYTES
    rig.wait_for(lambda: all(os.path.getsize(sims[p].transcript_path) >= nearly for p in ports), 3600,
                 "every handset to receive nearly the whole image", period=TRANSCRIPT_POLL_S)
    for port in ports:
        session.wait_window(rig.has_control(rig.ID.OkButton), 600, f"success on COM{port}",
                            which=rig.port_window(port))
    load = (load_before, os.getloadavg()[0])
    cpu = sum(rig.process_usage(p.pid)[2] for p in programs) - sum(cpu_before)
    for port in ports:
        session.click(rig.ID.OkButton, which=rig.port_window(port))
    codes = [session.wait_exit(p, 60) for p in programs]
    uploads = {}
    for port, sim in sims.items():
        sim.stop()
        report = sim.report()
        begin = started_at[port] + report["command_times_ms"][1] / 1000
        end = started_at[port] + report["line_written_ms"][-1] / 1000
        ok = sim.transcript() == b"YYEYP" + rig.image(small) and report["bad_lines"] == 0
        uploads[port] = (begin, end, ok)
    return uploads, codes, load, cpu


def bench(counts, model, small):
    sizes = image_line_sizes(os.path.join(ROOT, "tests", "wine", "data", "small.hex") if small else IMAGE)
    pacing = 2 * len(sizes) * TICK_S
    # The same span as an upload is timed over, from the first "Y" after Yes: the four commands and
    # the erase too, which matter only for the small image.
    floor = combined_floor_s(sizes, BAUD if model == "wire" else 0, PROGRAM_MS / 1000, ERASE_MS / 1000, TICK_S)
    ok = True
    alone = None
    print(f"== bench, {MODELS[model][0]}, {'small' if small else 'full'} image ({len(sizes)} lines), "
          f"one prefix, on {os.cpu_count()} CPUs")
    print(f"floor of one upload: pacing, 2 ticks a line, {pacing:.1f} s; with the commands and the "
          f"{ERASE_MS} ms erase, {floor:.1f} s")
    with rig.WineSession(f"benchmark-bench-{model}") as session:
        for count in [1] + [c for c in counts if c != 1]:
            uploads, codes, load, cpu = run_bench(session, count, model, small)
            times = {port: end - begin for port, (begin, end, _) in uploads.items()}
            whole = max(e for _, e, _ in uploads.values()) - min(b for b, _, _ in uploads.values())
            stagger = max(b for b, _, _ in uploads.values()) - min(b for b, _, _ in uploads.values())
            if count == 1:
                alone = whole
            good = all(code == 0 for code in codes) and all(u[2] for u in uploads.values())
            ok = ok and good
            if count not in counts:
                print(f"-- one upload alone: {alone:.1f} s, floor {floor:.1f} s ({alone / floor:.3f} x), "
                      f"load average {load[0]:.1f} to {load[1]:.1f}")
                continue
            print(f"-- {count} handset{'s' if count > 1 else ''}: load average {load[0]:.1f} at Yes, "
                  f"{load[1]:.1f} at the end; programs' CPU time {cpu:.1f} s; "
                  f"{'all exact, exit codes 0' if good else f'FAILED: exit codes {codes}'}")
            for port, took in sorted(times.items()):
                print(f"   COM{port}: upload {took:.1f} s, floor {floor:.1f} s ({took / floor:.3f} x)")
            print(f"   whole bench {whole:.1f} s (Yes clicks {stagger:.1f} s apart), "
                  f"one upload alone {alone:.1f} s: {whole / alone:.3f} x; "
                  f"slowest upload {max(times.values()) / alone:.3f} x alone")
    return ok


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--models", default=None, help="comma-separated: pty, wire (default: both; "
                        "pty with --bench)")
    parser.add_argument("--bench", default=None, help="comma-separated numbers of handsets, up to 4")
    parser.add_argument("--small", action="store_true", help="with --bench: the small test image")
    args = parser.parse_args()
    if args.bench:
        counts = [int(c) for c in args.bench.split(",")]
        if any(c < 1 or c > len(BENCH_PORTS) for c in counts):
            parser.error(f"--bench takes 1 to {len(BENCH_PORTS)} handsets")
        models = (args.models or "pty").split(",")
        return 0 if all([bench(counts, model, args.small) for model in models]) else 1
    models = (args.models or "pty,wire").split(",")
    sizes = image_line_sizes()
    ok = True
    for model in models:
        ok = figures(*run(model), sizes) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
