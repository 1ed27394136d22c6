"""Runs the built norb tool as a subprocess, as a user would."""
import fcntl
import os
import pty
import re
import shutil
import socket
import struct
import subprocess
import tempfile
import termios
import unittest

# The command that starts the tool: NORB_TOOL, after the program that runs it when there
# is one (NORB_TOOL_RUNNER: Wine for the Windows build).
TOOL = [runner for runner in [os.environ.get("NORB_TOOL_RUNNER")] if runner] + [os.environ["NORB_TOOL"]]
# The Linux build of the tool beside the Windows one (NORB_OTHER_TOOL, when the Windows
# suites run after a Linux build): the two must serve each other.
OTHER_TOOL = [os.environ["NORB_OTHER_TOOL"]] if os.environ.get("NORB_OTHER_TOOL") else None
# The Windows build under Wine: no pseudo-terminals, no POSIX signals but the Ctrl-C that
# Wine passes on as a console event, no device files.
WINDOWS = os.environ["NORB_TOOL"].lower().endswith(".exe")


def run(*args, timeout=120, cwd=None, input=None, tool=TOOL):
    return subprocess.run([*tool, *map(str, args)], capture_output=True, text=True, timeout=timeout, cwd=cwd,
                          input=input)


def run_on_terminal(*args, columns=None, timeout=120, cwd=None):
    """Runs the tool with stderr on a pseudo-terminal (of that many columns when given);
    returns (exit code, what the terminal got)."""
    master, slave = pty.openpty()
    if columns:
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    process = subprocess.Popen([*TOOL, *map(str, args)], stdout=subprocess.DEVNULL, stderr=slave, cwd=cwd)
    os.close(slave)
    output = b""
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError:  # the last writer is gone
            break
        if not chunk:
            break
        output += chunk
    os.close(master)
    return process.wait(timeout=timeout), output.decode()


def local_join(folder, name):
    """The tool's name for name in a local folder: joined with the platform's separator."""
    return folder + ("\\" if WINDOWS else "/") + name


def free_port():
    """A port nothing listens on (bound and released at once)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Server:
    """`norb serve ROOT` with options, on an ephemeral loopback port unless they say otherwise;
    fingerprint is its certificate's (None with --plain)."""

    def __init__(self, root, *options, preexec_fn=None, env=None, tool=TOOL):
        options = list(map(str, options))
        defaults = [[name, value] for name, value in (("--port", "0"), ("--bind", "127.0.0.1")) if name not in options]
        arguments = [word for pair in defaults for word in pair] + options
        self.process = subprocess.Popen([*tool, "serve", root, *arguments], stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, preexec_fn=preexec_fn, env=env)
        self.fingerprint = None
        for line in self.process.stdout:
            match = re.search(r"^serving .* on ([\d.]+):(\d+), ", line)
            if match:
                break
        else:
            self.process.kill()
            raise AssertionError("serve did not start: " + self.process.stderr.read())
        self.port = int(match.group(2))
        self.address = "127.0.0.1:%d" % self.port
        self.line = line
        if ", TLS" in line:
            self.fingerprint = re.search(r"^certificate (SHA256:[0-9a-f]{64})$", self.process.stdout.readline()).group(1)

    def wait_for_line(self, pattern):
        for line in self.process.stdout:
            if re.search(pattern, line):
                return line
        raise AssertionError("serve ended before printing " + pattern)

    def stop(self):
        """Ctrl-C; returns (exit code, rest of stdout, stderr)."""
        if self.process.poll() is None:
            self.process.send_signal(2)
        out, err = self.process.communicate(timeout=60)
        return self.process.returncode, out, err

    def kill(self):
        self.process.kill()
        self.process.communicate(timeout=60)


def set_environment(case, name, value):
    """Sets (or, with None, unsets) a variable of the environment the tool runs in, until
    the test ends."""
    old = os.environ.get(name)
    if value is None:
        os.environ.pop(name, None)
    else:
        os.environ[name] = value
    case.addCleanup(lambda: os.environ.pop(name, None) if old is None else os.environ.__setitem__(name, old))


class ToolCase(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="norb-tool-test-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        # Each test has a configuration folder of its own (certificate, known servers),
        # and no token from the caller's environment.
        self.config = self.path("config")
        set_environment(self, "NORB_CONFIG_DIR", self.config)
        set_environment(self, "NORB_TOKEN", None)

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)

    def assertOk(self, result):
        self.assertEqual(result.returncode, 0, "stdout: %s\nstderr: %s" % (result.stdout, result.stderr))

    def assertFails(self, result, pattern, code=None):
        """A failure is a non-zero exit and exactly one line on stderr."""
        self.assertNotEqual(result.returncode, 0, result.stdout)
        if code is not None:
            self.assertEqual(result.returncode, code, result.stderr)
        lines = result.stderr.strip().splitlines()
        self.assertEqual(len(lines), 1, result.stderr)
        self.assertRegex(lines[0], "^norb: .*" + pattern)

    def serve(self, root, *options, preexec_fn=None, trusted=True, env=None, tool=TOOL):
        """A server the test stops at its end; trusted: its fingerprint is in the known-servers
        file, as when the user checked it on the first connection."""
        server = Server(root, *options, preexec_fn=preexec_fn, env=env, tool=tool)
        self.addCleanup(lambda: server.process.poll() is None and server.kill())
        if trusted and server.fingerprint:
            os.makedirs(self.config, exist_ok=True)
            with open(os.path.join(self.config, "known_servers"), "a") as known:
                known.write("%s %s\n" % (server.address, server.fingerprint))
        return server

    def tree(self, root, files):
        for name, data in files.items():
            write(os.path.join(root, name), data)

    def assertSameTree(self, expected, actual):
        def listing(root):
            found = {}
            for folder, _, names in os.walk(root):
                for name in names:
                    full = os.path.join(folder, name)
                    found[os.path.relpath(full, root)] = read(full)
            return found
        self.assertEqual(listing(expected), listing(actual))


def main():
    unittest.main(verbosity=2)
