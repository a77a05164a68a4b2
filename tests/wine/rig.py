"""Runs Windows programs under Wine for tests: a prefix and an Xvfb display of their own per
session, COM ports mapped to ptys, the handset simulator, and the probe that reads and presses
the window. Every wait polls against a deadline; every process started is ended by its id.

It is also the one harness of the Wine test scripts: the checks (expect, expect_eq), the
control ids and caption read from the program's own headers, the probe's name for the program's
window, the limits on growth of memory and descriptors, and the tail (main) that runs a named case
and prints PASS or FAIL."""
import csv
import fcntl
import glob
import io
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import types

ENV_BUILD = "ZORVAK_WINDOWS_BUILD_DIR"
ENV_NATIVE = "ZORVAK_NATIVE_BUILD_DIR"
ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

# How much a running program may grow over a scenario: past the start-up's own allocations
# nothing the program does should keep memory or descriptors.
MEMORY_GROWTH_LIMIT_KB = 8 * 1024
DESCRIPTOR_GROWTH_LIMIT = 4

# The longest one probe may take: a Wine process started on a loaded machine, a window that
# answers within the 2 s each of the probe's sent messages waits.
PROBE_TIMEOUT_S = 30
# How long the title bar's close may take to reach the window: enough for two probes whose start
# failed or timed out under load, each of which is run again.
CLOSE_POST_DEADLINE_S = 2 * PROBE_TIMEOUT_S

# Wine's own fonts (Debian's fonts-wine: Marlett, Tahoma and others). Debian's Wine 8 does not
# load them from its data folder, only from a prefix's own Fonts folder, so every prefix gets links
# to them; without Marlett the title bar's close box shows a letter "r".
WINE_FONTS = "/usr/share/wine/fonts"


class RigError(AssertionError):
    pass


def _read_source(path):
    with open(os.path.join(ROOT, path)) as f:
        return f.read()


def _control_ids():
    """The ControlId enumeration of the dialog seam, so no script spells an id as a number."""
    body = re.search(r"enum ControlId[^{]*\{(.*?)\};", _read_source("ui/main_dialog.h"), re.S).group(1)
    return {name: int(value) for name, value in re.findall(r"(\w+)\s*=\s*(\d+)", body)}


ID = types.SimpleNamespace(**_control_ids())
CAPTION = re.search(r'kDialogCaption = "([^"]*)"', _read_source("ui/fixed_window.h")).group(1)
# The probe's name for the window of the program (its full build or the one with the small image):
# found by its process, since the caption names the handset's port once it is found.
PROGRAM_NAME = "zorvak8-upgrade"
WINDOW = f"program:{PROGRAM_NAME}"


def port_window(port):
    """The probe's name for the window of the program that has found the handset on COMport."""
    return f"{WINDOW}:COM{port}"


def port_caption(port):
    """The caption of a window that has found the handset on COMport."""
    return f"COM{port} -{CAPTION}"
FIRST_LISTED_PORT = int(re.search(r"kFirstListedPort = (\d+);", _read_source("serial/listed_ports.h")).group(1))


# The upgrade record: one CSV file per user, in the user's local application data.
RECORD_FOLDER = ("AppData", "Local", "Veltrane", "Zorvak-8 Upgrade")
RECORD_HEADER = ["question shown", "run ended", "port", "handset version", "image version", "outcome", "lines sent",
                 "lines in image", "reason"]
# A time of the record: local, with the offset in force.
RECORD_TIME = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$")


def record_folder(session):
    """The record's folder in the session's prefix (the folder may not exist yet)."""
    users = [u for u in glob.glob(os.path.join(session.prefix, "drive_c", "users", "*"))
             if os.path.basename(u) != "Public"]
    expect_eq(len(users), 1, f"users of the prefix {users}")
    return os.path.join(users[0], *RECORD_FOLDER)


def record_path(session):
    return os.path.join(record_folder(session), "upgrades.csv")


def record_bytes(session):
    path = record_path(session)
    if not os.path.exists(path):
        return b""
    with open(path, "rb") as f:
        return f.read()


def record_rows(session):
    """The record's lines after its header, each as a dict by column; checks that every line ends
    in CR LF, the header comes first, and every time carries its offset."""
    data = record_bytes(session)
    if not data:
        return []
    expect(data.endswith(b"\r\n") and data.count(b"\n") == data.count(b"\r\n"),
           f"the record's lines do not all end in CR LF: {data[-200:]!r}")
    rows = list(csv.reader(io.StringIO(data.decode("ascii"), newline="")))
    expect_eq(rows[0], RECORD_HEADER, "the record's header")
    lines = [dict(zip(RECORD_HEADER, row)) for row in rows[1:]]
    for line in lines:
        expect_eq(len(line), len(RECORD_HEADER), f"columns of {line}")
        for column in ("question shown", "run ended"):
            expect(RECORD_TIME.match(line[column]), f"{column} {line[column]!r} is not a local time with its offset")
    return lines


def expect(condition, message):
    if not condition:
        raise RigError(message)


def expect_eq(actual, wanted, what):
    if actual != wanted:
        raise RigError(f"{what}: got {actual!r}, wanted {wanted!r}")


def controls(window):
    """The window's controls as the probe read them, by id."""
    return {c["id"]: c for c in window["controls"]}


def upload_position(window):
    """The upload bar's position, or -1 while the window has no upload bar."""
    bar = controls(window).get(ID.UploadProgressBar)
    return bar["position"] if bar else -1


def program(small=False):
    """The program, or its build with the small test image."""
    if small:
        return os.path.join(windows_build(), "tests", "wine", "zorvak8-upgrade-small.exe")
    return os.path.join(windows_build(), "zorvak8-upgrade.exe")


def image(small=False):
    path = os.path.join(ROOT, "tests", "wine", "data", "small.hex") if small else \
        os.path.join(ROOT, "resources", "firmware.hex")
    with open(path, "rb") as f:
        return f.read()


def _serial_constant(name):
    return int(re.search(name + r" = (\d+);", _read_source("serial/serial_channel_win32.cpp")).group(1))


def longest_write_ms(small=False):
    """How long the window's thread may legitimately wait on one write of the image: the program
    bounds each write by its own time on the wire (the longest line, at the port's rate), times a
    factor, plus a constant, and never beyond a cap. A window that answers later than this was held
    by something other than a write."""
    baud = int(re.search(r"kBaudRate = (\d+);", _read_source("serial/serial_channel.h")).group(1))
    longest = max(len(line) + 2 for line in image(small).split(b"\r\n"))
    wire_ms = -(-longest * _serial_constant("kBitsPerByteAsSet") * 1000 // baud)
    bound = _serial_constant("kWriteTimeoutFactor") * wire_ms + _serial_constant("kWriteTimeoutConstantInMs")
    return min(bound, _serial_constant("kWriteBoundCapInMs"))


def image_lines(small, count):
    """The first count lines of the image, each with its CR LF, as the handset should get them."""
    return b"".join(line + b"\r\n" for line in image(small).split(b"\r\n")[:count])


class UsageWatch:
    """Memory and descriptors of a running program, against what it held when the watch began."""

    def __init__(self, pid):
        self.pid = pid
        self.baseline = process_usage(pid)[:2]

    def check(self):
        rss, descriptors, _ = process_usage(self.pid)
        expect(rss - self.baseline[0] <= MEMORY_GROWTH_LIMIT_KB,
               f"memory grew from {self.baseline[0]} to {rss} KiB")
        expect(descriptors - self.baseline[1] <= DESCRIPTOR_GROWTH_LIMIT,
               f"descriptors grew from {self.baseline[1]} to {descriptors}")
        return {"rss_kb": [self.baseline[0], rss], "fds": [self.baseline[1], descriptors]}


def main(cases, in_session=False):
    """The tail of every Wine test script. cases: name -> function, run as named on the command
    line (a single function needs no name). With in_session each gets a WineSession of its own.
    A case may return figures, which are printed. Exits 0 on PASS, 1 on FAIL, 2 on bad usage.
    --list prints the names of the cases, one a line (nothing for a single function): the build
    asks each script for them, so a case added to a script runs without touching the build."""
    if sys.argv[1:] == ["--list"]:
        for name in ([] if callable(cases) else cases):
            print(name)
        sys.exit(0)
    if callable(cases):
        name, case = os.path.basename(sys.argv[0]).split(".")[0], cases
    elif len(sys.argv) == 2 and sys.argv[1] in cases:
        name, case = sys.argv[1], cases[sys.argv[1]]
    else:
        print(f"usage: {os.path.basename(sys.argv[0])} --list|" + "|".join(cases))
        sys.exit(2)
    started = time.monotonic()
    try:
        if in_session:
            with WineSession(name) as session:
                figures = case(session)
        else:
            figures = case()
    except (RigError, subprocess.TimeoutExpired, subprocess.CalledProcessError) as error:
        print(f"FAIL {name}: {error}")
        sys.exit(1)
    if figures:
        print("figures:", json.dumps(figures))
    print(f"PASS {name} in {time.monotonic() - started:.1f} s")
    sys.exit(0)


def cases_named(prefix, namespace):
    """The functions of a script whose names start with prefix, by the rest of their names."""
    return {name[len(prefix):]: f for name, f in namespace.items() if name.startswith(prefix) and callable(f)}


def wait_for(condition, timeout, what, period=0.2):
    """Polls condition() until it returns something true; returns that or raises after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise RigError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(period)


def has_control(control_id):
    """A condition on a window read by the probe: it holds the control with that id."""
    return lambda window: any(c["id"] == control_id for c in window["controls"])


def screen_shown(window):
    """A condition on a window read by the probe: one of its screens is up. The window, its
    title and its picture exist a moment before the first screen's controls do; and with a
    handset on a low port the first screen may give way to the question before a probe on a
    loaded machine (several seconds each) reads it."""
    return any(c["id"] not in (ID.TitleLabel, ID.LogoImage) for c in window["controls"])


def readline(stream, timeout, what):
    """One line from a child's pipe, or RigError if none comes in time (the child may hang)."""
    ready, _, _ = select.select([stream], [], [], timeout)
    if not ready:
        raise RigError(f"no line from {what} within {timeout} s")
    return stream.readline()


def process_usage(pid):
    """Resident memory (KiB), open file descriptors and CPU seconds of a Linux process."""
    with open(f"/proc/{pid}/status") as f:
        rss = next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    cpu = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    return rss, len(os.listdir(f"/proc/{pid}/fd")), cpu


def windows_build():
    return os.environ.get(ENV_BUILD) or os.path.join(os.path.dirname(__file__), "..", "..", "build", "windows")


def native_build():
    return os.environ.get(ENV_NATIVE) or os.path.join(os.path.dirname(__file__), "..", "..", "build", "native")


def _template_prefix(base_env):
    """An initialised prefix, made once per build folder and copied for every session."""
    template = os.path.join(windows_build(), "wine-template")
    done = os.path.join(template, ".ready")
    with open(template + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)  # sessions started in parallel make it once
        if not os.path.exists(done):
            _make_template(template, base_env)
        _link_wine_fonts(template)
    return template


def _link_wine_fonts(prefix):
    fonts = os.path.join(prefix, "drive_c", "windows", "Fonts")
    os.makedirs(fonts, exist_ok=True)
    for name in sorted(os.listdir(WINE_FONTS)) if os.path.isdir(WINE_FONTS) else []:
        link = os.path.join(fonts, name)
        if not os.path.lexists(link):
            os.symlink(os.path.join(WINE_FONTS, name), link)


def _make_template(template, base_env):
    shutil.rmtree(template, ignore_errors=True)
    env = dict(base_env, WINEPREFIX=template)
    subprocess.run(["wineboot", "-i"], env=env, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=300)
    subprocess.run(["wineserver", "-w"], env=env, check=True, timeout=120)
    open(os.path.join(template, ".ready"), "w").close()


class Simulator:
    """handset_sim on a pty; the report and transcript are read after stop()."""

    def __init__(self, folder, *options):
        stem = tempfile.mktemp(prefix="handset-", dir=folder)
        self.transcript_path = stem + ".transcript"
        self.report_path = stem + ".json"
        self.process = subprocess.Popen(
            [os.path.join(native_build(), "handset_sim"), "--transcript", self.transcript_path,
             "--report", self.report_path, *options],
            stdout=subprocess.PIPE, text=True)
        try:
            self.pty = readline(self.process.stdout, 30, "the handset simulator").strip()
        except RigError:
            self.stop()
            raise
        if not self.pty.startswith("/dev/"):
            self.stop()
            raise RigError("handset simulator gave no pty")

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self.process.stdout:
            self.process.stdout.close()

    def report(self):
        """The simulator's summary: written as the port is opened and closed, and at its end."""
        with open(self.report_path) as f:
            return json.load(f)

    def wait_closed(self, timeout=10):
        """Waits until the simulator has seen the program let go of the port it had opened."""
        def closed():
            try:
                report = self.report()
            except (OSError, ValueError):
                return None
            return report if report["opens"] >= 1 and not report["open_at_end"] else None
        return wait_for(closed, timeout, "the simulator to see the port closed", period=0.1)

    def transcript(self):
        with open(self.transcript_path, "rb") as f:
            return f.read()


# What the probe itself exits with when it ran: posted (0), usage (2), no window (3), no such
# control (4), a post that failed (5), several windows (6). Any other code is Wine's, from a probe
# that never ran.
PROBE_OWN_EXIT_CODES = (2, 3, 4, 5, 6)
# How often a probe that never ran is started.
PROBE_START_TRIES = 3
# How long Wine's mount manager may take to list the mapped ports once the server has started.
LISTING_TIMEOUT_S = 60
# Frames of each thread shown when a window never came.
BACKTRACE_FRAMES = 12


class WineSession:
    def __init__(self, name, desktop=None, display=None, dpi=None):
        """desktop: "WIDTHxHEIGHT" runs every program in a Wine virtual desktop of that size,
        which draws window frames (there is no window manager), for screenshots. display: an X
        display to show the programs on instead of a private Xvfb. dpi: the screen's DPI (the
        prefix's LogPixels), taken when map_ports next starts the server; None keeps Wine's 96."""
        self.desktop = desktop
        self.dpi = dpi
        self.folder = tempfile.mkdtemp(prefix=f"{name}-", dir=windows_build())
        self.processes = []
        self.simulators = []
        self.last_probe = "no probe ran"
        base = dict(os.environ, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        self.xvfb = None
        self.env = base
        try:
            if display:
                self.display = display
            else:
                self._start_display()
            self.env = dict(base, DISPLAY=self.display)
            template = _template_prefix(self.env)
            self.prefix = os.path.join(self.folder, "prefix")
            shutil.copytree(template, self.prefix, symlinks=True)
            self.env["WINEPREFIX"] = self.prefix
        except BaseException:
            self.close()
            raise

    def _start_display(self):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
        if not number:
            raise RigError("Xvfb did not start")
        self.display = ":" + number

    # ---- serial ports -------------------------------------------------------------------------

    def map_ports(self, mapping):
        """COM number -> device path; every earlier mapping of the prefix is cleared."""
        self.stop_server()
        dosdevices = os.path.join(self.prefix, "dosdevices")
        for entry in os.listdir(dosdevices):
            if entry.startswith("com"):
                os.unlink(os.path.join(dosdevices, entry))
        lines = ["REGEDIT4", "", "[-HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]", "",
                 "[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]"]
        for number, path in sorted(mapping.items()):
            lines.append(f'"COM{number}"="{path}"')
        if self.desktop:
            lines += ["", "[HKEY_CURRENT_USER\\Software\\Wine\\Explorer]", '"Desktop"="Default"',
                      "", "[HKEY_CURRENT_USER\\Software\\Wine\\Explorer\\Desktops]", f'"Default"="{self.desktop}"']
        if self.dpi:
            # Read by each Wine process as it starts; the server is stopped below, so the program
            # under test and Wine's own services all start with it.
            lines += ["", "[HKEY_CURRENT_USER\\Control Panel\\Desktop]", f'"LogPixels"=dword:{self.dpi:08x}']
        reg = os.path.join(self.folder, "ports.reg")
        with open(reg, "w") as f:
            f.write("\r\n".join(lines) + "\r\n")
        self.run_wine(["regedit", "/S", reg], timeout=120)
        self.stop_server()
        self.warm_up()

    SERIAL_DEVICE_MAP = "HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM"

    def listed_ports(self, including=()):
        """The system's list of serial ports as the program reads it: value name -> port name.
        Wine's mount manager fills it itself, from the mapped ports, as Wine's services start with
        the server, which may be after the first probe has answered: the list is read again until
        it exists and names every COM number in including."""
        last = {}

        def read():
            result = self.run_wine(["reg", "query", self.SERIAL_DEVICE_MAP])
            last["result"] = result
            if result.returncode != 0:
                return None
            listed = {}
            for line in result.stdout.splitlines():
                parts = line.split()
                if len(parts) == 3 and parts[1] == "REG_SZ":
                    listed[parts[0]] = parts[2]
            return listed if all(f"COM{n}" in listed.values() for n in including) else None
        try:
            return wait_for(read, LISTING_TIMEOUT_S, "the serial device map", period=0.5)
        except RigError as error:
            result = last.get("result")
            said = f"exit {result.returncode}: {result.stdout[-300:]} {result.stderr[-300:]}" if result else "no answer"
            raise RigError(f"{error} to list COM{list(including)}; reg query said {said}") from None

    def unlist_port(self, number):
        """Takes COMn out of the list while its mapping stays: a port no driver has registered."""
        for value, name in self.listed_ports(including=(number,)).items():
            if name == f"COM{number}":
                result = self.run_wine(["reg", "delete", self.SERIAL_DEVICE_MAP, "/v", value, "/f"])
                expect_eq(result.returncode, 0, f"reg delete of {value}")
        expect(f"COM{number}" not in self.listed_ports().values(), f"COM{number} is still listed")

    def list_port(self, number):
        """While programs run: COMn, mapped but taken out of the list, is listed again, as an
        adapter's driver lists its port when it is plugged in. Wine cannot make the port itself
        appear while its server runs: a dosdevices link made then is not found by QueryDosDeviceW,
        so the open fails; the port is mapped from the start and only its listing comes late."""
        result = self.run_wine(["reg", "add", self.SERIAL_DEVICE_MAP, "/v", f"\\Device\\Serial{number - 1}",
                                "/t", "REG_SZ", "/d", f"COM{number}", "/f"])
        expect_eq(result.returncode, 0, f"reg add of COM{number}")

    def warm_up(self):
        """Starts the server and Wine's own services before the program under test, so that the
        program and the first probe do not both wait on a server that is still starting."""
        self.probe("dump", "no such window", timeout=120)

    def simulator(self, *options):
        sim = Simulator(self.folder, *options)
        self.simulators.append(sim)
        return sim

    # ---- programs -----------------------------------------------------------------------------

    def run_wine(self, args, timeout=60):
        """Runs a Windows program to its end. Its output goes through files, not pipes: Wine
        processes that the program's start brings up may inherit a pipe and keep it open long
        after the program has ended, so waiting for the pipe's end could take a minute."""
        with tempfile.TemporaryFile(dir=self.folder) as out, tempfile.TemporaryFile(dir=self.folder) as err:
            process = subprocess.Popen(["wine", *args], env=self.env, stdout=out, stderr=err)
            try:
                code = process.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
                raise
            out.seek(0)
            err.seek(0)
            return subprocess.CompletedProcess(args, code, out.read().decode("utf-8", "replace"),
                                               err.read().decode("utf-8", "replace"))

    def start(self, exe, *args):
        # What Wine says of the program (a start that failed, a crash) is kept for a wait that
        # runs out; a file, not a pipe, which nothing would read meanwhile.
        with open(os.path.join(self.folder, f"program-{len(self.processes)}.err"), "wb") as err:
            process = subprocess.Popen(["wine", exe, *args], env=self.env, stdout=subprocess.DEVNULL, stderr=err)
        process.err_path = err.name
        self.processes.append(process)
        return process

    def probe(self, *args, timeout=PROBE_TIMEOUT_S):
        """The probe's answer. One whose Wine process never ran the probe (an exit code the probe
        never gives: Wine failed to start it on a loaded machine) did nothing, and is run again a
        few times before its answer is taken."""
        exe = os.path.join(windows_build(), "tests", "wine", "probe.exe")
        for attempt in range(PROBE_START_TRIES):
            result = self.run_wine([exe, *args], timeout=timeout)
            if result.returncode == 0 or result.returncode in PROBE_OWN_EXIT_CODES:
                break
            time.sleep(0.5)
        return result

    def watch(self, period_ms, count, which=WINDOW):
        """A probe watch run in the background (see Watch), begun once it has its first sample."""
        return Watch(self, period_ms, count, which)

    def window(self, which=WINDOW):
        """The window as the probe reads it, or None while it does not exist. Why the last
        read gave nothing is kept in last_probe, for the message of a wait that runs out."""
        started = time.monotonic()
        try:
            result = self.probe("dump", which, timeout=60)
        except subprocess.TimeoutExpired:
            self.last_probe = "the probe timed out after 60 s"
            return None
        took = f"{time.monotonic() - started:.1f} s"
        if result.returncode != 0:
            self.last_probe = f"exit {result.returncode} after {took}: {result.stdout.strip()[:200]} " \
                              f"{result.stderr.strip()[-200:]}"
            return None
        try:
            window = json.loads(result.stdout)
        except ValueError:
            self.last_probe = f"unreadable answer after {took}: {result.stdout[:200]!r}"
            return None
        self.last_probe = f"a window with controls {sorted(controls(window))} after {took}"
        return window

    def wait_window(self, condition, timeout, what, which=WINDOW):
        def check():
            w = self.window(which)
            return w if w is not None and condition(w) else None
        self.last_probe = "no probe ran"
        try:
            return wait_for(check, timeout, what, period=0.3)
        except RigError as error:
            raise RigError(f"{error}; the last probe read: {self.last_probe}; {self.programs_state()}") from None

    def programs_state(self):
        """What became of each program started, for a wait that ran out: a window that never came
        may belong to a program that ended, or to one that still runs without showing it; for
        one that runs, where its threads are."""
        states = []
        for process in self.processes:
            code = process.poll()
            state = f"pid {process.pid} " + ("running" if code is None else f"ended with {code}")
            # A row that starts a program itself (with its own log) keeps no stderr here.
            said = ""
            err_path = getattr(process, "err_path", None)
            if err_path:
                try:
                    with open(err_path, "rb") as f:
                        said = f.read().decode("utf-8", "replace").strip()
                except OSError:
                    pass
            states.append(state + (f" (Wine said: {said[-600:]})" if said else ""))
        text = "programs started: " + (", ".join(states) if states else "none")
        if any(process.poll() is None for process in self.processes):
            text += "\n" + self.program_backtraces()
        return text

    def program_backtraces(self):
        """Each thread of the programs under test as winedbg sees it, the top frames of each."""
        try:
            result = self.run_wine(["winedbg", "--command", "bt all"], timeout=120)
        except subprocess.TimeoutExpired:
            return "winedbg timed out"
        lines, keep, frames = [], False, 0
        for line in result.stdout.splitlines():
            if line.startswith("Backtracing for thread"):
                keep, frames = "zorvak8-upgrade" in line, 0
                if keep:
                    lines.append(line)
            elif keep and line.lstrip().startswith(("=>", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9")):
                frames += 1
                if frames <= BACKTRACE_FRAMES:
                    lines.append(line.strip()[:160])
        return "\n".join(lines) if lines else f"no thread of the program in winedbg's backtraces ({result.returncode})"

    def post_by_probe(self, what, args, deadline, fails_at_once):
        """Runs the probe with args until it posts (exit 0) and returns its result. A probe that
        did not post (its Wine process failed to start or timed out under load, or it found the
        window not yet as wanted) is run again until the deadline; one that did is never repeated,
        so a message the program drops still fails the test that waits for its effect.
        fails_at_once(result) gives the message of an answer that ends the tries, or None."""
        attempts = []
        give_up = time.monotonic() + deadline
        while True:
            try:
                result = self.probe(*args)
                if result.returncode == 0:
                    if attempts:
                        print(f"note: {what} went in at probe {len(attempts) + 1}; before it: {attempts}")
                    return result
                outcome = f"exit {result.returncode}: {result.stdout.strip()[:200]} {result.stderr.strip()[-200:]}"
                message = fails_at_once(result)
                if message:
                    raise RigError(f"{message}: {outcome}; probes before: {attempts}")
            except subprocess.TimeoutExpired:
                outcome = "the probe timed out"
            attempts.append(outcome)
            if time.monotonic() > give_up:
                raise RigError(f"{what} never reached the window in {deadline} s; probes: {attempts}")
            time.sleep(0.2)

    def click(self, control_id, which=WINDOW, deadline=CLOSE_POST_DEADLINE_S):
        """BM_CLICK posted to the control by the probe, tried again as post_by_probe says; a probe
        that ran and found no window or no such control, or could not post, fails it at once."""
        self.post_by_probe(f"the click on {control_id}", ("click", which, str(control_id)), deadline,
                           lambda r: f"click on {control_id} failed" if r.returncode in PROBE_OWN_EXIT_CODES else None)

    def close_box(self, process, which=WINDOW, deadline=CLOSE_POST_DEADLINE_S):
        """The title bar's close, posted to the window by the probe and tried again as
        post_by_probe says, also while no window is found and the program still runs; returns
        the probe's report. Raises RigError, with every attempt, if the close never went in."""
        result = self.post_by_probe(
            "the close box", ("close", which), deadline,
            lambda r: f"no window to close: the program had ended with {process.returncode}"
            if r.returncode == 3 and process.poll() is not None else None)
        return json.loads(result.stdout.strip().splitlines()[-1])

    def screenshot(self, path):
        subprocess.run(["import", "-display", self.display, "-window", "root", path], check=True,
                       env=self.env, timeout=60)

    def wait_exit(self, process, timeout):
        try:
            return process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            # Whether the program still shows its window (it missed or refused what should have
            # ended it) or has let it go and is stuck on its way out tells where to look.
            window = self.window()
            shown = "still shows its window" if window is not None else "has no window any more"
            try:
                with open(f"/proc/{process.pid}/stat") as f:
                    state = f.read().rsplit(")", 1)[1].split()[0]
            except OSError:
                state = "?"
            raise RigError(f"program did not exit within {timeout} s; it {shown} (process state {state})")

    # ---- teardown -----------------------------------------------------------------------------

    def stop_server(self):
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True, timeout=60)
        subprocess.run(["wineserver", "-w"], env=self.env, capture_output=True, timeout=60)

    def close(self):
        for sim in self.simulators:
            sim.stop()
        if "WINEPREFIX" in self.env:
            try:
                self.stop_server()
            except subprocess.TimeoutExpired:
                pass
        for process in self.processes:
            if process.poll() is None:
                process.kill()
            process.wait()
        if self.xvfb is not None:
            self.xvfb.terminate()
            try:
                self.xvfb.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()
                self.xvfb.wait()
        if os.environ.get("ZORVAK_KEEP_SESSIONS") != "1":
            shutil.rmtree(self.folder, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


class Watch:
    """probe watch in the background: count samples of the window period_ms apart. It has taken
    its first sample by the time the constructor returns, so what the test does next is watched
    from before it happened; finish() waits for the last sample and returns them all."""

    def __init__(self, session, period_ms, count, which=WINDOW):
        self.path = tempfile.mktemp(prefix="watch-", suffix=".jsonl", dir=session.folder)
        self.count = count
        exe = os.path.join(windows_build(), "tests", "wine", "probe.exe")
        with open(self.path, "wb") as out:
            self.process = subprocess.Popen(["wine", exe, "watch", which, str(period_ms), str(count)], env=session.env,
                                            stdout=out, stderr=subprocess.DEVNULL)
        session.processes.append(self.process)
        wait_for(lambda: self.samples() or self.process.poll() is not None, 60, "the watch's first sample",
                 period=0.05)
        expect(self.samples(), f"the watch ended with {self.process.returncode} before its first sample")

    def samples(self):
        """Every whole sample written so far."""
        with open(self.path, "rb") as f:
            text = f.read().decode("utf-8", "replace")
        return [json.loads(line) for line in text.split("\n")[:-1] if line.startswith("{")]

    def finish(self, timeout):
        try:
            code = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise RigError(f"the watch did not end within {timeout} s") from None
        expect_eq(code, 0, "probe watch")
        return self.samples()


def close_and_stop_upload(session, process, how="close"):
    """Closes the window during the upload (the close box, or "wmclose" as another program does),
    answers Yes to the question that then comes, and checks the program ends with 0."""
    if how == "close":
        session.close_box(process)
    else:
        expect_eq(session.probe(how, WINDOW).returncode, 0, f"probe {how}")

    def asked():
        result = session.probe("question", WINDOW)
        return result.returncode == 0 and json.loads(result.stdout).get("asked")

    wait_for(asked, 30, "the question on closing during the upload")
    expect_eq(session.probe("answer", WINDOW, "yes").returncode, 0, "answering Yes to the question")
    expect_eq(session.wait_exit(process, 60), 0, "exit code after stopping the upload")

