#!/usr/bin/env python3
"""What the program costs while it scans for a handset that is not there, against a minimal Win32
program doing the scan's least per-tick work (tools/minimal_scan_win32.cpp): both under Wine in
one prefix with the same ports, a silent device on COM1 and every other port absent, each for a
while on its own, in alternating rounds. Prints the CPU share of each (user and system time of
its Wine process over the window, from /proc/PID/stat), of the wineserver meanwhile, the ratio
of the two programs and the load average (a benchmark, not a test).

    benchmark_idle_scan.py [--seconds 30] [--rounds 2] [--thread-per-open] [--earlier EXE]
                           [--listed N]                                 (after scripts/build.sh)

--thread-per-open adds the minimal program with a thread started for each open attempt;
--earlier adds another build of the program (say, of an earlier commit) to the same rounds;
--listed lists COM50 onwards, N ports that are not there, in the system's list of serial ports,
so that the program reads N names at the start of every pass and tries N more ports (the minimal
program does neither).

COM1 is the machine's /dev/ttyS0 where Wine finds one (Wine gives it the lowest free COM number,
so mapping another device there would only push it to COM2), else a silent simulated device."""
import argparse
import os
import statistics
import sys
import time

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "wine"))
import rig  # noqa: E402

MINIMAL_CAPTION = "Minimal port scan"
# Start-up is left out of the figures: the window is up and has scanned for this long first.
SETTLE_S = 3.0
UART = "/dev/ttyS0"


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def wineserver_pid(session):
    """The wineserver of the session's prefix: its working folder is named after the prefix's
    device and inode."""
    info = os.stat(session.prefix)
    wanted = f"server-{info.st_dev:x}-{info.st_ino:x}"
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.path.basename(os.readlink(f"/proc/{entry}/cwd")) == wanted:
                with open(f"/proc/{entry}/comm") as f:
                    if f.read().strip().startswith("wineserver"):
                        return int(entry)
        except OSError:
            continue
    return None


def mapped_ports(session):
    dosdevices = os.path.join(session.prefix, "dosdevices")
    return {int(e[3:]): os.readlink(os.path.join(dosdevices, e)) for e in os.listdir(dosdevices)
            if e.startswith("com") and e[3:].isdigit()}


def measure(session, label, args, caption, seconds):
    process = session.start(*args)
    try:
        session.wait_window(lambda w: True, 120, f"the window of {label}", which=caption)
        time.sleep(SETTLE_S)
        server = wineserver_pid(session)
        started = time.monotonic()
        cpu_before = cpu_seconds(process.pid)
        server_before = cpu_seconds(server) if server else 0.0
        time.sleep(seconds)
        cpu = cpu_seconds(process.pid) - cpu_before
        server_cpu = (cpu_seconds(server) - server_before) if server else float("nan")
        wall = time.monotonic() - started
        rig.expect(process.poll() is None, f"{label} ended during the measurement")
    finally:
        if process.poll() is None:
            process.kill()
        process.wait()
    load = os.getloadavg()[0]
    share = 100 * cpu / wall
    print(f"  {label:<28} {share:5.2f} % of a core   wineserver {100 * server_cpu / wall:5.2f} %"
          f"   load {load:.2f}", flush=True)
    return share, load


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--thread-per-open", action="store_true")
    parser.add_argument("--earlier", metavar="EXE")
    parser.add_argument("--listed", type=int, default=0, metavar="N")
    options = parser.parse_args()

    minimal = os.path.join(rig.windows_build(), "tools", "minimal_scan.exe")
    contenders = [("the program", [rig.program()], rig.WINDOW),
                  ("minimal program", [minimal], MINIMAL_CAPTION)]
    if options.earlier:
        contenders.append(("the earlier program", [os.path.abspath(options.earlier)], rig.CAPTION))
    if options.thread_per_open:
        contenders.append(("minimal, thread per open", [minimal, "--thread-per-open"], MINIMAL_CAPTION))
    shares = {label: [] for label, _, _ in contenders}
    loads = []
    with rig.WineSession("benchmark-idle") as session:
        if os.path.exists(UART):
            session.map_ports({})
        else:
            session.map_ports({1: session.simulator("--behaviour", "silent").pty})
        for number in range(rig.FIRST_LISTED_PORT, rig.FIRST_LISTED_PORT + options.listed):
            session.list_port(number)
        if options.listed:
            print(f"listed, not there: COM{rig.FIRST_LISTED_PORT} to COM{rig.FIRST_LISTED_PORT + options.listed - 1}")
        ports = mapped_ports(session)
        print(f"ports: {', '.join(f'COM{n} -> {path}' for n, path in sorted(ports.items()))}; "
              f"{options.seconds:.0f} s each, load before {os.getloadavg()[0]:.2f}", flush=True)
        rig.expect(1 in ports, "Wine made no COM1")
        if sorted(ports) != [1]:
            print("note: Wine found more serial devices than COM1; both programs see the same ports, but the "
                  "figures are not those of a scan with COM1 alone", flush=True)
        for round_number in range(options.rounds):
            print(f"round {round_number + 1}", flush=True)
            # Alternate the order so that neither always runs first after a change of load.
            order = contenders if round_number % 2 == 0 else list(reversed(contenders))
            for label, args, caption in order:
                share, load = measure(session, label, args, caption, options.seconds)
                shares[label].append(share)
                loads.append(load)

    program_share = statistics.mean(shares["the program"])
    minimal_share = statistics.mean(shares["minimal program"])
    print("mean CPU share:")
    for label, values in shares.items():
        print(f"  {label:<28} {statistics.mean(values):5.2f} %")
    print(f"ratio program / minimal: {program_share / minimal_share:.2f}")
    if options.earlier:
        print(f"ratio earlier program / minimal: {statistics.mean(shares['the earlier program']) / minimal_share:.2f}")
    print(f"load average (1 min) during the runs: {min(loads):.2f} to {max(loads):.2f} on {os.cpu_count()} CPUs")


if __name__ == "__main__":
    main()
