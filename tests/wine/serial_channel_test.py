#!/usr/bin/env python3
"""Runs the Win32 serial channel test under Wine on a pty mapped to COM5; this script is the
device: it answers "HELLO" with a fixed pattern and checks that the later "BYE" arrives. COM6 is
a second pty whose open the preload shim makes slow in the test program's process; asked
"SLOW?", the device says whether anyone still holds COM6 open ("HELD") or not ("FREE"). COM8's
device lets go of its end of the line when it reads "DROP", as a pulled-out adapter does."""
import os
import pty
import select
import sys
import termios
import threading
import time

sys.path.insert(0, os.path.dirname(__file__))
import rig  # noqa: E402
from rig import expect, expect_eq  # noqa: E402

SLOW_OPEN_MS = 1500
# Then the write that shows the bound at 9,600 baud, and one for each row of a driver whose
# state cannot be read (or reports 1 baud); the ways out write nothing.
EXPECTED = b"Y:020000040000FA\r\nHELLO\r\nSLOW?\r\nBYE\r\n" + b":020000040000FA\r\n" * 5


def pattern():
    text = ""
    i = 0
    while len(text) < 5000:
        text += f"line {i}\r\n*\x00\xff"
        i += 1
    return text[:5000].encode("latin-1")


class Peer(threading.Thread):
    def __init__(self):
        super().__init__(daemon=True)
        self.master, self.slave = pty.openpty()
        attributes = termios.tcgetattr(self.slave)
        attributes[0] = attributes[1] = attributes[3] = 0  # raw: no translation, no echo
        termios.tcsetattr(self.slave, termios.TCSANOW, attributes)
        self.path = os.ttyname(self.slave)
        # The slow port's slave is let go at once, so that its master reports a hang-up exactly
        # while no one has the port open.
        self.slow_master, slow_slave = pty.openpty()
        self.slow_path = os.ttyname(slow_slave)
        os.close(slow_slave)
        # Kept open, so that the master reads no hang-up before the program opens the port.
        self.gone_master, self.gone_slave = pty.openpty()
        self.gone_path = os.ttyname(self.gone_slave)
        self.gone_received = b""
        self.received = b""
        self.stopping = False

    def slow_port_held(self):
        ready = select.poll()
        ready.register(self.slow_master, select.POLLIN)
        return not any(event & select.POLLHUP for _, event in ready.poll(0))

    def drop_on_request(self):
        try:
            self.gone_received += os.read(self.gone_master, 4096)
        except OSError:
            return
        if b"DROP\r\n" in self.gone_received:
            os.close(self.gone_master)
            self.gone_master = None

    def run(self):
        while not self.stopping:
            watched = [self.master] + ([self.gone_master] if self.gone_master is not None else [])
            ready, _, _ = select.select(watched, [], [], 0.1)
            if self.gone_master is not None and self.gone_master in ready:
                self.drop_on_request()
            if self.master not in ready:
                continue
            try:
                data = os.read(self.master, 4096)
            except OSError:
                continue
            before = self.received
            self.received += data
            if b"HELLO\r\n" in self.received and b"HELLO\r\n" not in before:
                os.write(self.master, pattern())
            if b"SLOW?\r\n" in self.received and b"SLOW?\r\n" not in before:
                os.write(self.master, b"HELD\r\n" if self.slow_port_held() else b"FREE\r\n")


def channel_under_wine():
    peer = Peer()
    peer.start()
    try:
        with rig.WineSession("serial") as session:
            session.map_ports({5: peer.path, 6: peer.slow_path, 8: peer.gone_path})
            # Beside the ports Wine lists itself: a virtual-port driver's own name, a number, and
            # a name too long for any port.
            for value, kind, data in (("\\Device\\VirtualPair0", "REG_SZ", "CNCA0"),
                                      ("\\Device\\Counter", "REG_DWORD", "57"),
                                      ("\\Device\\Long", "REG_SZ", "COM58" + "X" * 200)):
                added = session.run_wine(["reg", "add", session.SERIAL_DEVICE_MAP, "/v", value, "/t", kind, "/d", data,
                                          "/f"])
                expect_eq(added.returncode, 0, f"reg add of {value}")
            log = os.path.join(session.folder, "slow-open.log")
            session.env.update(LD_PRELOAD=os.path.join(rig.native_build(), "tests", "libslow_open_shim.so"),
                               ZORVAK_SLOW_PATH=peer.slow_path, ZORVAK_SLOW_PROCESS="serial_channel_win32_test",
                               ZORVAK_SLOW_MS=str(SLOW_OPEN_MS), ZORVAK_SLOW_LOG=log)
            exe = os.path.join(rig.windows_build(), "tests", "wine", "serial_channel_win32_test.exe")
            started = time.monotonic()
            result = session.run_wine([exe, "COM5", "COM7", "COM6", "COM8"], timeout=120)
            print(result.stdout)
            expect_eq(result.returncode, 0, "failed checks in the channel test")
            rig.wait_for(lambda: b"BYE\r\n" in peer.received or None, 10, "BYE on the pty")
            expect_eq(peer.received, EXPECTED, "bytes the device received")
            with open(log) as f:
                delays = f.read().splitlines()
            expect(len(delays) >= 3, f"the shim delayed {len(delays)} opens: {delays}")
            expect(peer.gone_master is None, f"COM8's device never let go; it read {peer.gone_received!r}")
            return {"seconds": round(time.monotonic() - started, 1), "slow_opens": len(delays)}
    finally:
        peer.stopping = True
        peer.join(timeout=5)


if __name__ == "__main__":
    rig.main(channel_under_wine)
