#!/usr/bin/env python3
"""Runs the Win32 serial channel test under Wine on a pty mapped to COM5; this script is the
device: it answers "HELLO" with a fixed pattern and checks that the later "BYE" arrives."""
import os
import pty
import select
import sys
import termios
import threading

sys.path.insert(0, os.path.dirname(__file__))
import rig  # noqa: E402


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
        self.received = b""
        self.stopping = False

    def run(self):
        while not self.stopping:
            ready, _, _ = select.select([self.master], [], [], 0.1)
            if not ready:
                continue
            try:
                data = os.read(self.master, 4096)
            except OSError:
                continue
            before = self.received
            self.received += data
            if b"HELLO\r\n" in self.received and b"HELLO\r\n" not in before:
                os.write(self.master, pattern())


def main():
    peer = Peer()
    peer.start()
    try:
        with rig.WineSession("serial") as session:
            session.map_ports({5: peer.path})
            exe = os.path.join(rig.windows_build(), "tests", "wine", "serial_channel_win32_test.exe")
            result = session.run_wine([exe, "COM5", "COM7"], timeout=120)
            print(result.stdout)
            ok = result.returncode == 0
            rig.wait_for(lambda: b"BYE\r\n" in peer.received or None, 10, "BYE on the pty")
            if peer.received != b"Y:020000040000FA\r\nHELLO\r\nBYE\r\n":
                print(f"FAIL the device received {peer.received!r}")
                ok = False
            return 0 if ok else 1
    finally:
        peer.stopping = True
        peer.join(timeout=5)


if __name__ == "__main__":
    sys.exit(main())
