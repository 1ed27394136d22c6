"""norb serve, norb pull, norb push."""
import os
import pty
import subprocess
import time

from toolcase import TOOL, ToolCase, free_port, main, read, run, write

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

    def test_progress_bar_on_a_terminal(self):
        master, slave = pty.openpty()
        process = subprocess.Popen([TOOL, "pull", self.server.address, "tree/sub/inner.bin", self.local],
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


class ServerDiesTest(ToolCase):
    """The server goes away in the middle of a slow (rate-limited) copy."""

    def setUp(self):
        super().setUp()
        self.root = self.path("served")
        self.big = bytes(range(256)) * 65536  # 16 MiB: 16 s at the limit below
        write(os.path.join(self.root, "big.bin"), self.big)
        self.server = self.serve(self.root)

    def interrupted(self, args):
        process = subprocess.Popen([TOOL, *args, "--limit", "1M"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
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
