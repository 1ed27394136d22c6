"""norb serve, norb pull, norb push."""
import glob
import os
import pty
import re
import signal
import subprocess
import sys
import time
import unittest

from toolcase import TOOL, WINDOWS, ToolCase, free_port, local_join, main, read, run, write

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
        self.server = self.serve(self.root)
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
        limited = self.serve(root, lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit)))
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
        self.server = self.serve(self.root)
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
    """Servers that lie, stall or say nothing."""

    def peer(self, mode, *arguments):
        peer = HostilePeer(mode, *arguments)
        self.addCleanup(peer.close)
        return peer

    def test_endless_listing_ends(self):
        peer = self.peer("endless")
        started = time.monotonic()
        result = run("pull", peer.address, "a", self.path("copy"), timeout=300)
        self.assertLess(time.monotonic() - started, 240)
        # ".", ".." and the "a" past the path limit are named; the rest arrived.
        assert_ends_with_error(self, result, "files of a did not arrive$")
        self.assertIn("not copied: a/. (its name cannot be a path here)", result.stderr)
        self.assertEqual(read(self.path("copy", "a", "a", "f")), b"f")
        deepest = max(len(folder) for folder, _, _ in os.walk(self.path("copy")))
        self.assertLessEqual(deepest, 259)

    def test_silence_is_no_empty_folder(self):
        peer = self.peer("silent")
        result = run("pull", peer.address, ".", self.path("copy"))
        self.assertFails(result, "no folder list of \\. from the server")
        self.assertNotIn("pulled", result.stdout)

    def test_a_stalled_read_ends_after_the_idle_time_out(self):
        peer = self.peer("stall")
        os.makedirs(self.path("local"))
        started = time.monotonic()
        result = run("pull", peer.address, "f", self.path("local"), "--idle-timeout", "1")
        self.assertFails(result, r"pull of f failed \(no progress for 1\.0 s, see --idle-timeout\)")
        self.assertLess(time.monotonic() - started, 30)
        self.assertEqual(os.listdir(self.path("local")), [])

    def test_a_stalled_push_ends_after_the_idle_time_out(self):
        served = self.path("served")
        os.makedirs(served)
        write(self.path("up.bin"), b"x" * 5000)
        peer = self.peer("folder", served, "mute=15")
        started = time.monotonic()
        result = run("push", peer.address, self.path("up.bin"), ".", "--idle-timeout", "1")
        self.assertFails(result, r"push of .*up\.bin failed \(no progress for 1\.0 s, see --idle-timeout\)")
        # One second of waiting; the clean-up after it waits for nothing.
        self.assertLess(time.monotonic() - started, 4.5)
        self.assertFalse(os.path.exists(os.path.join(served, "up.bin")))

    def test_a_crawling_pull_ends_at_the_speed_limit(self):
        served = self.path("served")
        write(os.path.join(served, "big.bin"), b"y" * 100000)
        peer = self.peer("folder", served, "drip")
        os.makedirs(self.path("local"))
        result = run("pull", peer.address, "big.bin", self.path("local"), "--speed-limit", "1K", "--speed-time", "1")
        assert_ends_with_error(self, result, r"pull of big\.bin failed \(under 1\.0 KiB/s for 1 s, see --speed-limit\)")
        self.assertEqual(os.listdir(self.path("local")), [])


class InterruptTest(ToolCase):
    """Ctrl-C in the middle of a slow (rate-limited) copy."""

    def setUp(self):
        super().setUp()
        self.root = self.path("served")
        self.big = bytes(range(256)) * 65536  # 16 MiB: 16 s at the limit below
        write(os.path.join(self.root, "big.bin"), self.big)
        self.server = self.serve(self.root)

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
        self.server = self.serve(self.root)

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


if __name__ == "__main__":
    main()
