"""norb serve, norb pull, norb push."""
import glob
import hashlib
import os
import pty
import re
import signal
import socket
import ssl
import stat
import subprocess
import sys
import threading
import time
import unittest

from toolcase import OTHER_TOOL, TOOL, WINDOWS, ToolCase, free_port, local_join, main, read, run, set_environment, write

SAMPLE = {
    "top.txt": "top\n",
    "empty.txt": "",
    "sub/inner.bin": bytes(range(256)) * 5000,
    "sub/deeper/last.txt": "last\n",
}


class RemoteTest(ToolCase):
    def setUp(self):
        super().setUp()
        self.root = self.path("served")
        self.tree(os.path.join(self.root, "tree"), SAMPLE)
        write(os.path.join(self.root, "tree", ".hidden"), "stays behind")
        self.server = self.serve(self.root, "--writable")
        self.local = self.path("local")
        os.makedirs(self.local)

    def test_pull_file_and_folder(self):
        result = run("pull", self.server.address, "tree/sub/inner.bin", self.local)
        self.assertOk(result)
        self.assertEqual(read(os.path.join(self.local, "inner.bin")), SAMPLE["sub/inner.bin"])
        self.assertRegex(result.stdout, r"^pulled 1 file, ")

        result = run("pull", self.server.address, "tree", self.local)
        self.assertOk(result)
        self.assertRegex(result.stdout, r"^pulled 4 files, ")
        self.tree(self.path("expected"), SAMPLE)
        self.assertSameTree(self.path("expected"), os.path.join(self.local, "tree"))

    def test_pull_of_the_whole_root_to_a_new_folder(self):
        self.assertOk(run("pull", self.server.address, ".", self.path("copy")))
        self.tree(self.path("expected", "tree"), SAMPLE)
        self.assertSameTree(self.path("expected"), self.path("copy"))

    def test_push_file_and_folder(self):
        source = self.path("upload")
        self.tree(source, SAMPLE)
        self.assertOk(run("push", self.server.address, os.path.join(source, "top.txt"), "tree/sub"))
        self.assertEqual(read(os.path.join(self.root, "tree", "sub", "top.txt")), b"top\n")

        result = run("push", self.server.address, source, ".")
        self.assertOk(result)
        self.assertRegex(result.stdout, r"^pushed 4 files, ")
        self.assertSameTree(source, os.path.join(self.root, "upload"))

        self.assertOk(run("push", self.server.address, source, "renamed"))
        self.assertSameTree(source, os.path.join(self.root, "renamed"))

    def test_paths_past_the_limit_are_named_and_fail_the_copy(self):
        deep = "/".join(["d" * 20] * 13)  # 272 characters below the top folder
        for root in (os.path.join(self.root, "tree"), self.path("upload")):
            write(os.path.join(root, deep, "deep.txt"), "deep")
            write(os.path.join(root, "top.txt"), "top")
        result = run("pull", self.server.address, "tree", self.path("pulled"))
        assert_ends_with_error(self, result, "1 of 5 files of tree did not arrive$")
        self.assertRegex(result.stderr, r"not copied: tree/d{20}(/d{20})*/d{20} \(its name cannot be a path here\)")
        self.assertEqual(read(self.path("pulled", "top.txt")), b"top")

        result = run("push", self.server.address, self.path("upload"), "pushed")
        assert_ends_with_error(self, result, "files of .*upload did not arrive$")
        self.assertIn("(its name cannot be a path here)", result.stderr)
        self.assertEqual(read(os.path.join(self.root, "pushed", "top.txt")), b"top")

    def test_a_tree_deeper_than_a_path_buffer_is_named_and_fails_the_copy(self):
        # 140 folders of one letter: each folder's path fits the wire until it does not, and
        # the listings on both sides must reach that far for the left-out file to be named.
        deep = "/".join(["d"] * 140)
        for root in (os.path.join(self.root, "tree"), self.path("upload")):
            write(os.path.join(root, deep, "deep.txt"), "deep")
            write(os.path.join(root, "top.txt"), "top")
        result = run("pull", self.server.address, "tree", self.path("pulled"))
        assert_ends_with_error(self, result, r"1 of \d+ files of tree did not arrive$")
        self.assertRegex(result.stderr, r"not copied: tree(/d)+ \(its name cannot be a path here\)")
        result = run("push", self.server.address, self.path("upload"), "pushed")
        assert_ends_with_error(self, result, r"1 of \d+ files of .*upload did not arrive$")
        self.assertIn("(its name cannot be a path here)", result.stderr)
        self.assertEqual(read(os.path.join(self.root, "pushed", "top.txt")), b"top")

    def test_leftover_temporary_files_are_not_copied_on(self):
        leftover = "FileCopy_aB3dE5gH7j.tmp"
        write(os.path.join(self.root, "tree", leftover), "partial")
        self.assertOk(run("pull", self.server.address, "tree", self.path("pulled")))
        self.assertFalse(os.path.exists(self.path("pulled", leftover)))
        write(self.path("pulled", leftover), "partial")
        self.assertOk(run("push", self.server.address, self.path("pulled"), "pushed"))
        self.assertFalse(os.path.exists(os.path.join(self.root, "pushed", leftover)))

    def test_refusals(self):
        write(os.path.join(self.local, "top.txt"), "mine")
        cases = [
            (["pull", self.server.address, "tree/top.txt", self.local], "already exists"),
            (["pull", self.server.address, "tree/none.txt", self.local], "remote tree/none.txt not found"),
            # Nothing outside the served folder can be reached.
            (["pull", self.server.address, "../" * 8 + "etc/passwd", self.local], "not found"),
            (["pull", self.server.address, "/etc/passwd", self.local], "not found"),
            (["push", self.server.address, self.path("none"), "."], "not found"),
            (["push", self.server.address, os.path.join(self.local, "top.txt"), "tree"], "already exists"),
            (["push", self.server.address, os.path.join(self.local, "top.txt"), "/tmp/escape.txt"], "failed"),
            (["pull", self.server.address, "tree", self.local, "--limit", "fast"], "invalid rate 'fast'"),
            (["pull", "127.0.0.1:99999", "tree", self.local], "invalid port"),
        ]
        for args, pattern in cases:
            with self.subTest(args=args):
                self.assertFails(run(*args), pattern)
        self.assertEqual(read(os.path.join(self.local, "top.txt")), b"mine")
        self.assertFalse(os.path.exists("/tmp/escape.txt") and read("/tmp/escape.txt") == b"mine")

    def test_unreachable_servers(self):
        for address in ("127.0.0.1:%d" % free_port(), "no-such-host.invalid:9750"):
            with self.subTest(address=address):
                self.assertFails(run("pull", address, "tree", self.local), "cannot connect to ")
                self.assertFails(run("push", address, self.local, "x"), "cannot connect to ")

    def test_serve_logs_connections_and_stops_on_ctrl_c(self):
        self.assertOk(run("pull", self.server.address, "tree/top.txt", self.local))
        code, out, err = self.server.stop()
        self.assertEqual(code, 0, err)
        self.assertRegex(out, r"client 127\.0\.0\.1:\d+ connected\nclient 127\.0\.0\.1:\d+ disconnected\nstopped\n")

    @unittest.skipIf(WINDOWS, "a file size limit (ulimit -f) is a POSIX notion")
    @unittest.skipIf("LLVM_PROFILE_FILE" in os.environ, "a coverage build's counter file must grow past the limit")
    def test_push_past_the_file_size_limit_leaves_serve_running(self):
        import resource
        limit = 1 << 20
        root = self.path("limited")
        os.makedirs(root)
        limited = self.serve(root, "--writable",
                             preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit)))
        source = self.path("big.bin")
        write(source, os.urandom(limit + 1000))
        result = run("push", limited.address, source, ".")
        self.assertIsNone(limited.process.poll(), "serve ended: " + str(limited.process.returncode))
        self.assertNotEqual(result.returncode, 0, result.stdout)
        self.assertOk(run("push", limited.address, os.path.join(self.root, "tree", "top.txt"), "."))
        self.assertEqual(read(os.path.join(root, "top.txt")), b"top\n")

    def test_serve_refusals(self):
        port = str(self.server.port)
        self.assertFails(run("serve", self.root, "--port", port, "--bind", "127.0.0.1"), "cannot listen on .*" + port)
        for address in ("localhost", "notanip", "1.2.3", "256.1.1.1"):
            self.assertFails(run("serve", self.root, "--bind", address), "--bind: .*" + address, code=2)

    def test_progress_lines_without_a_terminal(self):
        result = run("pull", self.server.address, "tree", self.local)
        self.assertOk(result)
        lines = result.stderr.splitlines()
        self.assertRegex(lines[-1], r"^pull tree: 1\.2 MiB / 1\.2 MiB, .*/s, in [\d.]+ m?s$")
        self.assertNotIn("\r", result.stderr)

    @unittest.skipIf(WINDOWS, "a pseudo-terminal is no Windows console: Wine draws its own screen on it")
    def test_progress_bar_on_a_terminal(self):
        master, slave = pty.openpty()
        process = subprocess.Popen([*TOOL, "pull", self.server.address, "tree/sub/inner.bin", self.local],
                                   stdout=subprocess.PIPE, stderr=slave)
        os.close(slave)
        output = b""
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            output += chunk
        os.close(master)
        self.assertEqual(process.wait(timeout=60), 0)
        process.stdout.close()
        self.assertRegex(output.decode(), r"\r\x1b\[Kpull tree/sub/inner\.bin \[#{24}\] 100% 1\.2 MiB / 1\.2 MiB ")


PEER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "net", "remotefile_peer.py")


class HostilePeer:
    """tests/net/remotefile_peer.py in one of its server modes, killed at the end."""

    def __init__(self, mode, *arguments):
        self.process = subprocess.Popen([sys.executable, PEER, mode, *arguments], stdout=subprocess.PIPE, text=True)
        self.port = int(self.process.stdout.readline().split()[0])
        self.address = "127.0.0.1:%d" % self.port

    def close(self):
        self.process.kill()
        self.process.communicate(timeout=60)


def assert_ends_with_error(case, result, pattern):
    """A failure whose last stderr line is the one "norb:" line; lines naming entries may come first."""
    case.assertEqual(result.returncode, 1, result.stderr)
    lines = result.stderr.strip().splitlines()
    case.assertEqual([line for line in lines if line.startswith("norb:")], lines[-1:], result.stderr)
    case.assertRegex(lines[-1], "^norb: .*" + pattern)


def wait_for(condition, seconds=60):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return False


class RefusalsTest(ToolCase):
    """What pull and push refuse, and how they say it."""

    def setUp(self):
        super().setUp()
        self.root = self.path("served")
        self.tree(os.path.join(self.root, "tree"), SAMPLE)
        self.server = self.serve(self.root, "--writable")
        self.local = self.path("local")
        os.makedirs(self.local)

    def test_time_out_values_are_checked(self):
        for option in ("--timeout", "--idle-timeout"):
            for value in ("-1", "abc", "1e400", "nan", "86401"):
                with self.subTest(option=option, value=value):
                    result = run("pull", self.server.address, "tree", self.local, option + "=" + value)
                    self.assertFails(result, "'%s' is not a number of seconds from 0 to 86400" % value, code=2)
                    self.assertLess(len(result.stderr), 200)
        self.assertOk(run("pull", self.server.address, "tree/top.txt", self.local, "--timeout", "2.5",
                          "--idle-timeout", "0"))

    def test_existing_destinations_need_overwrite(self):
        write(os.path.join(self.local, "top.txt"), "mine")
        target = os.path.join(self.local, "top.txt")
        self.assertFails(run("pull", self.server.address, "tree/top.txt", self.local),
                         "%s already exists \\(--overwrite replaces it\\)$" % re.escape(local_join(self.local, "top.txt")))
        self.assertEqual(read(target), b"mine")
        self.assertOk(run("pull", self.server.address, "tree/top.txt", self.local, "--overwrite"))
        self.assertEqual(read(target), b"top\n")

        write(self.path("up", "top.txt"), "pushed")
        self.assertFails(run("push", self.server.address, self.path("up", "top.txt"), "tree"),
                         "remote tree/top.txt already exists \\(--overwrite replaces it\\)$")
        self.assertOk(run("push", self.server.address, self.path("up", "top.txt"), "tree", "--overwrite"))
        self.assertEqual(read(os.path.join(self.root, "tree", "top.txt")), b"pushed")

        self.assertOk(run("pull", self.server.address, "tree", self.local))
        self.assertFails(run("pull", self.server.address, "tree", self.local),
                         "tree already exists \\(--overwrite replaces it\\)$")

    def test_pull_into_a_missing_folder_names_it(self):
        missing = self.path("nowhere", "deeper")
        self.assertFails(run("pull", self.server.address, "tree/top.txt", os.path.join(missing, "top.txt")),
                         "cannot write into %s: No such file or directory$" % missing)
        self.assertFalse(os.path.exists(self.path("nowhere")))

    def test_update_resumes_a_partial_copy(self):
        self.assertOk(run("pull", self.server.address, "tree", self.local))
        copy = os.path.join(self.local, "tree")
        os.remove(os.path.join(copy, "sub", "inner.bin"))
        write(os.path.join(copy, "top.txt"), "changed")
        result = run("pull", self.server.address, "tree", self.local, "--update")
        assert_ends_with_error(self, result, "1 of 4 files of tree did not arrive$")
        self.assertIn("not copied: tree/top.txt (exists (--overwrite replaces it))", result.stderr)
        self.assertEqual(read(os.path.join(copy, "sub", "inner.bin")), SAMPLE["sub/inner.bin"])
        result = run("pull", self.server.address, "tree", self.local, "--update", "--overwrite")
        self.assertOk(result)
        self.assertRegex(result.stdout, r"^pulled 1 file \(3 unchanged\), 4 B ")
        self.assertEqual(read(os.path.join(copy, "top.txt")), b"top\n")

        write(os.path.join(copy, "sub", "deeper", "last.txt"), "new last")
        result = run("push", self.server.address, copy, ".", "--update")
        assert_ends_with_error(self, result, "1 of 4 files of .* did not arrive$")
        result = run("push", self.server.address, copy, ".", "--update", "--overwrite")
        self.assertOk(result)
        self.assertRegex(result.stdout, r"^pushed 1 file \(3 unchanged\), 8 B ")
        self.assertEqual(read(os.path.join(self.root, "tree", "sub", "deeper", "last.txt")), b"new last")

    def test_links_to_folders_are_not_walked(self):
        # Two links back to the root: followed, they make a tree without end.
        os.symlink(".", os.path.join(self.root, "a"))
        os.symlink(".", os.path.join(self.root, "b"))
        started = time.monotonic()
        result = run("pull", self.server.address, ".", self.path("copy"), timeout=120)
        self.assertOk(result)
        self.assertRegex(result.stdout, r"^pulled 4 files, ")
        self.assertLess(time.monotonic() - started, 60)
        self.assertFalse(os.path.exists(self.path("copy", "a")))


class HostilePeerTest(ToolCase):
    """Servers that lie, stall or say nothing (peers of the original protocol: --plain)."""

    def peer(self, mode, *arguments):
        peer = HostilePeer(mode, *arguments)
        self.addCleanup(peer.close)
        return peer

    def test_endless_listing_ends(self):
        peer = self.peer("endless")
        started = time.monotonic()
        result = run("pull", peer.address, "a", self.path("copy"), "--plain", timeout=300)
        self.assertLess(time.monotonic() - started, 240)
        # ".", ".." and the "a" past the path limit are named; the rest arrived.
        assert_ends_with_error(self, result, "files of a did not arrive$")
        self.assertIn("not copied: a/. (its name cannot be a path here)", result.stderr)
        self.assertEqual(read(self.path("copy", "a", "a", "f")), b"f")
        deepest = max(len(folder) for folder, _, _ in os.walk(self.path("copy")))
        self.assertLessEqual(deepest, 259)

    def test_silence_is_no_empty_folder(self):
        peer = self.peer("silent")
        result = run("pull", peer.address, ".", self.path("copy"), "--plain")
        self.assertFails(result, "no folder list of \\. from the server")
        self.assertNotIn("pulled", result.stdout)

    def test_a_stalled_read_ends_after_the_idle_time_out(self):
        peer = self.peer("stall")
        os.makedirs(self.path("local"))
        started = time.monotonic()
        result = run("pull", peer.address, "f", self.path("local"), "--idle-timeout", "1", "--plain")
        self.assertFails(result, r"pull of f failed \(no progress for 1\.0 s, see --idle-timeout\)")
        self.assertLess(time.monotonic() - started, 30)
        self.assertEqual(os.listdir(self.path("local")), [])

    def test_a_stalled_push_ends_after_the_idle_time_out(self):
        served = self.path("served")
        os.makedirs(served)
        write(self.path("up.bin"), b"x" * 5000)
        peer = self.peer("folder", served, "mute=15")
        started = time.monotonic()
        result = run("push", peer.address, self.path("up.bin"), ".", "--idle-timeout", "1", "--plain")
        self.assertFails(result, r"push of .*up\.bin failed \(no progress for 1\.0 s, see --idle-timeout\)")
        # One second of waiting; the clean-up after it waits for nothing.
        self.assertLess(time.monotonic() - started, 4.5)
        self.assertFalse(os.path.exists(os.path.join(served, "up.bin")))

    def test_a_crawling_pull_ends_at_the_speed_limit(self):
        served = self.path("served")
        write(os.path.join(served, "big.bin"), b"y" * 100000)
        peer = self.peer("folder", served, "drip")
        os.makedirs(self.path("local"))
        result = run("pull", peer.address, "big.bin", self.path("local"), "--speed-limit", "1K", "--speed-time", "1", "--plain")
        assert_ends_with_error(self, result, r"pull of big\.bin failed \(under 1\.0 KiB/s for 1 s, see --speed-limit\)")
        self.assertEqual(os.listdir(self.path("local")), [])


class InterruptTest(ToolCase):
    """Ctrl-C in the middle of a slow (rate-limited) copy."""

    def setUp(self):
        super().setUp()
        self.root = self.path("served")
        self.big = bytes(range(256)) * 65536  # 16 MiB: 16 s at the limit below
        write(os.path.join(self.root, "big.bin"), self.big)
        self.server = self.serve(self.root, "--writable")

    def interrupt(self, args, temporary_in):
        process = subprocess.Popen([*TOOL, *args, "--limit", "1M"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   text=True)
        self.assertTrue(wait_for(lambda: glob.glob(os.path.join(temporary_in, "FileCopy_*.tmp"))))
        process.send_signal(signal.SIGINT)
        out, err = process.communicate(timeout=60)
        self.assertEqual(process.returncode, 130, err)
        self.assertEqual(err.strip().splitlines()[-1], "norb: interrupted")
        self.assertTrue(wait_for(lambda: not glob.glob(os.path.join(temporary_in, "FileCopy_*.tmp"))))

    def test_pull(self):
        local = self.path("local")
        os.makedirs(local)
        self.interrupt(["pull", self.server.address, "big.bin", local], local)
        self.assertEqual(os.listdir(local), [])

    def test_push(self):
        source = self.path("upload.bin")
        write(source, self.big)
        self.interrupt(["push", self.server.address, source, "."], self.root)
        self.assertFalse(os.path.exists(os.path.join(self.root, "upload.bin")))


class ServerDiesTest(ToolCase):
    """The server goes away in the middle of a slow (rate-limited) copy."""

    def setUp(self):
        super().setUp()
        self.root = self.path("served")
        self.big = bytes(range(256)) * 65536  # 16 MiB: 16 s at the limit below
        write(os.path.join(self.root, "big.bin"), self.big)
        self.server = self.serve(self.root, "--writable")

    def interrupted(self, args):
        process = subprocess.Popen([*TOOL, *args, "--limit", "1M"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   text=True)
        self.server.wait_for_line("connected")
        # The copy is under way: the first blocks have moved at the limited rate.
        time.sleep(1.5)
        self.server.kill()
        out, err = process.communicate(timeout=120)
        return subprocess.CompletedProcess(args, process.returncode, out, err)

    def assertOneErrorLine(self, result, pattern):
        self.assertNotEqual(result.returncode, 0)
        errors = [line for line in result.stderr.splitlines() if line.startswith("norb:")]
        self.assertEqual(len(errors), 1, result.stderr)
        self.assertRegex(errors[0], pattern)
        self.assertEqual(result.stderr.strip().splitlines()[-1], errors[0])

    def test_pull(self):
        local = self.path("local")
        os.makedirs(local)
        result = self.interrupted(["pull", self.server.address, "big.bin", local])
        self.assertOneErrorLine(result, r"pull of big\.bin failed \(connection to the server lost\)")
        # Nothing half-copied is left under the destination name.
        self.assertFalse(os.path.exists(os.path.join(local, "big.bin")))

    def test_pull_folder(self):
        result = self.interrupted(["pull", self.server.address, ".", self.path("copy")])
        self.assertOneErrorLine(result, r"1 of 1 files of \. did not arrive \(connection to the server lost\)")
        self.assertFalse(os.path.exists(self.path("copy", "big.bin")))

    def test_push(self):
        source = self.path("upload.bin")
        write(source, self.big)
        result = self.interrupted(["push", self.server.address, source, "."])
        self.assertOneErrorLine(result, r"push of .*upload\.bin failed \(connection to the server lost\)")
        self.assertFalse(os.path.exists(os.path.join(self.root, "upload.bin")))


class Relay:
    """A TCP relay on 127.0.0.1 to target that keeps every byte it passes, both ways."""

    def __init__(self, target_port):
        self.target_port = target_port
        self.recorded = bytearray()
        self.lock = threading.Lock()
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.address = "127.0.0.1:%d" % self.listener.getsockname()[1]
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            server = socket.create_connection(("127.0.0.1", self.target_port))
            for source, sink in ((client, server), (server, client)):
                threading.Thread(target=self.pump, args=(source, sink), daemon=True).start()

    def pump(self, source, sink):
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                with self.lock:
                    self.recorded += data
                sink.sendall(data)
        except OSError:
            pass
        finally:
            for end in (source, sink):
                try:
                    end.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

    def bytes(self):
        with self.lock:
            return bytes(self.recorded)

    def close(self):
        self.listener.close()


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, capture_output=True)


def make_ca(folder, name):
    """A CA certificate and key in folder: (cert, key)."""
    cert, key = os.path.join(folder, name + ".pem"), os.path.join(folder, name + "-key.pem")
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days", "2",
            "-subj", "/CN=" + name, "-keyout", key, "-out", cert)
    return cert, key


def make_server_cert(folder, ca):
    """A certificate for 127.0.0.1 that ca signs, and its key (mode 0600): (cert, key)."""
    cert, key, request = (os.path.join(folder, name) for name in ("server.pem", "server-key.pem", "server.csr"))
    openssl("req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-subj", "/CN=127.0.0.1",
            "-keyout", key, "-out", request)
    extensions = os.path.join(folder, "san.cnf")
    write(extensions, "subjectAltName=IP:127.0.0.1\n")
    openssl("x509", "-req", "-in", request, "-CA", ca[0], "-CAkey", ca[1], "-CAcreateserial", "-days", "2",
            "-extfile", extensions, "-out", cert)
    os.chmod(key, 0o600)
    return cert, key


def fingerprint_of(cert):
    with open(cert) as f:
        return "SHA256:" + hashlib.sha256(ssl.PEM_cert_to_DER_cert(f.read())).hexdigest()


def listing(root):
    """Every path below root with its bytes (None for folders)."""
    found = {}
    for folder, folders, names in os.walk(root):
        for name in folders:
            found[os.path.relpath(os.path.join(folder, name), root)] = None
        for name in names:
            found[os.path.relpath(os.path.join(folder, name), root)] = read(os.path.join(folder, name))
    return found


def private_file(path, text):
    write(path, text)
    os.chmod(path, 0o600)
    return path


class SecurityTest(ToolCase):
    """serve, pull and push as they are by default: TLS, read-only, servers recorded."""

    def setUp(self):
        super().setUp()
        self.root = self.path("served")
        self.tree(os.path.join(self.root, "tree"), SAMPLE)
        self.local = self.path("local")
        os.makedirs(self.local)
        write(self.path("up", "new.txt"), "new")
        write(self.path("up", "top.txt"), "changed")

    def known_servers(self):
        path = os.path.join(self.config, "known_servers")
        return read(path).decode() if os.path.exists(path) else ""

    def test_serve_is_read_only_unless_writable(self):
        server = self.serve(self.root)
        self.assertIn(", read-only, TLS (Ctrl-C stops)", server.line)
        before = listing(self.root)
        for args in (["push", server.address, self.path("up", "new.txt"), "tree"],
                     ["push", server.address, self.path("up", "top.txt"), "tree", "--overwrite"],
                     ["push", server.address, self.path("up"), "."]):
            with self.subTest(args=args):
                self.assertNotEqual(run(*args).returncode, 0)
        self.assertEqual(listing(self.root), before)
        self.assertOk(run("pull", server.address, "tree", self.local))

        writable = self.serve(self.root, "--writable")
        self.assertIn(", writable, TLS", writable.line)
        self.assertOk(run("push", writable.address, self.path("up", "new.txt"), "tree"))
        self.assertEqual(read(os.path.join(self.root, "tree", "new.txt")), b"new")

    def test_tls_by_default_leaves_nothing_readable_on_the_way(self):
        secret = os.urandom(1 << 20)
        write(os.path.join(self.root, "tree", "secret-name.bin"), secret)
        for plain in (False, True):
            with self.subTest(plain=plain):
                options = ["--plain"] if plain else []
                server = self.serve(self.root, *options)
                relay = Relay(server.port)
                self.addCleanup(relay.close)
                pulled = self.path("pulled-%s" % plain)
                os.makedirs(pulled)
                self.assertOk(run("pull", relay.address, "tree/secret-name.bin", pulled, *options))
                self.assertEqual(read(os.path.join(pulled, "secret-name.bin")), secret)
                recorded = relay.bytes()
                self.assertGreater(len(recorded), len(secret))
                pieces = [secret[offset:offset + 32] for offset in range(0, len(secret), len(secret) // 16)]
                name = any("secret-name".encode(coding) in recorded for coding in ("utf-8", "utf-16-le"))
                self.assertEqual([piece in recorded for piece in pieces] + [name], [plain] * (len(pieces) + 1))

    def test_plain_serve_says_so_and_a_tls_client_is_told(self):
        server = self.serve(self.root, "--plain")
        self.assertIn(", read-only, plain (Ctrl-C stops)", server.line)
        self.assertFails(run("pull", server.address, "tree/top.txt", self.local), "cannot connect to 127.0.0.1:%d: ." % server.port)
        self.assertOk(run("pull", server.address, "tree/top.txt", self.local, "--plain"))
        code, _, err = server.stop()
        self.assertIn("serving the original protocol in clear (--plain)", err)

    def test_first_connection_is_recorded_and_a_changed_certificate_refused(self):
        server = self.serve(self.root, trusted=False)
        result = run("pull", server.address, "tree/top.txt", self.local)
        self.assertOk(result)
        line = "%s %s" % (server.address, server.fingerprint)
        self.assertIn("recorded %s in " % line, result.stderr)
        self.assertEqual(self.known_servers(), line + "\n")
        result = run("pull", server.address, "tree/top.txt", self.local, "--overwrite")
        self.assertOk(result)
        self.assertNotIn("recorded", result.stderr)
        # No temporary file of the record is left beside it.
        self.assertEqual(sorted(os.listdir(self.config)), ["known_servers", "serve-cert.pem", "serve-key.pem"])

        # The same address with another certificate.
        server.stop()
        other = make_server_cert(self.tmp, make_ca(self.tmp, "other"))
        changed = self.serve(self.root, "--port", server.port, "--tls-cert", other[0], "--tls-key", other[1],
                             trusted=False)
        self.assertEqual(changed.port, server.port)
        result = run("pull", changed.address, "tree/top.txt", self.path("none.txt"))
        self.assertFails(result, "the certificate of %s has changed: it shows %s, known as %s \\(.*known_servers line 1\\)"
                         % (re.escape(server.address), changed.fingerprint, server.fingerprint), code=3)
        self.assertIn("delete that line", result.stderr)
        self.assertFalse(os.path.exists(self.path("none.txt")))
        self.assertEqual(self.known_servers(), line + "\n")

    def test_pinned_fingerprint_or_ca_instead_of_the_record(self):
        ca = make_ca(self.tmp, "ca")
        cert = make_server_cert(self.tmp, ca)
        server = self.serve(self.root, "--tls-cert", cert[0], "--tls-key", cert[1], trusted=False)
        self.assertEqual(server.fingerprint, fingerprint_of(cert[0]))
        self.assertOk(run("pull", server.address, "tree/top.txt", self.path("a.txt"), "--fingerprint", server.fingerprint))
        self.assertOk(run("pull", server.address, "tree/top.txt", self.path("b.txt"), "--cacert", ca[0]))
        self.assertEqual(self.known_servers(), "")

        wrong = "SHA256:" + "0" * 64
        other_ca = make_ca(self.tmp, "other-ca")[0]
        for args in (["--fingerprint", wrong], ["--cacert", other_ca]):
            with self.subTest(args=args):
                self.assertFails(run("pull", server.address, "tree/top.txt", self.path("c.txt"), *args),
                                 "cannot connect to 127.0.0.1:%d: ." % server.port)
        self.assertFalse(os.path.exists(self.path("c.txt")))
        self.assertFails(run("pull", server.address, "tree", self.local, "--fingerprint", "SHA256:beef"),
                         "--fingerprint: 'SHA256:beef' is not SHA256: and 64 hex digits", code=2)
        self.assertFails(run("pull", server.address, "tree", self.local, "--cacert", os.path.join(self.root, "tree", "top.txt")),
                         "cannot use --cacert .*top\\.txt: .")
        self.assertEqual(self.known_servers(), "")

    def test_token_right_wrong_and_missing(self):
        token = private_file(self.path("token"), "\n  s3cret-of-the-test \n")
        server = self.serve(self.root, "--writable", "--token-file", token)
        self.assertIn(", writable, TLS, token required", server.line)
        wrong = private_file(self.path("wrong"), "guess\n")
        before = listing(self.root)
        for options in ([], ["--token-file", wrong]):
            with self.subTest(options=options):
                self.assertFails(run("pull", server.address, "tree/top.txt", self.local, *options),
                                 "cannot connect to 127.0.0.1:%d: ." % server.port)
                self.assertNotEqual(run("push", server.address, self.path("up", "new.txt"), "tree", *options).returncode, 0)
        self.assertEqual(os.listdir(self.local), [])
        self.assertEqual(listing(self.root), before)

        self.assertOk(run("push", server.address, self.path("up", "new.txt"), "tree", "--token-file", token))
        set_environment(self, "NORB_TOKEN", "s3cret-of-the-test")
        self.assertOk(run("pull", server.address, "tree/top.txt", self.local))
        _, out, err = server.stop()
        self.assertNotIn("s3cret", out + err)

    def test_serve_takes_its_token_from_the_environment(self):
        set_environment(self, "NORB_TOKEN", "from-the-environment")
        server = self.serve(self.root)
        self.assertIn("token required", server.line)
        self.assertOk(run("pull", server.address, "tree/top.txt", self.local))
        set_environment(self, "NORB_TOKEN", "another")
        self.assertFails(run("pull", server.address, "tree/top.txt", self.path("x.txt")), "cannot connect to ")
        self.assertFails(run("serve", self.root, "--plain"), "a token cannot be checked over --plain", code=2)

    def test_writable_on_every_address_needs_a_token_or_insecure(self):
        self.assertFails(run("serve", self.root, "--writable"),
                         "--writable on 0\\.0\\.0\\.0 without a token lets anyone who reaches the port change .*--insecure",
                         code=2)
        self.assertFails(run("serve", self.root, "--writable", "--bind", "192.0.2.1", "--plain"), "without a token", code=2)
        token = private_file(self.path("token"), "t0ken")
        for options in (["--insecure"], ["--token-file", token]):
            with self.subTest(options=options):
                server = self.serve(self.root, "--writable", "--bind", "0.0.0.0", *options)
                self.assertIn("on 0.0.0.0:", server.line)
                server.stop()

    @unittest.skipIf(WINDOWS, "file modes are POSIX's; Windows keeps the folder's access list")
    def test_secrets_must_be_private(self):
        token = private_file(self.path("token"), "t0ken")
        os.chmod(token, 0o640)
        ca = make_ca(self.tmp, "ca")
        cert = make_server_cert(self.tmp, ca)
        os.chmod(cert[1], 0o644)
        cases = [
            (["serve", self.root, "--token-file", token], "permissions 0640 of token file .*token let others read it"),
            (["pull", "127.0.0.1:1", "tree", self.local, "--token-file", token], "permissions 0640 of token file"),
            (["serve", self.root, "--tls-cert", cert[0], "--tls-key", cert[1]],
             "permissions 0644 of key file .*server-key\\.pem let others read it: .*\\(chmod 600 "),
        ]
        for args, pattern in cases:
            with self.subTest(args=args):
                self.assertFails(run(*args), pattern)

    @unittest.skipIf(WINDOWS, "file modes are POSIX's")
    def test_the_kept_certificate_lives_in_the_users_configuration_folder(self):
        set_environment(self, "NORB_CONFIG_DIR", None)
        set_environment(self, "XDG_CONFIG_HOME", self.path("xdg"))
        server = self.serve(self.root, trusted=False)
        folder = self.path("xdg", "norb")
        self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode), 0o700)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.join(folder, "serve-key.pem")).st_mode), 0o600)
        self.assertEqual(server.fingerprint, fingerprint_of(os.path.join(folder, "serve-cert.pem")))
        server.stop()
        # The next start shows the same certificate.
        again = self.serve(self.root, trusted=False)
        self.assertEqual(again.fingerprint, server.fingerprint)
        self.assertOk(run("pull", again.address, "tree/top.txt", self.local, "--fingerprint", server.fingerprint))



@unittest.skipUnless(OTHER_TOOL, "no tool of the other platform given (NORB_OTHER_TOOL)")
class OtherPlatformTest(ToolCase):
    """The Linux and the Windows tool serve each other over TLS with a token."""

    def test_each_serves_the_other(self):
        write(self.path("up.bin"), os.urandom(300000))
        set_environment(self, "NORB_TOKEN", "shared-between-platforms")
        for name, server_tool, client_tool in (("linux serves", OTHER_TOOL, TOOL), ("windows serves", TOOL, OTHER_TOOL)):
            with self.subTest(name):
                root = self.path(name, "served")
                write(os.path.join(root, "f.txt"), "from the server")
                server = self.serve(root, "--writable", tool=server_tool, trusted=False)
                result = run("pull", server.address, "f.txt", self.path(name, "f.txt"), tool=client_tool)
                self.assertOk(result)
                self.assertIn("recorded " + server.address, result.stderr)
                self.assertEqual(read(self.path(name, "f.txt")), b"from the server")
                self.assertOk(run("push", server.address, self.path("up.bin"), ".", tool=client_tool))
                self.assertEqual(read(os.path.join(root, "up.bin")), read(self.path("up.bin")))
                wrong = private_file(self.path(name, "wrong"), "not the token")
                self.assertFails(run("pull", server.address, "f.txt", self.path(name, "g.txt"), "--token-file", wrong,
                                     tool=client_tool), "cannot connect to ")
                server.stop()

if __name__ == "__main__":
    main()
