"""norb serial list, norb serial cat (on a pseudo-terminal), norb adapters."""
import os
import pty
import select
import signal
import subprocess
import termios
import tty
import unittest

from toolcase import TOOL, WINDOWS, ToolCase, main, run


class SerialTest(ToolCase):
    def test_list_runs(self):
        result = run("serial", "list")
        self.assertOk(result)
        for line in result.stdout.splitlines():
            self.assertRegex(line, r"^\S+ +/dev/\S+ ")

    @unittest.skipIf(WINDOWS, "the port is a pseudo-terminal, which a Windows program cannot open as a serial port")
    def test_cat_copies_what_arrives_until_ctrl_c(self):
        master, slave = pty.openpty()
        tty.setraw(master)
        name = os.ttyname(slave)
        process = subprocess.Popen([*TOOL, "serial", "cat", name, "--baud", "9600"], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        message = b"hello from the device\n"
        received = b""
        # The port may drop what arrives before it is open: say it again until it shows.
        while message not in received:
            os.write(master, message)
            ready, _, _ = select.select([process.stdout], [], [], 1.0)
            if ready:
                received += os.read(process.stdout.fileno(), 4096)
            self.assertIsNone(process.poll(), process.stderr.read() if process.poll() is not None else "")
        process.send_signal(signal.SIGINT)
        out, err = process.communicate(timeout=30)
        self.assertEqual(process.returncode, 0, err)
        self.assertEqual(err, b"")
        termios.tcflush(master, termios.TCIFLUSH)

    def test_cat_of_a_missing_port(self):
        self.assertFails(run("serial", "cat", self.path("ttyNONE")), "cannot open serial port")


class AdaptersTest(ToolCase):
    def test_loopback_is_listed(self):
        result = run("adapters")
        self.assertOk(result)
        lines = result.stdout.splitlines()
        self.assertEqual(lines[0].split(), ["NAME", "TYPE", "MAC", "IPV4", "UP"])
        for line in lines[1:]:
            self.assertRegex(line, r"^\S+ +(ethernet|wireless|other) +[0-9a-f:]{17} +\d+\.\d+\.\d+\.\d+ +(yes|no)$")
        # Windows lists no loopback adapter.
        if not WINDOWS:
            self.assertTrue(any(line.split()[0] == "lo" and line.split()[3] == "127.0.0.1" for line in lines[1:]),
                            result.stdout)


if __name__ == "__main__":
    main()
